// Containers written as text and read back: every value exactly, every
// order kept; a text that is not one we wrote leaves the container as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ds/ds_main.h"
#include "ds/ds_text.h"
#include "support/test_runtime.h"

using namespace kx;

namespace {

// Tolerance handed to the map and priority calls. Two real keys closer than it count as the same
// key, so 5.000000001 finds the entry for 5.0 (a gap of 1e-9 against 1e-8).
const double kPrecision = 0.00000001;

// Kind, string bytes, or the real's 64 bits.
bool identical(const RValue& a, const RValue& b) {
    // A real and a string never match, whatever their contents.
    if (a.kind != b.kind) return false;
    if (a.is_string()) return a.str.view() == b.str.view();
    // The bytes are compared instead of using ==. That makes 0.0 and -0.0 differ and lets a NaN
    // match only a NaN with the same bits, which is what an exact round trip needs.
    return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
}

// Strings are quoted so that an empty string still shows in a failure message.
std::string show(const RValue& v) {
    if (v.is_string()) return "'" + v.str.str() + "'";
    uint64_t bits;
    // The raw bits go beside the decimal because std::to_string prints six decimals: denorm_min
    // and 0.0 both print as 0.000000 and differ only in their bits.
    std::memcpy(&bits, &v.real, sizeof bits);
    return std::to_string(v.real) + "/" + std::to_string(bits);
}

// What a container holds, in its order: grids give their size first.
std::vector<RValue> contents(const CDS_Stack& c) {
    return c.items();
}
std::vector<RValue> contents(const CDS_Queue& c) {
    // Iterating from begin to end gives only what lies between head and tail, so values already
    // dequeued are not part of the contents.
    return {c.begin(), c.end()};
}
std::vector<RValue> contents(const CDS_List& c) {
    return c.items();
}
std::vector<RValue> contents(const CDS_Map& c) {
    // Keys and values alternate in the map's own iteration order, so a pair that moved, or
    // repeated keys that swapped places, shows up as a difference.
    std::vector<RValue> out;
    c.for_each([&](const RValue& k, const RValue& v) {
        out.push_back(k);
        out.push_back(v);
    });
    return out;
}
std::vector<RValue> contents(const CDS_Priority& c) {
    // Entries are taken in their stored order, not by priority, so the order left behind by
    // removals has to survive a read too.
    std::vector<RValue> out;
    for (const CDS_Priority::Entry& e : c.entries()) {
        out.push_back(e.value);
        out.push_back(e.priority);
    }
    return out;
}
std::vector<RValue> contents(const CDS_Grid& c) {
    // Width and height lead as reals, so a 3 by 5 grid and a 5 by 3 grid with the same cells
    // differ. The cells then follow column by column, with x in the outer loop.
    std::vector<RValue> out{static_cast<double>(c.width()), static_cast<double>(c.height())};
    for (int64_t x = 0; x < c.width(); ++x)
        for (int64_t y = 0; y < c.height(); ++y) out.push_back(c.cell(x, y));
    return out;
}

::testing::AssertionResult same_contents(const std::vector<RValue>& a,
                                         const std::vector<RValue>& b) {
    // Sizes are checked first so the loop below can index both vectors.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " values, not " << b.size();
    // Only the first differing position is reported, as the value read and the value wanted.
    for (size_t i = 0; i < a.size(); ++i)
        if (!identical(a[i], b[i]))
            return ::testing::AssertionFailure()
                   << "at " << i << ": " << show(a[i]) << " for " << show(b[i]);
    return ::testing::AssertionSuccess();
}

// Map reads take a precision, so this non-template overload wins for CDS_Map over the template
// below, which serves every other kind.
std::string read(std::string_view text, CDS_Map& c) {
    return ds_read(text, c, kPrecision);
}
template <class C>
std::string read(std::string_view text, C& c) {
    return ds_read(text, c);
}

// Values that a careless encoding would bend: signed zeros, the extremes of
// the reals, NaN with a payload, infinities; strings with zero bytes, bytes
// above 127 and a length beyond one byte.
std::vector<RValue> awkward_values() {
    const double inf = std::numeric_limits<double>::infinity();
    double nan;
    const uint64_t nan_bits = 0x7ff8000000beef01ULL;
    std::memcpy(&nan, &nan_bits, sizeof nan);
    // Fifteen values in all, ten reals and five strings; the grid test fills its 3 by 5 cells with
    // exactly these. The 300-byte string needs a length above 255.
    return {0.0,
            -0.0,
            0.1,
            -1e-300,
            std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::max(),
            inf,
            -inf,
            nan,
            "",
            "a",
            RValue(std::string_view("\0x\0", 3)),
            "\xff\xfe caf\xc3\xa9 \r\n\t=;[]",
            RValue(KxString(std::string(300, 'z')))};
}

// Gives an empty container of the argument's type, for reads that must start from nothing.
template <class C>
C blank_like(const C&) {
    return C();
}
// A grid is built from a width and a height, so its empty form is 0 by 0.
CDS_Grid blank_like(const CDS_Grid&) {
    return CDS_Grid(0, 0);
}

// Writes, reads into a container that held something else, and compares.
template <class C>
void check_round_trip(const C& original, C& fresh) {
    const std::string text = ds_write(original);
    // Every character must be an uppercase hexadecimal digit: no separators, no lowercase letters,
    // no line ends.
    for (char ch : text) ASSERT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << text;
    // An empty message means the read succeeded. A failed ASSERT leaves only this helper, so the
    // calling test goes on to its next case.
    ASSERT_EQ(read(text, fresh), "");
    // fresh held other values before the read, so equality shows that a read replaces the whole
    // content rather than adding to it.
    EXPECT_TRUE(same_contents(contents(fresh), contents(original)));
    // Writing what was read must give the very same text.
    EXPECT_EQ(ds_write(fresh), text);
}

TEST(DataStructureText, EveryKindRoundTripsExactly) {
    const std::vector<RValue> values = awkward_values();
    // Prior content for each target; a read that appended instead of replacing would keep it and
    // fail the comparison.
    const RValue junk("left over");

    CDS_Stack stack, stack_before;
    CDS_Queue queue, queue_before;
    CDS_List list, list_before;
    CDS_Priority prio, prio_before;
    for (size_t i = 0; i < values.size(); ++i) {
        stack.push(values[i]);
        list.add(values[i]);
        // Entry i takes the value at the mirrored index as its priority (0.0 gets the 300-byte
        // string), so strings, NaN and infinities serve as priorities too.
        prio.add(values[i], values[values.size() - 1 - i]);
    }
    stack_before.push(junk);
    list_before.add(junk);
    prio_before.add(junk, junk);
    // A queue whose head has moved on: only head to tail is written.
    for (int i = 0; i < 40; ++i) queue.enqueue(static_cast<double>(i));
    // After 40 enqueues and 30 dequeues, the ten numbers 30 to 39 stay ahead of the fifteen
    // awkward values, so 25 values are written.
    for (int i = 0; i < 30; ++i) queue.dequeue();
    for (const RValue& v : values) queue.enqueue(v);
    queue_before.enqueue(junk);
    // Removals leave the entries out of the order they were added in.
    prio.take_min(kPrecision);
    prio.take_max(kPrecision);

    // Repeated keys stay in the order they came; a key added within the
    // precision of another at a coarse precision stays where it landed.
    CDS_Map map, map_before;
    // The pair goes in twice. At 0.1 the key 1.0 lies within 0.05 of 1.05; at kPrecision it does
    // not. So the four entries sit where the precision in force at each add put them.
    for (double p : {0.1, kPrecision}) {
        map.add(1.05, "first 1.05", p);
        map.add(1.0, "after 1.05", p);
    }
    // A precision of 0 keeps every awkward key distinct. The value is the key's index, so a
    // misplaced pair is easy to spot.
    for (size_t i = 0; i < values.size(); ++i) map.add(values[i], static_cast<double>(i), 0);
    // Repeats the empty key and, below, the zero-byte key, both already present among the awkward
    // values.
    map.add("", "second empty", kPrecision);
    map.add(RValue(std::string_view("\0x\0", 3)), "second zeros", kPrecision);
    map_before.add("old", "old", kPrecision);

    // thin has no cells but a height of 7, so its text must carry the size alone.
    CDS_Grid grid(3, 5), grid_before(2, 2), thin(0, 7);
    // i / 5 is the column and i % 5 the row: i = 7 lands at (1, 2), and i = 14 fills the last cell
    // (2, 4).
    for (size_t i = 0; i < 15; ++i) grid.cell(static_cast<int64_t>(i / 5), i % 5) = values[i];
    grid_before.cell(1, 1) = junk;

    {
        SCOPED_TRACE("stack");
        check_round_trip(stack, stack_before);
        // stack_before now holds the stack read just above, so reading an empty stack's text must
        // clear it.
        check_round_trip(CDS_Stack(), stack_before);  // emptied
    }
    {
        SCOPED_TRACE("queue");
        check_round_trip(queue, queue_before);
    }
    {
        SCOPED_TRACE("list");
        check_round_trip(list, list_before);
    }
    {
        SCOPED_TRACE("priority queue");
        check_round_trip(prio, prio_before);
    }
    {
        SCOPED_TRACE("map");
        check_round_trip(map, map_before);
        // Likewise, map_before holds the full map here, and the empty map's text must clear it.
        check_round_trip(CDS_Map(), map_before);
    }
    {
        SCOPED_TRACE("grid");
        check_round_trip(grid, grid_before);
        // grid_before is 3 by 5 after the previous read, so this read must reshape it to 0 by 7.
        check_round_trip(thin, grid_before);
    }
}

// What was read behaves as what was written: the first of repeated keys is
// found, the earliest of equal priorities is taken, a queue dequeues from
// its head.
TEST(DataStructureText, WhatIsReadBehavesAsTheOriginal) {
    // Two keys repeat and -0.0 comes last; the lookups below show which entry of each key comes
    // first after the read.
    CDS_Map map, map2;
    map.add(5.0, "five", kPrecision);
    map.add("k", "k1", kPrecision);
    map.add(5.0, "five again", kPrecision);
    map.add("k", "k2", kPrecision);
    map.add(-0.0, "zero", kPrecision);
    ASSERT_EQ(read(ds_write(map), map2), "");
    EXPECT_EQ(map2.find(5.0, kPrecision)->str.str(), "five");
    // 5.000000001 lies 1e-9 from 5.0, inside kPrecision, so it reaches the same first entry.
    EXPECT_EQ(map2.find(5.000000001, kPrecision)->str.str(), "five");
    // 0.0 finds the key written as -0.0, because the two differ by nothing.
    EXPECT_EQ(map2.find(0.0, kPrecision)->str.str(), "zero");
    EXPECT_EQ(map2.find("k", kPrecision)->str.str(), "k1");
    // Removing "k" takes away only its first entry, which brings k2 to the front.
    map2.remove("k", kPrecision);
    EXPECT_EQ(map2.find("k", kPrecision)->str.str(), "k2");
    map2.remove(5.0, kPrecision);
    EXPECT_EQ(map2.find(5.0, kPrecision)->str.str(), "five again");
    // The key after zero is 5.0, so the zero key sits ahead of 5.0 in the read map even though it
    // was added last.
    EXPECT_EQ(map2.find_next(0.0, kPrecision)->real, 5.0);

    CDS_Priority prio, prio2;
    prio.add("a", 3.0);
    prio.add("b", 1.0);
    prio.add("c", 1.0);
    ASSERT_EQ(read(ds_write(prio), prio2), "");
    // b and c share priority 1.0; b was added first and comes out first.
    EXPECT_EQ(prio2.take_min(kPrecision).str.str(), "b");
    EXPECT_EQ(prio2.take_min(kPrecision).str.str(), "c");

    CDS_Queue q, q2;
    for (double v : {1.0, 2.0, 3.0}) q.enqueue(v);
    // The head moves past 1.0 before writing, so the read queue starts at 2.0 and holds two
    // values.
    q.dequeue();
    ASSERT_EQ(read(ds_write(q), q2), "");
    EXPECT_EQ(q2.dequeue().real, 2.0);
    EXPECT_EQ(q2.size(), 1u);
}

TEST(DataStructureText, BadTextsChangeNothing) {
    CDS_List l;
    l.add(1.0);
    l.add("b");
    const std::string list_text = ds_write(l);  // 6B7803010200000000...
    CDS_Map m;
    m.add(2.0, "two", kPrecision);
    m.add("s", "s", kPrecision);
    const std::string map_text = ds_write(m);
    CDS_Grid g(2, 1);
    // A 2 by 1 grid with its default cells; its text is cut below for the grid case.
    const std::string grid_text = ds_write(g);

    // Good openings of a list, a map and a grid text. Cases append fields to them, or change one
    // field of a written literal, to reach one check each.
    const std::string head_list = "6B780301", head_map = "6B780401", head_grid = "6B780601";
    // real0 fills the place of one real value. str_a and str_b are string values that differ only
    // in their last byte, with str_a sorting first.
    const std::string real0 = "000000000000000000",
                      str_a =
                          "01"
                          "01000000"
                          "61",
                      str_b =
                          "01"
                          "01000000"
                          "62";
    struct Case {
        const char* what;
        std::string text;
        int kind;  // 0 list, 1 map, 2 grid
        // A fragment that the returned message must contain.
        std::string why;
    };
    // In the huge count and huge string cases, the size the text claims exceeds what the rest of
    // the text could hold, so the read reports it cut short. The huge grid with few cells stays
    // within the cell limit and fails the same way. The grid past the limit is refused on its size
    // alone.
    const Case cases[] = {
        {"empty", "", 0, "not a written data structure"},
        {"odd length", list_text.substr(1), 0, "odd number"},
        {"not hex", "6B78030100000000G0", 0, "not a hexadecimal digit"},
        {"space", "6B780301 0000000", 0, "not a hexadecimal digit"},
        {"other magic", "6B79030100000000", 0, "not a written data structure"},
        {"unknown kind", "6B78070100000000", 0, "not a written data structure"},
        {"other kind", map_text, 0, "holds a map"},
        {"newer version", "6B78030200000000", 0, "version 2"},
        {"header only", head_list, 0, "cut short"},
        {"cut in a count", head_list + "0100", 0, "cut short"},
        {"cut in a value", list_text.substr(0, list_text.size() - 2), 0, "cut short"},
        {"huge count", head_list + "FFFFFFFF" + real0, 0, "cut short"},
        {"huge string", head_list + "01000000" + "01FFFFFFFF61", 0, "cut short"},
        {"unknown value kind", head_list + "01000000" + "02" + "0000000000000000", 0,
         "unknown kind"},
        {"trailing bytes", list_text + "00", 0, "goes on after"},
        {"map cut in a pair", head_map + "01000000" + real0, 1, "cut short"},
        {"real key after a string", head_map + "02000000" + str_a + real0 + real0 + real0, 1,
         "out of order"},
        {"string keys out of order", head_map + "02000000" + str_b + real0 + str_a + real0, 1,
         "out of order"},
        {"negative width", head_grid + "FFFFFFFFFFFFFFFF" + "0100000000000000", 2, "negative"},
        {"past the grid limit", head_grid + "0110000000000000" + "0010000000000000", 2,
         "more than 16777216 cells"},
        {"huge grid, few cells", head_grid + "0010000000000000" + "0010000000000000" + real0, 2,
         "cut short"},
        {"grid cut short", grid_text.substr(0, grid_text.size() - 18), 2, "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.text);
        std::string why;
        if (c.kind == 0) {
            // A copy of l, so after a failed read it must still equal l value for value.
            CDS_List target = l;
            why = read(c.text, target);
            EXPECT_TRUE(same_contents(contents(target), contents(l)));
        } else if (c.kind == 1) {
            CDS_Map target;
            // The map target is filled by a read, so the failed read that follows has to leave
            // read content intact.
            read(map_text, target);
            why = read(c.text, target);
            EXPECT_TRUE(same_contents(contents(target), contents(m)));
            // A lookup still answers after the failure, so the keys remain findable, not just
            // present.
            EXPECT_EQ(target.find("s", kPrecision)->str.str(), "s");
        } else {
            CDS_Grid target = g;
            // If a failed read had reset or resized the grid, this string would be gone.
            target.cell(1, 0) = "kept";
            why = read(c.text, target);
            EXPECT_EQ(target.width(), 2);
            EXPECT_EQ(target.cell(1, 0).str.str(), "kept");
        }
        // The whole message is printed when the expected fragment is missing from it.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// Random damage to good texts, and random texts behind a good header: every
// read either succeeds with content that writes back to the same text, or
// fails and leaves the container as it was.
TEST(DataStructureText, DamagedTextsNeverHarm) {
    const std::vector<RValue> values = awkward_values();
    CDS_List list;
    CDS_Map map;
    CDS_Grid grid(2, 3);
    for (size_t i = 0; i < values.size(); ++i) {
        list.add(values[i]);
        map.add(values[i], values[values.size() - 1 - i], kPrecision);
    }
    grid.cell(1, 2) = "x";
    const std::string texts[] = {ds_write(list), ds_write(map), ds_write(grid)};
    // A fixed seed makes the 3000 rounds the same on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    // pick(n) gives 0 to n - 1; every call here passes an n of at least 1.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // The first 16 characters are uppercase hexadecimal digits; the last 8 (lowercase letters, G
    // and a space) can only be drawn by pick(24).
    const char digits[] = "0123456789ABCDEFabcdefG ";
    int read_ok = 0;
    for (int round = 0; round < 3000; ++round) {
        const size_t which = pick(3);
        std::string t = texts[which];
        switch (pick(4)) {
            case 0:  // cut anywhere
                // The new length runs from 0 to the full size, so both an empty text and an
                // untouched one can come up.
                t.resize(pick(t.size() + 1));
                break;
            case 1:  // a few digits changed
                // Only uppercase digits go in, so the damage lies in the values rather than the
                // alphabet; a digit may also be replaced by itself.
                for (size_t n = 1 + pick(3); n > 0; --n) t[pick(t.size())] = digits[pick(16)];
                break;
            case 2:  // any characters at all
                for (size_t n = 1 + pick(3); n > 0; --n) t[pick(t.size())] = digits[pick(24)];
                break;
            default:  // a good header and random digits
                // Keeps the first 8 characters, the good header, and follows them with 0 to 59
                // random digits.
                t.resize(8 + pick(60));
                for (size_t i = 8; i < t.size(); ++i) t[i] = digits[pick(16)];
                break;
        }
        SCOPED_TRACE(t);
        // Generic, so one check serves the list, the map and the grid.
        auto check = [&](auto& target, const auto& original) {
            const std::string why = read(t, target);
            if (why.empty()) {
                ++read_ok;
                // A successful read is written again and read into an empty container, and the two
                // must agree. Nothing may be accepted that cannot be written back.
                auto again = blank_like(original);
                ASSERT_EQ(read(ds_write(target), again), "");
                EXPECT_TRUE(same_contents(contents(again), contents(target)));
            } else {
                // On failure the target must equal its original: the list and grid targets are
                // copies, and the map target was filled by a read just before.
                EXPECT_TRUE(same_contents(contents(target), contents(original)));
            }
        };
        if (which == 0) {
            CDS_List target = list;
            check(target, list);
        } else if (which == 1) {
            CDS_Map target;
            // The map target starts from the good map text, which must read cleanly.
            ASSERT_EQ(read(texts[1], target), "");
            check(target, map);
        } else {
            CDS_Grid target = grid;
            check(target, grid);
        }
    }
    // Some damage leaves a readable text (a changed real, a cut after a
    // whole value count): both outcomes were met.
    EXPECT_GT(read_ok, 0);
    // Not every round may succeed: most damage must be caught.
    EXPECT_LT(read_ok, 3000);
}

// The functions of scripts: a bad number is reported as everywhere else, a
// bad text with a message of ours; read answers 1 or 0.
TEST(DataStructureText, ScriptFunctions) {
    test::TestRuntime t;
    ScriptState& st = t.script();
    auto eval = [&](const std::string& code) {
        RValue out;
        st.errors.last.clear();
        const std::string fail = t.run(code, &out);
        EXPECT_EQ(fail, "") << code;
        return out.is_string() ? "'" + out.str.str() + "'" : std::to_string(out.real);
    };
    struct Case {
        std::string code, want, message;
    };
    const Case cases[] = {
        {"s = ds_stack_create(); ds_stack_push(s, -0.5); ds_stack_push(s, 'a');"
         "s2 = ds_stack_create(); ok = ds_stack_read(s2, ds_stack_write(s));"
         "return string(ok) + ds_stack_pop(s2) + string(ds_stack_pop(s2))",
         "'1a-0.50'", ""},
        {"g = ds_grid_create(3, 2); ds_grid_set(g, 2, 1, 'x'); h = ds_grid_create(1, 1);"
         "ds_grid_read(h, ds_grid_write(g));"
         "return string(ds_grid_width(h)) + string(ds_grid_height(h)) + ds_grid_get(h, 2, 1)",
         "'32x'", ""},
        {"l = ds_list_create(); ds_list_add(l, 7); return ds_list_read(l, "
         "ds_map_write(ds_map_create()))"
         " * 10 + ds_list_size(l)",
         "1.000000", "Cannot read the list: the text holds a map."},
        {"q = ds_queue_create(); ds_queue_enqueue(q, 1); return ds_queue_read(q, 12) * 10 + "
         "ds_queue_size(q)",
         "1.000000", "Cannot read the queue: the text is not a written data structure."},
        {"p = ds_priority_create(); t = ds_priority_write(p); ds_priority_destroy(p);"
         "return ds_priority_read(p, t)",
         "0.000000", "Data structure with index does not exist."},
        {"return ds_map_write(12345)", "0.000000", "Data structure with index does not exist."},
        {"return ds_grid_read(-1, '')", "0.000000", "Data structure with index does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(eval(c.code), c.want);
        EXPECT_NE(st.errors.last.find(c.message), std::string::npos) << st.errors.last;
        if (c.message.empty()) {
            EXPECT_EQ(st.errors.last, "");
        }
    }
}

}  // namespace
