#pragma once
// A motion-planning grid: a rectangle of the room cut into cells that are
// free or forbidden, and the breadth-first search that finds a way through
// the free ones.
#include <cstdint>
#include <vector>

#include "motion/path_class.h"

namespace kx {

class CGrid {
public:
    static constexpr int32_t kFree = 0, kForbidden = -1;
    // The most cells one grid may have (4096 x 4096): a larger ask is refused,
    // so that a bad size never allocates gigabytes. Search marks stay below it.
    static constexpr int64_t kMaxCells = int64_t(1) << 24;

    // Whether a grid of this many cells of this size can be made: counts of
    // 0 or more with at most kMaxCells cells, cells of 1 x 1 pixel or more.
    static bool size_allowed(int64_t hcells, int64_t vcells, int64_t cellwidth, int64_t cellheight);
    // An all-free grid; the size must be allowed.
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellwidth,
          int32_t cellheight);

    int32_t left() const { return m_left; }
    int32_t top() const { return m_top; }
    int32_t hcells() const { return m_hcells; }
    int32_t vcells() const { return m_vcells; }
    int32_t cellwidth() const { return m_cellwidth; }
    int32_t cellheight() const { return m_cellheight; }
    // Cell (h, v) inside the grid.
    int32_t cell(int32_t h, int32_t v) const { return m_cells[index(h, v)]; }

    // The column and row of a room coordinate, truncated towards zero: a
    // point less than one cell left of or above the grid is in column or row 0.
    int64_t column_of(int64_t x) const { return (x - m_left) / m_cellwidth; }
    int64_t row_of(int64_t y) const { return (y - m_top) / m_cellheight; }
    bool contains(int64_t x, int64_t y) const;

    void clear_all();
    // One cell, when (h, v) lies inside the grid.
    void set_cell(int64_t h, int64_t v, int32_t value);
    // The columns and rows from the cell of (x1, y1) to the cell of (x2, y2)
    // (x1 <= x2, y1 <= y2), cut to the grid; empty when h0 > h1 or v0 > v1.
    struct CellRange {
        int32_t h0 = 0, v0 = 0, h1 = -1, v1 = -1;
    };
    CellRange cells_between(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
    // Every cell of the rectangle's range; the corners in any order.
    void set_rectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t value);

    // Searches from the cell of the start to the cell of the goal. On success
    // out holds the way, start to goal (every point at speed 100); otherwise
    // out is untouched. The cells are as they were either way. queue is the
    // caller's scratch.
    bool search(int64_t xstart, int64_t ystart, int64_t xgoal, int64_t ygoal, bool allowdiag,
                std::vector<uint32_t>& queue, std::vector<RPathPoint>& out);

private:
    size_t index(int64_t h, int64_t v) const {
        return static_cast<size_t>(v + h * static_cast<int64_t>(m_vcells));
    }
    // The way back from the goal's cell along decreasing marks, start to goal.
    void trace(uint32_t start, uint32_t goal, int64_t xstart, int64_t ystart, int64_t xgoal,
               int64_t ygoal, bool allowdiag, std::vector<RPathPoint>& out) const;

    int32_t m_left, m_top, m_hcells, m_vcells, m_cellwidth, m_cellheight;
    // Cell (h, v) at v + h * vcells: kFree, kForbidden, or during a search the
    // positive mark of the cells reached (the start is 1).
    std::vector<int32_t> m_cells;
};

}  // namespace kx
