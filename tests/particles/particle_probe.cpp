// Plays a game headless exactly as kxrun does (--headless --seed SEED --steps
// STEPS [--input INPUT]), with one more subsystem that notes, after the
// particle update of each step, every particle system's count and its first
// particles, and prints what it noted last when the game ends, one a line, as
// "system S count N" then "S I x y colour size alpha speed direction age life type".
// Usage: particle_probe GAME STEPS SEED FIRST [INPUT]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/runner.h"
#include "app/subsystems.h"
#include "app/temp_folder.h"
#include "core/runtime.h"
#include "particles/particle_main.h"
#include "platform/platform.h"

namespace {

struct ProbeState {
    size_t first = 0;
    std::string noted;
};

std::string format(const char* f, auto... v) {
    char line[512];
    std::snprintf(line, sizeof line, f, v...);
    return line;
}

void note_systems(kx::Runtime& r) {
    const kx::ParticleState& ps = r.get<kx::ParticleState>();
    ProbeState& probe = r.get<ProbeState>();
    probe.noted.clear();
    for (size_t s = 0; s < ps.systems.size(); ++s) {
        const kx::RParticleSystem& sys = ps.systems[s];
        if (!sys.exists) continue;
        probe.noted += format("system %zu count %zu\n", s, sys.particles.size());
        for (size_t i = 0; i < sys.particles.size() && i < probe.first; ++i) {
            const kx::RParticle& p = sys.particles[i];
            probe.noted +=
                format("%zu %zu %.17g %.17g %d %.17g %.17g %.17g %.17g %d %d %d\n", s, i, p.x, p.y,
                       p.colour, p.size, p.alpha, p.speed, p.direction, p.age, p.life, p.type);
        }
    }
}

void print_noted(kx::Runtime& r) {
    std::fputs(r.get<ProbeState>().noted.c_str(), stdout);
    std::fflush(stdout);
}

constexpr kx::PhaseStep kProbePhases[] = {{kx::Phase::AfterEndStep, note_systems},
                                          {kx::Phase::GameEnd, print_noted}};
const kx::Subsystem kProbe{
    .name = "probe",
    .create = [](kx::Runtime& r) { r.emplace<ProbeState>(); },
    .phases = kProbePhases,
};

}  // namespace

int main(int argc, char** argv) {
    using namespace kx;
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: particle_probe GAME STEPS SEED FIRST [INPUT]\n");
        return 2;
    }
    TempFolder temp;
    PlatformOptions popts;
    popts.headless = true;
    std::string error;
    std::unique_ptr<Platform> platform = create_platform(popts, &error);
    if (!platform) {
        std::fprintf(stderr, "particle_probe: %s\n", error.c_str());
        return 1;
    }
    Runtime rt;
    rt.platform = platform.get();
    RunOptions& o = rt.options;
    o.game_file = argv[1];
    std::error_code ec;
    o.working_dir = std::filesystem::absolute(argv[1], ec).parent_path().string();
    o.temp_dir = temp.path();
    o.steps = std::atoll(argv[2]);
    o.seed = std::strtoull(argv[3], nullptr, 10);
    if (argc == 6) o.input_file = argv[5];
    std::vector<const Subsystem*> all(kxrun_subsystems().begin(), kxrun_subsystems().end());
    all.push_back(&kProbe);
    rt.start(all);
    rt.get<ProbeState>().first = static_cast<size_t>(std::atoll(argv[4]));
    Runner runner(rt, temp);
    const int status = runner.run();
    temp.remove();
    return status;
}
