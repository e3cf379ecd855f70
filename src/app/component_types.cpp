/*
 * Runs each layer's component registration in a fixed order, from audio and timelines up to
 * presentation.
 */
#include "app/component_types.h"

#include "app/game_main.h"
#include "fog/battle_fog_mesh.h"
#include "fog/harness/fog_harness.h"
#include "geom/trigger_mesh.h"
#include "platform/engine/audio/audio_source.h"
#include "platform/engine/timeline.h"
#include "res/res_components.h"
#include "ui/ui_components.h"
#include "ui/text_components.h"
#include "ui/presentation.h"

namespace Core {

// One call per layer that defines component types, bottom first.
void RegisterComponentTypes() {
  engine::RegisterAudioComponents();
  engine::RegisterTimelineComponents();
  RegisterGeomComponents();
  RegisterResComponents();
  RegisterFogComponents();
  Test::RegisterFogHarnessComponents();
  // GameMain::Start runs this list before it makes the pool, so a getter is passed in place of the
  // pointer itself.
  RegisterUIComponents([] { return GameMain::PrefabPool(); });
  RegisterTextComponents();
  RegisterPresentationComponents();
}

}  // namespace Core
