// The particle benchmark: one system of about 100,000 live particles (an
// emitter streaming 2,000 a step into an ellipse, an attractor pulling them
// to the middle, a changer giving those that reach it a new motion), updated
// and drawn every step, headless, into a 1024x768 offscreen frame. Prints the
// processor time of a step's update and of its drawing apart, against two
// peers on the same particles in the same run:
//  - update: the least a step of 100,000 moving particles can cost, a loop
//    that ages them and moves each by its speed along its direction;
//  - drawing: the same quads, built in advance, handed to the device in
//    calls of 10,000 (the device's own cost of the frame).
// Also prints the update alone, with no frames between (as on a graphics card,
// which shares no caches with it). Usage: kx_particles_bench STEPS [update]
// (update: no drawing at all, for profiling)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/subsystems.h"
#include "bench_scene.h"
#include "core/runtime.h"
#include "graphics/graphics_state.h"
#include "graphics/texture_main.h"
#include "particles/particle_main.h"
#include "platform/platform.h"
#include "script/code_exec.h"
#include "script/code_main.h"
#include "script/script_instance.h"
#include "script/script_state.h"
#include "sprites/sprite_state.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

double cpu_seconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// The update's peer: ageing and moving plain records.
struct Bare {
    double x, y, speed, direction;
    int age, life;
};
void bare_step(std::vector<Bare>& v) {
    constexpr double kDeg = std::numbers::pi / 180;
    for (Bare& p : v) {
        ++p.age;
        p.x += std::cos(p.direction * kDeg) * p.speed;
        p.y -= std::sin(p.direction * kDeg) * p.speed;
    }
    std::erase_if(v, [](const Bare& p) { return p.age >= p.life; });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kx;
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const bool update_only = argc > 2 && std::string(argv[2]) == "update";
    auto platform = create_headless_platform();
    Runtime rt;
    rt.platform = platform.get();
    start_kxrun(rt);
    RuntimeScope scope(rt);
    ScriptState& st = rt.get<ScriptState>();
    st.random.seed(1);

    DeviceConfig config;
    config.width = kWidth;
    config.height = kHeight;
    std::string error;
    std::unique_ptr<IDrawDevice> device = create_gl_draw_device(config, &error);
    if (!device) {
        std::fprintf(stderr, "kx_particles_bench: no OpenGL 3.3 context: %s\n", error.c_str());
        return 1;
    }
    GraphicsState& g = rt.get<GraphicsState>();
    attach_drawing_device(g, rt.get<SpriteState>(), device.get(), kWidth, kHeight);

    CCode scene(particle_bench_scene(2000), false);
    RValue ignored;
    DetachedInstance self(*st.instances);
    if (!scene.compile(st) || !execute(st, self.get(), self.get(), scene, ignored)) {
        std::fprintf(stderr, "kx_particles_bench: the scene does not run\n");
        return 1;
    }
    ParticleState& ps = rt.get<ParticleState>();
    const SpriteList& sprites = rt.get<SpriteState>().sprites;
    uint32_t probe = 0;
    auto frame = [&] {
        if (update_only) return;
        device->begin_frame();
        device->clear(true, false, 0xff000000u);
        draw_system(ps, g, sprites, 0);
        device->end_frame();
        // Reading a pixel back waits until the device has drawn the frame.
        device->read_pixels(kBackBuffer, {0, 0, 1, 1}, &probe, 1);
    };
    for (int i = 0; i < 60; ++i) update_system(ps, st.random, 0);  // to the steady state
    frame();

    double update = 0, draw = 0;
    size_t live = 0;
    uint64_t calls = 0;
    for (int i = 0; i < steps; ++i) {
        double t0 = cpu_seconds();
        update_system(ps, st.random, 0);
        double t1 = cpu_seconds();
        live += ps.systems[0].particles.size();
        device->reset_stats();
        frame();
        double t2 = cpu_seconds();
        calls += device->stats().draw_calls;
        update += t1 - t0;
        draw += t2 - t1;
    }
    const double per_step_particles = double(live) / steps;
    // The update again without frames in between: a software renderer shares
    // the caches with it, a graphics card would not.
    double update_alone = 0;
    for (int i = 0; i < steps; ++i) {
        const double t0 = cpu_seconds();
        update_system(ps, st.random, 0);
        update_alone += cpu_seconds() - t0;
    }

    // The peers, on as many particles as the system held.
    std::vector<Bare> bare;
    const std::vector<RParticle>& parts = ps.systems[0].particles;
    for (const RParticle& p : parts) bare.push_back({p.x, p.y, p.speed, p.direction, 0, 1 << 30});
    double bare_update = 0;
    for (int i = 0; i < steps; ++i) {
        const double t0 = cpu_seconds();
        bare_step(bare);
        bare_update += cpu_seconds() - t0;
    }
    std::vector<VertexCT> quads;
    const RTexture* tex = g.texture_table.get(ps.shapes.sprites[7].subimage_texture(0));
    for (const RParticle& p : parts) {
        const float x = float(p.x), y = float(p.y), h = float(32 * p.size);
        const float u0 = tex ? float(tex->x) / tex->texture_width : 0;
        const float v0 = tex ? float(tex->y) / tex->texture_height : 0;
        const float du = tex ? 64.0f / tex->texture_width : 1,
                    dv = tex ? 64.0f / tex->texture_height : 1;
        const uint32_t c = 0xffffff00u;
        const VertexCT q[6] = {
            {x - h, y - h, 0, c, u0, v0},           {x + h, y - h, 0, c, u0 + du, v0},
            {x + h, y + h, 0, c, u0 + du, v0 + dv}, {x - h, y - h, 0, c, u0, v0},
            {x + h, y + h, 0, c, u0 + du, v0 + dv}, {x - h, y + h, 0, c, u0, v0 + dv}};
        quads.insert(quads.end(), q, q + 6);
    }
    double bare_draw = 0;
    for (int i = 0; i < steps && !update_only; ++i) {
        const double t0 = cpu_seconds();
        device->begin_frame();
        device->clear(true, false, 0xff000000u);
        g.texture_table.set_stage0(ps.shapes.sprites[7].subimage_texture(0));
        for (size_t k = 0; k < quads.size(); k += 60000)
            device->draw(PrimitiveKind::TriangleList,
                         std::span<const VertexCT>(quads.data() + k,
                                                   std::min<size_t>(60000, quads.size() - k)));
        device->end_frame();
        device->read_pixels(kBackBuffer, {0, 0, 1, 1}, &probe, 1);
        bare_draw += cpu_seconds() - t0;
    }

    const double us = 1e6 / steps, ns = 1e9 / steps / per_step_particles;
    std::printf("particles: %.0f live on average, %d steps, 1024x768 headless (processor time)\n",
                per_step_particles, steps);
    std::printf(
        "  update:  %8.1f us a step, %5.1f ns a particle;  bare loop %8.1f us (%4.1f ns), ratio "
        "%.2f\n",
        update * us, update * ns, bare_update * us, bare_update * ns, update / bare_update);
    std::printf("  update with no frames between:  %8.1f us a step, %5.1f ns a particle\n",
                update_alone * us, update_alone * ns);
    std::printf(
        "  drawing: %8.1f us a step, %5.1f ns a particle, %.1f draw calls;  prebuilt quads %8.1f "
        "us, ratio %.2f\n",
        draw * us, draw * ns, double(calls) / steps, bare_draw * us, draw / bare_draw);
    attach_drawing_device(g, rt.get<SpriteState>(), nullptr, 0, 0);
    return 0;
}
