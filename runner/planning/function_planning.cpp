// The motion-planning functions of scripts: linear and potential steps and
// paths, and the grids with their search and drawing.
#include <string>
#include <vector>

#include "collision/collision_shape.h"
#include "core/runtime.h"
#include "drawing/graphics_draw.h"
#include "graphics/graphics_state.h"
#include "graphics/texture_main.h"
#include "motion/motion_main.h"
#include "planning/planning_main.h"
#include "planning/planning_step.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"
#include "sprites/sprite_state.h"
#include "world/world_state.h"

namespace kx {
namespace {

// Its points and queue vectors serve as scratch buffers shared by every search in this file.
PlanningState& planning() {
    return rt().get<PlanningState>();
}

// Scripts receive truth values as the reals 1 and 0.
void set_bool(RValue& result, bool v) {
    result = RValue(v ? 1.0 : 0.0);
}

// The path a search writes into, or null after the error for a missing one.
CPath* target_path(Runtime& r, const RValue& arg) {
    // A missing path id reports the error and yields null. Callers then return and leave result as
    // it was.
    CPath* p = r.get<MotionState>().paths.get(arg_int(arg));
    if (!p) report_with_context(r, "Trying to assign to a non-existing path.", false);
    return p;
}

// The way a search made replaces the path's points, as a straight open path.
void write_path(CPath& path, const std::vector<RPathPoint>& points) {
    // The steps run in order: the old points are dropped, the kind and closed flag are set, and
    // then the new points are stored.
    path.clear_points();
    path.set_kind(CPath::kStraight);
    path.set_closed(false);
    path.set_points(points);
}

// The plain forms test for solids (or for anything with checkall), the
// object forms for instances of obj.
FreeTest plain_test(const RValue& checkall, CInstance* other) {
    // The plain test always passes -3 as its object field, with the flag taken from checkall. The
    // object test always passes true.
    return {-3, arg_bool(checkall), other};
}
FreeTest object_test(const RValue& obj, CInstance* other) {
    return {arg_i32(obj), true, other};
}

KX_HANDLER(fn_mp_linear_step) {
    // Without a calling instance, nothing runs and result is left as it is. The script passes (x,
    // y, stepsize, test), but linear_step takes stepsize, args[2], before the goal.
    if (self)
        set_bool(result, linear_step(rt(), *self, plain_test(args[3], other), arg_real(args[2]),
                                     arg_real(args[0]), arg_real(args[1])));
}
KX_HANDLER(fn_mp_linear_step_object) {
    if (self)
        set_bool(result, linear_step(rt(), *self, object_test(args[3], other), arg_real(args[2]),
                                     arg_real(args[0]), arg_real(args[1])));
}
KX_HANDLER(fn_mp_potential_step) {
    // Same argument reordering as the linear step: args[2] is the step size and goes first.
    if (self)
        set_bool(result, potential_step(rt(), *self, plain_test(args[3], other), arg_real(args[2]),
                                        arg_real(args[0]), arg_real(args[1])));
}
KX_HANDLER(fn_mp_potential_step_object) {
    if (self)
        set_bool(result, potential_step(rt(), *self, object_test(args[3], other), arg_real(args[2]),
                                        arg_real(args[0]), arg_real(args[1])));
}

// (path, x, y, stepsize, test) of the linear path forms.
void linear_path_handler(CInstance* self, RValue& result, const RValue* args, const FreeTest& t) {
    Runtime& r = rt();
    // The path is checked before self, so a bad path id is reported even without an instance.
    // NotRun leaves the path untouched. Any other outcome writes whatever way was found, even if
    // it does not reach the goal, yet returns 1 only for Reached.
    CPath* path = target_path(r, args[0]);
    if (!path || !self) return;
    std::vector<RPathPoint>& points = planning().points;
    const PlanResult found =
        linear_path(r, *self, t, arg_real(args[3]), arg_real(args[1]), arg_real(args[2]), points);
    if (found != PlanResult::NotRun) write_path(*path, points);
    set_bool(result, found == PlanResult::Reached);
}
KX_HANDLER(fn_mp_linear_path) {
    linear_path_handler(self, result, args, plain_test(args[4], other));
}
KX_HANDLER(fn_mp_linear_path_object) {
    linear_path_handler(self, result, args, object_test(args[4], other));
}

// (path, x, y, stepsize, factor, test) of the potential path forms.
void potential_path_handler(CInstance* self, RValue& result, const RValue* args,
                            const FreeTest& t) {
    Runtime& r = rt();
    CPath* path = target_path(r, args[0]);
    if (!path || !self) return;
    std::vector<RPathPoint>& points = planning().points;
    // Step size args[3] and factor args[4] go in before the goal (args[1], args[2]).
    const PlanResult found = potential_path(r, *self, t, arg_real(args[3]), arg_real(args[4]),
                                            arg_real(args[1]), arg_real(args[2]), points);
    if (found != PlanResult::NotRun) write_path(*path, points);
    set_bool(result, found == PlanResult::Reached);
}
KX_HANDLER(fn_mp_potential_path) {
    potential_path_handler(self, result, args, plain_test(args[5], other));
}
KX_HANDLER(fn_mp_potential_path_object) {
    potential_path_handler(self, result, args, object_test(args[5], other));
}

// At least 1 (a value that is not a number counts as less).
double at_least_one(double v) {
    // NaN fails v >= 1, so it becomes 1, and so does 0.5; 3.7 is kept.
    return v >= 1 ? v : 1;
}
KX_HANDLER(fn_mp_potential_settings) {
    // These settings persist in the planning state and apply to every later potential step or
    // path.
    PotentialSettings& p = planning().potential;
    p.maxrot = at_least_one(arg_real(args[0]));
    p.rotstep = at_least_one(arg_real(args[1]));
    p.ahead = at_least_one(arg_real(args[2]));
    p.onspot = arg_bool(args[3]);
}

KX_HANDLER(fn_mp_grid_create) {
    // The sizes are read as 64-bit values, so size_allowed sees values beyond int32 before the
    // narrowing casts below. On refusal the result is -1 and no grid is made.
    const int64_t hcells = arg_int(args[2]), vcells = arg_int(args[3]);
    const int64_t cellwidth = arg_int(args[4]), cellheight = arg_int(args[5]);
    if (!CGrid::size_allowed(hcells, vcells, cellwidth, cellheight)) {
        report_with_context(rt(),
                            "Cannot create a grid of " + std::to_string(hcells) + " x " +
                                std::to_string(vcells) + " cells of " + std::to_string(cellwidth) +
                                " x " + std::to_string(cellheight) +
                                " pixels: a grid has at most " + std::to_string(CGrid::kMaxCells) +
                                " cells, of 1 x 1 pixel or more.",
                            false);
        result = RValue(-1.0);
        return;
    }
    result = RValue(
        double(grid_create(planning(), arg_i32(args[0]), arg_i32(args[1]),
                           static_cast<int32_t>(hcells), static_cast<int32_t>(vcells),
                           static_cast<int32_t>(cellwidth), static_cast<int32_t>(cellheight))));
}
KX_HANDLER(fn_mp_grid_destroy) {
    grid_destroy(planning(), arg_int(args[0]));
}

// An unknown grid id gives null, so every grid handler then does nothing and leaves result as it
// is.
CGrid* grid_arg(const RValue& id) {
    return grid_at(planning(), arg_int(id));
}
KX_HANDLER(fn_mp_grid_clear_all) {
    if (CGrid* g = grid_arg(args[0])) g->clear_all();
}
KX_HANDLER(fn_mp_grid_clear_cell) {
    // Cells are addressed by their column and row in the grid, not by room pixels.
    if (CGrid* g = grid_arg(args[0])) g->set_cell(arg_int(args[1]), arg_int(args[2]), CGrid::kFree);
}
KX_HANDLER(fn_mp_grid_add_cell) {
    if (CGrid* g = grid_arg(args[0]))
        g->set_cell(arg_int(args[1]), arg_int(args[2]), CGrid::kForbidden);
}
// Takes (id, x1, y1, x2, y2) and writes value, kFree or kForbidden, into the cells those
// coordinates cover.
void rectangle(const RValue* args, int32_t value) {
    if (CGrid* g = grid_arg(args[0]))
        g->set_rectangle(arg_i32(args[1]), arg_i32(args[2]), arg_i32(args[3]), arg_i32(args[4]),
                         value);
}
KX_HANDLER(fn_mp_grid_clear_rectangle) {
    rectangle(args, CGrid::kFree);
}
KX_HANDLER(fn_mp_grid_add_rectangle) {
    rectangle(args, CGrid::kForbidden);
}

// The cells under the instance's box become forbidden; with precise only
// those whose pixels its mask meets.
void forbid_instance(const SpriteList& sprites, CGrid& g, const CInstance& inst, bool precise) {
    // Destroyed instances forbid nothing.
    if (inst.destroyed()) return;
    const CGrid::CellRange c =
        g.cells_between(inst.bbox_left, inst.bbox_top, inst.bbox_right, inst.bbox_bottom);
    const int64_t cw = g.cellwidth(), ch = g.cellheight();
    for (int32_t h = c.h0; h <= c.h1; ++h)
        for (int32_t v = c.v0; v <= c.v1; ++v) {
            if (precise) {
                // A cell that is already forbidden skips the costly mask test.
                if (g.cell(h, v) == CGrid::kForbidden) continue;
                // The cell's room rectangle spans cw by ch pixels, inclusive. For cw 16, grid left
                // 0 and h = 2, that is x 32 .. 47. The products are int64, so large grids do not
                // overflow.
                const double x1 = double(h * cw + g.left()), y1 = double(v * ch + g.top());
                if (!rectangle_meets(sprites, inst, x1, y1, x1 + double(cw - 1),
                                     y1 + double(ch - 1), true))
                    continue;
            }
            g.set_cell(h, v, CGrid::kForbidden);
        }
}
KX_HANDLER(fn_mp_grid_add_instances) {
    CGrid* g = grid_arg(args[0]);
    if (!g) return;
    Runtime& r = rt();
    const SpriteList& sprites = r.get<SpriteState>().sprites;
    RoomInstances& list = room_instances(r.get<WorldState>());
    const int32_t obj = arg_i32(args[1]);
    const bool precise = arg_bool(args[2]);
    auto forbid = [&](const CInstance* inst) {
        if (inst) forbid_instance(sprites, *g, *inst, precise);
    };
    // -1 selects self, -2 other and -3 every instance in the room. Values from kInstanceIdBase up
    // select one instance by id, and other non-negative values select an object with its family.
    // Any other negative value does nothing, and a null instance is skipped.
    if (obj == -1) {
        forbid(self);
    } else if (obj == -2) {
        forbid(other);
    } else if (obj == -3) {
        for (int k = 0; k < list.count(); ++k) forbid(list.at(k));
    } else if (obj >= kInstanceIdBase) {
        forbid(list.find_id(obj));
    } else if (obj >= 0) {
        for (CInstance* i : list.family(obj)) forbid(i);
    }
}

KX_HANDLER(fn_mp_grid_path) {
    CGrid* g = grid_arg(args[0]);
    if (!g) return;
    Runtime& r = rt();
    CPath* path = target_path(r, args[1]);
    if (!path) return;
    PlanningState& s = planning();
    // The search fills the shared queue and points. The path changes only when a way is found;
    // otherwise it keeps its old points and the result is 0.
    const bool found = g->search(arg_i32(args[2]), arg_i32(args[3]), arg_i32(args[4]),
                                 arg_i32(args[5]), arg_bool(args[6]), s.queue, s.points);
    if (found) write_path(*path, s.points);
    set_bool(result, found);
}

KX_HANDLER(fn_mp_grid_draw) {
    const CGrid* g = grid_arg(args[0]);
    if (!g) return;
    GraphicsState& gs = active_graphics();
    const double alpha = gs.device.draw_alpha();
    // Forbidden and open cells get two fixed colours, both at the current draw alpha.
    const uint32_t forbidden = to_device_color(255, alpha), open = to_device_color(32768, alpha);
    const int64_t cw = g->cellwidth(), ch = g->cellheight();
    for (int32_t h = 0; h < g->hcells(); ++h)
        for (int32_t v = 0; v < g->vcells(); ++v) {
            const uint32_t c = g->cell(h, v) == CGrid::kForbidden ? forbidden : open;
            // Each rectangle runs from the cell's left edge to the next cell's, so neighbouring
            // cells share their border line.
            const double x1 = double(h * cw + g->left()), y1 = double(v * ch + g->top());
            draw_rectangle(gs, x1, y1, x1 + double(cw), y1 + double(ch), c, c, c, c, false);
        }
}

// Each entry gives the script name, the handler and the number of arguments the handler reads.
const BuiltinDef kPlanningFunctions[] = {
    {"mp_linear_step", fn_mp_linear_step, 4},
    {"mp_linear_path", fn_mp_linear_path, 5},
    {"mp_linear_step_object", fn_mp_linear_step_object, 4},
    {"mp_linear_path_object", fn_mp_linear_path_object, 5},
    {"mp_potential_settings", fn_mp_potential_settings, 4},
    {"mp_potential_step", fn_mp_potential_step, 4},
    {"mp_potential_path", fn_mp_potential_path, 6},
    {"mp_potential_step_object", fn_mp_potential_step_object, 4},
    {"mp_potential_path_object", fn_mp_potential_path_object, 6},
    {"mp_grid_create", fn_mp_grid_create, 6},
    {"mp_grid_destroy", fn_mp_grid_destroy, 1},
    {"mp_grid_clear_all", fn_mp_grid_clear_all, 1},
    {"mp_grid_clear_cell", fn_mp_grid_clear_cell, 3},
    {"mp_grid_clear_rectangle", fn_mp_grid_clear_rectangle, 5},
    {"mp_grid_add_cell", fn_mp_grid_add_cell, 3},
    {"mp_grid_add_rectangle", fn_mp_grid_add_rectangle, 5},
    {"mp_grid_add_instances", fn_mp_grid_add_instances, 3},
    {"mp_grid_path", fn_mp_grid_path, 7},
    {"mp_grid_draw", fn_mp_grid_draw, 1},
};

}  // namespace

// Adds all of the mp_ functions above to the given table.
void register_function_planning(FunctionTable& table) {
    table.add(kPlanningFunctions);
}

}  // namespace kx
