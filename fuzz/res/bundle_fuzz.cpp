// The bundle reader on arbitrary bytes, through a stream that hands out
// short reads as a package file in its header mode does.
#include <cstddef>
#include <cstdint>

#include "platform/content/asset_bundle.h"
#include "platform/content/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  content::MemoryStream s(data, size);
  if (size > 0) s.SetMaxChunk(1 + data[0] % 251);
  std::string why;
  auto b = content::AssetBundle::LoadFromStream(s, content::kReadBufferSize, &why);
  if (b) {
    (void)b->GetAllAssetNames();
    b->Unload(false);
  } else if (why.empty()) {
    __builtin_trap();
  }
  return 0;
}
