/*
 * Holds the planning subsystem's state. Grids sit in slots by id, and a new grid takes the first
 * empty slot. At the game's end the grids and the search scratch are dropped, but the potential
 * settings are kept.
 */
#include "planning/planning_main.h"

#include "core/runtime.h"
#include "script/script_state.h"

namespace kx {

CGrid* grid_at(PlanningState& s, int64_t id) {
    // A destroyed slot holds null, so it answers null just like an id out of range.
    if (id < 0 || id >= static_cast<int64_t>(s.grids.size())) return nullptr;
    return s.grids[static_cast<size_t>(id)].get();
}

int32_t grid_create(PlanningState& s, int32_t left, int32_t top, int32_t hcells, int32_t vcells,
                    int32_t cellwidth, int32_t cellheight) {
    // No size check is made here: the constructor needs a size that CGrid::size_allowed accepts.
    auto grid = std::make_unique<CGrid>(left, top, hcells, vcells, cellwidth, cellheight);
    for (size_t i = 0; i < s.grids.size(); ++i)
        if (!s.grids[i]) {
            s.grids[i] = std::move(grid);
            return static_cast<int32_t>(i);
        }
    s.grids.push_back(std::move(grid));
    return static_cast<int32_t>(s.grids.size()) - 1;
}

void grid_destroy(PlanningState& s, int64_t id) {
    if (grid_at(s, id)) s.grids[static_cast<size_t>(id)].reset();
}

namespace {

void create(Runtime& r) {
    r.emplace<PlanningState>();
}

void register_builtins(Runtime& r) {
    register_function_planning(r.get<ScriptState>().functions);
}

// Grids go with the game (a restart ends it too); the potential settings stay.
void game_end(Runtime& r) {
    PlanningState& s = r.get<PlanningState>();
    s.grids.clear();
    // Assigning an empty vector gives up the storage, which clear would keep.
    s.queue = {};
    s.points = {};
}

constexpr PhaseStep kPhases[] = {{Phase::GameEnd, game_end}};

}  // namespace

const Subsystem kPlanningSubsystem{
    .name = "planning",
    .create = create,
    .register_builtins = register_builtins,
    .phases = kPhases,
};

}  // namespace kx
