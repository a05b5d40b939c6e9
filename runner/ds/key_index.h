#pragma once
// The two indexes behind a map: the key order as blocks of entry numbers,
// and a hash of string keys. Both hold entry numbers only; the map owns the
// entries and says what each number's key is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kx {

constexpr uint32_t kNoEntry = UINT32_MAX;

// A sequence of entry numbers cut into blocks of at most kBlockMax, so that
// an insertion or removal moves one block's tail and, rarely, the block list.
// Empty blocks are dropped: a position inside is always a real element.
class BlockOrder {
public:
    static constexpr size_t kBlockMax = 512;

    struct Pos {
        size_t block = 0, off = 0;
    };

    size_t size() const { return m_size; }
    bool at_end(Pos p) const { return p.block >= m_blocks.size(); }
    Pos end() const { return {m_blocks.size(), 0}; }
    uint32_t at(Pos p) const { return m_blocks[p.block][p.off]; }
    uint32_t front() const { return m_blocks.front().front(); }
    uint32_t back() const { return m_blocks.back().back(); }
    bool is_begin(Pos p) const { return p.block == 0 && p.off == 0; }
    // The position before p, which must not be the first.
    Pos before(Pos p) const {
        if (p.off > 0) return {p.block, p.off - 1};
        return {p.block - 1, m_blocks[p.block - 1].size() - 1};
    }

    // The first position whose entry satisfies pred, which must be false up
    // to some position and true from there on; end() when none does.
    template <class Pred>
    Pos first_where(Pred pred) const {
        size_t lo = 0, hi = m_blocks.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (pred(m_blocks[mid].back()))
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo == m_blocks.size()) return end();
        const std::vector<uint32_t>& b = m_blocks[lo];
        auto it = std::partition_point(b.begin(), b.end(), [&](uint32_t id) { return !pred(id); });
        return {lo, static_cast<size_t>(it - b.begin())};
    }

    // Puts id before position p (end() appends).
    void insert(Pos p, uint32_t id);
    // Removes the entry at p; answers the position of the one that followed.
    Pos erase(Pos p);
    void clear() {
        m_blocks.clear();
        m_size = 0;
    }

    template <class F>
    void for_each(F f) const {
        for (const auto& b : m_blocks)
            for (uint32_t id : b) f(id);
    }

private:
    std::vector<std::vector<uint32_t>> m_blocks;
    size_t m_size = 0;
};

// String keys to entry numbers: open addressing with linear probing, the
// hash kept beside each number so that growing never reads a key again.
// key_of(id) gives the string an entry number stands for.
class StringIndex {
public:
    static uint32_t hash(std::string_view s) {
        return static_cast<uint32_t>(std::hash<std::string_view>{}(s));
    }

    template <class KeyOf>
    uint32_t find(std::string_view s, KeyOf key_of) const {
        if (m_slots.empty()) return kNoEntry;
        const uint32_t h = hash(s);
        for (size_t i = h & m_mask;; i = (i + 1) & m_mask) {
            const Slot& sl = m_slots[i];
            if (sl.id == kNoEntry) return kNoEntry;
            if (sl.hash == h && key_of(sl.id) == s) return sl.id;
        }
    }
    // s must not be there yet.
    void insert(std::string_view s, uint32_t id);
    // Gives the entry number of s, which must be there, a new value, or
    // removes it (kNoEntry).
    template <class KeyOf>
    void set(std::string_view s, uint32_t id, KeyOf key_of) {
        const uint32_t h = hash(s);
        size_t i = h & m_mask;
        while (m_slots[i].hash != h || key_of(m_slots[i].id) != s) i = (i + 1) & m_mask;
        if (id != kNoEntry)
            m_slots[i].id = id;
        else
            remove_slot(i);
    }
    void clear() {
        m_slots.clear();
        m_mask = 0;
        m_count = 0;
    }
    size_t count() const { return m_count; }

private:
    struct Slot {
        uint32_t id = kNoEntry;
        uint32_t hash = 0;
    };
    void remove_slot(size_t i);
    void grow();

    std::vector<Slot> m_slots;  // a power of two long, at most half full
    size_t m_mask = 0;
    size_t m_count = 0;
};

}  // namespace kx
