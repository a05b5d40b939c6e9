// Digests every particle's fields after every step of two seeded scenes (the
// benchmark's, and one with every element, spawns, gravity, wiggles and the
// random colour modes), so that two builds of the particle update can be
// compared bit for bit: a faster update must print the same lines.
// Usage: kx_particles_digest [STEPS]
#include <cstdio>
#include <cstring>
#include <string>

#include "app/subsystems.h"
#include "bench_scene.h"
#include "core/runtime.h"
#include "particles/particle_main.h"
#include "platform/platform.h"
#include "script/code_exec.h"
#include "script/code_main.h"
#include "script/script_instance.h"
#include "script/script_state.h"

namespace {

// A second scene that builds every element the update handles, including three emitters, two
// attractors (a third is created and then destroyed), deflectors, changers, destroyers, and two
// bursts created directly. It starts from the same seed as the benchmark's scene.
const char* kMixed = R"(
ps = part_system_create();
a = part_type_create();
part_type_size(a, 0.5, 1.5, -0.01, 0.2);
part_type_speed(a, 0, 4, -0.02, 0.5);
part_type_direction(a, 30, 150, 1.5, 20);
part_type_orientation(a, 0, 90, 3, 10, true);
part_type_gravity(a, 0.1, 250);
part_type_color_rgb(a, 10, 200, 0, 255, 30, 31);
part_type_alpha3(a, 0, 1, 0.3);
part_type_life(a, 20, 90);
part_type_sprite(a, -1, true, true, true);
b = part_type_create();
part_type_speed(b, 1, 2, 0.05, 0);
part_type_direction(b, 0, 360, -2, 0);
part_type_color_hsv(b, 0, 255, 100, 200, 50, 255);
part_type_life(b, 5, 40);
part_type_step(b, -4, a);
part_type_death(b, 2, a);
c = part_type_create();
part_type_color_mix(c, c_red, c_blue);
part_type_color3(c, c_red, c_lime, c_blue);
part_type_speed(c, 2, 3, 0, 0);
part_type_direction(c, 260, 280, 0, 0);
part_type_life(c, 60, 60);
part_type_death(c, -3, b);
d = part_type_create();
part_type_color_mix(d, c_red, c_blue);
part_type_speed(d, 1, 1, 0, 1);
part_type_life(d, 30, 30);
e1 = part_emitter_create(ps);
part_emitter_region(ps, e1, 0, 400, 0, 300, ps_shape_diamond, ps_distr_gaussian);
part_emitter_stream(ps, e1, b, 30);
e2 = part_emitter_create(ps);
part_emitter_region(ps, e2, 100, 300, 50, 250, ps_shape_line, ps_distr_linear);
part_emitter_stream(ps, e2, c, -2);
e3 = part_emitter_create(ps);
part_emitter_region(ps, e3, 150, 250, 100, 200, ps_shape_rectangle, ps_distr_linear);
part_emitter_stream(ps, e3, d, 5);
x1 = part_attractor_create(ps);
part_attractor_position(ps, x1, 200, 150);
part_attractor_force(ps, x1, 0.3, 120, ps_force_quadratic, false);
x2 = part_attractor_create(ps);
part_attractor_position(ps, x2, 50, 250);
part_attractor_force(ps, x2, 0.2, 80, ps_force_constant, true);
x3 = part_attractor_create(ps);
part_attractor_destroy(ps, x3);
f1 = part_deflector_create(ps);
part_deflector_region(ps, f1, 0, 400, 280, 320);
part_deflector_friction(ps, f1, 0.1);
f2 = part_deflector_create(ps);
part_deflector_region(ps, f2, 380, 420, 0, 300);
part_deflector_kind(ps, f2, ps_deflect_horizontal);
g1 = part_changer_create(ps);
part_changer_region(ps, g1, 100, 200, 100, 200, ps_shape_diamond);
part_changer_types(ps, g1, b, c);
part_changer_kind(ps, g1, ps_change_all);
g2 = part_changer_create(ps);
part_changer_region(ps, g2, 200, 300, 0, 100, ps_shape_rectangle);
part_changer_types(ps, g2, a, b);
part_changer_kind(ps, g2, ps_change_shape);
g3 = part_changer_create(ps);
part_changer_region(ps, g3, 0, 100, 0, 300, ps_shape_line);
part_changer_types(ps, g3, d, a);
part_changer_kind(ps, g3, ps_change_motion);
k1 = part_destroyer_create(ps);
part_destroyer_region(ps, k1, 300, 400, 0, 100, ps_shape_ellipse);
k2 = part_destroyer_create(ps);
part_destroyer_region(ps, k2, -50, 0, 0, 300, ps_shape_rectangle);
k3 = part_destroyer_create(ps);
part_destroyer_region(ps, k3, 0, 100, 200, 300, ps_shape_diamond);
k4 = part_destroyer_create(ps);
part_destroyer_region(ps, k4, 0, 400, 0, 300, ps_shape_line);
part_particles_create(ps, 10, 10, a, 50);
part_particles_create_color(ps, 20, 10, b, c_green, 50);
)";

// This is the FNV-1a 64-bit offset basis. The hash is reset to it before each scene, so each
// printed digest depends on that scene alone.
uint64_t g_hash = 1469598103934665603ull;
void mix(const void* p, size_t n) {
    // Each byte is XORed in first and the result multiplied by the FNV prime second, which is
    // FNV-1a order. Swapping the two steps would change every digest.
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) g_hash = (g_hash ^ c[i]) * 1099511628211ull;
}
template <class T>
void mixv(T v) {
    // The value's raw bytes are hashed, so doubles are compared by bit pattern: 0.0 and -0.0 give
    // different digests. The argument's type also sets how many bytes are hashed.
    mix(&v, sizeof v);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kx;
    // A missing count means 300 steps. A non-numeric or negative count runs no steps, and the line
    // then hashes only the generator's next value.
    const int steps = argc > 1 ? std::atoi(argv[1]) : 300;
    // Each scene gets a fresh runtime, so no particles or generator state carry over between them.
    // The benchmark's scene streams 200 particles a step here, not 2000.
    for (const std::string& scene_text : {particle_bench_scene(200), std::string(kMixed)}) {
        auto platform = create_headless_platform();
        Runtime rt;
        rt.platform = platform.get();
        start_kxrun(rt);
        RuntimeScope scope(rt);
        ScriptState& st = rt.get<ScriptState>();
        // Both builds being compared must start the generator from this same seed, or their
        // digests will not match.
        st.random.seed(7);
        CCode scene(scene_text, false);
        RValue ignored;
        DetachedInstance self(*st.instances);
        if (!scene.compile(st) || !execute(st, self.get(), self.get(), scene, ignored)) {
            std::fprintf(stderr, "the scene does not run\n");
            return 1;
        }
        ParticleState& ps = rt.get<ParticleState>();
        g_hash = 1469598103934665603ull;
        size_t total = 0;
        for (int i = 0; i < steps; ++i) {
            // Hashing follows each update. Particles the scene script itself created are therefore
            // first hashed after one step.
            update_system(ps, st.random, 0);
            // Only system 0 is hashed; each scene creates one system.
            for (const RParticle& p : ps.systems[0].particles) {
                // The order of fields is part of the digest: reordering these calls changes the
                // output even when the particles are identical.
                mixv(p.x), mixv(p.y), mixv(p.speed), mixv(p.direction), mixv(p.angle);
                mixv(p.size), mixv(p.alpha), mixv(p.type), mixv(p.age), mixv(p.life);
                // Casting to int32_t fixes these two fields at four bytes each, whatever their
                // declared types.
                mixv(p.colour), mixv(int32_t(p.subimage)), mixv(int32_t(p.seed));
            }
            // The count adds the live particles after every step, so 300 steps of 100 particles
            // give 30000.
            total += ps.systems[0].particles.size();
        }
        // One more draw from the generator folds its final state into the digest. A build that
        // draws a different number of random values ends at a different state, even if every
        // particle matches.
        mixv(st.random.next_u64());
        std::printf("digest %016llx particles %zu\n", (unsigned long long)g_hash, total);
    }
    return 0;
}
