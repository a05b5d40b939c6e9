// Motion-planning grids: searches on small mazes whose ways were worked out
// by hand from the search order (neighbours marked left, right, up, down,
// then left-down, left-up, right-down, right-up; the way back preferring
// left, right, up, down, then left-down, right-down, left-up, right-up),
// editing, instances, bad ids and sizes, and the grids' lifetime.
#include <string>
#include <utility>
#include <vector>

#include "collision/collision_fixture.h"
#include "motion/motion_main.h"
#include "planning/planning_main.h"

namespace kx {
namespace {

using Way = std::vector<std::pair<double, double>>;

// A fresh runtime with path 0 holding one marker point, so that a search
// that must leave it alone shows whether it did.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPath marker;
        marker.set_kind(CPath::kSmooth);
        marker.add_point({99, 99, 50});
        paths().add("marker", std::move(marker));
    }
    PathList& paths() { return t.state<MotionState>().paths; }
    PlanningState& planning() { return t.state<PlanningState>(); }
    double real(const std::string& code) {
        RValue v;
        EXPECT_EQ(t.run(code, &v), "") << code;
        return v.real;
    }
    Way way(int path) {
        Way w;
        for (const RPathPoint& p : paths().get(path)->points()) {
            EXPECT_EQ(p.speed, 100);
            w.emplace_back(p.x, p.y);
        }
        return w;
    }
    bool untouched(int path) {
        const CPath& p = *paths().get(path);
        return p.points().size() == 1 && p.points()[0].x == 99 && p.kind() == CPath::kSmooth;
    }
    // Makes a grid of 10 x 10 pixel cells at (0, 0) from rows where '#' is
    // forbidden; its id.
    int make_maze(const std::vector<std::string>& rows) {
        std::string code = "g = mp_grid_create(0, 0, " + std::to_string(rows[0].size()) + ", " +
                           std::to_string(rows.size()) + ", 10, 10);";
        for (size_t v = 0; v < rows.size(); ++v)
            for (size_t h = 0; h < rows[v].size(); ++h)
                if (rows[v][h] == '#')
                    code += "mp_grid_add_cell(g, " + std::to_string(h) + ", " + std::to_string(v) +
                            ");";
        return static_cast<int>(real(code + "return g"));
    }
    // The grid's cells drawn as its rows ('#' forbidden, '.' free, '?' else).
    std::vector<std::string> cells(int id) {
        const CGrid& g = *grid_at(planning(), id);
        std::vector<std::string> rows(static_cast<size_t>(g.vcells()));
        for (int v = 0; v < g.vcells(); ++v)
            for (int h = 0; h < g.hcells(); ++h)
                rows[static_cast<size_t>(v)] += g.cell(h, v) == CGrid::kForbidden ? '#'
                                                : g.cell(h, v) == CGrid::kFree    ? '.'
                                                                                  : '?';
        return rows;
    }

    test::TestRuntime t;
};

struct MazeCase {
    const char* name;
    std::vector<std::string> rows;
    bool diag;
    std::pair<double, double> from, to;
    Way way;  // empty: no way, and the path stays as it was
};

const std::vector<std::string> kMazeA = {
    "..#..",
    "..#..",
    "....#",
    "#.#..",
};

const MazeCase kMazes[] = {
    // Ties on the way back go left before up: (1,2) takes (0,2), not (1,1).
    {"orthogonal",
     kMazeA,
     false,
     {2, 3},
     {47, 1},
     {{2, 3}, {5, 15}, {5, 25}, {15, 25}, {25, 25}, {35, 25}, {35, 15}, {35, 5}, {47, 1}}},
    // From the start all three of right, down and right-down are marked at
    // once; (1,1) may not cut the forbidden corners to (2,0) or (2,2); the
    // goal is reached diagonally from (3,1).
    {"diagonal",
     kMazeA,
     true,
     {2, 3},
     {47, 1},
     {{2, 3}, {15, 15}, {15, 25}, {25, 25}, {35, 25}, {35, 15}, {47, 1}}},
    // Down first: the way back from the goal prefers its left neighbour.
    {"ties prefer left",
     {"...", "..."},
     false,
     {2, 2},
     {25, 15},
     {{2, 2}, {5, 15}, {15, 15}, {25, 15}}},
    // No diagonal past the forbidden middle cell; left wins the tie at the top.
    {"no corner cutting",
     {"...", ".#.", "..."},
     true,
     {14, 27},
     {16, 3},
     {{14, 27}, {5, 25}, {5, 15}, {5, 5}, {16, 3}}},
    // The same from the other corners: the goal's way back prefers right to up.
    {"no corner cutting, other corners",
     {"...", ".#.", "..."},
     true,
     {25, 5},
     {5, 25},
     {{25, 5}, {25, 15}, {25, 25}, {15, 25}, {5, 25}}},
    {"open diagonal", {"...", "...", "..."}, true, {1, 1}, {28, 28}, {{1, 1}, {15, 15}, {28, 28}}},
    {"same cell", {"..", ".."}, true, {3, 3}, {7, 8}, {{3, 3}, {7, 8}}},
    {"unreachable", {".#.", ".#.", ".#."}, true, {5, 5}, {25, 25}, {}},
    {"start forbidden", {"#.", ".."}, false, {5, 5}, {15, 15}, {}},
    {"goal forbidden", {"..", ".#"}, false, {5, 5}, {15, 15}, {}},
    {"start left of the grid", {"..", ".."}, false, {-1, 5}, {15, 15}, {}},
    {"goal just past the right edge", {"..", ".."}, false, {5, 5}, {20, 5}, {}},
    {"goal below the grid", {"..", ".."}, false, {5, 5}, {5, 20}, {}},
};

TEST_F(GridTest, SearchesFollowTheRulesCellForCell) {
    for (const MazeCase& c : kMazes) {
        SCOPED_TRACE(c.name);
        const int g = make_maze(c.rows);
        const double found = real(
            "return mp_grid_path(" + std::to_string(g) + ", 0, " + std::to_string(c.from.first) +
            ", " + std::to_string(c.from.second) + ", " + std::to_string(c.to.first) + ", " +
            std::to_string(c.to.second) + ", " + (c.diag ? "true" : "false") + ")");
        EXPECT_EQ(found, c.way.empty() ? 0 : 1);
        if (c.way.empty()) {
            EXPECT_TRUE(untouched(0));
        } else {
            EXPECT_EQ(way(0), c.way);
            const CPath& p = *paths().get(0);
            EXPECT_EQ(p.kind(), CPath::kStraight);
            EXPECT_FALSE(p.closed());
        }
        EXPECT_EQ(cells(g), c.rows) << "every mark of the search is undone";
        real("mp_grid_destroy(" + std::to_string(g) +
             "); path_clear_points(0);"
             "path_set_kind(0, 1); path_add_point(0, 99, 99, 50)");
    }
}

TEST_F(GridTest, CoordinatesAreRoundedAndCentresUseTheGridsOrigin) {
    // Cells of 7 x 5 from (-20, 30): the centre of column 1, row 2 is
    // (1 * 7 - 20 + 3, 2 * 5 + 30 + 2).
    const int g = static_cast<int>(real("return mp_grid_create(-20, 30, 3, 3, 7, 5)"));
    real("mp_grid_add_cell(" + std::to_string(g) + ", 0, 1); mp_grid_add_cell(" +
         std::to_string(g) + ", 1, 1)");
    EXPECT_EQ(
        real("return mp_grid_path(" + std::to_string(g) + ", 0, -19.6, 31.2, -18.5, 43, false)"),
        1);
    // (-20, 31) in cell (0,0); the goal (-18, 43) in cell (0,2); the way
    // goes round the forbidden cells through column 2.
    EXPECT_EQ(way(0),
              (Way{{-20, 31}, {-10, 32}, {-3, 32}, {-3, 37}, {-3, 42}, {-10, 42}, {-18, 43}}));
}

TEST_F(GridTest, EditingCellsAndRectangles) {
    // Cells of 10 x 10 from (10, 10), 4 columns and 3 rows.
    const int g = static_cast<int>(real("return mp_grid_create(10, 10, 4, 3, 10, 10)"));
    const std::string id = std::to_string(g);
    struct Edit {
        const char* code;
        std::vector<std::string> want;
    };
    const Edit edits[] = {
        {"mp_grid_add_cell(g, 3, 2); mp_grid_add_cell(g, 4, 0); mp_grid_add_cell(g, -1, 0)",
         {"....", "....", "...#"}},
        {"mp_grid_clear_cell(g, 3, 2)", {"....", "....", "...."}},
        // Corners in any order; x 24.6 rounds to 25, in column 1.
        {"mp_grid_add_rectangle(g, 24.6, 31, 20, 20)", {"....", ".#..", ".#.."}},
        // Less than one cell left of and above the grid still truncates to
        // column and row 0.
        {"mp_grid_add_rectangle(g, 3, 3, 5, 5)", {"#...", ".#..", ".#.."}},
        // Wholly outside: nothing, on any side.
        {"mp_grid_add_rectangle(g, -50, 0, -30, 40); mp_grid_add_rectangle(g, 60, 0, 90, 40);"
         "mp_grid_add_rectangle(g, 0, 45, 50, 60)",
         {"#...", ".#..", ".#.."}},
        // Past the edges it is cut to the grid.
        {"mp_grid_add_rectangle(g, 35, -100, 1000, 15)", {"#.##", ".#..", ".#.."}},
        {"mp_grid_clear_rectangle(g, 0, 25, 1000, 1000)", {"#.##", "....", "...."}},
        {"mp_grid_clear_all(g)", {"....", "....", "...."}},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.code);
        real("g = " + id + "; " + e.code);
        EXPECT_EQ(cells(g), e.want);
    }
}

TEST_F(GridTest, BadIdsAndSizesDoNothingHarmful) {
    ScriptState& st = t.script();
    // Refused sizes: an error of ours and the id -1, which names no grid.
    for (const char* args :
         {"-1, 3, 10, 10", "3, -1, 10, 10", "3, 3, 0, 10", "3, 3, 10, -4", "100000, 100000, 1, 1",
          "16777217, 1, 1, 1", "1000000000000000000000, 1000000000000000000000, 1, 1"}) {
        SCOPED_TRACE(args);
        st.errors.last.clear();
        EXPECT_EQ(real(std::string("return mp_grid_create(0, 0, ") + args + ")"), -1);
        EXPECT_NE(st.errors.last.find("Cannot create a grid of"), std::string::npos)
            << st.errors.last;
    }
    EXPECT_TRUE(planning().grids.empty());
    // The largest allowed, and an empty one.
    EXPECT_EQ(real("return mp_grid_create(0, 0, 4096, 4096, 1, 1)"), 0);
    EXPECT_EQ(real("return mp_grid_create(0, 0, 0, 7, 1, 1)"), 1);
    EXPECT_EQ(real("return mp_grid_path(1, 0, 0, 0, 0, 0, true)"), 0);
    real("mp_grid_destroy(0)");
    // Destroyed, never made, negative and huge ids: nothing happens.
    st.errors.last.clear();
    for (const char* id : {"0", "7", "-1", "1000000000000"}) {
        SCOPED_TRACE(id);
        const std::string g = id;
        EXPECT_EQ(real("mp_grid_clear_all(" + g + "); mp_grid_add_cell(" + g + ", 0, 0);" +
                       "mp_grid_add_rectangle(" + g + ", 0, 0, 9, 9); mp_grid_add_instances(" + g +
                       ", all, true); mp_grid_clear_cell(" + g + ", 0, 0); mp_grid_draw(" + g +
                       "); mp_grid_destroy(" + g + "); return mp_grid_path(" + g +
                       ", 0, 1, 1, 2, 2, true)"),
                  0);
        EXPECT_TRUE(untouched(0));
    }
    EXPECT_EQ(st.errors.last, "") << "a missing grid is not an error";
    // The first empty slot is taken again.
    EXPECT_EQ(real("return mp_grid_create(0, 0, 2, 2, 8, 8)"), 0);
    EXPECT_EQ(real("return mp_grid_create(0, 0, 2, 2, 8, 8)"), 2);
}

TEST_F(GridTest, AMissingPathIsReportedAndNothingElseChanges) {
    const int g = make_maze({"..", ".."});
    ScriptState& st = t.script();
    for (const char* path : {"1", "-1", "1000000000000"}) {
        SCOPED_TRACE(path);
        st.errors.last.clear();
        EXPECT_EQ(real("return mp_grid_path(" + std::to_string(g) + ", " + path +
                       ", 5, 5, 15, 15, false)"),
                  0);
        EXPECT_NE(st.errors.last.find("Trying to assign to a non-existing path."),
                  std::string::npos)
            << st.errors.last;
    }
    EXPECT_EQ(cells(g), (std::vector<std::string>{"..", ".."}));
}

// Instances mark the cells under their boxes; precisely, only the cells
// their masks meet.
class GridInstancesTest : public ::testing::Test, public test::CollisionWorld {};

TEST_F(GridInstancesTest, InstancesForbidTheirCells) {
    // An L: the left column and the bottom row of an 8 x 8 image.
    const int32_t ell = sprite({"#.......", "#.......", "#.......", "#.......", "#.......",
                                "#.......", "#.......", "########"});
    const int32_t wall = object("wall", ell);
    const int32_t other_wall = object("pillar", ell);
    const int32_t child = object("child", ell, false, wall);
    enter();
    CInstance* a = make(wall, 0, 0);        // cells (0..1, 0..1) of 4 x 4
    CInstance* b = make(child, 8, 0);       // (2..3, 0..1)
    CInstance* c = make(other_wall, 0, 8);  // (0..1, 2..3)
    CInstance* d = make(wall, 8, 8);        // (2..3, 2..3), destroyed below
    d->mark_destroyed();
    auto grid_rows = [&](int id) {
        const CGrid& g = *grid_at(r.get<PlanningState>(), id);
        std::vector<std::string> rows(static_cast<size_t>(g.vcells()));
        for (int v = 0; v < g.vcells(); ++v)
            for (int h = 0; h < g.hcells(); ++h)
                rows[static_cast<size_t>(v)] += g.cell(h, v) == CGrid::kForbidden ? '#' : '.';
        return rows;
    };
    struct Case {
        std::string code;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // The object with its descendants, boxes only.
        {"mp_grid_add_instances(g, " + std::to_string(wall) + ", false)",
         {"####", "####", "....", "...."}},
        // Precisely: the top right cell of each L holds no set pixel.
        {"mp_grid_add_instances(g, " + std::to_string(wall) + ", true)",
         {"#.#.", "####", "....", "...."}},
        {"mp_grid_add_instances(g, all, true)", {"#.#.", "####", "#...", "##.."}},
        {"mp_grid_add_instances(g, " + std::to_string(c->id()) + ", false)",
         {"....", "....", "##..", "##.."}},
        {"mp_grid_add_instances(g, self, true)", {"#...", "##..", "....", "...."}},
        {"mp_grid_add_instances(g, other, false)", {"..##", "..##", "....", "...."}},
        {"mp_grid_add_instances(g, noone, false); mp_grid_add_instances(g, 1000, false)",
         {"....", "....", "....", "...."}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        const int id = static_cast<int>(
            real("g = mp_grid_create(0, 0, 4, 4, 4, 4); " + k.code + "; return g", a, b));
        EXPECT_EQ(grid_rows(id), k.want);
        real("mp_grid_destroy(" + std::to_string(id) + ")", a);
    }
}

TEST_F(GridInstancesTest, GridsLastUntilTheGameEnds) {
    enter();
    CInstance* a = make(object("o"), 0, 0);
    EXPECT_EQ(real("return mp_grid_create(0, 0, 2, 2, 8, 8)", a), 0);
    EXPECT_NE(grid_at(r.get<PlanningState>(), 0), nullptr);
    end_game(r);
    EXPECT_EQ(grid_at(r.get<PlanningState>(), 0), nullptr);
}

}  // namespace
}  // namespace kx
