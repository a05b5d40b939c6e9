// The containers against plain models of their rules: a map as one sorted
// array searched by linear scans, list sorting as a literal insertion sort.
// Random operations run on both and every answer must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ds/ds_text.h"
#include "ds/key_index.h"
#include "ds/support_data_structures.h"

using namespace kx;

namespace {

bool same(const RValue& a, const RValue& b) {
    if (a.kind != b.kind) return false;
    if (a.is_string()) return a.str.view() == b.str.view();
    return a.real == b.real || (std::isnan(a.real) && std::isnan(b.real));
}

std::string show(const RValue* v) {
    if (!v) return "none";
    return v->is_string() ? "'" + v->str.str() + "'" : std::to_string(v->real);
}

// A map as the rules describe it: one array in ascending key order, a new
// pair after the last key that compares <= it, every search a scan.
struct ModelMap {
    struct Pair {
        RValue key, value;
    };
    std::vector<Pair> pairs;
    double precision;

    size_t first_at_least(const RValue& k) const {
        for (size_t i = 0; i < pairs.size(); ++i)
            if (ds_compare(pairs[i].key, k, precision) >= 0) return i;
        return pairs.size();
    }
    size_t first_above(const RValue& k) const {
        for (size_t i = 0; i < pairs.size(); ++i)
            if (ds_compare(pairs[i].key, k, precision) > 0) return i;
        return pairs.size();
    }
    int64_t first_equal(const RValue& k) const {
        for (size_t i = 0; i < pairs.size(); ++i)
            if (ds_compare(pairs[i].key, k, precision) == 0) return static_cast<int64_t>(i);
        return -1;
    }
    void add(const RValue& k, const RValue& v) {
        pairs.insert(pairs.begin() + static_cast<ptrdiff_t>(first_above(k)), {k, v});
    }
    void replace(const RValue& k, const RValue& v) {
        if (int64_t i = first_equal(k); i >= 0) pairs[static_cast<size_t>(i)].value = v;
    }
    void remove(const RValue& k) {
        if (int64_t i = first_equal(k); i >= 0) pairs.erase(pairs.begin() + i);
    }
    const RValue* find(const RValue& k) const {
        const int64_t i = first_equal(k);
        return i < 0 ? nullptr : &pairs[static_cast<size_t>(i)].value;
    }
    const RValue* previous(const RValue& k) const {
        const size_t i = first_at_least(k);
        return i == 0 ? nullptr : &pairs[i - 1].key;
    }
    const RValue* next(const RValue& k) const {
        const size_t i = first_above(k);
        return i == pairs.size() ? nullptr : &pairs[i].key;
    }
};

// Keys are whole numbers, eighths and strings that share prefixes and, with
// near set, numbers 4 x 10^-9 above whole ones (the same key as the whole
// number at the default precision, another at precision 0), so that
// repeats, near repeats and byte order all occur.
RValue random_key(std::mt19937& rng, int spread, bool near) {
    std::uniform_int_distribution<int> kind(0, 9), n(0, spread);
    const int k = kind(rng);
    if (k < 4) return RValue(static_cast<double>(n(rng)));
    if (k < 5 && near) return RValue(static_cast<double>(n(rng)) + 0.000000004);
    if (k < 6) return RValue(-static_cast<double>(n(rng)) / 8);
    return RValue(KxString("k" + std::to_string(n(rng))));
}

struct MapRun {
    int spread;
    bool near;
    std::vector<double> precisions;  // taken in turn, 700 steps each
    int every = 1;                   // steps between queries, so that adds come in runs
};

void check_map_run(const MapRun& run) {
    std::mt19937 rng(static_cast<unsigned>(run.spread));
    CDS_Map map;
    ModelMap model{{}, run.precisions[0]};
    std::uniform_int_distribution<int> op(0, 9);
    // Many adds with a wide spread build thousands of pairs over several
    // blocks; then deletes take over and empty blocks again.
    for (int step = 0; step < 12000; ++step) {
        const double precision =
            run.precisions[static_cast<size_t>(step / 700) % run.precisions.size()];
        model.precision = precision;
        const RValue k = random_key(rng, run.spread, run.near);
        const RValue v(static_cast<double>(step));
        const int o = op(rng);
        // Between queries, only adds while the map grows.
        const bool adds_only = step % run.every != 0 && step <= 4000;
        if (adds_only || (step > 4000 ? o < 2 : o < 5)) {
            map.add(k, v, precision);
            model.add(k, v);
        } else if (o < 8) {
            map.remove(k, precision);
            model.remove(k);
        } else {
            map.replace(k, v, precision);
            model.replace(k, v);
        }
        if (step % 3000 == 2999) {
            // The map read back from its text goes on in its place.
            CDS_Map copy;
            ASSERT_EQ(ds_read(ds_write(map), copy, precision), "");
            map = std::move(copy);
        }
        ASSERT_EQ(map.size(), model.pairs.size()) << step;
        if (step % run.every != 0) continue;
        const RValue q = random_key(rng, run.spread, run.near);
        ASSERT_EQ(show(map.find(q, precision)), show(model.find(q))) << step << " " << show(&q);
        ASSERT_EQ(map.exists(q, precision), model.find(q) != nullptr) << step;
        ASSERT_EQ(show(map.find_previous(q, precision)), show(model.previous(q))) << step;
        ASSERT_EQ(show(map.find_next(q, precision)), show(model.next(q))) << step;
        ASSERT_EQ(show(map.first()), show(model.pairs.empty() ? nullptr : &model.pairs[0].key));
        ASSERT_EQ(show(map.last()), show(model.pairs.empty() ? nullptr : &model.pairs.back().key));
    }
    size_t i = 0;
    bool in_order = true;
    map.for_each([&](const RValue& k, const RValue& v) {
        in_order = in_order && i < model.pairs.size() && same(k, model.pairs[i].key) &&
                   same(v, model.pairs[i].value);
        ++i;
    });
    EXPECT_TRUE(in_order && i == model.pairs.size());
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(RValue("k1"), run.precisions[0]), nullptr);
}

// The real-key index against a plain map of bits: whole keys join the array
// as it grows past them (leaving the hash), others stay hashed, -0 is 0, and
// removals and new numbers reach whichever part holds the key.
TEST(DataStructures, RealIndexAgreesWithAMapOfBits) {
    std::mt19937 rng(7);
    RealIndex index;
    std::map<uint64_t, uint32_t> model;  // bits to entry number
    std::vector<double> keys_of;         // entry number to key
    auto key_bits = [&](uint32_t id) { return bits_of(keys_of[id]); };
    std::uniform_int_distribution<int> kind(0, 9), op(0, 9);
    for (int step = 0; step < 60000; ++step) {
        // Whole keys spread wider as the count grows, so the array grows in
        // jumps and takes keys out of the hash; some keys are never whole.
        const int spread = 2000 + static_cast<int>(model.size()) * 6;
        const int k = kind(rng);
        double key = std::uniform_int_distribution<int>(0, spread)(rng);
        if (k == 0) key += 0.5;
        if (k == 1) key = -key;
        if (k == 2 && key < 50) key = -0.0;
        if (k == 3) key *= 1e6;
        const uint64_t b = bits_of(key);
        const auto it = model.find(b);
        const uint32_t found = index.find(key, key_bits);
        ASSERT_EQ(found, it == model.end() ? kNoEntry : it->second) << step << " " << key;
        const int o = op(rng);
        if (it == model.end() && (step < 30000 ? o < 8 : o < 4)) {
            const auto id = static_cast<uint32_t>(keys_of.size());
            keys_of.push_back(key);
            index.insert(key, id, key_bits);
            model[b] = id;
        } else if (it != model.end() && o < 6) {
            index.set(key, kNoEntry, key_bits);
            model.erase(it);
        } else if (it != model.end()) {
            const auto id = static_cast<uint32_t>(keys_of.size());
            keys_of.push_back(key);
            index.set(key, id, key_bits);
            it->second = id;
        }
    }
    for (const auto& [b, id] : model) ASSERT_EQ(index.find(keys_of[id], key_bits), id);
    index.clear();
    EXPECT_EQ(index.find(1.0, key_bits), kNoEntry);
}

// Whole keys placed at once come in order out of the index's array; a
// repeat, or two neighbours equal at a coarse precision, sends them the
// general way. Either way the map answers as the model does.
TEST(DataStructures, MapOfWholeKeysAddedInOneRun) {
    enum Twist { kNone, kRepeat, kNear };
    for (const Twist twist : {kNone, kRepeat, kNear}) {
        SCOPED_TRACE(twist);
        const double precision = twist == kNear ? 1.5 : 0.00000001;
        std::vector<int> keys(5000);
        for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<int>(i) * 3;
        std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
        if (twist == kRepeat) keys[10] = keys[20];
        if (twist == kNear) keys[30] = keys[40] + 1;
        CDS_Map map;
        ModelMap model{{}, precision};
        for (size_t i = 0; i < keys.size(); ++i) {
            const RValue k(keys[i] == 0 ? -0.0 : static_cast<double>(keys[i]));
            map.add(k, RValue(static_cast<double>(i)), precision);
            model.add(k, RValue(static_cast<double>(i)));
        }
        // Multiples of 3: a query equal to one of the near pair only (one
        // below it) has no one answer once the pair is out of exact order.
        for (int q = -3; q < 15010; q += 3) {
            const RValue k(static_cast<double>(q));
            ASSERT_EQ(show(map.find(k, precision)), show(model.find(k))) << q;
            ASSERT_EQ(show(map.find_previous(k, precision)), show(model.previous(k))) << q;
            ASSERT_EQ(show(map.find_next(k, precision)), show(model.next(k))) << q;
        }
        size_t i = 0;
        map.for_each([&](const RValue& k, const RValue& v) {
            ASSERT_LT(i, model.pairs.size());
            EXPECT_TRUE(same(k, model.pairs[i].key) && same(v, model.pairs[i].value)) << i;
            ++i;
        });
        EXPECT_EQ(i, model.pairs.size());
    }
}

TEST(DataStructures, MapAgreesWithTheSortedArrayModel) {
    // Near keys at one precision; and precisions changing under keys that
    // stay apart at every one of them (a near key added at one precision
    // may sit out of order at another, where no plain scan says what a
    // halving search finds).
    const MapRun runs[] = {
        {5, true, {0.00000001}},
        {400, true, {0.00000001}},
        {6, false, {0.00000001, 0.0, 0.1}},
        {300, false, {0.00000001, 0.0, 0.1}},
        {5, true, {0.00000001}, 9},
        {3000, true, {0.00000001}, 40},
        {20, false, {0.00000001}, 200},
        {3000, false, {0.00000001}, 40},
        {3000, false, {0.0}, 40},
        {3000, false, {0.00000001, 0.0, 0.1}, 40},
    };
    for (const MapRun& run : runs) {
        SCOPED_TRACE("spread " + std::to_string(run.spread));
        check_map_run(run);
    }
}

// An infinite key never equals itself (there is no distance to measure), so
// it can be passed in order but never found or deleted.
TEST(DataStructures, MapInfiniteKey) {
    const double p = 0.00000001, inf = std::numeric_limits<double>::infinity();
    CDS_Map map;
    map.add(1.0, "a", p);
    map.add(2.0, "b", p);
    map.add(inf, "i", p);
    map.add(3.0, "c", p);
    EXPECT_EQ(show(map.find(2.0, p)), "'b'");
    EXPECT_EQ(map.find(inf, p), nullptr);
    EXPECT_EQ(show(map.last()), "inf");
    EXPECT_EQ(show(map.find_next(3.0, p)), "inf");
    EXPECT_EQ(show(map.find_previous(inf, p)), "3.000000");
    map.remove(inf, p);
    map.remove(2.0, p);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.find(2.0, p), nullptr);
    EXPECT_EQ(show(map.find(3.0, p)), "'c'");
}

// Insertion sort exactly as the rules give it.
void model_sort(std::vector<RValue>& v, bool ascending, double precision) {
    for (size_t i = 1; i < v.size(); ++i) {
        RValue x = v[i];
        size_t j = i;
        while (j > 0) {
            const int c = ds_compare(v[j - 1], x, precision);
            if (ascending ? !(c > 0) : !(c <= 0)) break;
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
}

TEST(DataStructures, ListSortMatchesInsertionSort) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(7);
    // Lists whose values are apart, equal within the precision (chains of
    // near values), or not ordered at all (NaN, infinities).
    enum Mix { Apart, Near, Odd };
    for (Mix mix : {Apart, Near, Odd})
        for (size_t n : {0, 1, 2, 5, 16, 17, 40, 300})
            for (double precision : {0.00000001, 0.0})
                for (bool ascending : {true, false}) {
                    std::uniform_int_distribution<int> pick(0, 12);
                    std::vector<RValue> items;
                    CDS_List list;
                    for (size_t i = 0; i < n; ++i) {
                        const int p = pick(rng);
                        RValue v(static_cast<double>(p % 7));
                        if (p >= 10)
                            v = RValue(
                                KxString(std::string(1, static_cast<char>('A' + p % 3 * 32))));
                        if (mix == Near && p < 4) v.real = 1 + p * 0.000000006;
                        if (mix == Odd && p == 0) v.real = nan;
                        if (mix == Odd && p == 1) v.real = inf;
                        items.push_back(v);
                        list.add(v);
                    }
                    model_sort(items, ascending, precision);
                    list.sort(ascending, precision);
                    bool equal = list.size() == items.size();
                    for (size_t i = 0; equal && i < items.size(); ++i)
                        equal = same(list.at(static_cast<int64_t>(i)), items[i]);
                    EXPECT_TRUE(equal) << "mix " << mix << " n " << n << " precision " << precision
                                       << " ascending " << ascending;
                }
}

TEST(DataStructures, CompareRules) {
    struct Case {
        RValue a, b;
        double precision;
        int want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.0, 1.000000005, 0.00000001, 0},
        {1.0, 1.00000002, 0.00000001, -1},
        {1e20, 1.0000000000005e20, 0.0, 0},  // relative at precision 0
        {1e20, 1.000000000002e20, 0.0, -1},
        {0.0, 1e-13, 0.0, 0},  // never below 10^-12
        {5.0, "", 0.5, -1},
        {"", 5.0, 0.5, 1},
        {"abc", "abd", 0, 'c' - 'd'},
        {"ab", "abcd", 0, -2},         // the difference of the lengths
        {"\xff", "a", 0, 0xff - 'a'},  // bytes are unsigned
        {inf, inf, 0.00000001, 1},     // no distance between them: not equal
    };
    for (const Case& c : cases)
        EXPECT_EQ(ds_compare(c.a, c.b, c.precision), c.want)
            << show(&c.a) << " " << show(&c.b) << " " << c.precision;
}

// The one-subtraction tests that map searches use agree with compare on
// every pair, the odd ones included.
TEST(DataStructures, FastRealTestsAgreeWithCompare) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double values[] = {0.0,  -0.0, 1.0,   1.000000005, 1.00000001, 1.00000002, 0.99999999,
                             -1.0, 1e20, -1e20, big,         -big,       tiny,       -tiny,
                             inf,  -inf, nan,   0.5,         1.5,        3.0};
    for (double p : {0.00000001, 0.5, 1e300, tiny, inf})
        for (double a : values)
            for (double b : values) {
                const int c = ds_compare_reals(a, b, p);
                EXPECT_EQ(ds_real_above(a, b, p), c > 0) << a << " " << b << " " << p;
                EXPECT_EQ(ds_real_at_least(a, b, p), c >= 0) << a << " " << b << " " << p;
            }
}

TEST(DataStructures, DisksOfOddCentresAndRadii) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double xm, ym, r;
        int cells;
    };
    const Case cases[] = {
        {1, 1, 1, 5},        {nan, 1, 1, 0},        {1, 1, nan, 0}, {1, 1, inf, 12},
        {1, 1, 1e300, 12},   {-1e300, 1, 1e300, 3}, {10, 10, 1, 0}, {0.5, 0.5, 0.5, 0},
        {0.5, 0.5, 0.71, 4}, {1, 1, -0.2, 1},
    };
    CDS_Grid g(4, 3);
    for (const Case& c : cases) {
        int n = 0;
        g.visit_disk(c.xm, c.ym, c.r, [&](int64_t, int64_t, RValue&) {
            ++n;
            return true;
        });
        EXPECT_EQ(n, c.cells) << c.xm << " " << c.ym << " " << c.r;
    }
    // A grid of no cells may be very wide: a huge disk visits nothing, at once.
    CDS_Grid wide(int64_t{1} << 40, 0);
    int n = 0;
    wide.visit_disk(0, 0, 1e300, [&](int64_t, int64_t, RValue&) { return ++n > 0; });
    EXPECT_EQ(n, 0);
}

}  // namespace
