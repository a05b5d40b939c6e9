#pragma once
// The linear and potential steps that take an instance towards a goal, and
// the path searches made of them.
#include <cstdint>
#include <vector>

#include "motion/path_class.h"

namespace kx {

class CInstance;
struct Runtime;

// What counts as free for the linear and potential functions: with obj -3
// no solid instance (or none at all with checkall) at the place; otherwise
// no instance chosen by obj there (-1 and -2 name self and other).
struct FreeTest {
    int32_t obj = -3;
    bool checkall = false;
    CInstance* other = nullptr;
};

// One step towards the goal; true when the goal was within the step.
bool linear_step(Runtime& r, CInstance& inst, const FreeTest& t, double stepsize, double gx,
                 double gy);
bool potential_step(Runtime& r, CInstance& inst, const FreeTest& t, double stepsize, double gx,
                    double gy);
// The way those steps would go, start to goal or to where it gave up, in
// out; the instance ends where it was. NotRun (out untouched) for a step
// size or length factor that allows no search. A search gives up after
// kMaxPlanSteps steps.
inline constexpr int kMaxPlanSteps = 100000;
enum class PlanResult { NotRun, Failed, Reached };
PlanResult linear_path(Runtime& r, CInstance& inst, const FreeTest& t, double stepsize, double gx,
                       double gy, std::vector<RPathPoint>& out);
PlanResult potential_path(Runtime& r, CInstance& inst, const FreeTest& t, double stepsize,
                          double factor, double gx, double gy, std::vector<RPathPoint>& out);

// Direction from one point to another, in degrees, as motion computes one.
double point_direction(double x1, double y1, double x2, double y2);
// How far apart two directions are, 0 to 180.
double angle_difference(double a, double b);

}  // namespace kx
