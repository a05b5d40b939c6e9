#pragma once
// The benchmark's particle scene: an emitter streaming into an ellipse, an
// attractor pulling the particles to the middle of a 1024x768 room, a changer
// giving those that reach it a new motion. The benchmark and the digest run
// the same scene, at different stream rates.
#include <string>

inline std::string particle_bench_scene(int per_step) {
    return R"(
ps = part_system_create();
t = part_type_create();
part_type_shape(t, pt_shape_sphere);
part_type_size(t, 0.1, 0.2, 0, 0);
part_type_speed(t, 1, 3, 0, 0);
part_type_direction(t, 0, 360, 0, 0);
part_type_color2(t, c_yellow, c_red);
part_type_alpha2(t, 1, 0);
part_type_life(t, 50, 50);
t2 = part_type_create();
part_type_shape(t2, pt_shape_sphere);
part_type_size(t2, 0.1, 0.1, 0, 0);
part_type_speed(t2, 0.5, 1, 0, 0);
part_type_direction(t2, 0, 360, 0, 0);
part_type_color1(t2, c_aqua);
part_type_life(t2, 50, 50);
em = part_emitter_create(ps);
part_emitter_region(ps, em, 200, 824, 150, 618, ps_shape_ellipse, ps_distr_linear);
)"
           "part_emitter_stream(ps, em, t, " +
           std::to_string(per_step) + R"();
at = part_attractor_create(ps);
part_attractor_position(ps, at, 512, 384);
part_attractor_force(ps, at, 0.05, 400, ps_force_linear, true);
ch = part_changer_create(ps);
part_changer_region(ps, ch, 462, 562, 334, 434, ps_shape_ellipse);
part_changer_types(ps, ch, t, t2);
part_changer_kind(ps, ch, ps_change_motion);
)";
}
