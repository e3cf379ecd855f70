#include "script/bindings/bindings.h"

#include "geom/map_file.h"
#include "res/res_manager.h"

namespace Core::Bindings {

void BindAll(luabind::State& s) {
  // Map files (grid fog and quadtree maps) are content text: read through the
  // resource manager, so hot updates and language variants apply to them.
  MapFileText::SetLoader([](const std::string& name) -> std::optional<std::string> {
    ResManager* res = ResManager::Current();
    return res ? res->LoadTextFlatten(name) : std::nullopt;
  });
  BindEngine(s);
  BindImmediate(s);
  BindEngineMedia(s);
  BindEngineUI(s);
  BindMeshes(s);
  BindApp(s);
  BindScript(s);
  BindChannel(s);
  BindRes(s);
  BindResAsync(s);
  BindGeom(s);
  BindFog(s);
  BindStorage(s);
  BindHttp(s);
  BindUI(s);
  BindUIScroll(s);
  BindUIMedia(s);
  BindJson(s);
}

}  // namespace Core::Bindings
