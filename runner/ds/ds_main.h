#pragma once
// The data structures subsystem: one handle table per kind of container and
// the precision of comparisons. Containers are not part of saved games and
// outlive a game restart; they go when a script destroys them or the run ends.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/subsystem.h"
#include "ds/support_data_structures.h"

namespace kx {

class FunctionTable;

// Containers of one kind by number: a number is a slot, and a freed slot is
// the first to be taken again.
template <class T>
class DSTable {
public:
    // The container numbered id, or null.
    T* get(int64_t id) const {
        return id >= 0 && id < static_cast<int64_t>(m_slots.size())
                   ? m_slots[static_cast<size_t>(id)].get()
                   : nullptr;
    }
    template <class... Args>
    int32_t create(Args&&... args) {
        while (m_first_free < m_slots.size() && m_slots[m_first_free]) ++m_first_free;
        if (m_first_free == m_slots.size()) m_slots.emplace_back();
        m_slots[m_first_free] = std::make_unique<T>(std::forward<Args>(args)...);
        ++m_used;
        return static_cast<int32_t>(m_first_free);
    }
    bool destroy(int64_t id) {
        if (!get(id)) return false;
        m_slots[static_cast<size_t>(id)].reset();
        --m_used;
        m_first_free = std::min(m_first_free, static_cast<size_t>(id));
        return true;
    }
    int32_t used() const { return m_used; }

private:
    std::vector<std::unique_ptr<T>> m_slots;
    size_t m_first_free = 0;  // no free slot below it
    int32_t m_used = 0;
};

struct DSState {
    static constexpr double kDefaultPrecision = 0.00000001;
    double precision = kDefaultPrecision;
    DSTable<CDS_Stack> stacks;
    DSTable<CDS_Queue> queues;
    DSTable<CDS_List> lists;
    DSTable<CDS_Map> maps;
    DSTable<CDS_Priority> priorities;
    DSTable<CDS_Grid> grids;
};

extern const Subsystem kDataStructuresSubsystem;

void register_function_data_structures(FunctionTable& table);

}  // namespace kx
