#include "ds/support_data_structures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "script/builtin_args.h"

namespace kx {

int ds_compare_texts(std::string_view x, std::string_view y) {
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return int(static_cast<unsigned char>(x[i])) - static_cast<unsigned char>(y[i]);
    const auto d = static_cast<int64_t>(x.size()) - static_cast<int64_t>(y.size());
    return static_cast<int>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

int ds_compare(const RValue& a, const RValue& b, double precision) {
    if (a.is_real()) return b.is_real() ? ds_compare_reals(a.real, b.real, precision) : -1;
    return b.is_real() ? 1 : ds_compare_texts(a.str.view(), b.str.view());
}

// ------------------------------------------------------------ stack, queue

RValue CDS_Stack::pop() {
    if (m_items.empty()) return RValue();
    RValue v = std::move(m_items.back());
    m_items.pop_back();
    return v;
}

void CDS_Queue::clear() {
    m_items.clear();
    m_head = 0;
}

RValue CDS_Queue::dequeue() {
    if (size() == 0) return RValue();
    RValue v = std::move(m_items[m_head]);
    m_items[m_head] = RValue();
    ++m_head;
    if (m_head > 16 && 2 * m_head > m_items.size()) {
        m_items.erase(m_items.begin(), m_items.begin() + static_cast<ptrdiff_t>(m_head));
        m_head = 0;
    }
    return v;
}

// ------------------------------------------------------------ list

void CDS_List::insert(int64_t pos, const RValue& v) {
    if (pos < 0 || pos > static_cast<int64_t>(m_items.size())) return;
    m_items.insert(m_items.begin() + pos, v);
}

void CDS_List::replace(int64_t pos, const RValue& v) {
    if (pos < 0 || pos >= static_cast<int64_t>(m_items.size())) return;
    m_items[static_cast<size_t>(pos)] = v;
}

void CDS_List::remove(int64_t pos) {
    if (pos < 0 || pos >= static_cast<int64_t>(m_items.size())) return;
    m_items.erase(m_items.begin() + pos);
}

int64_t CDS_List::find_index(const RValue& v, double precision) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (ds_compare(m_items[i], v, precision) == 0) return static_cast<int64_t>(i);
    return -1;
}

const RValue& CDS_List::at(int64_t pos) const {
    static const RValue zero;
    if (pos < 0 || pos >= static_cast<int64_t>(m_items.size())) return zero;
    return m_items[static_cast<size_t>(pos)];
}

namespace {

// Whether compare orders these values as a strict weak order whose equal
// values are exactly the identical ones: every real finite, and no two
// different reals within the tolerance. Distinct neighbours in exact order
// suffice, since the tolerance between farther values is never larger than
// their distance.
bool orders_exactly(const std::vector<RValue>& items, double precision) {
    std::vector<double> reals;
    for (const RValue& v : items) {
        if (!v.is_real()) continue;
        if (!std::isfinite(v.real)) return false;
        reals.push_back(v.real);
    }
    std::sort(reals.begin(), reals.end());
    for (size_t i = 1; i < reals.size(); ++i)
        if (reals[i] != reals[i - 1] &&
            ds_compare(RValue(reals[i - 1]), RValue(reals[i]), precision) == 0)
            return false;
    return true;
}

}  // namespace

// Insertion sort: a value moves to the front while its neighbour is greater
// (ascending) or not greater (descending). Where compare is a true order that
// is a stable sort, reversed for descending, which is far faster on long
// lists; values within the tolerance of each other take the insertion sort.
void CDS_List::sort(bool ascending, double precision) {
    auto less = [precision](const RValue& a, const RValue& b) {
        return ds_compare(a, b, precision) < 0;
    };
    if (m_items.size() > 16 && orders_exactly(m_items, precision)) {
        std::stable_sort(m_items.begin(), m_items.end(), less);
        if (!ascending) std::reverse(m_items.begin(), m_items.end());
        return;
    }
    for (size_t i = 1; i < m_items.size(); ++i) {
        RValue v = std::move(m_items[i]);
        size_t j = i;
        while (j > 0) {
            const int c = ds_compare(m_items[j - 1], v, precision);
            if (ascending ? c <= 0 : c > 0) break;
            m_items[j] = std::move(m_items[j - 1]);
            --j;
        }
        m_items[j] = std::move(v);
    }
}

// ------------------------------------------------------------ map

namespace {

// The first 8 bytes of a string, big-endian, padded with zeros: a smaller
// prefix means a smaller string; equal prefixes need the whole strings.
uint64_t prefix_of(std::string_view s) {
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i)
        p = p << 8 | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return p;
}

// A finite real's bits as an unsigned number in the real's order, -0 as 0.
uint64_t order_bits(double d) {
    const uint64_t b = bits_of(d);
    return b >> 63 ? ~b : b | uint64_t{1} << 63;
}

// Sorts finite keys as numbers, equal ones (-0 and 0 too) in the order they
// came: a least-significant-digit radix sort, 11 bits at a time, passing
// over the digits that every key shares.
template <class T>
void sort_by_key(std::vector<T>& v) {
    if (v.size() < 64) {
        std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.key < b.key; });
        return;
    }
    constexpr int kBits = 11, kPasses = (64 + kBits - 1) / kBits;
    constexpr size_t kDigits = size_t{1} << kBits;
    auto digit = [](const T& e, int pass) {
        return static_cast<size_t>(order_bits(e.key) >> (pass * kBits)) & (kDigits - 1);
    };
    std::vector<std::array<size_t, kDigits>> counts(kPasses);
    for (const T& e : v) {
        const uint64_t b = order_bits(e.key);
        for (int pass = 0; pass < kPasses; ++pass)
            ++counts[static_cast<size_t>(pass)][(b >> (pass * kBits)) & (kDigits - 1)];
    }
    std::vector<T> other(v.size());
    for (int pass = 0; pass < kPasses; ++pass) {
        std::array<size_t, kDigits>& count = counts[static_cast<size_t>(pass)];
        if (count[digit(v[0], pass)] == v.size()) continue;
        size_t at = 0;
        for (size_t& c : count) at += std::exchange(c, at);
        for (const T& e : v) other[count[digit(e, pass)]++] = e;
        v.swap(other);
    }
}

}  // namespace

void CDS_Map::clear() {
    m_pool.clear();
    m_free.clear();
    m_reals.clear();
    m_texts.clear();
    m_text_hash.clear();
    m_real_index.clear();
    m_real_hashed = true;
    m_pending.clear();
}

void CDS_Map::stop_real_hash() {
    m_real_hashed = false;
    m_real_index.clear();
}

// The first position whose key compares above key (above) or at least key.
CDS_Map::Reals::Pos CDS_Map::real_bound(double key, double precision, bool above) const {
    if (precision > 0) {
        if (above)
            return m_reals.first_where(
                [key, precision](double k, uint32_t) { return ds_real_above(k, key, precision); });
        return m_reals.first_where(
            [key, precision](double k, uint32_t) { return ds_real_at_least(k, key, precision); });
    }
    return m_reals.first_where([&](double k, uint32_t) {
        const int c = ds_compare_reals(k, key, precision);
        return above ? c > 0 : c >= 0;
    });
}

CDS_Map::Texts::Pos CDS_Map::text_bound(std::string_view key, bool above) const {
    const uint64_t prefix = prefix_of(key);
    return m_texts.first_where([&](uint64_t p, uint32_t id) {
        if (p != prefix) return p > prefix;
        const int c = ds_compare_texts(key_of(id).str.view(), key);
        return above ? c > 0 : c >= 0;
    });
}

uint32_t CDS_Map::first_equal(const RValue& key, double precision) const {
    if (key.is_string())
        return m_text_hash.find(key.str.view(),
                                [this](uint32_t id) { return key_of(id).str.view(); });
    // While different keys are never equal, an identical key is the first
    // equal one; a key with no identical one may still be near one.
    if (m_real_hashed && precision == m_hash_precision && std::isfinite(key.real)) {
        const uint32_t id =
            m_real_index.find(key.real, [this](uint32_t e) { return bits_of(key_of(e).real); });
        if (id != kNoEntry) return id;
    }
    const Reals::Pos p = real_bound(key.real, precision, false);
    if (m_reals.at_end(p)) return kNoEntry;
    return ds_compare_reals(m_reals.key(p), key.real, precision) == 0 ? m_reals.at(p) : kNoEntry;
}

void CDS_Map::add(const RValue& key, const RValue& value, double precision) {
    uint32_t id;
    if (!m_free.empty()) {
        id = m_free.back();
        m_free.pop_back();
        m_pool[id] = Entry{key, value};
    } else {
        id = static_cast<uint32_t>(m_pool.size());
        m_pool.push_back(Entry{key, value});
    }
    if (key.is_string()) {
        const std::string_view s = key.str.view();
        m_texts.insert(text_bound(s, true), prefix_of(s), id);
        // An identical key already there stays the first.
        if (m_text_hash.find(s, [this](uint32_t e) { return key_of(e).str.view(); }) == kNoEntry)
            m_text_hash.insert(s, id);
        return;
    }
    const double k = key.real;
    if (m_reals.size() == 0 && m_pending.empty()) {
        m_real_hashed = true;
        m_hash_precision = precision;
    }
    if (m_real_hashed && (precision != m_hash_precision || !std::isfinite(k))) {
        settle();
        stop_real_hash();
    }
    if (!m_real_hashed) return place(k, id, precision);
    // Where the key goes, and whether a near key ends the hashing, waits
    // until it is needed.
    m_pending.push_back({k, id, static_cast<uint32_t>(m_pending.size())});
}

void CDS_Map::place(double k, uint32_t id, double precision) {
    const Reals::Pos p = real_bound(k, precision, true);
    if (m_real_hashed) {
        auto near = [&](double other) {
            return other != k && ds_compare_reals(other, k, precision) == 0;
        };
        if ((!m_reals.is_begin(p) && near(m_reals.key(m_reals.before(p)))) ||
            (!m_reals.at_end(p) && near(m_reals.key(p))))
            stop_real_hash();
    }
    m_reals.insert(p, k, id);
}

// While hashed, the keys are finite, added at one precision and no two
// different ones are equal, so adding one after another keeps them in exact
// order, each after the identical ones before it: a stable sort and merge
// give the same order, if the merged keys too have no two different ones
// equal. Otherwise, and when a few keys join many, each is placed in turn,
// as adding it would have.
void CDS_Map::place_pending() {
    std::vector<Pending> pending = std::move(m_pending);
    m_pending.clear();
    const double precision = m_hash_precision;
    // The first of identical keys is the first added. Hashed in one loop,
    // the keys' slots are fetched side by side rather than one per add.
    auto bits = [this](uint32_t e) { return bits_of(key_of(e).real); };
    size_t distinct = 0;
    for (const Pending& e : pending)
        if (m_real_index.find(e.key, bits) == kNoEntry) {
            m_real_index.insert(e.key, e.id, bits);
            ++distinct;
        }
    auto place_each = [&] {
        for (const Pending& e : pending) place(e.key, e.id, precision);
    };
    if (pending.size() * 8 < m_reals.size()) return place_each();
    if (m_reals.size() == 0 && distinct == pending.size() && m_real_index.count() == distinct &&
        m_real_index.all_in_array()) {
        // Different whole keys, the first placed: the index's array has them
        // in order already, each at its own value (the entry's for 0, which
        // may be -0).
        bool apart = true;
        double before = -1;
        m_real_index.for_each_in_array([&](double k, uint32_t) {
            if (before >= 0 && ds_compare_reals(before, k, precision) == 0) apart = false;
            before = k;
        });
        if (!apart) return place_each();
        m_real_index.for_each_in_array([&](double k, uint32_t id) {
            m_reals.append(k == 0 ? key_of(id).real : k, id, Reals::kBlockMax * 3 / 4);
        });
        return;
    }
    sort_by_key(pending);
    std::vector<Pending> all;
    const std::vector<Pending>& merged = m_reals.size() ? all : pending;
    if (m_reals.size()) {
        all.reserve(m_reals.size() + pending.size());
        m_reals.for_each([&](uint32_t id) { all.push_back({key_of(id).real, id, 0}); });
        const auto middle = static_cast<ptrdiff_t>(all.size());
        all.insert(all.end(), pending.begin(), pending.end());
        std::inplace_merge(all.begin(), all.begin() + middle, all.end(),
                           [](const Pending& a, const Pending& b) { return a.key < b.key; });
    }
    for (size_t i = 1; i < merged.size(); ++i) {
        const double a = merged[i - 1].key, b = merged[i].key;
        if (a != b && ds_compare_reals(a, b, precision) == 0) {
            // Back into the order they came.
            std::sort(pending.begin(), pending.end(),
                      [](const Pending& x, const Pending& y) { return x.seq < y.seq; });
            return place_each();
        }
    }
    m_reals.clear();
    for (const Pending& e : merged) m_reals.append(e.key, e.id, Reals::kBlockMax * 3 / 4);
}

// The real keys are hashed when they are as adding would have left them
// while hashing: finite, in exact order, no two different ones equal.
void CDS_Map::assign(std::vector<Entry> entries, double precision) {
    clear();
    m_pool = std::move(entries);
    m_hash_precision = precision;
    const double* prev = nullptr;
    for (uint32_t id = 0; id < m_pool.size(); ++id) {
        const RValue& key = m_pool[id].key;
        if (key.is_string()) {
            const std::string_view s = key.str.view();
            m_texts.insert(m_texts.end(), prefix_of(s), id);
            if (m_text_hash.find(s, [this](uint32_t e) { return key_of(e).str.view(); }) ==
                kNoEntry)
                m_text_hash.insert(s, id);
            continue;
        }
        const double k = key.real;
        m_reals.insert(m_reals.end(), k, id);
        if (m_real_hashed &&
            (!std::isfinite(k) ||
             (prev && (*prev > k || (*prev != k && ds_compare_reals(*prev, k, precision) == 0)))))
            stop_real_hash();
        prev = &key.real;
        auto bits = [this](uint32_t e) { return bits_of(key_of(e).real); };
        if (m_real_hashed && m_real_index.find(k, bits) == kNoEntry)
            m_real_index.insert(k, id, bits);
    }
}

void CDS_Map::replace(const RValue& key, const RValue& value, double precision) {
    settle();
    const uint32_t id = first_equal(key, precision);
    if (id != kNoEntry) m_pool[id].value = value;
}

// The first equal key is where the lower bound lands, and identical keys
// lie together, so the one after a removed key, when identical, becomes the
// first of them.
void CDS_Map::remove(const RValue& key, double precision) {
    settle();
    const uint32_t id = first_equal(key, precision);
    if (id == kNoEntry) return;
    if (key.is_string()) {
        const std::string_view s = key.str.view();
        const Texts::Pos next = m_texts.erase(text_bound(s, false));
        uint32_t heir = kNoEntry;
        if (!m_texts.at_end(next) && key_of(m_texts.at(next)).str.view() == s)
            heir = m_texts.at(next);
        m_text_hash.set(s, heir, [this](uint32_t e) { return key_of(e).str.view(); });
    } else {
        const double k = key_of(id).real;
        const Reals::Pos next = m_reals.erase(real_bound(key.real, precision, false));
        if (m_real_hashed) {
            uint32_t heir = kNoEntry;
            if (!m_reals.at_end(next) && bits_of(m_reals.key(next)) == bits_of(k))
                heir = m_reals.at(next);
            m_real_index.set(k, heir, [this](uint32_t e) { return bits_of(key_of(e).real); });
        }
    }
    m_pool[id] = Entry{};
    m_free.push_back(id);
}

bool CDS_Map::exists(const RValue& key, double precision) const {
    settle();
    return first_equal(key, precision) != kNoEntry;
}

const RValue* CDS_Map::find(const RValue& key, double precision) const {
    settle();
    const uint32_t id = first_equal(key, precision);
    return id == kNoEntry ? nullptr : &m_pool[id].value;
}

// Every real key is below every string key.
const RValue* CDS_Map::find_previous(const RValue& key, double precision) const {
    settle();
    if (key.is_string()) {
        const Texts::Pos p = text_bound(key.str.view(), false);
        if (!m_texts.is_begin(p)) return &key_of(m_texts.at(m_texts.before(p)));
        return m_reals.size() ? &key_of(m_reals.back()) : nullptr;
    }
    const Reals::Pos p = real_bound(key.real, precision, false);
    return m_reals.is_begin(p) ? nullptr : &key_of(m_reals.at(m_reals.before(p)));
}

const RValue* CDS_Map::find_next(const RValue& key, double precision) const {
    settle();
    if (key.is_string()) {
        const Texts::Pos p = text_bound(key.str.view(), true);
        return m_texts.at_end(p) ? nullptr : &key_of(m_texts.at(p));
    }
    const Reals::Pos p = real_bound(key.real, precision, true);
    if (!m_reals.at_end(p)) return &key_of(m_reals.at(p));
    return m_texts.size() ? &key_of(m_texts.front()) : nullptr;
}

const RValue* CDS_Map::first() const {
    settle();
    if (m_reals.size()) return &key_of(m_reals.front());
    return m_texts.size() ? &key_of(m_texts.front()) : nullptr;
}

const RValue* CDS_Map::last() const {
    settle();
    if (m_texts.size()) return &key_of(m_texts.back());
    return m_reals.size() ? &key_of(m_reals.back()) : nullptr;
}

// ------------------------------------------------------------ priority queue

int64_t CDS_Priority::extreme(double precision, int sign) const {
    if (m_entries.empty()) return -1;
    size_t best = 0;
    for (size_t i = 1; i < m_entries.size(); ++i)
        if (sign * ds_compare(m_entries[i].priority, m_entries[best].priority, precision) > 0)
            best = i;
    return static_cast<int64_t>(best);
}

RValue CDS_Priority::take(int64_t at) {
    const size_t i = static_cast<size_t>(at);
    RValue v = std::move(m_entries[i].value);
    if (i + 1 != m_entries.size()) m_entries[i] = std::move(m_entries.back());
    m_entries.pop_back();
    return v;
}

void CDS_Priority::change_priority(const RValue& value, const RValue& priority, double precision) {
    for (Entry& e : m_entries)
        if (ds_compare(e.value, value, precision) == 0) {
            e.priority = priority;
            return;
        }
}

const RValue* CDS_Priority::find_priority(const RValue& value, double precision) const {
    for (const Entry& e : m_entries)
        if (ds_compare(e.value, value, precision) == 0) return &e.priority;
    return nullptr;
}

void CDS_Priority::delete_value(const RValue& value, double precision) {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (ds_compare(m_entries[i].value, value, precision) == 0) {
            take(static_cast<int64_t>(i));
            return;
        }
}

const RValue* CDS_Priority::find_min(double precision) const {
    const int64_t i = extreme(precision, -1);
    return i < 0 ? nullptr : &m_entries[static_cast<size_t>(i)].value;
}

const RValue* CDS_Priority::find_max(double precision) const {
    const int64_t i = extreme(precision, 1);
    return i < 0 ? nullptr : &m_entries[static_cast<size_t>(i)].value;
}

RValue CDS_Priority::take_min(double precision) {
    const int64_t i = extreme(precision, -1);
    return i < 0 ? RValue() : take(i);
}

RValue CDS_Priority::take_max(double precision) {
    const int64_t i = extreme(precision, 1);
    return i < 0 ? RValue() : take(i);
}

// ------------------------------------------------------------ grid

void CDS_Grid::resize(int64_t w, int64_t h) {
    std::vector<RValue> cells(static_cast<size_t>(w * h));
    const int64_t kw = std::min(w, m_w), kh = std::min(h, m_h);
    for (int64_t x = 0; x < kw; ++x)
        for (int64_t y = 0; y < kh; ++y)
            cells[static_cast<size_t>(x * h + y)] = std::move(cell(x, y));
    m_cells = std::move(cells);
    m_w = w;
    m_h = h;
}

void CDS_Grid::clear(const RValue& v) {
    std::fill(m_cells.begin(), m_cells.end(), v);
}

GridRegion CDS_Grid::region(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    GridRegion g{std::max<int64_t>(x1, 0), std::max<int64_t>(y1, 0), std::min(x2, m_w - 1),
                 std::min(y2, m_h - 1)};
    if (g.x1 > g.x2 || g.y1 > g.y2) return GridRegion{};
    return g;
}

GridRegion CDS_Grid::disk_box(double xm, double ym, double r) const {
    // The span floor(m - r) .. ceil(m + r) within 0 .. n - 1; NaN spans nothing.
    auto span = [r](double m, int64_t n, int64_t& a, int64_t& b) {
        const double lo = std::floor(m - r), hi = std::ceil(m + r);
        if (!(lo <= hi) || hi < 0 || lo > static_cast<double>(n - 1)) return false;
        a = lo < 0 ? 0 : static_cast<int64_t>(lo);
        b = hi > static_cast<double>(n - 1) ? n - 1 : static_cast<int64_t>(hi);
        return a <= b;
    };
    GridRegion g;
    if (!span(xm, m_w, g.x1, g.x2) || !span(ym, m_h, g.y1, g.y2)) return GridRegion{};
    return g;
}

void grid_cell_add(RValue& cell, const RValue& v) {
    if (cell.is_string()) {
        const std::string_view t = arg_text(v);
        if (!t.empty()) cell.str.mutable_str().append(t);
    } else {
        cell.real += arg_real(v);
    }
}

void grid_cell_multiply(RValue& cell, const RValue& v) {
    if (cell.is_real()) cell.real *= arg_real(v);
}

}  // namespace kx
