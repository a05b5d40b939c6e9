#pragma once
// A named variable with its plain value and two-level array, and the ordered
// list of them that instances, the game (globals) and var-locals own.
#include <cstdint>
#include <vector>

#include "script/rvalue.h"

namespace kx {

class CStream;

// A combined index c addresses the plain value (c = 0) or the cell at row
// c / 32000, column c % 32000.
constexpr int32_t kArrayDim = 32000;

struct RVariable {
    int32_t name_index = 0;
    RValue value;
    std::vector<std::vector<RValue>> rows;

    // The cell for c, or null when it lies outside what has been written.
    const RValue* cell(int32_t c) const {
        if (c == 0) return &value;
        const size_t row = static_cast<size_t>(c / kArrayDim);
        const size_t col = static_cast<size_t>(c % kArrayDim);
        if (row >= rows.size() || col >= rows[row].size()) return nullptr;
        return &rows[row][col];
    }
    RValue& cell_for_write(int32_t c);
};

class CVariableList {
public:
    void clear() { m_vars.clear(); }
    void assign(const CVariableList& source) { m_vars = source.m_vars; }
    void set(int32_t name_index, int32_t combined, const RValue& v);
    // Null when the variable or the cell is missing. Looks from the most
    // recently added backwards.
    const RValue* get(int32_t name_index, int32_t combined) const;
    RVariable* find(int32_t name_index);
    // find() that first tries the position remembered in hint (a caller's
    // cache, updated on a miss); the answer is the same as find()'s.
    RVariable* find_hinted(int32_t name_index, int32_t& hint) {
        if (RVariable* p = at_hint(name_index, hint)) return p;
        return find_missed(name_index, hint);
    }
    // The variable at the hint when it is the one named, else null (no
    // search): for callers that keep the hit apart from the search.
    RVariable* at_hint(int32_t name_index, int32_t hint) {
        // Names are unique within a list, so a hit at the hint is the only
        // match. (Hints are never negative; the end is compared as a pointer,
        // which costs no division by the record's size.)
        RVariable* p = m_vars.data() + hint;
        return p < m_vars.data() + m_vars.size() && p->name_index == name_index ? p : nullptr;
    }
    const RVariable* find(int32_t name_index) const;
    int count() const { return static_cast<int>(m_vars.size()); }
    const RVariable& at(int i) const { return m_vars[static_cast<size_t>(i)]; }

    void save(CStream& s) const;
    // Clears first; a wrong format number leaves the list empty. Throws
    // StreamError on a truncated stream (the list then holds what was read).
    void load(CStream& s);

private:
    RVariable* find_missed(int32_t name_index, int32_t& hint);
    std::vector<RVariable> m_vars;
};

void write_rvalue(CStream& s, const RValue& v);
RValue read_rvalue(CStream& s);

}  // namespace kx
