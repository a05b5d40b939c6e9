#pragma once
// The motion-planning subsystem: the game's grids and the potential
// settings. Grids live until scripts destroy them or the game ends.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/subsystem.h"
#include "motion/path_class.h"
#include "planning/grid_class.h"

namespace kx {

class FunctionTable;
struct Runtime;

// How the potential step turns: one set for the whole game.
struct PotentialSettings {
    double maxrot = 30;   // the most it turns in one step, degrees
    double rotstep = 10;  // between the directions it tries
    double ahead = 3;     // how many steps ahead it looks
    bool onspot = true;   // turn on the spot when no direction is free
};

struct PlanningState {
    // Slots by grid id; a destroyed grid leaves a null slot for the next one.
    std::vector<std::unique_ptr<CGrid>> grids;
    PotentialSettings potential;
    // Reused by the searches.
    std::vector<uint32_t> queue;
    std::vector<RPathPoint> points;
};

extern const Subsystem kPlanningSubsystem;

// The grid with this id, or null.
CGrid* grid_at(PlanningState& s, int64_t id);
// Makes an all-free grid in the first empty slot (or a new one); its id.
int32_t grid_create(PlanningState& s, int32_t left, int32_t top, int32_t hcells, int32_t vcells,
                    int32_t cellwidth, int32_t cellheight);
void grid_destroy(PlanningState& s, int64_t id);

void register_function_planning(FunctionTable& table);

}  // namespace kx
