#include "particles/particle_state.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/runtime.h"
#include "graphics/graphics_state.h"
#include "particles/particle_effect.h"
#include "script/script_state.h"
#include "sprites/sprite_state.h"

namespace kx {
namespace {

// Depths at or below this end the room's walk through the systems.
constexpr double kLowestDrawnDepth = -100000000;

void create(Runtime& r) {
    r.emplace<ParticleState>();
}

void register_builtins(Runtime& r) {
    register_function_particles(r.get<ScriptState>().functions);
}

void update(Runtime& r) {
    update_all_automatic(r.get<ParticleState>(), r.get<ScriptState>().random);
}

void room_enter(Runtime& r) {
    effect_clear(r.get<ParticleState>());
}

void draw_one(Runtime& r, const void* item) {
    draw_system(r.get<ParticleState>(), r.get<GraphicsState>(), r.get<SpriteState>().sprites,
                static_cast<int32_t>(reinterpret_cast<uintptr_t>(item)));
}

// The room walks the systems' depths from the greatest down, drawing at each
// every system within 0.01 of it. A system near two such depths is drawn at
// the first one only, not twice.
void draw_items(Runtime& r, std::vector<DepthItem>& out) {
    const ParticleState& ps = r.get<ParticleState>();
    std::vector<bool> placed(ps.systems.size());
    for (double d = first_particle_depth(ps); d > kLowestDrawnDepth;
         d = next_particle_depth(ps, d)) {
        for (size_t i = 0; i < ps.systems.size(); ++i) {
            const RParticleSystem& s = ps.systems[i];
            if (placed[i] || !s.exists || !s.automatic_draw || !(std::fabs(s.depth - d) < 0.01))
                continue;
            placed[i] = true;
            out.push_back({d, draw_one, reinterpret_cast<const void*>(static_cast<uintptr_t>(i))});
        }
    }
}

void shutdown(Runtime& r) {
    release_shape_textures(r.get<ParticleState>(), r.find<GraphicsState>());
}

constexpr PhaseStep kPhases[] = {{Phase::RoomEnter, room_enter}, {Phase::AfterEndStep, update}};

}  // namespace

const Subsystem kParticleSubsystem{
    .name = "particles",
    .create = create,
    .register_builtins = register_builtins,
    .phases = kPhases,
    .draw_items = draw_items,
    .shutdown = shutdown,
};

}  // namespace kx
