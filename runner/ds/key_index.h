#pragma once
// The indexes behind a map: the key order as blocks of entry numbers, a hash
// of string keys and an index of real keys. The map owns the entries and
// says what each number's key is.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kx {

constexpr uint32_t kNoEntry = UINT32_MAX;

// Entry numbers in key order, cut into blocks of at most kBlockMax, so that
// an insertion or removal moves one block's tail and, rarely, the list of
// blocks. Each entry keeps a Key beside its number (a real key, or the first
// bytes of a string key) and each block's last Key is also kept in one
// array, so a search reads contiguous memory and visits the entries only on
// a tie. Empty blocks are dropped: a position inside is always an entry.
template <class Key>
class BlockOrder {
public:
    static constexpr size_t kBlockMax = 256;

    struct Pos {
        size_t block = 0, off = 0;
    };

    size_t size() const { return m_size; }
    bool at_end(Pos p) const { return p.block >= m_blocks.size(); }
    Pos end() const { return {m_blocks.size(), 0}; }
    bool is_begin(Pos p) const { return p.block == 0 && p.off == 0; }
    uint32_t at(Pos p) const { return m_blocks[p.block]->ids[p.off]; }
    const Key& key(Pos p) const { return m_blocks[p.block]->keys[p.off]; }
    uint32_t front() const { return m_blocks.front()->ids[0]; }
    uint32_t back() const { return m_last_id.back(); }
    // The position before p, which must not be the first.
    Pos before(Pos p) const {
        if (p.off > 0) return {p.block, p.off - 1};
        return {p.block - 1, m_blocks[p.block - 1]->n - 1};
    }

    // The first position whose (key, entry) satisfies pred, which must be
    // false up to some position and true from there on; end() when none does.
    template <class Pred>
    Pos first_where(Pred pred) const {
        const size_t blocks = m_blocks.size();
        const size_t b = lower(m_last.data(), m_last_id.data(), blocks, pred);
        if (b == blocks) return end();
        const Block& block = *m_blocks[b];
        return {b, lower(block.keys, block.ids, block.n, pred)};
    }

    // Puts (key, id) before position p (end() appends).
    void insert(Pos p, const Key& key, uint32_t id) {
        if (m_blocks.empty()) {
            m_blocks.push_back(std::make_unique<Block>());
            m_last.push_back(key);
            m_last_id.push_back(id);
            p = {0, 0};
        } else if (at_end(p)) {
            p = {m_blocks.size() - 1, m_blocks.back()->n};
        }
        if (m_blocks[p.block]->n == kBlockMax) {
            split(p.block);
            if (p.off > m_blocks[p.block]->n) p = {p.block + 1, p.off - m_blocks[p.block]->n};
        }
        Block& b = *m_blocks[p.block];
        std::copy_backward(b.keys + p.off, b.keys + b.n, b.keys + b.n + 1);
        std::copy_backward(b.ids + p.off, b.ids + b.n, b.ids + b.n + 1);
        b.keys[p.off] = key;
        b.ids[p.off] = id;
        ++b.n;
        ++m_size;
        if (p.off + 1 == b.n) set_last(p.block);
    }

    // Puts (key, id) after the last entry, in a new block once the last
    // holds fill entries: for building an order from sorted entries, with
    // room left in each block for later insertions.
    void append(const Key& key, uint32_t id, size_t fill) {
        if (m_blocks.empty() || m_blocks.back()->n >= fill) {
            m_blocks.push_back(std::make_unique<Block>());
            m_last.push_back(key);
            m_last_id.push_back(id);
        }
        Block& b = *m_blocks.back();
        b.keys[b.n] = key;
        b.ids[b.n] = id;
        ++b.n;
        ++m_size;
        m_last.back() = key;
        m_last_id.back() = id;
    }

    // Removes the entry at p; answers the position of the one that followed.
    Pos erase(Pos p) {
        --m_size;
        Block& b = *m_blocks[p.block];
        std::copy(b.keys + p.off + 1, b.keys + b.n, b.keys + p.off);
        std::copy(b.ids + p.off + 1, b.ids + b.n, b.ids + p.off);
        --b.n;
        if (b.n == 0) {
            const auto at = static_cast<ptrdiff_t>(p.block);
            m_blocks.erase(m_blocks.begin() + at);
            m_last.erase(m_last.begin() + at);
            m_last_id.erase(m_last_id.begin() + at);
            return {p.block, 0};
        }
        if (p.off < b.n) return p;
        set_last(p.block);
        return {p.block + 1, 0};
    }

    void clear() {
        m_blocks.clear();
        m_last.clear();
        m_last_id.clear();
        m_size = 0;
    }

    template <class F>
    void for_each(F f) const {
        for (const auto& b : m_blocks)
            for (size_t i = 0; i < b->n; ++i) f(b->ids[i]);
    }

private:
    struct Block {
        size_t n = 0;
        Key keys[kBlockMax];
        uint32_t ids[kBlockMax];
    };
    // The first i < n where pred holds, or n.
    template <class Pred>
    static size_t lower(const Key* keys, const uint32_t* ids, size_t n, Pred pred) {
        size_t a = 0;
        while (n > 0) {
            const size_t half = n / 2;
            if (pred(keys[a + half], ids[a + half])) {
                n = half;
            } else {
                a += half + 1;
                n -= half + 1;
            }
        }
        return a;
    }
    void set_last(size_t block) {
        const Block& b = *m_blocks[block];
        m_last[block] = b.keys[b.n - 1];
        m_last_id[block] = b.ids[b.n - 1];
    }
    // Moves the upper half of a full block into a new block after it.
    void split(size_t block) {
        Block& b = *m_blocks[block];
        auto tail = std::make_unique<Block>();
        const size_t half = b.n / 2;
        tail->n = b.n - half;
        std::copy(b.keys + half, b.keys + b.n, tail->keys);
        std::copy(b.ids + half, b.ids + b.n, tail->ids);
        b.n = half;
        const auto at = static_cast<ptrdiff_t>(block) + 1;
        m_last.insert(m_last.begin() + at, tail->keys[tail->n - 1]);
        m_last_id.insert(m_last_id.begin() + at, tail->ids[tail->n - 1]);
        m_blocks.insert(m_blocks.begin() + at, std::move(tail));
        set_last(block);
    }

    std::vector<std::unique_ptr<Block>> m_blocks;
    std::vector<Key> m_last;  // the last key and entry of each block
    std::vector<uint32_t> m_last_id;
    size_t m_size = 0;
};

// Keys to entry numbers: open addressing with linear probing, the hash kept
// beside each number so that growing never reads a key again. Key is what is
// looked up (a string's bytes, a real's bits); key_of(id) gives the Key an
// entry number stands for.
template <class Key>
class HashIndex {
public:
    static uint32_t hash(Key k) {
        if constexpr (std::is_integral_v<Key>) {
            k ^= k >> 33;  // the 64-bit finaliser of MurmurHash3
            k *= 0xff51afd7ed558ccdULL;
            k ^= k >> 33;
            k *= 0xc4ceb9fe1a85ec53ULL;
            k ^= k >> 33;
            return static_cast<uint32_t>(k);
        } else {
            return static_cast<uint32_t>(std::hash<Key>{}(k));
        }
    }

    template <class KeyOf>
    uint32_t find(Key k, KeyOf key_of) const {
        if (m_slots.empty()) return kNoEntry;
        const uint32_t h = hash(k);
        for (size_t i = h & m_mask;; i = (i + 1) & m_mask) {
            const Slot& sl = m_slots[i];
            if (sl.id == kNoEntry) return kNoEntry;
            if (sl.hash == h && key_of(sl.id) == k) return sl.id;
        }
    }
    // k must not be there yet.
    void insert(Key k, uint32_t id) {
        if ((m_count + 1) * 2 > m_slots.size()) grow();
        const uint32_t h = hash(k);
        size_t i = h & m_mask;
        while (m_slots[i].id != kNoEntry) i = (i + 1) & m_mask;
        m_slots[i] = {id, h};
        ++m_count;
    }
    // Gives k, which must be there, another entry number, or removes it
    // (kNoEntry).
    template <class KeyOf>
    void set(Key k, uint32_t id, KeyOf key_of) {
        const uint32_t h = hash(k);
        size_t i = h & m_mask;
        while (m_slots[i].hash != h || key_of(m_slots[i].id) != k) i = (i + 1) & m_mask;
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
    // Removes every entry that pred (given its number, once) takes.
    template <class Pred>
    void take_if(Pred pred) {
        std::vector<Slot> kept = std::move(m_slots);
        clear();
        std::erase_if(kept, [&](const Slot& sl) { return sl.id == kNoEntry || pred(sl.id); });
        if (kept.empty()) return;
        size_t size = 16;
        while (kept.size() * 2 > size) size *= 2;
        m_slots.assign(size, Slot{});
        m_mask = size - 1;
        for (const Slot& sl : kept) {
            size_t i = sl.hash & m_mask;
            while (m_slots[i].id != kNoEntry) i = (i + 1) & m_mask;
            m_slots[i] = sl;
        }
        m_count = kept.size();
    }

private:
    struct Slot {
        uint32_t id = kNoEntry;
        uint32_t hash = 0;
    };

    void grow() {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        m_mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.id == kNoEntry) continue;
            size_t i = s.hash & m_mask;
            while (m_slots[i].id != kNoEntry) i = (i + 1) & m_mask;
            m_slots[i] = s;
        }
    }
    // Backward-shift deletion: every later slot of the probe run that may
    // live nearer its home moves up, so lookups never meet a hole in a run.
    void remove_slot(size_t i) {
        --m_count;
        size_t j = i;
        for (;;) {
            j = (j + 1) & m_mask;
            if (m_slots[j].id == kNoEntry) break;
            const size_t home = m_slots[j].hash & m_mask;
            if (((j - home) & m_mask) >= ((j - i) & m_mask)) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i] = Slot{};
    }

    std::vector<Slot> m_slots;  // a power of two long, at most half full
    size_t m_mask = 0;
    size_t m_count = 0;
};

// The bits of a real, -0 counting as 0.
inline uint64_t bits_of(double d) {
    if (d == 0) d = 0;
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Real keys, by their bits, to entry numbers. Whole numbers from 0 up to a
// limit that grows with the count (keys as ids, cells, scores) are looked up
// in an array indexed by the key, a quarter of a hash's size and one read
// away; the rest are hashed. key_of(id) gives the bits of an entry's key.
class RealIndex {
public:
    template <class KeyOf>
    uint32_t find(double k, KeyOf key_of) const {
        if (size_t i; in_array(k, i)) return m_array[i];
        return m_hash.find(bits_of(k), key_of);
    }
    // k must not be there yet.
    template <class KeyOf>
    void insert(double k, uint32_t id, KeyOf key_of) {
        ++m_count;
        if (k >= m_limit && k < 4.0 * static_cast<double>(m_count) + 4096 && k == std::floor(k))
            grow(k, key_of);
        if (size_t i; in_array(k, i))
            m_array[i] = id;
        else
            m_hash.insert(bits_of(k), id);
    }
    // Gives k, which must be there, another entry number, or removes it (kNoEntry).
    template <class KeyOf>
    void set(double k, uint32_t id, KeyOf key_of) {
        if (size_t i; in_array(k, i))
            m_array[i] = id;
        else
            m_hash.set(bits_of(k), id, key_of);
        if (id == kNoEntry) --m_count;
    }
    size_t count() const { return m_count; }
    // Whether every key is in the array, so that it holds them all in order.
    bool all_in_array() const { return m_hash.count() == 0; }
    // The array's keys (0 standing for -0 too) and entry numbers, in order.
    template <class F>
    void for_each_in_array(F f) const {
        for (size_t i = 0; i < m_array.size(); ++i)
            if (m_array[i] != kNoEntry) f(static_cast<double>(i), m_array[i]);
    }
    void clear() {
        std::vector<uint32_t>().swap(m_array);
        m_limit = 0;
        m_hash.clear();
        m_count = 0;
    }

private:
    bool in_array(double k, size_t& i) const {
        if (!(k >= 0 && k < m_limit)) return false;
        i = static_cast<size_t>(k);
        return static_cast<double>(i) == k;
    }
    // The array reaches past k; whole keys it now covers leave the hash.
    template <class KeyOf>
    void grow(double k, KeyOf key_of) {
        size_t n = std::max<size_t>(m_array.size() * 2, 4096);
        while (static_cast<double>(n) <= k) n *= 2;
        m_array.resize(n, kNoEntry);
        m_limit = static_cast<double>(n);
        m_hash.take_if([&](uint32_t id) {
            const uint64_t b = key_of(id);
            double key;
            std::memcpy(&key, &b, sizeof key);
            size_t i;
            if (!in_array(key, i)) return false;
            m_array[i] = id;
            return true;
        });
    }

    std::vector<uint32_t> m_array;  // by key; kNoEntry where none
    double m_limit = 0;             // its size
    HashIndex<uint64_t> m_hash;
    size_t m_count = 0;
};

}  // namespace kx
