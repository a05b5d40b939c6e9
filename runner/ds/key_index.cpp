/*
 * Keeps entry numbers in key order as a list of blocks of at most kBlockMax, and maps string keys
 * to entry numbers in a linear-probing hash kept at most half full. Inserting splits an overfull
 * block in two, and erasing drops an emptied block and answers the position that follows.
 */
#include "ds/key_index.h"

namespace kx {

void BlockOrder::insert(Pos p, uint32_t id) {
    ++m_size;
    if (m_blocks.empty()) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(kBlockMax + 1);
        m_blocks.back().push_back(id);
        return;
    }
    if (at_end(p)) p = {m_blocks.size() - 1, m_blocks.back().size()};
    std::vector<uint32_t>& b = m_blocks[p.block];
    b.insert(b.begin() + static_cast<ptrdiff_t>(p.off), id);
    if (b.size() <= kBlockMax) return;
    // Split in halves; the new block is made full-sized so it never reallocates.
    std::vector<uint32_t> tail;
    tail.reserve(kBlockMax + 1);
    // A block of kBlockMax + 1 = 257 keeps 128 entries, and the new block after it takes 129.
    const size_t half = b.size() / 2;
    tail.assign(b.begin() + static_cast<ptrdiff_t>(half), b.end());
    b.resize(half);
    m_blocks.insert(m_blocks.begin() + static_cast<ptrdiff_t>(p.block) + 1, std::move(tail));
}

BlockOrder::Pos BlockOrder::erase(Pos p) {
    --m_size;
    std::vector<uint32_t>& b = m_blocks[p.block];
    b.erase(b.begin() + static_cast<ptrdiff_t>(p.off));
    if (b.empty()) {
        m_blocks.erase(m_blocks.begin() + static_cast<ptrdiff_t>(p.block));
        // The following entry now sits at this block index, or this is end() when the block was
        // the last.
        return {p.block, 0};
    }
    if (p.off == b.size()) return {p.block + 1, 0};
    return p;
}

void StringIndex::insert(std::string_view s, uint32_t id) {
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    const uint32_t h = hash(s);
    size_t i = h & m_mask;
    while (m_slots[i].id != kNoEntry) i = (i + 1) & m_mask;
    m_slots[i] = {id, h};
    ++m_count;
}

void StringIndex::grow() {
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

// Backward-shift deletion: every later slot of the probe run that may live
// nearer its home moves up, so lookups never meet a hole inside a run.
void StringIndex::remove_slot(size_t i) {
    --m_count;
    size_t j = i;
    for (;;) {
        j = (j + 1) & m_mask;
        if (m_slots[j].id == kNoEntry) break;
        const size_t home = m_slots[j].hash & m_mask;
        // Slot j fills the hole only if its home is not cyclically after the hole. With mask 15,
        // hole 3 and j 5, home 4 gives 1 < 2, so it stays; home 2 gives 3 >= 2, so it moves.
        if (((j - home) & m_mask) >= ((j - i) & m_mask)) {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i] = Slot{};
}

}  // namespace kx
