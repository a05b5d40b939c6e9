#pragma once
// The containers that scripts address by number: stacks, queues, lists, maps,
// priority queues and grids of script values, stored as copies. Every search,
// sort and ordering goes through ds_compare with the precision of the moment.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "ds/key_index.h"
#include "script/rvalue.h"

namespace kx {

// Negative, 0 or positive. Reals are equal within the precision (a precision
// of 0 stands for a relative 10^-12); strings compare byte by byte and answer
// the difference of the first differing bytes or of the lengths; a real is
// below any string.
int ds_compare(const RValue& a, const RValue& b, double precision);
int ds_compare_texts(std::string_view a, std::string_view b);
inline int ds_compare_reals(double a, double b, double precision) {
    const double tolerance =
        precision == 0 ? std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b))) : precision;
    if (std::fabs(a - b) <= tolerance) return 0;
    return a < b ? -1 : 1;
}
// ds_compare_reals(a, b, precision) > 0, and >= 0, for a precision above 0,
// by one subtraction: a NaN difference (a NaN, or like infinities) compares
// as above, and a rounded difference keeps the sign of the exact one.
inline bool ds_real_above(double a, double b, double precision) {
    return !(a - b <= precision);
}
inline bool ds_real_at_least(double a, double b, double precision) {
    return !(a - b < -precision);
}

class CDS_Stack {
public:
    size_t size() const { return m_items.size(); }
    void clear() { m_items.clear(); }
    void push(const RValue& v) { m_items.push_back(v); }
    // The top; the real 0 when empty.
    RValue pop();
    RValue top() const { return m_items.empty() ? RValue() : m_items.back(); }
    // Bottom to top.
    const std::vector<RValue>& items() const { return m_items; }
    void assign(std::vector<RValue> items) { m_items = std::move(items); }

private:
    std::vector<RValue> m_items;  // the top is the last
};

class CDS_Queue {
public:
    size_t size() const { return m_items.size() - m_head; }
    void clear();
    void enqueue(const RValue& v) { m_items.push_back(v); }
    RValue dequeue();
    RValue head() const { return size() ? m_items[m_head] : RValue(); }
    RValue tail() const { return size() ? m_items.back() : RValue(); }
    // Head to tail.
    const RValue* begin() const { return m_items.data() + m_head; }
    const RValue* end() const { return m_items.data() + m_items.size(); }
    void assign(std::vector<RValue> items) {
        m_items = std::move(items);
        m_head = 0;
    }

private:
    // The queue is m_items[m_head ...]; the front is given back lazily.
    std::vector<RValue> m_items;
    size_t m_head = 0;
};

class CDS_List {
public:
    size_t size() const { return m_items.size(); }
    void clear() { m_items.clear(); }
    void add(const RValue& v) { m_items.push_back(v); }
    // Positions outside the list do nothing.
    void insert(int64_t pos, const RValue& v);
    void replace(int64_t pos, const RValue& v);
    void remove(int64_t pos);
    // The first position equal to v, or -1.
    int64_t find_index(const RValue& v, double precision) const;
    // The value at pos; the real 0 outside the list.
    const RValue& at(int64_t pos) const;
    // The order insertion sort gives: ascending keeps equal values in their
    // order, descending reverses them.
    void sort(bool ascending, double precision);
    const std::vector<RValue>& items() const { return m_items; }
    void assign(std::vector<RValue> items) { m_items = std::move(items); }

private:
    std::vector<RValue> m_items;
};

// Keys in ascending compare order, a key that repeats after its equals. Real
// keys all come before string keys, so each kind has an order of its own.
// String keys, which are equal only when identical, are hashed to the first
// entry that holds them; so are real keys while no two different ones lie
// within the precision of each other, for then they too are equal only when
// identical.
class CDS_Map {
public:
    struct Entry {
        RValue key, value;
    };

    size_t size() const { return m_reals.size() + m_texts.size() + m_pending.size(); }
    void clear();
    void add(const RValue& key, const RValue& value, double precision);
    void replace(const RValue& key, const RValue& value, double precision);
    void remove(const RValue& key, double precision);
    bool exists(const RValue& key, double precision) const;
    // The value of the first equal key; null when there is none.
    const RValue* find(const RValue& key, double precision) const;
    // Keys: the largest below key (the last when all are), the first after
    // the last one at most key, the smallest and the largest; null for none.
    const RValue* find_previous(const RValue& key, double precision) const;
    const RValue* find_next(const RValue& key, double precision) const;
    const RValue* first() const;
    const RValue* last() const;

    // Entries in key order, for checks.
    template <class F>
    void for_each(F f) const {
        settle();
        auto each = [&](uint32_t id) { f(m_pool[id].key, m_pool[id].value); };
        m_reals.for_each(each);
        m_texts.for_each(each);
    }
    // Takes the pairs in the order given, without comparing keys: the real
    // keys first, then the string keys, each kind in the order a map keeps
    // (the caller sees to that). Searches later compare at the precision.
    void assign(std::vector<Entry> entries, double precision);

private:
    using Reals = BlockOrder<double>;
    using Texts = BlockOrder<uint64_t>;  // the first 8 bytes, big-endian

    Reals::Pos real_bound(double key, double precision, bool above) const;
    Texts::Pos text_bound(std::string_view key, bool above) const;
    // The entry of the first key equal to key, or kNoEntry.
    uint32_t first_equal(const RValue& key, double precision) const;
    const RValue& key_of(uint32_t id) const { return m_pool[id].key; }
    void stop_real_hash();
    // Puts a real key where adding it puts it, after the last key at most it.
    void place(double key, uint32_t id, double precision);
    // Places the pending keys; every operation but adding does so first.
    void settle() const {
        if (!m_pending.empty()) const_cast<CDS_Map*>(this)->place_pending();
    }
    void place_pending();

    std::vector<Entry> m_pool;     // by entry number
    std::vector<uint32_t> m_free;  // entry numbers to reuse
    Reals m_reals;
    Texts m_texts;
    HashIndex<std::string_view> m_text_hash;
    // Real keys by their bits, while every key is finite, all were added at
    // one precision and no two different keys are equal at it (checked
    // against the neighbours of each new key); it starts again when the real
    // keys are all gone.
    RealIndex m_real_index;
    bool m_real_hashed = true;
    double m_hash_precision = 0;
    // Real keys added while hashed, in the order they came, neither in
    // m_reals nor in m_real_index yet. Placed together, they are sorted once
    // instead of each being searched for.
    struct Pending {
        double key;
        uint32_t id;
        uint32_t seq;  // arrival
    };
    std::vector<Pending> m_pending;
};

class CDS_Priority {
public:
    struct Entry {
        RValue value, priority;
    };

    size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }
    void add(const RValue& value, const RValue& priority) {
        m_entries.push_back({value, priority});
    }
    void change_priority(const RValue& value, const RValue& priority, double precision);
    // The priority of the first entry holding value; null when none.
    const RValue* find_priority(const RValue& value, double precision) const;
    void delete_value(const RValue& value, double precision);
    // The value of the entry with the smallest (largest) priority, the
    // earliest among equals; null when empty. take_ removes it.
    const RValue* find_min(double precision) const;
    const RValue* find_max(double precision) const;
    RValue take_min(double precision);
    RValue take_max(double precision);
    // In the queue's order, on which ties among priorities depend.
    const std::vector<Entry>& entries() const { return m_entries; }
    void assign(std::vector<Entry> entries) { m_entries = std::move(entries); }

private:
    int64_t extreme(double precision, int sign) const;
    RValue take(int64_t at);  // the last entry takes its place

    std::vector<Entry> m_entries;  // in the order added, until a removal
};

// A rectangle of grid cells, inclusive, already clipped; empty when x1 > x2.
struct GridRegion {
    int64_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
};

class CDS_Grid {
public:
    // The most cells a grid may have (24 bytes each).
    static constexpr int64_t kMaxCells = int64_t{1} << 24;

    CDS_Grid(int64_t w, int64_t h) : m_w(w), m_h(h), m_cells(static_cast<size_t>(w * h)) {}
    int64_t width() const { return m_w; }
    int64_t height() const { return m_h; }
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < m_w && y < m_h; }
    RValue& cell(int64_t x, int64_t y) { return m_cells[static_cast<size_t>(x * m_h + y)]; }
    const RValue& cell(int64_t x, int64_t y) const {
        return m_cells[static_cast<size_t>(x * m_h + y)];
    }
    void resize(int64_t w, int64_t h);
    void clear(const RValue& v);

    // The region between two corners in any order, clipped to the grid.
    GridRegion region(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
    // Calls f(x, y, cell) on the cells within r of (xm, ym), x ascending and
    // then y ascending, until f answers false.
    template <class F>
    void visit_disk(double xm, double ym, double r, F f);
    template <class F>
    void visit_disk(double xm, double ym, double r, F f) const {
        const_cast<CDS_Grid*>(this)->visit_disk(xm, ym, r, [&](int64_t x, int64_t y, RValue& c) {
            return f(x, y, static_cast<const RValue&>(c));
        });
    }

private:
    // The cells a disk may touch, clipped to the grid.
    GridRegion disk_box(double xm, double ym, double r) const;

    int64_t m_w = 0, m_h = 0;
    std::vector<RValue> m_cells;  // column by column: x * height + y
};

// Cell operations shared by single cells, regions and disks.
void grid_cell_add(RValue& cell, const RValue& v);
void grid_cell_multiply(RValue& cell, const RValue& v);

template <class F>
void CDS_Grid::visit_disk(double xm, double ym, double r, F f) {
    const GridRegion b = disk_box(xm, ym, r);
    const double rr = r * r;
    for (int64_t x = b.x1; x <= b.x2; ++x)
        for (int64_t y = b.y1; y <= b.y2; ++y) {
            const double dx = static_cast<double>(x) - xm, dy = static_cast<double>(y) - ym;
            if (rr >= dx * dx + dy * dy && !f(x, y, cell(x, y))) return;
        }
}

}  // namespace kx
