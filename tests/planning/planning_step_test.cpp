// Linear and potential steps and the paths made of them, with the
// collision grid and with the plain scan (which must agree).
#include "planning/planning_step.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "collision/collision_fixture.h"
#include "motion/motion_main.h"
#include "planning/planning_main.h"

namespace kx {
namespace {

class StepTest : public ::testing::TestWithParam<bool>, public test::CollisionWorld {
protected:
    void SetUp() override {
        collision().use_index = GetParam();
        dot = sprite({"#"});
        block = sprite({"####", "####", "####", "####"});  // 4 x 4
        wall = object("wall", block, true);
        deco = object("deco", block, false);
        mover = object("mover", dot);
        big = sprite(std::vector<std::string>(32, std::string(32, '#')), 0, 0, false);
        box = object("box", big, true);
        enter();
        CPath marker;
        marker.add_point({99, 99, 50});
        path = paths().add("marker", std::move(marker));
    }
    PathList& paths() { return r.get<MotionState>().paths; }
    std::vector<RPathPoint> points() { return paths().get(path)->points(); }
    std::string p() { return std::to_string(path); }

    int32_t dot = -1, block = -1, wall = -1, deco = -1, mover = -1, big = -1, box = -1;
    int32_t path = -1;
};

TEST_P(StepTest, LinearStepsTowardsTheGoal) {
    CInstance* m = make(mover, 0, 0);
    EXPECT_EQ(real("return mp_linear_step(10, 0, 4, false)", m), 0);
    EXPECT_EQ(m->x, 4);
    EXPECT_EQ(real("return mp_linear_step(10, 0, 4, false)", m), 0);
    EXPECT_EQ(real("return mp_linear_step(10, 0, 4, false)", m), 1);
    EXPECT_EQ(m->x, 10);
    EXPECT_EQ(real("return mp_linear_step(10, 0, 4, false)", m), 1);
    // Towards (40, -40) from (10, 0): (13, -4), direction atan2(4, 3).
    EXPECT_EQ(real("return mp_linear_step(40, -40, 5, false)", m), 0);
    EXPECT_DOUBLE_EQ(m->x, 13);
    EXPECT_DOUBLE_EQ(m->y, -4);
    EXPECT_NEAR(m->direction, std::atan2(4, 3) * 180 / 3.14159265358979323846, 1e-9);
}

TEST_P(StepTest, LinearStepsStopAtWhatTheyTestFor) {
    make(wall, 10, -1);  // x 10..13
    make(deco, 20, -1);  // x 20..23, not solid
    struct Case {
        std::string code;
        double from, to, result;
    };
    const std::string d = std::to_string(deco), w = std::to_string(wall);
    const std::vector<Case> cases = {
        // The goal within the step but taken: reached, and no move.
        {"mp_linear_step(11, 0, 4, false)", 8, 8, 1},
        {"mp_linear_step(30, 0, 8, false)", 4, 4, 0},
        {"mp_linear_step(30, 0, 4, false)", 16, 20, 0},  // not solid
        {"mp_linear_step(30, 0, 4, true)", 16, 16, 0},   // checkall
        {"mp_linear_step_object(30, 0, 4, " + d + ")", 16, 16, 0},
        {"mp_linear_step_object(30, 0, 4, " + w + ")", 16, 20, 0},
        {"mp_linear_step_object(30, 0, 4, all)", 16, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CInstance* m = make(mover, c.from, 0);
        EXPECT_EQ(real("return " + c.code, m), c.result);
        EXPECT_EQ(m->x, c.to);
        m->mark_destroyed();
    }
}

TEST_P(StepTest, LinearPathsWriteTheWayAndPutTheInstanceBack) {
    CInstance* m = make(mover, 0, 0);
    eval("motion_set(90, 2)", m);
    EXPECT_EQ(real("return mp_linear_path(" + p() + ", 10, 0, 4, false)", m), 1);
    const std::vector<std::pair<double, double>> want = {{0, 0}, {4, 0}, {8, 0}, {10, 0}};
    std::vector<std::pair<double, double>> got;
    for (const RPathPoint& q : points()) {
        EXPECT_EQ(q.speed, 100);
        got.emplace_back(q.x, q.y);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(paths().get(path)->kind(), CPath::kStraight);
    EXPECT_FALSE(paths().get(path)->closed());
    EXPECT_EQ(m->x, 0);
    EXPECT_EQ(m->direction, 90);
    EXPECT_EQ(m->speed, 2);
    EXPECT_EQ(m->vspeed, -2);
    // Blocked: the way up to where it stopped.
    make(wall, 6, -1);
    EXPECT_EQ(real("return mp_linear_path(" + p() + ", 20, 0, 4, false)", m), 0);
    ASSERT_EQ(points().size(), 2u);
    EXPECT_EQ(points()[1].x, 4);
    EXPECT_EQ(m->x, 0);
    // No step size: no search, and the path stays.
    EXPECT_EQ(real("return mp_linear_path(" + p() + ", 20, 0, 0, false)", m), 0);
    EXPECT_EQ(points().size(), 2u);
    // A step so small that the way would take a billion steps: the search
    // gives up rather than hang or fill memory.
    EXPECT_EQ(real("return mp_linear_path(" + p() + ", 0, 1000, 0.000001, false)", m), 0);
    EXPECT_LE(points().size(), size_t(kMaxPlanSteps) + 1);
    EXPECT_EQ(m->y, 0);
}

TEST_P(StepTest, PotentialStepsGoAroundAnObstacle) {
    make(wall, 5, -2);  // x 5..8, y -2..1
    CInstance* m = make(mover, 0, 0);
    // Straight on, and 10 degrees either way, the look-ahead 6 pixels out
    // meets the wall; 20 degrees down it clears it, and down comes first.
    EXPECT_EQ(real("return mp_potential_step(40, 0, 2, false)", m), 0);
    EXPECT_NEAR(m->x, 2 * std::cos(20 * 3.14159265358979323846 / 180), 1e-12);
    EXPECT_NEAR(m->y, 2 * std::sin(20 * 3.14159265358979323846 / 180), 1e-12);
    EXPECT_NEAR(m->direction, 340, 1e-9);
    int calls = 1;
    while (real("return mp_potential_step(40, 0, 2, false)", m) == 0 && calls < 100) {
        ++calls;
        EXPECT_EQ(real("return place_free(x, y)", m), 1) << "step " << calls;
    }
    EXPECT_LT(calls, 100);
    EXPECT_EQ(m->x, 40);
    EXPECT_EQ(m->y, 0);
}

TEST_P(StepTest, PotentialPathsAreTheStepsTheInstanceWouldTake) {
    make(wall, 5, -2);
    make(deco, 20, -2);
    CInstance* m = make(mover, 0, 0);
    struct Case {
        std::string step, path;
    };
    const std::string d = std::to_string(deco);
    const Case cases[] = {
        {"mp_potential_step(40, 0, 2, false)",
         "mp_potential_path(" + p() + ", 40, 0, 2, 4, false)"},
        {"mp_potential_step_object(40, 0, 2, " + d + ")",
         "mp_potential_path_object(" + p() + ", 40, 0, 2, 4, " + d + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(real("return " + c.path, m), 1);
        EXPECT_EQ(m->x, 0);
        EXPECT_EQ(m->direction, 0);
        // The same steps taken for real, after the start and before the goal.
        std::vector<std::pair<double, double>> want = {{0, 0}};
        for (int k = 0; k < 200 && real("return " + c.step, m) == 0; ++k)
            want.emplace_back(m->x, m->y);
        want.emplace_back(40, 0);
        std::vector<std::pair<double, double>> got;
        for (const RPathPoint& q : points()) got.emplace_back(q.x, q.y);
        EXPECT_EQ(got, want);
        eval("x = 0; y = 0; direction = 0", m);
    }
    EXPECT_EQ(real("return mp_potential_path_object(" + p() + ", 40, 0, 2, 4, " + d + ")", m), 1);
    // The object form heads straight through the wall, which it does not test for.
    ASSERT_GE(points().size(), 2u);
    EXPECT_EQ(points()[1].x, 2);
    EXPECT_EQ(points()[1].y, 0);
    // A length factor below 1 or no step size: no search, the path stays.
    const double n = real("return path_get_number(" + p() + ")", m);
    EXPECT_EQ(real("return mp_potential_path(" + p() + ", 40, 0, 2, 0.9, false)", m), 0);
    EXPECT_EQ(real("return mp_potential_path(" + p() + ", 40, 0, -1, 2, false)", m), 0);
    EXPECT_EQ(real("return path_get_number(" + p() + ")", m), n);
}

TEST_P(StepTest, PotentialPathsGiveUpPastTheirLength) {
    make(box, 0, 0);  // 32 x 32
    CInstance* m = make(mover, -7, 16);
    // Round the box with room to spare, then with a factor of 1: the same
    // steps, up to the first point that makes the path longer than the
    // 47 pixels from start to goal.
    ASSERT_EQ(real("return mp_potential_path(" + p() + ", 40, 16, 2, 4, false)", m), 1);
    const std::vector<RPathPoint> way = points();
    std::vector<std::pair<double, double>> cut = {{way[0].x, way[0].y}};
    double length = 0, before = 0;
    for (size_t i = 1; i + 1 < way.size() && length <= 47; ++i) {
        before = length;
        length += std::hypot(way[i].x - way[i - 1].x, way[i].y - way[i - 1].y);
        cut.emplace_back(way[i].x, way[i].y);
    }
    // Steps of 2 never sum to the odd 47 exactly, so rounding cannot move the cut.
    ASSERT_GT(length, 47.001);
    ASSERT_LT(before, 46.999);
    EXPECT_EQ(real("return mp_potential_path(" + p() + ", 40, 16, 2, 1, false)", m), 0);
    std::vector<std::pair<double, double>> got;
    for (const RPathPoint& q : points()) got.emplace_back(q.x, q.y);
    EXPECT_EQ(got, cut);
    EXPECT_EQ(m->x, -7);
}

TEST_P(StepTest, BoxedInItTurnsOnTheSpot) {
    make(box, 0, 0);
    CInstance* m = make(mover, 16, 16);
    EXPECT_EQ(real("return mp_potential_step(100, 16, 2, false)", m), 0);
    EXPECT_EQ(m->direction, 30);
    EXPECT_EQ(real("return mp_potential_step(100, 16, 2, false)", m), 0);
    EXPECT_EQ(m->direction, 60);
    EXPECT_EQ(m->x, 16);
    // A path search from here ends, though it never grows longer.
    EXPECT_EQ(real("return mp_potential_path(" + p() + ", 100, 16, 2, 10, false)", m), 0);
    EXPECT_EQ(m->direction, 60);
    eval("mp_potential_settings(45, 10, 3, false)", m);
    EXPECT_EQ(real("return mp_potential_step(100, 16, 2, false)", m), 0);
    EXPECT_EQ(m->direction, 60);
    EXPECT_EQ(real("return mp_potential_path(" + p() + ", 100, 16, 2, 10, false)", m), 0);
}

TEST_P(StepTest, PotentialSettingsAreAtLeastOne) {
    const PotentialSettings& s = r.get<PlanningState>().potential;
    EXPECT_EQ(s.maxrot, 30);
    EXPECT_EQ(s.rotstep, 10);
    EXPECT_EQ(s.ahead, 3);
    EXPECT_TRUE(s.onspot);
    eval("mp_potential_settings(0, -5, 0.5, 0.4)", make(mover, 0, 0));
    EXPECT_EQ(s.maxrot, 1);
    EXPECT_EQ(s.rotstep, 1);
    EXPECT_EQ(s.ahead, 1);
    EXPECT_FALSE(s.onspot);
}

TEST_P(StepTest, AMissingPathIsReported) {
    CInstance* m = make(mover, 0, 0);
    for (const char* code :
         {"mp_linear_path(7, 10, 0, 4, false)", "mp_linear_path_object(-1, 10, 0, 4, all)",
          "mp_potential_path(7, 10, 0, 4, 2, false)",
          "mp_potential_path_object(1000000000000, 10, 0, 4, 2, all)"}) {
        SCOPED_TRACE(code);
        script().errors.last.clear();
        EXPECT_EQ(real(std::string("return ") + code, m), 0);
        EXPECT_NE(script().errors.last.find("Trying to assign to a non-existing path."),
                  std::string::npos)
            << script().errors.last;
    }
}

INSTANTIATE_TEST_SUITE_P(GridAndScan, StepTest, ::testing::Bool());

}  // namespace
}  // namespace kx
