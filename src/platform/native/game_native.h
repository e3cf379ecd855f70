// The native plug-in library's exported entry points (C linkage).
//
// Calling contract: strings are NUL-terminated UTF-8 that live only for the
// call; arrays pass as a pointer to their first element (null for none);
// booleans pass and return as 32-bit integers (0 false, anything else true);
// integers are 32-bit; file handles are pointer-sized, 0 meaning no file.
// The library keeps no pointer it was given.
#pragma once

#include <stdint.h>

#if defined(GAME_NATIVE_BUILDING)
#define GAME_NATIVE_API __attribute__((visibility("default")))
#else
#define GAME_NATIVE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t GameFileHandle;

// Host configuration: the content package root (a folder or a ZIP archive)
// under which relative paths are resolved. May be called before
// GameInitialize and again later; null or "" means no built-in content.
GAME_NATIVE_API void GameSetContentRoot(const char* path);

GAME_NATIVE_API void GameInitialize(void);
GAME_NATIVE_API void GameCleanup(void);
GAME_NATIVE_API void GameInitializeObb(const char* path);

GAME_NATIVE_API GameFileHandle GameOpenFile(const char* path, int32_t mode);
GAME_NATIVE_API int32_t GameReadFile(GameFileHandle fp, uint8_t* buf, int32_t offset, int32_t len);
GAME_NATIVE_API int32_t GameWriteFile(GameFileHandle fp, const uint8_t* buf, int32_t size);
GAME_NATIVE_API int32_t GameSeekFile(GameFileHandle fp, int32_t offset, int32_t origin);
GAME_NATIVE_API void GameCloseFile(GameFileHandle fp);
GAME_NATIVE_API int32_t GameGetFileSize(GameFileHandle fp);
GAME_NATIVE_API int32_t GamePathExists(const char* path, int32_t flags);

GAME_NATIVE_API void GameSrand(uint32_t seed, int32_t ignoreSeed);
GAME_NATIVE_API uint32_t GameRand(void);

GAME_NATIVE_API int32_t GameExtractZip(const char* sourceFile, const char* destPath);
GAME_NATIVE_API uint32_t GameCrc32(uint32_t seed, const uint8_t* buf, uint32_t len);
GAME_NATIVE_API void GameEncrypt(const void* src, void* dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex);
GAME_NATIVE_API void GameDecrypt(const void* src, void* dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex);

#ifdef __cplusplus
}
#endif
