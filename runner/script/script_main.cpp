/*
 * Keeps the game's scripts in a list of slots, any of which may be empty. The list is read from
 * and written to the game data, compiled in index order, and called with an argument block of its
 * own. Beside each slot, ScriptList caches a pointer to the slot's runnable bytecode, and
 * refresh() must update that pointer whenever a script's code changes. call_script copies its
 * arguments into a block from acquire_args and hands the block to call_script_with. That function
 * checks the nesting depth and stack use, points st.args at the block for the run, and restores
 * the caller's state on every exit.
 */
#include "script/script_main.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/runtime.h"
#include "gamedata/cstream.h"
#include "gamedata/scramble.h"
#include "script/code_error.h"
#include "script/script_state.h"

namespace kx {

namespace {

// The real frame, also under sanitizers that move locals to fake stacks.
uintptr_t stack_address() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

}  // namespace

std::string_view ScriptList::name(int index) const {
    const CScript* s = at(index);
    return s ? std::string_view(s->name) : std::string_view("<undefined>");
}

std::string_view ScriptList::text(int index) const {
    const CScript* s = at(index);
    return s ? std::string_view(s->text) : std::string_view();
}

int ScriptList::find(std::string_view name) const {
    // Linear scan that skips empty slots, so the lowest index with this exact name wins.
    for (int i = 0; i < count(); ++i)
        if (m_slots[static_cast<size_t>(i)] && m_slots[static_cast<size_t>(i)]->name == name)
            return i;
    return -1;
}

void ScriptList::refresh(int index) {
    if (!exists(index)) return;
    const CCode* code = m_slots[static_cast<size_t>(index)]->code.get();
    // Only code that is compiled and marked as a script is cached; anything else caches null, so
    // runnable() returns null for it.
    m_runnable[static_cast<size_t>(index)] =
        code && code->compiled() && code->script() ? code->bytecode() : nullptr;
}

int ScriptList::add(std::optional<std::string> name, std::string text) {
    // m_runnable grows with m_slots so that both keep the same length; the new entry stays null
    // until refresh() runs.
    m_runnable.push_back(nullptr);
    if (name) {
        auto s = std::make_unique<CScript>();
        s->name = std::move(*name);
        s->text = std::move(text);
        m_slots.push_back(std::move(s));
    } else {
        m_slots.push_back(nullptr);
    }
    return count() - 1;
}

bool load_scripts(ScriptList& list, CStream& s) {
    list.clear();
    // A wrong list format number returns false and leaves the list empty.
    if (s.read_int() != kScriptListVersion) return false;
    const int32_t count = s.read_int();
    // Every slot takes at least its 4-byte flag.
    if (count < 0 || static_cast<size_t>(count) > s.remaining() / 4)
        throw StreamError("corrupt script list");
    for (int32_t i = 0; i < count; ++i) {
        // A false flag adds an empty slot, which keeps the later scripts at their stored indices.
        if (!s.read_bool()) {
            list.add(std::nullopt);
            continue;
        }
        std::string name = s.read_string();
        // A wrong per-script version stops the load with false, leaving in the list the scripts
        // read so far.
        if (s.read_int() != kScriptVersion) return false;
        // The text is stored as a compressed, scrambled stream holding one string; it is
        // unscrambled in place and rewound before being read.
        CStream block = s.read_compressed();
        if (!unscramble_bytes(block.data(), kScriptTextSeed)) return false;
        block.seek(0);
        list.add(std::move(name), block.read_string());
    }
    return true;
}

void save_scripts(CStream& s, const ScriptList& list) {
    s.write_int(kScriptListVersion);
    // The count includes empty slots, each of which is written as a false flag alone, mirroring
    // load_scripts.
    s.write_int(list.count());
    for (int i = 0; i < list.count(); ++i) {
        const CScript* sc = list.at(i);
        s.write_bool(sc != nullptr);
        if (!sc) continue;
        s.write_string(sc->name);
        s.write_int(kScriptVersion);
        CStream text;
        // The text goes into its own stream, which is scrambled and then compressed, the reverse
        // of the steps load_scripts undoes.
        text.write_string(sc->text);
        scramble_bytes(text.data(), kScriptTextSeed);
        s.write_compressed(text);
    }
}

bool compile_scripts(Runtime& r) {
    ScriptState& st = r.get<ScriptState>();
    ScriptList& list = st.scripts;
    for (int i = 0; i < list.count(); ++i) {
        CScript* sc = list.at(i);
        if (!sc) continue;
        // The new code replaces any earlier code, and refresh runs even when compiling fails, so
        // the runnable cache never keeps a pointer into the destroyed bytecode.
        sc->code = std::make_unique<CCode>(sc->text, false);
        sc->code->set_script();
        const bool ok = sc->code->compile(st);
        list.refresh(i);
        // The first failure stops the loop, so the scripts after it are not compiled.
        if (!ok) {
            report(r, "COMPILATION ERROR in Script: " + sc->name + "\r" + pending_message(st),
                   true);
            return false;
        }
    }
    return true;
}

bool call_script_with(ScriptState& st, int index, CInstance* self, CInstance* other, int argc,
                      RValue* block, RValue& result, int& used) {
    CScript* sc = st.scripts.at(index);
    // An empty or out-of-range index fails without a pending message and leaves result untouched.
    if (!sc) return false;
    // A call refused before it runs fails as a quiet execution does.
    if (!sc->code) {
        result.set_string(KxString("ERROR"));
        set_pending_message(
            st, "In script " + sc->name + ":\rInternal Error: Executing non-compiled code.");
        return false;
    }
    const uintptr_t here = stack_address();
    // The outermost call records the machine stack position; deeper calls count only how far the
    // stack has grown below that base.
    if (st.call_depth == 0) st.stack_base = here;
    // The limit counts call_script nesting together with the executor's own frames: with 1990
    // executor frames, only 9 call_script levels fit before a call is refused.
    if (st.call_depth + st.vm.ncalls >= kMaxScriptDepth ||
        (st.stack_base > here && st.stack_base - here > kScriptStackBudget)) {
        // Any older pending error is dropped, so the message is exactly the depth message.
        clear_pending_error(st);
        result.set_string(KxString("ERROR"));
        set_pending_message(st, "Script calls nested too deeply.");
        return false;
    }
    // Given back however the call ends (a fault in a built-in function
    // included).
    struct Frame {
        ScriptState& st;
        RValue* caller;
        int caller_used;
        ~Frame() {
            --st.call_depth;
            st.args = caller;
            st.args_used = caller_used;
        }
    } frame{st, st.args, st.args_used};
    // The script's argument variables now read this block; args_used starts at argc, so releasing
    // the block clears at least the passed slots.
    st.args = block;
    st.args_used = argc;
    ++st.call_depth;
    const bool ok = execute_quiet(st, self, other, *sc->code, result);
    // Each nesting level adds a prefix: a failure in script a called from script b reads "In
    // script b:\rIn script a:\r" followed by the message.
    if (!ok) set_pending_message(st, "In script " + sc->name + ":\r" + pending_message(st));
    // used only grows, so the caller's release_args clears every slot the script wrote.
    if (st.args_used > used) used = st.args_used;
    return ok;
}

bool call_script(ScriptState& st, int index, CInstance* self, CInstance* other, int argc,
                 const RValue* args, RValue& result) {
    // Gives the block back last-in first-out, with the used slots cleared, however the call ends;
    // used may have been raised by call_script_with.
    struct Block {
        ScriptState& st;
        RValue* slots;
        int used;
        ~Block() { release_args(st, slots, used); }
    } block{st, acquire_args(st), argc};
    for (int k = 0; k < argc; ++k) block.slots[k] = args[k];
    return call_script_with(st, index, self, other, argc, block.slots, result, block.used);
}

}  // namespace kx
