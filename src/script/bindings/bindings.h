// The script bindings of the core's classes, one function per area. BindAll
// runs them all, in dependency order, on a new VM.
#pragma once

#include "platform/lua/luabind.h"

namespace Core::Bindings {

void BindAll(luabind::State& s);

void BindEngine(luabind::State& s);  // Engine.*: value types, scene objects, time, app
void BindImmediate(luabind::State& s);  // Engine.GL, Engine.GUI: immediate-mode drawing
void BindEngineMedia(luabind::State& s);  // Engine.*: animation curves, audio, timeline
void BindEngineUI(luabind::State& s);  // Engine.*: UI side, cameras, colliders, screen
void BindMeshes(luabind::State& s);  // Engine.*: meshes, materials, shader property ids
void BindApp(luabind::State& s);     // application shell
void BindScript(luabind::State& s);  // Lua host, script utility library
void BindChannel(luabind::State& s);  // game-server channels
void BindRes(luabind::State& s);      // resource records, manager, sprite index, resource components
void BindResAsync(luabind::State& s);  // asynchronous loading, template pool, sprite/text holders, scenes
void BindGeom(luabind::State& s);     // 2D collision geometry
void BindFog(luabind::State& s);      // battle fog of war
void BindStorage(luabind::State& s);  // package files, asset stream, file utilities, archives
void BindHttp(luabind::State& s);  // HTTP and downloads
void BindUI(luabind::State& s);    // emoji table, word filter
void BindUIScroll(luabind::State& s);  // scroll views, event bridges
void BindUIMedia(luabind::State& s);  // GIF player, audio control, camera follow, lines, small components
void BindJson(luabind::State& s);     // json.decode, json.encode

}  // namespace Core::Bindings
