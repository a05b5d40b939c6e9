/*
 * Maps variable names to indices and routes reads and writes to where each variable lives.
 * Built-in variables take indices from zero in a table of getter and setter pointers. User names
 * are interned from 100000 up, which is past the 10000 boundary, so they are always looked up in
 * an instance's own variable list. Scoped access picks the instances, skipping destroyed ones, and
 * then defers to the one-instance functions. A two-position cache speeds up repeated lookups by
 * id.
 */
#include "script/variable_main.h"

#include "platform/platform.h"
#include "script/script_instance.h"
#include "script/script_state.h"

namespace kx {

// The table is full at 500 entries. The new index is the count before the push. With a duplicate
// name, emplace keeps the earlier mapping, so find answers the first index even though the new
// entry still takes a position.
int BuiltinVariableTable::add(const BuiltinVarDef& def) {
    if (count() >= kMaxBuiltinVariables) {
        if (m_dialogs) m_dialogs->message("Error", "INTERNAL ERROR: Adding too many variables");
        return -1;
    }
    const int index = count();
    m_vars.push_back(RBuiltinVariable{def.name, def.getter, def.setter, def.writable});
    m_by_name.emplace(def.name, index);
    return index;
}

// Each overflowing entry is dropped on its own; the indices are not returned.
void BuiltinVariableTable::add(std::span<const BuiltinVarDef> defs) {
    for (const BuiltinVarDef& d : defs) add(d);
}

int BuiltinVariableTable::find(std::string_view name) const {
    auto it = m_by_name.find(std::string(name));
    return it == m_by_name.end() ? -1 : it->second;
}

std::string_view BuiltinVariableTable::name(int index) const {
    if (index < 0 || index >= count()) return "<unknown built-in variable>";
    return m_vars[static_cast<size_t>(index)].name;
}

// Interning a known name answers its existing index. A new name gets 100000 plus its position: the
// third name gets 100002.
int32_t UserVariableNames::intern(std::string_view name) {
    std::string key(name);
    auto it = m_by_name.find(key);
    if (it != m_by_name.end()) return it->second;
    const int32_t index = kUserVariableBase + count();
    m_names.push_back(key);
    m_by_name.emplace(std::move(key), index);
    return index;
}

int32_t UserVariableNames::find(std::string_view name) const {
    auto it = m_by_name.find(std::string(name));
    return it == m_by_name.end() ? -1 : it->second;
}

std::string_view UserVariableNames::name(int32_t index) const {
    // Widening to 64 bits keeps the subtraction from overflowing for very negative indices.
    const int64_t pos = int64_t(index) - kUserVariableBase;
    if (pos < 0 || pos >= count()) return "<unknown variable>";
    return m_names[static_cast<size_t>(pos)];
}

// A built-in name always wins. Any other name is interned, so this never answers -1 and may grow
// the name table.
int32_t variable_index(ScriptState& st, std::string_view name) {
    const int b = st.builtins.find(name);
    return b >= 0 ? b : st.user_names.intern(name);
}

// Every index below 100000 is named from the built-in table, so an index from 10000 to 99999 gets
// the built-in table's unknown text.
std::string variable_name(const ScriptState& st, int32_t index) {
    return std::string(index < kUserVariableBase ? st.builtins.name(index)
                                                 : st.user_names.name(index));
}

bool get_on_instance(ScriptState& st, CInstance* inst, int32_t var, int32_t combined, RValue& out) {
    // An unwritten cell answers false and leaves out unchanged.
    if (var >= kInstanceVariableBase) {
        const RValue* v = st.instances->part(*inst).vars().get(var, combined);
        if (!v) return false;
        out = *v;
        return true;
    }
    // An index outside the built-in table, or a built-in without a getter, answers false.
    if (var < 0 || var >= st.builtins.count()) return false;
    const RBuiltinVariable& b = st.builtins.at(var);
    return b.getter && b.getter(inst, combined, out);
}

bool set_on_instance(ScriptState& st, CInstance* inst, int32_t var, int32_t combined,
                     const RValue& v) {
    // Writes to the instance's list always succeed, creating the variable and the cell as needed.
    if (var >= kInstanceVariableBase) {
        st.instances->part(*inst).vars().set(var, combined, v);
        return true;
    }
    if (var < 0 || var >= st.builtins.count()) return false;
    const RBuiltinVariable& b = st.builtins.at(var);
    // Read-only built-ins and built-ins without a setter refuse the write.
    return b.writable && b.setter && b.setter(inst, combined, v);
}

CInstance* find_instance_by_id(ScriptState& st, int32_t id) {
    const IScriptWorld& w = *st.instances;
    auto id_at = [&](int pos) { return w.part(*w.at(pos)).id(); };
    const int n = w.count();
    // A cached position is used only when it is below the current count and still holds the id.
    if (st.id_cache_last < n && id_at(st.id_cache_last) == id) return w.at(st.id_cache_last);
    if (st.id_cache_previous < n && id_at(st.id_cache_previous) == id)
        return w.at(st.id_cache_previous);
    // On a miss, the last hit becomes the previous one, so two ids used in turn both stay cached.
    // The search runs from the back.
    st.id_cache_previous = st.id_cache_last;
    for (int i = n; i-- > 0;) {
        if (id_at(i) == id) {
            st.id_cache_last = i;
            return w.at(i);
        }
    }
    return nullptr;
}

bool get_by_scope(ScriptState& st, int32_t scope, int32_t var, int32_t combined, RValue& out) {
    const IScriptWorld& w = *st.instances;
    auto live = [&](CInstance* i) { return i && !w.part(*i).destroyed(); };
    CInstance* inst = nullptr;
    // All reads from the first live instance in room order.
    if (scope == scope::All) {
        for (int i = 0, n = w.count(); i < n && !inst; ++i)
            if (live(w.at(i))) inst = w.at(i);
    } else if (scope < 0) {
        return false;
    } else if (scope >= kInstanceIdBase) {
        inst = w.find_live_id(scope);
    } else {
        // Any remaining value is an object index, read from its first live instance.
        for (int i = 0, n = w.object_count(scope); i < n && !inst; ++i)
            if (live(w.object_at(scope, i))) inst = w.object_at(scope, i);
    }
    return inst && get_on_instance(st, inst, var, combined, out);
}

bool set_by_scope(ScriptState& st, int32_t scope, int32_t var, int32_t combined, const RValue& v) {
    const IScriptWorld& w = *st.instances;
    auto live = [&](CInstance* i) { return i && !w.part(*i).destroyed(); };
    // With all or an object index, every live instance is written, but ok keeps only the last
    // write's result. When no instance is live, the answer is true.
    bool ok = true;
    if (scope == scope::All) {
        for (int i = 0; i < w.count(); ++i)
            if (live(w.at(i))) ok = set_on_instance(st, w.at(i), var, combined, v);
    } else if (scope < 0) {
        return false;
    } else if (scope >= kInstanceIdBase) {
        // A missing or dead id falls through to the final return and answers true.
        if (CInstance* inst = w.find_live_id(scope))
            return set_on_instance(st, inst, var, combined, v);
    } else {
        for (int i = 0; i < w.object_count(scope); ++i) {
            CInstance* inst = w.object_at(scope, i);
            if (live(inst)) ok = set_on_instance(st, inst, var, combined, v);
        }
    }
    return ok;
}

}  // namespace kx
