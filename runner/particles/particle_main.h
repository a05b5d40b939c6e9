#pragma once
// Particle types and systems: the data, the per-step update in its fixed
// order, and the drawing of a system. Random draws come from the game's
// generator in the order the update makes them, so a seeded game repeats.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "particles/particle_shapes.h"
#include "sprites/sprite_class.h"
#include "sprites/texture_link.h"

namespace kx {

struct Runtime;
struct RandomState;
struct GraphicsState;
class SpriteList;

// Colour modes of a type (the numbers its colour functions set).
enum class ColourMode : int32_t { One = 0, Two = 1, Three = 2, Rgb = 3, Hsv = 4, Mix = 5 };

struct RParticleType {
    bool exists = false;
    int32_t sprite = -1;  // -1: the shape
    bool animate = true, stretch = false, random_subimage = false;
    int32_t shape = 0;
    double size_min = 1, size_max = 1, size_incr = 0, size_wiggle = 0;
    double xscale = 1, yscale = 1;
    int32_t life_min = 100, life_max = 100;
    int32_t death_type = 0, death_number = 0;
    int32_t step_type = 0, step_number = 0;
    double speed_min = 0, speed_max = 0, speed_incr = 0, speed_wiggle = 0;
    double dir_min = 0, dir_max = 0, dir_incr = 0, dir_wiggle = 0;
    double gravity = 0, gravity_dir = 270;
    double angle_min = 0, angle_max = 0, angle_incr = 0, angle_wiggle = 0;
    bool angle_relative = false;
    ColourMode colour_mode = ColourMode::One;
    // Colours 1..3 (modes 0-2, 5), or min/max pairs of red, green, blue (mode
    // 3) or of hue, saturation, value (mode 4).
    std::array<double, 6> colour = {16777215, 16777215, 16777215, 0, 0, 0};
    double alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

// A compact record: every pass of a step reads and writes all of it, so the
// fewer bytes the faster the step. The position before the last motion is
// only needed within the step that moved it, so it is not kept.
struct RParticle {
    double x = 0, y = 0;  // relative to the system's position
    double speed = 0, direction = 0;
    double angle = 0;
    double size = 1, alpha = 1;
    // The direction whose cosine and sine were last taken, with them: the
    // motion reuses them while the direction holds (it mostly does).
    double motion_dir = 0, motion_cos = 1, motion_sin = 0;
    int32_t type = 0, age = 0, life = 0;
    int32_t colour = 0;
    int32_t subimage = 0;  // offset
    int32_t seed = 0;      // phase of the wiggles
};
static_assert(sizeof(RParticle) == 104);

// Emitter, destroyer and changer shapes; the deflector ignores it.
enum : int32_t { kShapeRectangle = 0, kShapeEllipse = 1, kShapeDiamond = 2, kShapeLine = 3 };

struct RRegion {
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
struct REmitter {
    bool exists = false;
    RRegion region;
    int32_t shape = kShapeRectangle;
    int32_t distribution = 0;  // 0 linear, 1 gaussian
    int32_t stream_type = 0, stream_number = 0;
};
struct RAttractor {
    bool exists = false;
    double x = 0, y = 0, force = 0, distance = 0;
    int32_t kind = 0;  // 0 constant, 1 linear, 2 quadratic
    bool additive = true;
};
struct RDestroyer {
    bool exists = false;
    RRegion region;
    int32_t shape = kShapeRectangle;
};
struct RDeflector {
    bool exists = false;
    RRegion region;
    int32_t kind = 0;  // 0 vertical, 1 horizontal
    double friction = 0;
};
struct RChanger {
    bool exists = false;
    RRegion region;
    int32_t shape = kShapeRectangle;
    int32_t type1 = -1, type2 = -1;
    int32_t kind = 0;  // 0 all, 1 shape, 2 motion
};

struct RParticleSystem {
    bool exists = false;
    std::vector<RParticle> particles;
    std::vector<REmitter> emitters;
    std::vector<RAttractor> attractors;
    std::vector<RDestroyer> destroyers;
    std::vector<RDeflector> deflectors;
    std::vector<RChanger> changers;
    bool old_to_new = true;
    double depth = 0, x = 0, y = 0;
    bool automatic_update = true, automatic_draw = true;
};

// No system holds more particles than the first, and all systems together
// no more than the second: creations past them are dropped, so a runaway
// burst or spawn chain costs at most about 128 MB, and any number of them
// 256 MB.
inline constexpr size_t kMaxParticles = 1000000;
inline constexpr size_t kMaxAllParticles = 2000000;

// The built-in shape sprites, made when the first system is created, with
// textures on the device they were last drawn on.
struct ShapeSprites {
    ShapeSprites() = default;
    ShapeSprites(const ShapeSprites&) = delete;
    ShapeSprites& operator=(const ShapeSprites&) = delete;

    bool built = false;
    std::array<CSprite, kShapeCount> sprites;
    TextureLink link;
    const void* device = nullptr;  // where the textures were made
};

// The ready-made effects' two systems and their 35 types.
struct EffectState {
    int32_t below = -1, above = -1;
    bool types_made = false;
    std::array<int32_t, 35> types{};
};

struct ParticleState {
    ParticleState() = default;
    ParticleState(const ParticleState&) = delete;
    ParticleState& operator=(const ParticleState&) = delete;

    std::vector<RParticleType> types;
    std::vector<RParticleSystem> systems;
    // Particles of all systems as last counted (when something began that
    // may create some), plus those created since; never below the truth.
    size_t counted = 0;
    ShapeSprites shapes;
    EffectState effects;
};

// Types. Ids from 0; a destroyed slot is taken again by the next creation.
int32_t create_type(ParticleState& ps);
void destroy_type(ParticleState& ps, int32_t id);
RParticleType* find_type(ParticleState& ps, int32_t id);  // existing only
void clear_type(ParticleState& ps, int32_t id);

// Systems.
int32_t create_system(ParticleState& ps);
void destroy_system(ParticleState& ps, int32_t id);
RParticleSystem* find_system(ParticleState& ps, int32_t id);  // existing only
const RParticleSystem* find_system(const ParticleState& ps, int32_t id);
// Particles and every element go; the defaults come back.
void clear_system(ParticleState& ps, int32_t id);

// Particles of an existing type at (x, y) in the system's coordinates;
// nothing for a missing system or type, none for count <= 0.
void create_particles(ParticleState& ps, RandomState& rnd, int32_t system, double x, double y,
                      int32_t type, int64_t count);
void create_particles_colour(ParticleState& ps, RandomState& rnd, int32_t system, double x,
                             double y, int32_t type, int32_t colour, int64_t count);
void clear_particles(ParticleState& ps, int32_t system);
int64_t particle_count(const ParticleState& ps, int32_t system);

// Elements: a new slot (the first free one) or -1 for a missing system; an
// element of a missing system or slot is null.
template <class E>
std::vector<E>& element_list(RParticleSystem& s);
template <>
inline std::vector<REmitter>& element_list(RParticleSystem& s) {
    return s.emitters;
}
template <>
inline std::vector<RAttractor>& element_list(RParticleSystem& s) {
    return s.attractors;
}
template <>
inline std::vector<RDestroyer>& element_list(RParticleSystem& s) {
    return s.destroyers;
}
template <>
inline std::vector<RDeflector>& element_list(RParticleSystem& s) {
    return s.deflectors;
}
template <>
inline std::vector<RChanger>& element_list(RParticleSystem& s) {
    return s.changers;
}

template <class E>
int32_t create_element(ParticleState& ps, int32_t system) {
    RParticleSystem* s = find_system(ps, system);
    if (!s) return -1;
    std::vector<E>& list = element_list<E>(*s);
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i].exists) {
            list[i] = E{};
            list[i].exists = true;
            return static_cast<int32_t>(i);
        }
    list.push_back(E{});
    list.back().exists = true;
    return static_cast<int32_t>(list.size() - 1);
}
template <class E>
E* find_element(ParticleState& ps, int32_t system, int32_t id) {
    RParticleSystem* s = find_system(ps, system);
    if (!s || id < 0) return nullptr;
    std::vector<E>& list = element_list<E>(*s);
    return static_cast<size_t>(id) < list.size() && list[static_cast<size_t>(id)].exists
               ? &list[static_cast<size_t>(id)]
               : nullptr;
}
// The slot stays (it is taken again by the next creation).
template <class E>
void destroy_element(ParticleState& ps, int32_t system, int32_t id) {
    if (E* e = find_element<E>(ps, system, id)) *e = E{};
}
template <class E>
void destroy_all_elements(ParticleState& ps, int32_t system) {
    if (RParticleSystem* s = find_system(ps, system))
        for (E& e : element_list<E>(*s)) e = E{};
}
template <class E>
void clear_element(ParticleState& ps, int32_t system, int32_t id) {
    if (E* e = find_element<E>(ps, system, id)) {
        *e = E{};
        e->exists = true;
    }
}

// One burst of an emitter (nothing for a missing system or emitter).
void burst(ParticleState& ps, RandomState& rnd, int32_t system, int32_t emitter, int32_t type,
           int64_t number);

// One step of a system in the fixed order: life, motion, deflectors,
// changers, destroyers, appearance, streams.
void update_system(ParticleState& ps, RandomState& rnd, int32_t system);
// Every existing system with automatic update, in id order.
void update_all_automatic(ParticleState& ps, RandomState& rnd);

// Draws a system's particles at the current drawing depth.
void draw_system(ParticleState& ps, GraphicsState& g, const SpriteList& sprites, int32_t system);

// Makes the shape sprites when they do not exist yet.
void build_shape_sprites(ParticleState& ps);
// Forgets the shape textures (the device is going).
void release_shape_textures(ParticleState& ps, GraphicsState* g);

// The depth order of the room drawing: the greatest depth of the existing
// automatically drawn systems (-1000000000 when none), the greatest below d.
double first_particle_depth(const ParticleState& ps);
double next_particle_depth(const ParticleState& ps, double d);

}  // namespace kx
