/*
 * Moves an instance towards a goal one step at a time, either in a straight line or by turning
 * aside from obstacles. Paths are planned by running those steps on the instance itself and then
 * restoring its position, direction and speeds. is_free applies a FreeTest to a place. Directions
 * are degrees counterclockwise from the right, with y growing downwards.
 */
#include "planning/planning_step.h"

#include <cmath>
#include <numbers>

#include "collision/collision_main.h"
#include "core/runtime.h"
#include "planning/planning_main.h"
#include "world/instance_main.h"
#include "world/motion_rules.h"

namespace kx {
namespace {

constexpr double kRadians = std::numbers::pi / 180;

bool is_free(Runtime& r, CInstance& inst, const FreeTest& t, double x, double y) {
    if (t.obj == -3) return free_at(r, inst, x, y, !t.checkall);
    int32_t obj = t.obj;
    if (obj == -1) obj = inst.id();
    if (obj == -2) obj = t.other ? t.other->id() : -4;
    return !instance_place_at(r, inst, x, y, obj);
}

double distance(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

void move_to(Runtime& r, CInstance& inst, double direction, double x, double y) {
    motion_rules::set_direction(inst, direction);
    set_position(r, inst, x, y);
}

// What a path search changes and puts back.
struct SavedMotion {
    explicit SavedMotion(const CInstance& i)
        : x(i.x),
          y(i.y),
          direction(i.direction),
          speed(i.speed),
          hspeed(i.hspeed),
          vspeed(i.vspeed) {}
    void restore(Runtime& r, CInstance& i) const {
        set_position(r, i, x, y);
        i.direction = direction;
        i.speed = speed;
        i.hspeed = hspeed;
        i.vspeed = vspeed;
    }
    double x, y, direction, speed, hspeed, vspeed;
};

}  // namespace

double point_direction(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    double d;
    if (dx != 0) {
        // atan2 measures with y up while the room has y down. So dx 1, dy 1 gives a of 45 and a
        // result of 315; dx 1, dy -1 gives -45 and so 45; dx -1, dy 0 gives 180.
        const double a = std::atan2(dy, dx) * 180 / std::numbers::pi;
        d = a > 0 ? 360 - a : -a;
    } else {
        d = dy > 0 ? 270 : dy < 0 ? 90 : 0;
    }
    return motion_rules::reduce_direction(motion_rules::snap_integer(d));
}

double angle_difference(double a, double b) {
    auto into_circle = [](double d) {
        d = std::fmod(d, 360.0);
        return d < 0 ? d + 360 : d;
    };
    const double e = std::fabs(into_circle(a) - into_circle(b));
    return e > 180 ? 360 - e : e;
}

bool linear_step(Runtime& r, CInstance& inst, const FreeTest& t, double stepsize, double gx,
                 double gy) {
    if (inst.x == gx && inst.y == gy) return true;
    const double d = distance(inst.x, inst.y, gx, gy);
    // Within one step the candidate is the goal itself; otherwise it lies stepsize along the line.
    // From (0,0) to (30,40) with stepsize 10, d is 50 and the candidate is (6,8).
    double cx = gx, cy = gy;
    bool within = true;
    if (d > stepsize) {
        cx = inst.x + (gx - inst.x) * stepsize / d;
        cy = inst.y + (gy - inst.y) * stepsize / d;
        within = false;
    }
    if (is_free(r, inst, t, cx, cy))
        move_to(r, inst, point_direction(inst.x, inst.y, cx, cy), cx, cy);
    // Within one step is reached even when the goal itself is taken.
    return within;
}

bool potential_step(Runtime& r, CInstance& inst, const FreeTest& t, double stepsize, double gx,
                    double gy) {
    const PotentialSettings& p = r.get<PlanningState>().potential;
    if (inst.x == gx && inst.y == gy) return true;
    if (distance(inst.x, inst.y, gx, gy) <= stepsize) {
        if (is_free(r, inst, t, gx, gy))
            move_to(r, inst, point_direction(inst.x, inst.y, gx, gy), gx, gy);
        return true;
    }
    auto tried = [&](double a) {
        // A direction must lie within maxrot of the current heading, and both the look-ahead point
        // stepsize * ahead away and the step point must be free. y is subtracted because y grows
        // downwards.
        if (angle_difference(inst.direction, a) > p.maxrot) return false;
        const double c = std::cos(a * kRadians), s = std::sin(a * kRadians);
        if (!is_free(r, inst, t, inst.x + c * stepsize * p.ahead, inst.y - s * stepsize * p.ahead))
            return false;
        const double nx = inst.x + c * stepsize, ny = inst.y - s * stepsize;
        if (!is_free(r, inst, t, nx, ny)) return false;
        move_to(r, inst, a, nx, ny);
        return true;
    };
    const double g = point_direction(inst.x, inst.y, gx, gy);
    // Turning by 0 either way is the same direction: it is tried once.
    for (double s = 0; s < 180; s += p.rotstep)
        if (tried(g - s) || (s != 0 && tried(g + s))) return false;
    // When no direction passes, turning by maxrot on the spot brings a different set of directions
    // within reach of the next step.
    if (p.onspot) motion_rules::set_direction(inst, inst.direction + p.maxrot);
    return false;
}

PlanResult linear_path(Runtime& r, CInstance& inst, const FreeTest& t, double stepsize, double gx,
                       double gy, std::vector<RPathPoint>& out) {
    if (!(stepsize > 0)) return PlanResult::NotRun;
    const SavedMotion saved(inst);
    out.clear();
    bool reached = false;
    for (int n = 0; n < kMaxPlanSteps; ++n) {
        // Each point is recorded before its step. From (0,0) to (25,0) with stepsize 10, out
        // becomes (0,0), (10,0), (20,0) and then the goal (25,0).
        out.push_back({inst.x, inst.y, 100});
        const double x = inst.x, y = inst.y;
        if (linear_step(r, inst, t, stepsize, gx, gy)) {
            reached = true;
            break;
        }
        // An unmoved instance means the candidate was taken, and the next try would test the same
        // place, so the search fails here.
        if (inst.x == x && inst.y == y) break;
    }
    if (reached) out.push_back({gx, gy, 100});
    saved.restore(r, inst);
    return reached ? PlanResult::Reached : PlanResult::Failed;
}

PlanResult potential_path(Runtime& r, CInstance& inst, const FreeTest& t, double stepsize,
                          double factor, double gx, double gy, std::vector<RPathPoint>& out) {
    if (!(factor >= 1 && stepsize > 0)) return PlanResult::NotRun;
    const SavedMotion saved(inst);
    out.clear();
    out.push_back({inst.x, inst.y, 100});
    const double limit = factor * distance(inst.x, inst.y, gx, gy);
    // An instance that cannot move only turns, by maxrot a step: once it has
    // turned a whole circle without moving it has tried every direction it
    // ever will from there, so the search ends rather than spin for ever.
    const double maxrot = r.get<PlanningState>().potential.maxrot;
    const double turn = std::ceil(360 / maxrot);
    // With maxrot 30, turn is 12, and 14 still steps in a row end the search. A maxrot of 0, below
    // 0 or NaN fails the range test, and 1000 is used instead.
    const int still_limit = turn >= 1 && turn < 1000 ? static_cast<int>(turn) + 1 : 1000;
    double length = 0;
    int still = 0;
    bool reached = false;
    for (int n = 0; n < kMaxPlanSteps; ++n) {
        const double x = inst.x, y = inst.y;
        if (potential_step(r, inst, t, stepsize, gx, gy)) {
            reached = true;
            break;
        }
        // Unlike linear_path, points are recorded after each step; the start was recorded before
        // the loop.
        out.push_back({inst.x, inst.y, 100});
        // Summed as the path sums its polyline, so the limit compares alike.
        const RPathPoint& a = out[out.size() - 2];
        length += std::sqrt((inst.x - a.x) * (inst.x - a.x) + (inst.y - a.y) * (inst.y - a.y));
        if (length > limit) break;
        // Any step that moves resets the count, so only an unbroken run of turns on the spot can
        // end the search here.
        still = inst.x == x && inst.y == y ? still + 1 : 0;
        if (still > still_limit) break;
    }
    if (reached) out.push_back({gx, gy, 100});
    saved.restore(r, inst);
    return reached ? PlanResult::Reached : PlanResult::Failed;
}

}  // namespace kx
