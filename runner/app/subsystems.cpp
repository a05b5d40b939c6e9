/*
 * Lists the runner's subsystems in one fixed order and starts a runtime with them. The vocabulary
 * listing and a normal run in main both go through start_kxrun, so they see the same set.
 */
#include "app/subsystems.h"

#include "actions/actions_main.h"
#include "collision/collision_main.h"
#include "core/runtime.h"
#include "dialogs/dialogs_main.h"
#include "drawing/drawing_state.h"
#include "ds/ds_main.h"
#include "external/external_main.h"
#include "files/files_main.h"
#include "gamedata/gamedata_state.h"
#include "graphics/graphics_state.h"
#include "input/input_main.h"
#include "motion/motion_main.h"
#include "particles/particle_state.h"
#include "planning/planning_main.h"
#include "resources/resources_main.h"
#include "script/script_state.h"
#include "sound/sound_main.h"
#include "sprites/sprite_state.h"
#include "world/world_state.h"

namespace kx {

namespace {

// This order is the one handed to Runtime::start, and the game data subsystem leads it.
const Subsystem* const kSubsystems[] = {
    &kGameDataSubsystem,
    &kScriptSubsystem,
    &kSpritesSubsystem,
    &kWorldSubsystem,
    &kMotionSubsystem,
    &kCollisionSubsystem,
    &kGraphicsSubsystem,
    &kInputSubsystem,
    &kDrawingSubsystem,
    &kPlanningSubsystem,
    &kParticleSubsystem,
    &kResourcesSubsystem,
    &kSoundSubsystem,
    &kDataStructuresSubsystem,
    &kFilesSubsystem,
    &kDialogsSubsystem,
    &kActionsSubsystem,
    // Last, so that its libraries are released before any device they used goes.
    &kExternalSubsystem,
};

}  // namespace

// The same array as a span, for callers that need the list without starting a runtime.
std::span<const Subsystem* const> kxrun_subsystems() {
    return kSubsystems;
}

// main fills rt.platform and rt.options before calling this, because the subsystems read the
// options once they start.
void start_kxrun(Runtime& r) {
    r.start(kSubsystems);
}

}  // namespace kx
