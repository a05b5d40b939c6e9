/*
 * Keeps a rectangle of the room as a column-major array of cell values and searches it
 * breadth-first for a way between two points. search marks each reached free cell with one more
 * than the cell that reached it. trace then walks those marks back from the goal to turn them into
 * room points, and search finally frees every marked cell again. The caller's queue serves both as
 * the frontier and as the undo list.
 */
#include "planning/grid_class.h"

#include <algorithm>

namespace kx {

// Each count is bounded before the product is taken, so the product cannot overflow int64: 4096 x
// 4096 equals kMaxCells and passes, 4097 x 4096 fails, and a count of 0 passes.
bool CGrid::size_allowed(int64_t hcells, int64_t vcells, int64_t cellwidth, int64_t cellheight) {
    if (hcells < 0 || vcells < 0 || cellwidth < 1 || cellheight < 1) return false;
    if (hcells > kMaxCells || vcells > kMaxCells) return false;
    return hcells * vcells <= kMaxCells;
}

CGrid::CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellwidth,
             int32_t cellheight)
    : m_left(left),
      m_top(top),
      m_hcells(hcells),
      m_vcells(vcells),
      m_cellwidth(cellwidth),
      m_cellheight(cellheight),
      m_cells(static_cast<size_t>(int64_t(hcells) * vcells), kFree) {}

bool CGrid::contains(int64_t x, int64_t y) const {
    // Both edges are half-open: with left 0 and 5 cells of width 10, x 49 is inside and x 50 is
    // not.
    return x >= m_left && x < m_left + int64_t(m_hcells) * m_cellwidth && y >= m_top &&
           y < m_top + int64_t(m_vcells) * m_cellheight;
}

void CGrid::clear_all() {
    std::fill(m_cells.begin(), m_cells.end(), kFree);
}

void CGrid::set_cell(int64_t h, int64_t v, int32_t value) {
    if (h >= 0 && h < m_hcells && v >= 0 && v < m_vcells) m_cells[index(h, v)] = value;
}

CGrid::CellRange CGrid::cells_between(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const {
    // Cut to the grid, never wrapped: a range wholly past one side is empty.
    CellRange c;
    // h0 may reach hcells and h1 may reach -1, which is how a range off one side comes out empty:
    // with left 0, cellwidth 10 and hcells 5, x1 60 and x2 100 give h0 5 and h1 4.
    c.h0 = static_cast<int32_t>(std::clamp<int64_t>(column_of(x1), 0, m_hcells));
    c.v0 = static_cast<int32_t>(std::clamp<int64_t>(row_of(y1), 0, m_vcells));
    c.h1 = static_cast<int32_t>(std::clamp<int64_t>(column_of(x2), -1, int64_t(m_hcells) - 1));
    c.v1 = static_cast<int32_t>(std::clamp<int64_t>(row_of(y2), -1, int64_t(m_vcells) - 1));
    return c;
}

void CGrid::set_rectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t value) {
    // Ordering the corners here lets callers pass them in any order; both end cells are included.
    const CellRange c =
        cells_between(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    for (int32_t h = c.h0; h <= c.h1; ++h)
        for (int32_t v = c.v0; v <= c.v1; ++v) m_cells[index(h, v)] = value;
}

bool CGrid::search(int64_t xstart, int64_t ystart, int64_t xgoal, int64_t ygoal, bool allowdiag,
                   std::vector<uint32_t>& queue, std::vector<RPathPoint>& out) {
    // Points outside the grid fail before any index is formed, so truncation towards zero never
    // maps a point just outside into cell 0 here.
    if (!contains(xstart, ystart) || !contains(xgoal, ygoal)) return false;
    const uint32_t start = static_cast<uint32_t>(index(column_of(xstart), row_of(ystart)));
    const uint32_t goal = static_cast<uint32_t>(index(column_of(xgoal), row_of(ygoal)));
    if (m_cells[start] == kForbidden || m_cells[goal] == kForbidden) return false;

    // The queue never drops a cell: it is also the list of marks to undo.
    const uint32_t V = static_cast<uint32_t>(m_vcells);
    // Index c is v + h * V, so an h step is plus or minus V and a v step is plus or minus 1. The h
    // and v bound tests below keep every step inside, so a v step never wraps into the next
    // column.
    const uint32_t lastv = V - 1, lasth = static_cast<uint32_t>(m_hcells) - 1;
    queue.clear();
    m_cells[start] = 1;
    queue.push_back(start);
    bool found = false;
    for (size_t head = 0; head < queue.size(); ++head) {
        const uint32_t c = queue[head];
        if (c == goal) {
            found = true;
            break;
        }
        const uint32_t h = c / V, v = c % V;
        // A diagonal costs one like a straight step, so with allowdiag a mark counts king moves
        // from the start.
        const int32_t k = m_cells[c] + 1;
        // Every neighbour is judged before any is marked.
        const bool left = h > 0 && m_cells[c - V] == kFree;
        const bool right = h < lasth && m_cells[c + V] == kFree;
        const bool up = v > 0 && m_cells[c - 1] == kFree;
        const bool down = v < lastv && m_cells[c + 1] == kFree;
        bool left_down = false, left_up = false, right_down = false, right_up = false;
        if (allowdiag) {
            // Never past a forbidden corner or a cell already reached.
            left_down = left && down && m_cells[c - V + 1] == kFree;
            left_up = left && up && m_cells[c - V - 1] == kFree;
            right_down = right && down && m_cells[c + V + 1] == kFree;
            right_up = right && up && m_cells[c + V - 1] == kFree;
        }
        auto reach = [&](bool available, uint32_t n) {
            if (!available) return;
            m_cells[n] = k;
            queue.push_back(n);
        };
        reach(left, c - V);
        reach(right, c + V);
        reach(up, c - 1);
        reach(down, c + 1);
        reach(left_down, c - V + 1);
        reach(left_up, c - V - 1);
        reach(right_down, c + V + 1);
        reach(right_up, c + V - 1);
    }
    // trace reads the marks, so it must run before they are wiped. When start equals goal it gives
    // just the start and goal points.
    if (found) trace(start, goal, xstart, ystart, xgoal, ygoal, allowdiag, out);
    for (uint32_t c : queue) m_cells[c] = kFree;
    return found;
}

void CGrid::trace(uint32_t start, uint32_t goal, int64_t xstart, int64_t ystart, int64_t xgoal,
                  int64_t ygoal, bool allowdiag, std::vector<RPathPoint>& out) const {
    const int64_t V = m_vcells;
    out.clear();
    // The exact goal and start points bracket the path; the cells between them contribute their
    // centres.
    out.push_back({double(xgoal), double(ygoal), 100});
    int64_t c = goal;
    // Marks fall by one a cell, so the walk takes at most the goal's mark steps.
    for (int32_t steps = m_cells[goal]; c != start && steps > 0; --steps) {
        const int64_t h = c / V, v = c % V;
        const int32_t want = m_cells[static_cast<size_t>(c)] - 1;
        auto is = [&](int64_t nh, int64_t nv) {
            return nh >= 0 && nh < m_hcells && nv >= 0 && nv < m_vcells &&
                   m_cells[index(nh, nv)] == want;
        };
        // The order the way back prefers, which is not the order of the search.
        static constexpr int kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1},  {0, 1},
                                             {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        const int choices = allowdiag ? 8 : 4;
        int64_t next = -1;
        for (int i = 0; i < choices && next < 0; ++i)
            if (is(h + kSteps[i][0], v + kSteps[i][1]))
                next = static_cast<int64_t>(index(h + kSteps[i][0], v + kSteps[i][1]));
        // With no neighbour holding the wanted mark the walk stops, and out still gets the start
        // point.
        if (next < 0) break;
        c = next;
        if (c != start) {
            const int64_t ch = c / V, cv = c % V;
            // Half a cell is an integer division: with left 0 and cellwidth 5, column 2's centre
            // is at 12.
            out.push_back({double(ch * m_cellwidth + m_left + m_cellwidth / 2),
                           double(cv * m_cellheight + m_top + m_cellheight / 2), 100});
        }
    }
    out.push_back({double(xstart), double(ystart), 100});
    std::reverse(out.begin(), out.end());
}

}  // namespace kx
