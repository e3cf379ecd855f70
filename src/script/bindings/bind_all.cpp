#include "script/bindings/bindings.h"

namespace Core::Bindings {

void BindAll(luabind::State& s) {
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
  BindUIMedia(s);
}

}  // namespace Core::Bindings
