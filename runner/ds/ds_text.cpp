#include "ds/ds_text.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace kx {
namespace {

// The kinds' numbers in the record; the names are for messages.
enum class Kind : uint8_t { Stack = 1, Queue, List, Map, Priority, Grid };
constexpr const char* kKindNames[] = {"",    "stack",          "queue", "list",
                                      "map", "priority queue", "grid"};
constexpr uint8_t kVersion = 1;
constexpr uint8_t kTagReal = 0, kTagString = 1;
// The fewest bytes a value takes (an empty string), so that a count can be
// checked against what the text holds before anything is reserved.
constexpr uint64_t kMinValueBytes = 5;

class Writer {
public:
    Writer(Kind kind, size_t values) {
        m_out.reserve(8 + values * 18);
        byte('k');
        byte('x');
        byte(static_cast<uint8_t>(kind));
        byte(kVersion);
    }
    void byte(uint8_t b) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        m_out.push_back(kDigits[b >> 4]);
        m_out.push_back(kDigits[b & 15]);
    }
    void u64(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void count(size_t n) { u64(n, 4); }
    void value(const RValue& v) {
        if (v.is_real()) {
            byte(kTagReal);
            uint64_t bits;
            std::memcpy(&bits, &v.real, sizeof bits);
            u64(bits, 8);
        } else {
            const std::string_view s = v.str.view();
            byte(kTagString);
            count(s.size());
            for (char c : s) byte(static_cast<uint8_t>(c));
        }
    }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads the record of one kind. Every failure leaves a reason and makes
// the rest of the reading stop.
class Reader {
public:
    Reader(std::string_view text, Kind kind) {
        if (text.size() % 2) {
            fail("the text has an odd number of digits");
            return;
        }
        m_bytes.resize(text.size() / 2);
        for (size_t i = 0; i < m_bytes.size(); ++i) {
            const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                fail("the text holds a character that is not a hexadecimal digit");
                return;
            }
            m_bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
        if (m_bytes.size() < 4 || m_bytes[0] != 'k' || m_bytes[1] != 'x') {
            fail("the text is not a written data structure");
            return;
        }
        const uint8_t k = m_bytes[2], version = m_bytes[3];
        if (k < 1 || k > 6) {
            fail("the text is not a written data structure");
        } else if (k != static_cast<uint8_t>(kind)) {
            fail(std::string("the text holds a ") + kKindNames[k]);
        } else if (version != kVersion) {
            fail("the text is of version " + std::to_string(version) + ", not " +
                 std::to_string(kVersion));
        }
        m_pos = 4;
    }

    bool ok() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }
    void fail(std::string why) {
        if (m_why.empty()) m_why = std::move(why);
    }

    uint64_t u64(int bytes) {
        if (!need(static_cast<uint64_t>(bytes))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t{m_bytes[m_pos++]} << (8 * i);
        return v;
    }
    // A count of items of at least per_item values each, which the rest of
    // the text must be able to hold.
    uint64_t count(uint64_t per_item) {
        const uint64_t n = u64(4);
        return holds(n * per_item) ? n : 0;
    }
    // Whether the rest of the text can hold n values.
    bool holds(uint64_t n) { return need(n * kMinValueBytes); }
    RValue value() {
        const uint64_t tag = u64(1);
        if (!ok()) return RValue();
        if (tag == kTagReal) {
            const uint64_t bits = u64(8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return RValue(d);
        }
        if (tag != kTagString) {
            fail("a value is of an unknown kind");
            return RValue();
        }
        const uint64_t n = u64(4);
        if (!need(n)) return RValue();
        const char* at = reinterpret_cast<const char*>(m_bytes.data() + m_pos);
        m_pos += n;
        return RValue(KxString(std::string_view(at, n)));
    }
    std::vector<RValue> values(uint64_t n) {
        std::vector<RValue> out;
        out.reserve(n);
        for (uint64_t i = 0; i < n && ok(); ++i) out.push_back(value());
        return out;
    }
    // Whether the whole record was read, and nothing follows it.
    bool done() {
        if (ok() && m_pos != m_bytes.size()) fail("the text goes on after the end of its record");
        return ok();
    }

private:
    uint64_t left() const { return m_bytes.size() - m_pos; }
    bool need(uint64_t n) {
        if (ok() && n > left()) fail("the text is cut short");
        return ok();
    }

    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    std::string m_why;
};

template <class Range>
std::string write_values(Kind kind, const Range& items, size_t n) {
    Writer w(kind, n);
    w.count(n);
    for (const RValue& v : items) w.value(v);
    return w.take();
}

// The values of a stack, queue or list.
std::optional<std::vector<RValue>> read_values(std::string_view text, Kind kind, std::string& why) {
    Reader r(text, kind);
    const uint64_t n = r.count(1);
    std::vector<RValue> items = r.values(n);
    if (!r.done()) {
        why = r.why();
        return std::nullopt;
    }
    return items;
}

template <class C>
std::string read_into(std::string_view text, Kind kind, C& c) {
    std::string why;
    if (auto items = read_values(text, kind, why)) c.assign(std::move(*items));
    return why;
}

}  // namespace

std::string ds_write(const CDS_Stack& c) {
    return write_values(Kind::Stack, c.items(), c.size());
}

std::string ds_write(const CDS_Queue& c) {
    struct Span {
        const CDS_Queue& q;
        const RValue* begin() const { return q.begin(); }
        const RValue* end() const { return q.end(); }
    };
    return write_values(Kind::Queue, Span{c}, c.size());
}

std::string ds_write(const CDS_List& c) {
    return write_values(Kind::List, c.items(), c.size());
}

std::string ds_write(const CDS_Map& c) {
    Writer w(Kind::Map, 2 * c.size());
    w.count(c.size());
    c.for_each([&](const RValue& key, const RValue& value) {
        w.value(key);
        w.value(value);
    });
    return w.take();
}

std::string ds_write(const CDS_Priority& c) {
    Writer w(Kind::Priority, 2 * c.size());
    w.count(c.size());
    for (const CDS_Priority::Entry& e : c.entries()) {
        w.value(e.value);
        w.value(e.priority);
    }
    return w.take();
}

std::string ds_write(const CDS_Grid& c) {
    const size_t cells = static_cast<size_t>(c.width() * c.height());
    Writer w(Kind::Grid, cells);
    w.u64(static_cast<uint64_t>(c.width()), 8);
    w.u64(static_cast<uint64_t>(c.height()), 8);
    for (int64_t x = 0; x < c.width(); ++x)
        for (int64_t y = 0; y < c.height(); ++y) w.value(c.cell(x, y));
    return w.take();
}

std::string ds_read(std::string_view text, CDS_Stack& c) {
    return read_into(text, Kind::Stack, c);
}

std::string ds_read(std::string_view text, CDS_Queue& c) {
    return read_into(text, Kind::Queue, c);
}

std::string ds_read(std::string_view text, CDS_List& c) {
    return read_into(text, Kind::List, c);
}

// Keys come as a map keeps them: every real key before every string key,
// and string keys, which have no tolerance, in byte order. The real keys'
// order may be any: a map whose keys were added at another precision may
// hold them out of exact order, and searches then find what they find in
// any such map.
std::string ds_read(std::string_view text, CDS_Map& c, double precision) {
    Reader r(text, Kind::Map);
    const uint64_t n = r.count(2);
    std::vector<CDS_Map::Entry> entries;
    entries.reserve(n);
    for (uint64_t i = 0; i < n && r.ok(); ++i) {
        RValue key = r.value();
        RValue value = r.value();
        if (!entries.empty() && entries.back().key.is_string() &&
            (key.is_real() || ds_compare_texts(entries.back().key.str.view(), key.str.view()) > 0))
            r.fail("the map's keys are out of order");
        entries.push_back({std::move(key), std::move(value)});
    }
    if (!r.done()) return r.why();
    c.assign(std::move(entries), precision);
    return "";
}

std::string ds_read(std::string_view text, CDS_Priority& c) {
    Reader r(text, Kind::Priority);
    const uint64_t n = r.count(2);
    std::vector<CDS_Priority::Entry> entries;
    entries.reserve(n);
    for (uint64_t i = 0; i < n && r.ok(); ++i) {
        RValue value = r.value();
        RValue priority = r.value();
        entries.push_back({std::move(value), std::move(priority)});
    }
    if (!r.done()) return r.why();
    c.assign(std::move(entries));
    return "";
}

// The size obeys the limit of ds_grid_create, and the cells must all be in
// the text before the grid is made.
std::string ds_read(std::string_view text, CDS_Grid& c) {
    Reader r(text, Kind::Grid);
    const auto w = static_cast<int64_t>(r.u64(8)), h = static_cast<int64_t>(r.u64(8));
    if (!r.ok()) return r.why();
    if (w < 0 || h < 0) return "the grid's size is negative";
    if (w != 0 && h > CDS_Grid::kMaxCells / w)
        return "the grid would have more than " + std::to_string(CDS_Grid::kMaxCells) + " cells";
    const auto n = static_cast<uint64_t>(w * h);
    if (!r.holds(n)) return r.why();
    std::vector<RValue> cells = r.values(n);
    if (!r.done()) return r.why();
    CDS_Grid g(w, h);
    size_t i = 0;
    for (int64_t x = 0; x < w; ++x)
        for (int64_t y = 0; y < h; ++y) g.cell(x, y) = std::move(cells[i++]);
    c = std::move(g);
    return "";
}

}  // namespace kx
