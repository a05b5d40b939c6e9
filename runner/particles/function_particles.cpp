// Built-in functions of particle types, systems, particles, the five kinds of
// element and the ready-made effects. None reports an error: a missing type,
// system or element makes a function do nothing and answer 0 (or -1 where
// an id is asked for).
#include "core/runtime.h"
#include "graphics/graphics_state.h"
#include "graphics/texture_main.h"
#include "particles/particle_effect.h"
#include "particles/particle_main.h"
#include "particles/particle_state.h"
#include "script/builtin_args.h"
#include "script/code_function.h"
#include "script/random.h"
#include "script/script_state.h"
#include "sprites/sprite_state.h"

namespace kx {
namespace {

// The runtime's particle state. Every type, system, element and effect call works on it.
ParticleState& parts() {
    return rt().get<ParticleState>();
}
// The script state's random generator. Every call that spawns or updates particles draws from it.
RandomState& dice() {
    return rt().get<ScriptState>().random;
}
double real(const RValue* a, int i) {
    return arg_real(a[i]);
}
// A colour argument as the game colour it names.
double colour(const RValue& v) {
    // The argument is turned into an integer and stored as a double. These values go into the same
    // colour array that colour_ranges fills with raw reals.
    return double(arg_int(v));
}
void answer(RValue& result, double v) {
    // Replaces result with a new real value rather than setting a field on it.
    result = RValue(v);
}

// ---------------------------------------------------------------- types

template <class Set>
void with_type(const RValue* args, Set set) {
    // Runs set only when the id names a live type. Unknown ids are ignored and answer nothing.
    if (RParticleType* t = find_type(parts(), arg_id(args[0]))) set(*t);
}

KX_HANDLER(fn_part_type_create) {
    // Answers the id that create_type hands out.
    answer(result, create_type(parts()));
}
KX_HANDLER(fn_part_type_destroy) {
    destroy_type(parts(), arg_id(args[0]));
}
KX_HANDLER(fn_part_type_exists) {
    answer(result, find_type(parts(), arg_id(args[0])) ? 1 : 0);
}
KX_HANDLER(fn_part_type_clear) {
    clear_type(parts(), arg_id(args[0]));
}
KX_HANDLER(fn_part_type_shape) {
    with_type(args, [&](RParticleType& t) {
        // Choosing a shape clears the sprite to -1. part_type_sprite leaves shape untouched, so
        // the shape survives a later sprite call.
        t.shape = arg_i32(args[1]);
        t.sprite = -1;
    });
}
KX_HANDLER(fn_part_type_sprite) {
    with_type(args, [&](RParticleType& t) {
        // The arguments are the sprite id, then the animate, stretch and random-subimage flags, in
        // that order.
        t.sprite = arg_i32(args[1]);
        t.animate = arg_bool(args[2]);
        t.stretch = arg_bool(args[3]);
        t.random_subimage = arg_bool(args[4]);
    });
}
KX_HANDLER(fn_part_type_size) {
    with_type(args, [&](RParticleType& t) {
        // The arguments are min, max, increment and wiggle, in that order. The speed, direction
        // and orientation setters below follow the same layout.
        t.size_min = real(args, 1);
        t.size_max = real(args, 2);
        t.size_incr = real(args, 3);
        t.size_wiggle = real(args, 4);
    });
}
KX_HANDLER(fn_part_type_scale) {
    with_type(args, [&](RParticleType& t) {
        t.xscale = real(args, 1);
        t.yscale = real(args, 2);
    });
}
KX_HANDLER(fn_part_type_life) {
    with_type(args, [&](RParticleType& t) {
        // Life bounds are stored as int32, not reals.
        t.life_min = arg_i32(args[1]);
        t.life_max = arg_i32(args[2]);
    });
}
KX_HANDLER(fn_part_type_step) {
    with_type(args, [&](RParticleType& t) {
        // A count and a type id, read from arguments 1 and 2. part_type_death below has the same
        // layout.
        t.step_number = arg_i32(args[1]);
        t.step_type = arg_i32(args[2]);
    });
}
KX_HANDLER(fn_part_type_death) {
    with_type(args, [&](RParticleType& t) {
        t.death_number = arg_i32(args[1]);
        t.death_type = arg_i32(args[2]);
    });
}
KX_HANDLER(fn_part_type_speed) {
    with_type(args, [&](RParticleType& t) {
        t.speed_min = real(args, 1);
        t.speed_max = real(args, 2);
        t.speed_incr = real(args, 3);
        t.speed_wiggle = real(args, 4);
    });
}
KX_HANDLER(fn_part_type_direction) {
    with_type(args, [&](RParticleType& t) {
        t.dir_min = real(args, 1);
        t.dir_max = real(args, 2);
        t.dir_incr = real(args, 3);
        t.dir_wiggle = real(args, 4);
    });
}
KX_HANDLER(fn_part_type_orientation) {
    with_type(args, [&](RParticleType& t) {
        t.angle_min = real(args, 1);
        t.angle_max = real(args, 2);
        t.angle_incr = real(args, 3);
        t.angle_wiggle = real(args, 4);
        // Orientation adds a sixth argument: a flag stored as angle_relative.
        t.angle_relative = arg_bool(args[5]);
    });
}
KX_HANDLER(fn_part_type_gravity) {
    with_type(args, [&](RParticleType& t) {
        t.gravity = real(args, 1);
        // Gravity takes an amount in argument 1 and a direction in argument 2.
        t.gravity_dir = real(args, 2);
    });
}
KX_HANDLER(fn_part_type_color_mix) {
    with_type(args, [&](RParticleType& t) {
        // Mix uses slots 0 and 1 only. The other slots keep whatever values they held before.
        t.colour_mode = ColourMode::Mix;
        t.colour[0] = colour(args[1]);
        t.colour[1] = colour(args[2]);
    });
}
// The six range ends, in the order given.
void colour_ranges(RParticleType& t, ColourMode mode, const RValue* args) {
    t.colour_mode = mode;
    // Arguments 1 to 6 go to slots 0 to 5 as plain reals, without the colour() conversion. For
    // example, part_type_color_rgb(t, 0,255, 0,0, 128,128) stores {0,255,0,0,128,128}. Rgb and Hsv
    // differ only in the mode recorded.
    for (int i = 0; i < 6; ++i) t.colour[static_cast<size_t>(i)] = real(args, i + 1);
}
KX_HANDLER(fn_part_type_color_rgb) {
    with_type(args, [&](RParticleType& t) { colour_ranges(t, ColourMode::Rgb, args); });
}
KX_HANDLER(fn_part_type_color_hsv) {
    with_type(args, [&](RParticleType& t) { colour_ranges(t, ColourMode::Hsv, args); });
}
KX_HANDLER(fn_part_type_color1) {
    with_type(args, [&](RParticleType& t) {
        t.colour_mode = ColourMode::One;
        // One, Two and Three overwrite only their first one, two or three slots.
        t.colour[0] = colour(args[1]);
    });
}
KX_HANDLER(fn_part_type_color2) {
    with_type(args, [&](RParticleType& t) {
        t.colour_mode = ColourMode::Two;
        t.colour[0] = colour(args[1]);
        t.colour[1] = colour(args[2]);
    });
}
KX_HANDLER(fn_part_type_color3) {
    with_type(args, [&](RParticleType& t) {
        t.colour_mode = ColourMode::Three;
        t.colour[0] = colour(args[1]);
        t.colour[1] = colour(args[2]);
        t.colour[2] = colour(args[3]);
    });
}
KX_HANDLER(fn_part_type_alpha1) {
    // A single alpha sets the start, middle and end alike.
    with_type(args, [&](RParticleType& t) { t.alpha1 = t.alpha2 = t.alpha3 = real(args, 1); });
}
KX_HANDLER(fn_part_type_alpha2) {
    with_type(args, [&](RParticleType& t) {
        t.alpha1 = real(args, 1);
        t.alpha3 = real(args, 2);
        // The middle alpha is the average of the two ends. For example, alpha2(t, 1, 0) gives 1,
        // 0.5, 0.
        t.alpha2 = (t.alpha1 + t.alpha3) / 2;
    });
}
KX_HANDLER(fn_part_type_alpha3) {
    with_type(args, [&](RParticleType& t) {
        t.alpha1 = real(args, 1);
        t.alpha2 = real(args, 2);
        t.alpha3 = real(args, 3);
    });
}
KX_HANDLER(fn_part_type_blend) {
    // Only the additive flag changes.
    with_type(args, [&](RParticleType& t) { t.additive = arg_bool(args[1]); });
}

// ---------------------------------------------------------------- systems

template <class Set>
void with_system(const RValue* args, Set set) {
    // Runs set only when the id names a live system. Unknown ids are ignored.
    if (RParticleSystem* s = find_system(parts(), arg_id(args[0]))) set(*s);
}

KX_HANDLER(fn_part_system_create) {
    answer(result, create_system(parts()));
}
KX_HANDLER(fn_part_system_destroy) {
    destroy_system(parts(), arg_id(args[0]));
}
KX_HANDLER(fn_part_system_exists) {
    answer(result, find_system(parts(), arg_id(args[0])) ? 1 : 0);
}
KX_HANDLER(fn_part_system_clear) {
    clear_system(parts(), arg_id(args[0]));
}
KX_HANDLER(fn_part_system_draw_order) {
    // The flag from argument 1 is stored as old_to_new.
    with_system(args, [&](RParticleSystem& s) { s.old_to_new = arg_bool(args[1]); });
}
KX_HANDLER(fn_part_system_depth) {
    with_system(args, [&](RParticleSystem& s) { s.depth = real(args, 1); });
}
KX_HANDLER(fn_part_system_position) {
    with_system(args, [&](RParticleSystem& s) {
        s.x = real(args, 1);
        s.y = real(args, 2);
    });
}
KX_HANDLER(fn_part_system_automatic_update) {
    with_system(args, [&](RParticleSystem& s) { s.automatic_update = arg_bool(args[1]); });
}
KX_HANDLER(fn_part_system_automatic_draw) {
    with_system(args, [&](RParticleSystem& s) { s.automatic_draw = arg_bool(args[1]); });
}
KX_HANDLER(fn_part_system_update) {
    // Advances one system on demand, drawing from the shared random state.
    update_system(parts(), dice(), arg_id(args[0]));
}
KX_HANDLER(fn_part_system_drawit) {
    // Draws one system on demand through the shared graphics state and sprite table.
    draw_system(parts(), active_graphics(), active_sprites().sprites, arg_id(args[0]));
}
KX_HANDLER(fn_part_particles_create) {
    // The arguments are system, x, y, type and number, in that order.
    create_particles(parts(), dice(), arg_id(args[0]), real(args, 1), real(args, 2),
                     arg_id(args[3]), arg_int(args[4]));
}
KX_HANDLER(fn_part_particles_create_color) {
    // Same as part_particles_create, except that argument 4 is a colour narrowed to int32 and the
    // number moves to argument 5.
    create_particles_colour(parts(), dice(), arg_id(args[0]), real(args, 1), real(args, 2),
                            arg_id(args[3]), static_cast<int32_t>(arg_int(args[4])),
                            arg_int(args[5]));
}
KX_HANDLER(fn_part_particles_clear) {
    clear_particles(parts(), arg_id(args[0]));
}
KX_HANDLER(fn_part_particles_count) {
    // The count is answered as a real.
    answer(result, double(particle_count(parts(), arg_id(args[0]))));
}

// ---------------------------------------------------------------- elements

template <class E>
void fn_element_create(CInstance*, CInstance*, int, RValue& result, const RValue* args) {
    answer(result, create_element<E>(parts(), arg_id(args[0])));
}
template <class E>
void fn_element_destroy(CInstance*, CInstance*, int, RValue&, const RValue* args) {
    destroy_element<E>(parts(), arg_id(args[0]), arg_id(args[1]));
}
template <class E>
void fn_element_destroy_all(CInstance*, CInstance*, int, RValue&, const RValue* args) {
    destroy_all_elements<E>(parts(), arg_id(args[0]));
}
template <class E>
void fn_element_exists(CInstance*, CInstance*, int, RValue& result, const RValue* args) {
    answer(result, find_element<E>(parts(), arg_id(args[0]), arg_id(args[1])) ? 1 : 0);
}
template <class E>
void fn_element_clear(CInstance*, CInstance*, int, RValue&, const RValue* args) {
    clear_element<E>(parts(), arg_id(args[0]), arg_id(args[1]));
}

template <class E, class Set>
void with_element(const RValue* args, Set set) {
    // Runs set only when both the system and the element within it are found.
    if (E* e = find_element<E>(parts(), arg_id(args[0]), arg_id(args[1]))) set(*e);
}
// Arguments 2 to 5 are xmin, xmax, ymin, ymax, with both x bounds first. For example,
// (10,50,20,80) spans x 10..50 and y 20..80.
void region(RRegion& g, const RValue* args) {
    g.xmin = real(args, 2);
    g.xmax = real(args, 3);
    g.ymin = real(args, 4);
    g.ymax = real(args, 5);
}

KX_HANDLER(fn_part_emitter_region) {
    with_element<REmitter>(args, [&](REmitter& e) {
        region(e.region, args);
        // The emitter adds a shape in argument 6 and a distribution in argument 7, for eight
        // arguments in all.
        e.shape = arg_i32(args[6]);
        e.distribution = arg_i32(args[7]);
    });
}
KX_HANDLER(fn_part_emitter_burst) {
    // Does not use with_element. burst is given the system, emitter, type and number ids directly,
    // together with the random state.
    burst(parts(), dice(), arg_id(args[0]), arg_id(args[1]), arg_id(args[2]), arg_int(args[3]));
}
KX_HANDLER(fn_part_emitter_stream) {
    with_element<REmitter>(args, [&](REmitter& e) {
        // The stream type comes from argument 2 and the number per stream from argument 3.
        e.stream_type = arg_i32(args[2]);
        e.stream_number = arg_i32(args[3]);
    });
}
KX_HANDLER(fn_part_attractor_position) {
    with_element<RAttractor>(args, [&](RAttractor& a) {
        a.x = real(args, 2);
        a.y = real(args, 3);
    });
}
KX_HANDLER(fn_part_attractor_force) {
    with_element<RAttractor>(args, [&](RAttractor& a) {
        // The arguments are force, distance, kind and the additive flag, in that order.
        a.force = real(args, 2);
        a.distance = real(args, 3);
        a.kind = arg_i32(args[4]);
        a.additive = arg_bool(args[5]);
    });
}
KX_HANDLER(fn_part_destroyer_region) {
    with_element<RDestroyer>(args, [&](RDestroyer& d) {
        region(d.region, args);
        // Destroyers and changers take a shape in argument 6. Deflectors use the bare region only.
        d.shape = arg_i32(args[6]);
    });
}
KX_HANDLER(fn_part_deflector_region) {
    with_element<RDeflector>(args, [&](RDeflector& d) { region(d.region, args); });
}
KX_HANDLER(fn_part_deflector_kind) {
    with_element<RDeflector>(args, [&](RDeflector& d) { d.kind = arg_i32(args[2]); });
}
KX_HANDLER(fn_part_deflector_friction) {
    with_element<RDeflector>(args, [&](RDeflector& d) { d.friction = real(args, 2); });
}
KX_HANDLER(fn_part_changer_region) {
    with_element<RChanger>(args, [&](RChanger& c) {
        region(c.region, args);
        c.shape = arg_i32(args[6]);
    });
}
KX_HANDLER(fn_part_changer_kind) {
    with_element<RChanger>(args, [&](RChanger& c) { c.kind = arg_i32(args[2]); });
}
KX_HANDLER(fn_part_changer_types) {
    with_element<RChanger>(args, [&](RChanger& c) {
        // The two changer types come from arguments 2 and 3.
        c.type1 = arg_i32(args[2]);
        c.type2 = arg_i32(args[3]);
    });
}

// ---------------------------------------------------------------- effects

KX_HANDLER(fn_effect_create_below) {
    // The boolean picks below (false) or above (true). The arguments are kind, x, y, size and a
    // colour narrowed to int32.
    effect_create(rt(), false, arg_int(args[0]), real(args, 1), real(args, 2), arg_int(args[3]),
                  static_cast<int32_t>(arg_int(args[4])));
}
KX_HANDLER(fn_effect_create_above) {
    effect_create(rt(), true, arg_int(args[0]), real(args, 1), real(args, 2), arg_int(args[3]),
                  static_cast<int32_t>(arg_int(args[4])));
}
KX_HANDLER(fn_effect_clear) {
    // Clears effects from the particle state alone. No id is taken.
    effect_clear(parts());
}

// part_type_color and part_type_alpha share the color3 and alpha3 handlers, so each pair of names
// behaves the same. Counts must cover the highest index read. For example, part_type_color_rgb
// reads args[0..6], so its count is 7.
constexpr BuiltinDef kParticleFunctions[] = {
    {"part_type_create", fn_part_type_create, 0},
    {"part_type_destroy", fn_part_type_destroy, 1},
    {"part_type_exists", fn_part_type_exists, 1},
    {"part_type_clear", fn_part_type_clear, 1},
    {"part_type_shape", fn_part_type_shape, 2},
    {"part_type_sprite", fn_part_type_sprite, 5},
    {"part_type_size", fn_part_type_size, 5},
    {"part_type_scale", fn_part_type_scale, 3},
    {"part_type_life", fn_part_type_life, 3},
    {"part_type_step", fn_part_type_step, 3},
    {"part_type_death", fn_part_type_death, 3},
    {"part_type_speed", fn_part_type_speed, 5},
    {"part_type_direction", fn_part_type_direction, 5},
    {"part_type_orientation", fn_part_type_orientation, 6},
    {"part_type_gravity", fn_part_type_gravity, 3},
    {"part_type_color_mix", fn_part_type_color_mix, 3},
    {"part_type_color_rgb", fn_part_type_color_rgb, 7},
    {"part_type_color_hsv", fn_part_type_color_hsv, 7},
    {"part_type_color1", fn_part_type_color1, 2},
    {"part_type_color2", fn_part_type_color2, 3},
    {"part_type_color3", fn_part_type_color3, 4},
    {"part_type_color", fn_part_type_color3, 4},
    {"part_type_alpha1", fn_part_type_alpha1, 2},
    {"part_type_alpha2", fn_part_type_alpha2, 3},
    {"part_type_alpha3", fn_part_type_alpha3, 4},
    {"part_type_alpha", fn_part_type_alpha3, 4},
    {"part_type_blend", fn_part_type_blend, 2},
    {"part_system_create", fn_part_system_create, 0},
    {"part_system_destroy", fn_part_system_destroy, 1},
    {"part_system_exists", fn_part_system_exists, 1},
    {"part_system_clear", fn_part_system_clear, 1},
    {"part_system_draw_order", fn_part_system_draw_order, 2},
    {"part_system_depth", fn_part_system_depth, 2},
    {"part_system_position", fn_part_system_position, 3},
    {"part_system_automatic_update", fn_part_system_automatic_update, 2},
    {"part_system_automatic_draw", fn_part_system_automatic_draw, 2},
    {"part_system_update", fn_part_system_update, 1},
    {"part_system_drawit", fn_part_system_drawit, 1},
    {"part_particles_create", fn_part_particles_create, 5},
    {"part_particles_create_color", fn_part_particles_create_color, 6},
    {"part_particles_clear", fn_part_particles_clear, 1},
    {"part_particles_count", fn_part_particles_count, 1},
    {"part_emitter_create", fn_element_create<REmitter>, 1},
    {"part_emitter_destroy", fn_element_destroy<REmitter>, 2},
    {"part_emitter_destroy_all", fn_element_destroy_all<REmitter>, 1},
    {"part_emitter_exists", fn_element_exists<REmitter>, 2},
    {"part_emitter_clear", fn_element_clear<REmitter>, 2},
    {"part_emitter_region", fn_part_emitter_region, 8},
    {"part_emitter_burst", fn_part_emitter_burst, 4},
    {"part_emitter_stream", fn_part_emitter_stream, 4},
    {"part_attractor_create", fn_element_create<RAttractor>, 1},
    {"part_attractor_destroy", fn_element_destroy<RAttractor>, 2},
    {"part_attractor_destroy_all", fn_element_destroy_all<RAttractor>, 1},
    {"part_attractor_exists", fn_element_exists<RAttractor>, 2},
    {"part_attractor_clear", fn_element_clear<RAttractor>, 2},
    {"part_attractor_position", fn_part_attractor_position, 4},
    {"part_attractor_force", fn_part_attractor_force, 6},
    {"part_destroyer_create", fn_element_create<RDestroyer>, 1},
    {"part_destroyer_destroy", fn_element_destroy<RDestroyer>, 2},
    {"part_destroyer_destroy_all", fn_element_destroy_all<RDestroyer>, 1},
    {"part_destroyer_exists", fn_element_exists<RDestroyer>, 2},
    {"part_destroyer_clear", fn_element_clear<RDestroyer>, 2},
    {"part_destroyer_region", fn_part_destroyer_region, 7},
    {"part_deflector_create", fn_element_create<RDeflector>, 1},
    {"part_deflector_destroy", fn_element_destroy<RDeflector>, 2},
    {"part_deflector_destroy_all", fn_element_destroy_all<RDeflector>, 1},
    {"part_deflector_exists", fn_element_exists<RDeflector>, 2},
    {"part_deflector_clear", fn_element_clear<RDeflector>, 2},
    {"part_deflector_region", fn_part_deflector_region, 6},
    {"part_deflector_kind", fn_part_deflector_kind, 3},
    {"part_deflector_friction", fn_part_deflector_friction, 3},
    {"part_changer_create", fn_element_create<RChanger>, 1},
    {"part_changer_destroy", fn_element_destroy<RChanger>, 2},
    {"part_changer_destroy_all", fn_element_destroy_all<RChanger>, 1},
    {"part_changer_exists", fn_element_exists<RChanger>, 2},
    {"part_changer_clear", fn_element_clear<RChanger>, 2},
    {"part_changer_region", fn_part_changer_region, 7},
    {"part_changer_kind", fn_part_changer_kind, 3},
    {"part_changer_types", fn_part_changer_types, 4},
    {"effect_create_below", fn_effect_create_below, 5},
    {"effect_create_above", fn_effect_create_above, 5},
    {"effect_clear", fn_effect_clear, 0},
};

}  // namespace

void register_function_particles(FunctionTable& table) {
    // Adds every particle and effect entry to the function table.
    table.add(kParticleFunctions);
}

}  // namespace kx
