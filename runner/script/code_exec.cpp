// The executor: one dispatch loop over the register instructions of the
// executable form. A script called by the running code is entered in the same
// loop, its frame above the caller's, so nested script calls cost no machine
// stack; only code run by built-in functions (script_execute, events raised
// by a function, ...) enters the loop again from outside.
#include "script/code_exec.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "gamedata/game_settings.h"
#include "script/bytecode.h"
#include "script/code_error.h"
#include "script/code_main.h"
#include "script/code_operator.h"
#include "script/script_instance.h"
#include "script/script_main.h"
#include "script/script_state.h"

namespace kx {

namespace {

// Above the script call budget, so that runaway recursion through built-in
// functions meets its own message first; the main thread's stack is 8 MiB.
constexpr uintptr_t kExecStackBudget = uintptr_t(6) << 20;

// Registers in one segment of the register stack (a larger frame gets a
// segment of its own size).
constexpr size_t kSegmentRegisters = size_t(1) << 15;

// Indexed by Msg.
constexpr const char* kFixedMessages[] = {
    "Expression expected",
    "Boolean expression expected",
    "Statement expected.",
    "(Sub-)expression expected.",
    "Case statement only allowed inside switch statement.",
    "Default statement only allowed inside switch statement.",
    "This is not a program.",
};
// Each Msg must have a message here, in the same order; a Msg added without one stops the build.
static_assert(std::size(kFixedMessages) == static_cast<size_t>(Msg::Count));

// The address of the caller's own frame: execute compares it with the address taken by the
// outermost execution to measure how much machine stack the nested executions have used.
uintptr_t stack_address() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// Without settings, a missing variable is always an error.
bool zero_for_missing(const ScriptState& st) {
    return st.settings && st.settings->UninitializedAsZero;
}

// Into a register: a real needs no string share (its string is no part of
// its meaning).
inline void copy_value(RValue& out, const RValue& v) {
    // Every copy into a register and into the result slot goes through here, so a real written
    // this way holds only its number.
    if (v.is_real())
        out.set_real(v.real);
    else
        out = v;
}

// The result slot gets values under the same rule as a register; assignments and returns write it
// through this.
inline void put_result(RValue* res, const RValue& v) {
    copy_value(*res, v);
}

// What a var-local never set reads as under UninitializedAsZero.
const RValue kZero;

// A register operand: its byte offset in the frame.
inline RValue* reg_ptr(RValue* base, int32_t offset) {
    // Operands are byte offsets, so no multiply is needed: an offset of 3 * kRegisterBytes
    // addresses base[3].
    return reinterpret_cast<RValue*>(reinterpret_cast<char*>(base) + offset);
}
inline RValue& reg(RValue* base, int32_t offset) {
    return *reg_ptr(base, offset);
}
inline int32_t reg_index(int32_t offset) {
    // The register's index again, for looking up a var-local's name (local_name) or its array
    // rows, which are kept by register index.
    return offset / kRegisterBytes;
}

inline bool is_unset(const RValue& v) {
    // unset_locals changes only the kind, so this test looks at nothing else.
    return v.kind == kUnsetKind;
}

// A quotient inside the int32 range is cut toward zero by the cast: -7 / 2 = -3.5 gives -3. A
// larger quotient, an infinite one or NaN (which fails both comparisons) goes to
// truncated_quotient.
inline double int_quotient(double l, double r) {
    const double q = l / r;
    if (q > -2147483648.0 && q < 2147483648.0) return static_cast<double>(static_cast<int32_t>(q));
    return truncated_quotient(l, r);
}

// Maps a compound assignment token to the binary operator that binary_operation applies; plain `=`
// and any other token give 0.
int32_t compound_operator(int32_t op) {
    switch (op) {
        case tok::AddAssign:
            return tok::Plus;
        case tok::SubAssign:
            return tok::Minus;
        case tok::MulAssign:
            return tok::Times;
        case tok::DivAssign:
            return tok::Slash;
        case tok::OrAssign:
            return tok::BitOr;
        case tok::AndAssign:
            return tok::BitAnd;
        case tok::XorAssign:
            return tok::BitXor;
        default:
            return 0;
    }
}

// +=, -=, *=, /= on two reals in place; false leaves the case (and a zero
// divisor) to binary_operation, which has every rule and message.
inline bool compound_fast(int32_t op, double& l, double r) {
    // l changes only when true is returned; a zero divisor returns false before touching l, so the
    // slow path still sees the old value and reports the error.
    switch (op) {
        case tok::AddAssign:
            l += r;
            return true;
        case tok::SubAssign:
            l -= r;
            return true;
        case tok::MulAssign:
            l *= r;
            return true;
        case tok::DivAssign:
            if (r == 0) return false;
            l /= r;
            return true;
        default:
            return false;
    }
}

// `=`, `+=`, `-=`, `*=`, `/=` of a real into a cell that exists, in place;
// false leaves everything else (strings, other operators, a zero divisor)
// to assign_cell.
[[gnu::always_inline]] inline bool fast_assign(const Ins* pc, RValue& cell, const RValue& v,
                                               RValue* res) {
    // A value that is not a real leaves the cell untouched. Example: cell 6, `/=` with 3 gives
    // cell 2 and, unless kNoResult is set, a result slot of 2.
    if (!v.is_real()) return false;
    const int32_t op = pc->sub & kOperatorMask;
    double x;
    // A plain `=` overwrites the cell whatever its kind was; a compound operator needs a real
    // cell.
    if (op == tok::Assign) {
        x = v.real;
        cell.set_real(x);
    } else {
        if (!cell.is_real() || !compound_fast(op, cell.real, v.real)) return false;
        x = cell.real;
    }
    // Assignments used as a for-loop's init or step carry kNoResult and leave the result slot
    // alone.
    if (!(pc->sub & kNoResult)) res->set_real(x);
    return true;
}

// ------------------------------------------------------------ the stack

RValue* alloc_frame_slow(ExecStack& vm, size_t n) {
    // The frame goes to the start of the segment after the current one; vm.segments and
    // vm.segment_sizes are parallel and only grow, so a segment left by a return is reused by the
    // next call that needs one.
    const size_t next = static_cast<size_t>(vm.seg + 1);
    if (vm.segments.size() <= next) {
        vm.segments.emplace_back();
        vm.segment_sizes.push_back(0);
    }
    // A segment too small for this frame is replaced by one of max(kSegmentRegisters, n)
    // registers: a frame of 40000 registers gets a segment of exactly 40000, a frame of 100 one of
    // 32768.
    if (!vm.segments[next] || vm.segment_sizes[next] < n) {
        const size_t size = std::max(kSegmentRegisters, n);
        vm.segments[next] = std::make_unique<RValue[]>(size);
        vm.segment_sizes[next] = size;
    }
    vm.seg = static_cast<int>(next);
    RValue* b = vm.segments[next].get();
    vm.end = b + vm.segment_sizes[next];
    // The frame takes the first n registers of the segment; the rest stays free for frames above
    // it.
    vm.top = b + n;
    return b;
}

// Only the kind of each var-local register is set, from first_local on, nlocals of them; arguments
// and temporaries keep whatever they held.
inline void unset_locals(RValue* base, const Bytecode& bc) {
    RValue* l = base + bc.first_local;
    for (int32_t i = 0, n = bc.locals(); i < n; ++i) l[i].kind = kUnsetKind;
}

// A frame of the code's registers from the top of the stack; the
// var-locals unset.
inline RValue* alloc_frame(ExecStack& vm, const Bytecode& bc) {
    // The fast path bumps top inside the current segment; top is null before the first segment
    // exists, which also leads to alloc_frame_slow.
    const size_t n = static_cast<size_t>(bc.registers);
    RValue* b = vm.top;
    if (b && static_cast<size_t>(vm.end - b) >= n)
        vm.top = b + n;
    else
        b = alloc_frame_slow(vm, n);
    // Every frame made here, the entry frame included, starts with its var-locals unset, so a read
    // before a write is caught.
    unset_locals(b, bc);
    return b;
}

// Kept out of line so that reserve_withs stays small; with_size follows the vector's size so the
// check is one integer compare.
[[gnu::noinline]] void grow_withs(ExecStack& vm, int n) {
    vm.withs.resize(static_cast<size_t>(n));
    vm.with_size = n;
}

// Room for with records up to n.
inline void reserve_withs(ExecStack& vm, int n) {
    if (n > vm.with_size) grow_withs(vm, n);
}

// Gives the first index of n with records taken at with_top; the entry frame's records are wbase
// .. wbase + withs - 1, and EntryState::restore puts with_top back.
inline int alloc_withs(ExecStack& vm, int32_t n) {
    const int b = vm.with_top;
    vm.with_top += n;
    reserve_withs(vm, vm.with_top);
    return b;
}

// LocalExtra objects are pooled in vm.extras and stay owned there; extras_used counts those in
// use, and the pool grows by one only when every object is taken.
LocalExtra* take_extra(ExecStack& vm) {
    const size_t i = static_cast<size_t>(vm.extras_used++);
    if (vm.extras.size() <= i) vm.extras.push_back(std::make_unique<LocalExtra>());
    return vm.extras[i].get();
}

// The object is cleared for its next user, and the frame's pointer is nulled so that a second give
// does nothing.
[[gnu::noinline]] void give_extra_slow(ExecStack& vm, LocalExtra*& e) {
    e->clear();
    --vm.extras_used;
    e = nullptr;
}

// Most frames never take one: it is made only when a var-local array cell other than [0] is
// written, or a local name without a register.
inline void give_extra(ExecStack& vm, LocalExtra*& e) {
    if (e) [[unlikely]]
        give_extra_slow(vm, e);
}

// ------------------------------------------------------------ errors

bool fail(ScriptState& st, const Bytecode& bc, int32_t pos, std::string_view msg) {
    // Records the message at pos in the code's text; always false, so that callers can return it
    // as their failure.
    record_error(st, *bc.code, pos, msg);
    return false;
}

// A missing variable: 0 under UninitializedAsZero, else the error.
bool missing(ScriptState& st, const Bytecode& bc, int32_t var, int32_t combined, int32_t pos,
             RValue& out) {
    // Under UninitializedAsZero, out becomes 0 and the read succeeds with no message.
    if (zero_for_missing(st)) {
        out.set_real(0);
        return true;
    }
    std::string msg = "Unknown variable " + variable_name(st, var);
    // combined is 0 both for no index and for [0][0], so only an indexed cell past that gets the
    // wider wording: a missing a[3] reads "Unknown variable a or array index out of bounds".
    if (combined != 0) msg += " or array index out of bounds";
    return fail(st, bc, pos, msg);
}

// An operand read straight from a var-local register that was never set:
// 0 under UninitializedAsZero, else the error at the var-local's place.
[[gnu::noinline]] bool unset_operand(ScriptState& st, const Bytecode& bc, const Ins* pc, int which,
                                     int32_t reg) {
    // Under UninitializedAsZero the caller reads kZero instead and nothing is recorded.
    if (zero_for_missing(st)) return true;
    // The instruction's index in the code, the key of local_reads.
    const int32_t at = static_cast<int32_t>(pc - bc.ins.data());
    int32_t pos = pc->pos;
    // The place where the var-local was named, when the compiler recorded one for this operand;
    // otherwise the instruction's own position.
    for (const OperandPosition& p : bc.local_reads)
        if (p.ins == at && p.operand == which) pos = p.position;
    return fail(st, bc, pos,
                "Unknown variable " + variable_name(st, bc.local_name(reg_index(reg))));
}

// The value of an operand register, the one that stands for an unset
// var-local being 0 (or null after the error).
inline const RValue* operand_value(ScriptState& st, const Bytecode& bc, const Ins* pc, int which,
                                   RValue* base, int32_t reg) {
    // A register holding a set value is used in place; null tells the caller an error was
    // recorded.
    const RValue& v = kx::reg(base, reg);
    if (!is_unset(v)) return &v;
    return unset_operand(st, bc, pc, which, reg) ? &kZero : nullptr;
}

// An operator the fast paths leave: operands checked in order, then the
// operator with every rule and message; dst changes only on success.
[[gnu::noinline]] bool binary_slow(ScriptState& st, const Bytecode& bc, const Ins* pc, RValue* base,
                                   int32_t lreg, const RValue* r_or_null, int32_t rreg, int32_t op,
                                   RValue& dst) {
    // The left operand is checked first so that its error is the one reported when both are unset;
    // a constant right operand (r_or_null) can never be unset.
    const RValue* l = operand_value(st, bc, pc, 0, base, lreg);
    if (!l) return false;
    const RValue* r;
    if (r_or_null) {
        r = r_or_null;
    } else {
        r = operand_value(st, bc, pc, 1, base, rreg);
        if (!r) return false;
    }
    // The work is done on a copy, so dst, which may be the same register as either operand, keeps
    // its value until the operator has succeeded.
    RValue t = *l;
    if (!binary_operation(st, *bc.code, pc->pos, op, t, *r)) return false;
    dst = std::move(t);
    return true;
}

// A condition that is not a real, or a var-local never set.
[[gnu::noinline]] bool condition_slow(ScriptState& st, const Bytecode& bc, const Ins* pc,
                                      RValue* base, double& out) {
    // sub names the message (a Msg) of this truth test: a string condition reports it, an unset
    // var-local its own error.
    const RValue* v = operand_value(st, bc, pc, 0, base, pc->a);
    if (!v) return false;
    // The message comes from kFixedMessages by sub, so sub must be below Msg::Count here.
    if (!v->is_real()) return fail(st, bc, pc->pos, kFixedMessages[pc->sub]);
    out = v->real;
    return true;
}

// A comparison deciding a branch, the slow way: answers the relation's
// truth in `holds`.
[[gnu::noinline]] bool compare_slow(ScriptState& st, const Bytecode& bc, const Ins* pc,
                                    RValue* base, bool constant, bool& holds) {
    // The relation's value from binary_operation lands in out; 0.5 or more counts as holding, as
    // the truth tests treat reals.
    RValue out;
    // For the ..K forms the constant becomes the right operand.
    RValue k(pc->k);
    if (!binary_slow(st, bc, pc, base, pc->a, constant ? &k : nullptr, pc->b,
                     pc->sub & kOperatorMask, out))
        return false;
    holds = out.real >= 0.5;
    return true;
}

// ------------------------------------------------------------ variables

// What the slow variable paths need of the running frame.
struct Env {
    // The frame's var-local extra is held by reference, so a slow path that takes one (extra_of)
    // leaves it in the loop's variable, which gives it back when the frame ends.
    ScriptState& st;
    const Bytecode& bc;
    RValue* base;
    LocalExtra*& extra;
    CInstance* self;
    CInstance* other;
};

// Taken on the first write that needs it and kept for the rest of the frame.
LocalExtra& extra_of(Env& e) {
    if (!e.extra) e.extra = take_extra(e.st.vm);
    return *e.extra;
}

// The register of the var-local with this name, or -1.
int32_t slot_of(const Bytecode& bc, int32_t var) {
    // A linear scan of the names with registers; the answer is a register index, so with
    // first_local 16 a name third in local_names gives 18.
    for (size_t i = 0; i < bc.local_names.size(); ++i)
        if (bc.local_names[i] == var) return bc.first_local + static_cast<int32_t>(i);
    return -1;
}

// A cell of a var-local that has a register; null when missing.
const RValue* local_cell(Env& e, int32_t slot, int32_t combined) {
    // An unset var-local has no cells at all, whatever the index.
    const RValue& v = e.base[slot];
    if (is_unset(v)) return nullptr;
    if (combined == 0) return &v;
    // Rows are kept by register index, not by position among the var-locals, so the entries below
    // first_local stay empty.
    if (!e.extra || e.extra->rows.size() <= static_cast<size_t>(slot)) return nullptr;
    const auto& rows = e.extra->rows[static_cast<size_t>(slot)];
    // The combined index splits back into its two indices: with kArrayDim at 32000, 32005 is row
    // 1, column 5.
    const size_t row = static_cast<size_t>(combined / kArrayDim);
    const size_t col = static_cast<size_t>(combined % kArrayDim);
    if (row >= rows.size() || col >= rows[row].size()) return nullptr;
    return &rows[row][col];
}

RValue& local_cell_for_write(Env& e, int32_t slot, int32_t combined) {
    RValue& v = e.base[slot];
    // Writing any cell of an unset var-local first makes its register a default-constructed value,
    // so the name reads as set afterwards.
    if (is_unset(v)) v = RValue();
    if (combined == 0) return v;
    LocalExtra& x = extra_of(e);
    // The rows, the row and the column grow just enough to hold the cell; new cells are
    // default-constructed.
    if (x.rows.size() <= static_cast<size_t>(slot)) x.rows.resize(static_cast<size_t>(slot) + 1);
    auto& rows = x.rows[static_cast<size_t>(slot)];
    const size_t row = static_cast<size_t>(combined / kArrayDim);
    const size_t col = static_cast<size_t>(combined % kArrayDim);
    if (row >= rows.size()) rows.resize(row + 1);
    if (col >= rows[row].size()) rows[row].resize(col + 1);
    return rows[row][col];
}

// A var-local by name (a computed scope of -7).
const RValue* local_get(Env& e, int32_t var, int32_t combined) {
    // A name with no register lives in extra->named; with no extra yet, nothing was written under
    // it.
    const int32_t slot = slot_of(e.bc, var);
    if (slot >= 0) return local_cell(e, slot, combined);
    return e.extra ? e.extra->named.get(var, combined) : nullptr;
}

void local_set(Env& e, int32_t var, int32_t combined, const RValue& v) {
    const int32_t slot = slot_of(e.bc, var);
    if (slot >= 0) {
        local_cell_for_write(e, slot, combined) = v;
        return;
    }
    extra_of(e).named.set(var, combined, v);
}

// Self and Implicit both mean the running instance; Noone always reads as missing; any other scope
// value (an object or an instance id) goes to get_by_scope.
bool read_ref(Env& e, int32_t s, int32_t var, int32_t combined, RValue& out) {
    ScriptState& st = e.st;
    switch (s) {
        case scope::Local:
            if (const RValue* v = local_get(e, var, combined)) {
                out = *v;
                return true;
            }
            return false;
        case scope::Implicit:
        case scope::Self:
            return get_on_instance(st, e.self, var, combined, out);
        case scope::Global:
            if (const RValue* v = st.globals.get(var, combined)) {
                out = *v;
                return true;
            }
            return false;
        case scope::Noone:
            return false;
        case scope::Other:
            return get_on_instance(st, e.other, var, combined, out);
        default:
            return get_by_scope(st, s, var, combined, out);
    }
}

// False means the target takes no assignment: only Noone, or a refusal by set_on_instance or
// set_by_scope, give it; local and global stores always succeed.
bool store_ref(Env& e, int32_t s, int32_t var, int32_t combined, const RValue& v) {
    ScriptState& st = e.st;
    switch (s) {
        case scope::Local:
            local_set(e, var, combined, v);
            return true;
        case scope::Implicit:
        case scope::Self:
            return set_on_instance(st, e.self, var, combined, v);
        case scope::Global:
            st.globals.set(var, combined, v);
            return true;
        case scope::Noone:
            return false;
        case scope::Other:
            return set_on_instance(st, e.other, var, combined, v);
        default:
            return set_by_scope(st, s, var, combined, v);
    }
}

// A negative c means the scope is the constant e; otherwise R(c) is cut to an int32, which is
// exact when Scope has made it whole.
int32_t scope_of(const RValue* base, const Ins* pc) {
    return pc->c < 0 ? pc->e : static_cast<int32_t>(reg(const_cast<RValue*>(base), pc->c).real);
}
// A negative d means no index, the combined index 0.
int32_t combined_of(const RValue* base, const Ins* pc) {
    return pc->d < 0 ? 0 : static_cast<int32_t>(reg(const_cast<RValue*>(base), pc->d).real);
}

// GetV: any variable, any scope.
[[gnu::noinline]] bool get_general(Env& e, const Ins* pc, RValue& out) {
    // The scope and the index are taken before the read, the missing case last, so its message
    // names this variable and index.
    const int32_t s = scope_of(e.base, pc);
    const int32_t c = combined_of(e.base, pc);
    if (read_ref(e, s, pc->b, c, out)) return true;
    return missing(e.st, e.bc, pc->b, c, pc->pos, out);
}

// GetId: a variable, no index, of the scope s (mostly an instance id).
[[gnu::noinline]] bool get_by_id(Env& e, const Ins* pc, int32_t s, RValue& out) {
    // An id at kInstanceIdBase or above names one live instance: its own variables are read from
    // its list through the instruction's cache, lower numbers through get_on_instance. A dead or
    // unknown id reads as missing.
    if (s >= kInstanceIdBase) {
        ScriptState& st = e.st;
        if (CInstance* inst = st.instances->find_live_id(s)) {
            if (pc->b >= kInstanceVariableBase) {
                if (const RVariable* v =
                        st.instances->part(*inst).vars().find_hinted(pc->b, pc->hint)) {
                    copy_value(out, v->value);
                    return true;
                }
            } else if (get_on_instance(st, inst, pc->b, 0, out)) {
                return true;
            }
        }
        return missing(st, e.bc, pc->b, 0, pc->pos, out);
    }
    if (read_ref(e, s, pc->b, 0, out)) return true;
    return missing(e.st, e.bc, pc->b, 0, pc->pos, out);
}

// The new value of an assignment whose target cannot be found in place:
// for a compound operator the current value is read first (its error at
// the assignment).
bool compound_value(Env& e, const Ins* pc, int32_t s, int32_t var, int32_t combined,
                    const RValue& v, RValue& out) {
    // A plain `=` needs no current value.
    const int32_t op = pc->sub & kOperatorMask;
    if (op == tok::Assign) {
        out = v;
        return true;
    }
    RValue cur;
    // An unreadable current value becomes 0 under UninitializedAsZero, so `x += 5` on a missing x
    // gives 5; otherwise the missing error is the assignment's.
    if (!read_ref(e, s, var, combined, cur) && !missing(e.st, e.bc, var, combined, pc->pos, cur))
        return false;
    if (!binary_operation(e.st, *e.bc.code, pc->pos, compound_operator(op), cur, v)) return false;
    out = std::move(cur);
    return true;
}

// SetV and the other stores the fast paths leave: value, result, store.
[[gnu::noinline]] bool set_general(Env& e, const Ins* pc, int32_t s, int32_t combined,
                                   const RValue& v, RValue* res) {
    // The result slot is written before the store, so an assignment used as a value reports what
    // was computed even though the store goes through store_ref.
    RValue nv;
    if (!compound_value(e, pc, s, pc->b, combined, v, nv)) return false;
    if (!(pc->sub & kNoResult)) put_result(res, nv);
    if (!store_ref(e, s, pc->b, combined, nv))
        return fail(e.st, e.bc, pc->pos, "Cannot assign to the variable");
    return true;
}

// An assignment to a cell that exists (a variable's plain value or array
// cell, or a var-local); the cell is unchanged when the operator fails.
bool assign_cell(ScriptState& st, const Bytecode& bc, const Ins* pc, RValue& cell, const RValue& v,
                 RValue* res) {
    // `=` copies by the register rule, a real as a bare number.
    const int32_t op = pc->sub & kOperatorMask;
    const bool want = !(pc->sub & kNoResult);
    if (op == tok::Assign) {
        copy_value(cell, v);
        if (want) put_result(res, cell);
        return true;
    }
    // Both reals and one of the four simple operators: done in place, with no copy.
    if (cell.is_real() && v.is_real() && compound_fast(op, cell.real, v.real)) {
        if (want) res->set_real(cell.real);
        return true;
    }
    // The result slot is written below: letting go of its share first lets
    // a string grow in place.
    if (want) res->str = KxString();
    // The cell is moved out so that binary_operation can work on its string in place, and moved
    // back whether or not the operator succeeded.
    RValue t = std::move(cell);
    const bool ok = binary_operation(st, *bc.code, pc->pos, compound_operator(op), t, v);
    cell = std::move(t);
    if (!ok) return false;
    if (want) put_result(res, cell);
    return true;
}

// An assignment to a variable of an instance's (or the global) list, at a
// combined index, found through the instruction's cache.
bool assign_in_list(Env& e, const Ins* pc, CVariableList& list, int32_t combined, const RValue& v,
                    RValue* res) {
    // When the variable exists: its plain value at combined 0; an indexed `=` makes the cell if
    // needed; an indexed compound operator needs the cell to exist already.
    if (RVariable* var = list.find_hinted(pc->b, pc->hint)) {
        if (combined == 0) return assign_cell(e.st, e.bc, pc, var->value, v, res);
        const int32_t op = pc->sub & kOperatorMask;
        if (op == tok::Assign) {
            RValue& cell = var->cell_for_write(combined);
            copy_value(cell, v);
            if (!(pc->sub & kNoResult)) put_result(res, cell);
            return true;
        }
        // cell() answers a const pointer, but the variable found here is the list's own and may be
        // written.
        if (const RValue* cur = var->cell(combined); cur)
            return assign_cell(e.st, e.bc, pc, const_cast<RValue&>(*cur), v, res);
    }
    // The variable or the cell is missing: `=` just stores, a compound operator works on the
    // missing value (0 or the error), and list.set creates the variable or cell.
    RValue nv;
    const int32_t op = pc->sub & kOperatorMask;
    if (op == tok::Assign) {
        nv = v;
    } else {
        RValue cur;
        if (!missing(e.st, e.bc, pc->b, combined, pc->pos, cur)) return false;
        if (!binary_operation(e.st, *e.bc.code, pc->pos, compound_operator(op), cur, v))
            return false;
        nv = std::move(cur);
    }
    if (!(pc->sub & kNoResult)) put_result(res, nv);
    list.set(pc->b, combined, nv);
    return true;
}

// A var-local's cell written through its register (SetLI, OpL at 0).
bool assign_local(Env& e, const Ins* pc, int32_t slot, int32_t combined, const RValue& v,
                  RValue* res) {
    // The var-local and its cell exist: the common assignment in place.
    if (const RValue* cur = local_cell(e, slot, combined))
        return assign_cell(e.st, e.bc, pc, const_cast<RValue&>(*cur), v, res);
    RValue nv;
    const int32_t op = pc->sub & kOperatorMask;
    if (op == tok::Assign) {
        nv = v;
    } else {
        RValue cur;
        // The var-local's name, for the missing message, comes from its register.
        if (!missing(e.st, e.bc, e.bc.local_name(slot), combined, pc->pos, cur)) return false;
        if (!binary_operation(e.st, *e.bc.code, pc->pos, compound_operator(op), cur, v))
            return false;
        nv = std::move(cur);
    }
    if (!(pc->sub & kNoResult)) put_result(res, nv);
    // Creates the register's value and, for an index, its row and column before the store.
    local_cell_for_write(e, slot, combined) = std::move(nv);
    return true;
}

// Index and scope checks. Most values are whole numbers already.
inline bool whole_int32(double r, int32_t& out) {
    // The range test comes before the cast so that no out-of-range value is converted; NaN fails
    // it too. 3.0 gives 3; 3.5 and 3e9 give false.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    const int32_t i = static_cast<int32_t>(r);
    if (static_cast<double>(i) != r) return false;
    out = i;
    return true;
}

// A string or other kind is refused first; the real goes through round_to_i64, then must fall in 0
// .. kArrayDim - 1.
bool index_of(ScriptState& st, const Bytecode& bc, int32_t pos, const RValue& v, int32_t& out) {
    if (!v.is_real()) return fail(st, bc, pos, "Wrong type of array index");
    const int64_t i = round_to_i64(v.real);
    if (i < 0) return fail(st, bc, pos, "Negative array index");
    if (i >= kArrayDim) return fail(st, bc, pos, "Array index >= 32000");
    out = static_cast<int32_t>(i);
    return true;
}

// Idx: the index checked and made whole in its register.
bool index_value(ScriptState& st, const Bytecode& bc, const Ins* pc, RValue& v) {
    int32_t i;
    if (!index_of(st, bc, pc->pos, v, i)) return false;
    v.real = i;
    return true;
}

// The index is the access's second operand read, hence 1 for the unset lookup; its errors are
// reported at e.
[[gnu::noinline]] bool access_index_slow(ScriptState& st, const Bytecode& bc, const Ins* pc,
                                         RValue* base, int32_t& out) {
    const RValue* v = operand_value(st, bc, pc, 1, base, pc->d);
    return v && index_of(st, bc, pc->e, *v, out);
}

// The combined index of an access with one: R(d), checked here (errors at
// e) unless it was already.
inline bool access_index(ScriptState& st, const Bytecode& bc, const Ins* pc, RValue* base,
                         int32_t& out) {
    // A checked index is only cut to an int32, so its register must hold a whole, in-range number.
    const RValue& v = reg(base, pc->d);
    if (pc->sub & kIndexChecked) {
        out = static_cast<int32_t>(v.real);
        return true;
    }
    // A whole real in range is the usual case: 7.0 gives 7 here, while 7.5, a negative, a string
    // or an unset var-local goes to the slow path.
    if (v.is_real() && v.real >= 0 && v.real < kArrayDim) {
        const int32_t i = static_cast<int32_t>(v.real);
        if (i == v.real) {
            out = i;
            return true;
        }
    }
    return access_index_slow(st, bc, pc, base, out);
}

// A computed scope read by the access (GetId): R(c), its errors at e.
[[gnu::noinline]] bool scope_slow(ScriptState& st, const Bytecode& bc, const Ins* pc, RValue* base,
                                  int32_t& out) {
    // The scope is the access's first operand read; a real that is not whole goes through
    // round_to_i32.
    const RValue* v = operand_value(st, bc, pc, 0, base, pc->c);
    if (!v) return false;
    if (!v->is_real()) return fail(st, bc, pc->e, "Wrong type of variable index");
    out = round_to_i32(v->real);
    return true;
}

// A label matches only a value of its own kind: 1 and "1" never match; reals compare exactly,
// strings by their text.
bool label_matches(const RValue& a, const RValue& b) {
    if (a.is_real() && b.is_real()) return a.real == b.real;
    if (a.is_string() && b.is_string()) return a.str.view() == b.str.view();
    return false;
}

// ------------------------------------------------------------ the loop

// The entry state of one run of the loop, given back however it ends.
// (Inside the loop no object with a destructor may be alive where an
// instruction dispatches: the indirect jump would skip the destructor.)
struct EntryState {
    // Everything the loop moves on the shared stack state, taken at entry: restore puts it back on
    // every way out, so a nested run leaves its caller's stack as it found it.
    ScriptState& st;
    int seg;
    RValue* top;
    RValue* end;
    int with_top;
    int ncalls;
    int extras_used;
    int call_depth;
    RValue* args;
    bool done = false;

    explicit EntryState(ScriptState& s)
        : st(s),
          seg(s.vm.seg),
          top(s.vm.top),
          end(s.vm.end),
          with_top(s.vm.with_top),
          ncalls(s.vm.ncalls),
          extras_used(s.vm.extras_used),
          call_depth(s.call_depth),
          args(s.args) {
        // exec_depth counts runs on the machine stack; execute reads it to tell the outermost
        // execution from nested ones.
        ++st.exec_depth;
    }
    void restore() {
        ExecStack& vm = st.vm;
        // Extras taken after entry and not yet given back are cleared for reuse before the count
        // drops back.
        for (int i = extras_used; i < vm.extras_used; ++i)
            vm.extras[static_cast<size_t>(i)]->clear();
        vm.extras_used = extras_used;
        vm.seg = seg;
        vm.top = top;
        vm.end = end;
        vm.with_top = with_top;
        vm.ncalls = ncalls;
        st.args = args;
        done = true;
    }
    // A fault escaped a built-in function: every call the loop made is
    // given up.
    ~EntryState() {
        // Both normal ends of the loop call restore first, so this runs only when the loop is left
        // by unwinding; call_depth is put back only on that path.
        if (!done) {
            st.call_depth = call_depth;
            restore();
        }
        --st.exec_depth;
    }
};

// A called script's frame where its arguments stand when it does not fit
// in the caller's segment: a new one, the arguments moved there.
[[gnu::noinline]] RValue* move_frame(ExecStack& vm, RValue* args, int32_t argc,
                                     const Bytecode& bc) {
    // The arguments stand in the caller's registers from pc->c on; argc of them move to the start
    // of the new segment, where the callee's frame begins.
    RValue* b = alloc_frame_slow(vm, static_cast<size_t>(bc.registers));
    for (int32_t i = 0; i < argc; ++i) b[i] = std::move(args[i]);
    return b;
}

// Runs the code; called with labels set, only answers the handlers' table
// there (the labels exist only inside).
bool run(ScriptState* stp, const CCode* entry_code, CInstance* self_in, CInstance* other_in,
         RValue* res, const void* const** labels = nullptr) {
    // One label address for each opcode, in the order of KX_OPCODES, so an Op indexes it directly.
    static const void* const kLabels[] = {
#define KX_OP_LABEL(name) &&L_##name,
        KX_OPCODES(KX_OP_LABEL)
#undef KX_OP_LABEL
    };
    static_assert(std::size(kLabels) == static_cast<size_t>(Op::Count));
    // The query mode of link_code: the table goes back before the state, which is null then, is
    // touched.
    if (labels) {
        *labels = kLabels;
        return true;
    }
    ScriptState& st = *stp;

    ExecStack& vm = st.vm;
    // The call records are made once, one more than the script depth allows.
    if (!vm.calls) vm.calls = std::make_unique<CallRec[]>(kMaxScriptDepth + 1);
    EntryState entry(st);
    const Bytecode* bc = entry_code->bytecode();
    RValue* base = alloc_frame(vm, *bc);
    // A script's arguments are its first registers: the caller's slots are copied into them, and
    // st.args points at the frame until restore.
    if (bc->script) {
        // A script run from outside the loop (call_script): its slots move
        // into its frame for the run.
        for (int k = 0; k < kMaxArgs; ++k) copy_value(base[k], st.args[k]);
        st.args = base;
    }
    // What the instructions use less stays in memory (the empty asm lets its
    // address out), so that the allocator gives its registers to the
    // instruction, the frame and the state rather than spilling those.
    // fp is the next free call record; vm.ncalls follows it only when code
    // outside the loop runs.
    struct Cold {
        // self and other change inside with statements; every change of self updates self_part
        // too.
        CInstance* self;
        CInstance* other;
        LocalExtra* extra;
        // The first with record of the running frame; each inline call moves it past the caller's
        // records.
        int wbase;
        // The records from entry_fp up to fp are the inline calls still running; entry_fp tells
        // leave and error when the entry frame is reached.
        CallRec* fp;
        CallRec* entry_fp;
        // Inline calls stop at the depth still allowed by st.call_depth; past this one they go
        // through call_script outside the loop.
        CallRec* fp_limit;
    } cold{self_in,
           other_in,
           nullptr,
           alloc_withs(vm, bc->withs),
           vm.calls.get() + vm.ncalls,
           vm.calls.get() + vm.ncalls,
           vm.calls.get() + std::max(0, kMaxScriptDepth - st.call_depth)};
    asm volatile("" : : "r"(&cold) : "memory");
    CInstance*& self = cold.self;
    CInstance*& other = cold.other;
    LocalExtra*& extra = cold.extra;
    int& wbase = cold.wbase;
    CallRec*& fp = cold.fp;
    // The running instance's script part, kept here because the Self instructions read its
    // variable list without a lookup.
    ScriptInstance* self_part = &st.instances->part(*self);
    // Every instruction's handler must be set by link_code before the code runs.
    const Ins* pc = bc->ins.data();
    RValue* slot;  // the result slot of a script being called

// A register of the running frame by byte offset.
#define R(x) reg(base, x)
// Straight to the handler of the instruction pc points at.
#define DISPATCH() goto * pc->handler
#define NEXT()      \
    do {            \
        ++pc;       \
        DISPATCH(); \
    } while (0)
// t counts instructions from the jumping one: t = -3 goes back three, t = 1 goes on as NEXT does.
#define JUMP(t)     \
    do {            \
        pc += (t);  \
        DISPATCH(); \
    } while (0)
// A failing step has recorded its error already; error only unwinds.
#define CHECK(ok)               \
    do {                        \
        if (!(ok)) [[unlikely]] \
            goto error;         \
    } while (0)
// Built fresh where a slow path needs it, from the frame variables as they are at that moment.
#define ENV                               \
    Env {                                 \
        st, *bc, base, extra, self, other \
    }
    // Before code outside the loop runs (a built-in function, a built-in
    // variable's getter or setter): the stack's top above this frame.
    // The argument slots the running frame sees are its first registers in
    // a script, else those of the entry (only the entry frame is not a
    // script's).
#define OUT()                                                                                \
    do {                                                                                     \
        vm.top = reinterpret_cast<RValue*>(reinterpret_cast<char*>(base) + bc->frame_bytes); \
        vm.with_top = wbase + bc->withs;                                                     \
        vm.ncalls = static_cast<int>(fp - vm.calls.get());                                   \
        st.args = bc->script ? base : entry.args;                                            \
    } while (0)
    // An operand register that may be a var-local never set.
#define OPERAND(var, which, reg)                                 \
    const RValue* var = &R(reg);                                 \
    if (is_unset(*var)) [[unlikely]] {                           \
        if (!unset_operand(st, *bc, pc, which, reg)) goto error; \
        var = &kZero;                                            \
    }

    // The first instruction of the entry code.
    DISPATCH();

L_Jmp:
    // An unconditional jump by c instructions.
    JUMP(pc->c);

L_JIfFalse : {
    // Continues only on a real above 0.5: exactly 0.5 or NaN jumps; a string fails with the
    // message in sub.
    const RValue& v = R(pc->a);
    double x;
    if (v.is_real())
        x = v.real;
    else
        CHECK(condition_slow(st, *bc, pc, base, x));
    if (!(x > 0.5)) JUMP(pc->c);
    NEXT();
}
L_JLoopFalse : {
    // Continues on 0.5 or more, so exactly 0.5 keeps the loop going, unlike JIfFalse.
    const RValue& v = R(pc->a);
    double x;
    if (v.is_real())
        x = v.real;
    else
        CHECK(condition_slow(st, *bc, pc, base, x));
    if (!(x >= 0.5)) JUMP(pc->c);
    NEXT();
}
L_JLoopTrue : {
    // Jumps on 0.5 or more, the loop's test for going round again; NaN falls through.
    const RValue& v = R(pc->a);
    double x;
    if (v.is_real())
        x = v.real;
    else
        CHECK(condition_slow(st, *bc, pc, base, x));
    if (!(x < 0.5)) JUMP(pc->c);
    NEXT();
}

// Comparisons deciding a branch: jump when the relation holds (T) or
// does not (F). Reals compare through their difference.
#define KX_JREL(name, expr, when)                             \
    L_##name : {                                              \
        const RValue& l = R(pc->a);                           \
        const RValue& r = R(pc->b);                           \
        if (l.is_real() && r.is_real()) [[likely]] {          \
            const double d = l.real - r.real;                 \
            if ((expr) == (when)) JUMP(pc->c);                \
            NEXT();                                           \
        }                                                     \
        bool holds;                                           \
        CHECK(compare_slow(st, *bc, pc, base, false, holds)); \
        if (holds == (when)) JUMP(pc->c);                     \
        NEXT();                                               \
    }
#define KX_JRELK(name, expr, when)                           \
    L_##name : {                                             \
        const RValue& l = R(pc->a);                          \
        if (l.is_real()) [[likely]] {                        \
            const double d = l.real - pc->k;                 \
            if ((expr) == (when)) JUMP(pc->c);               \
            NEXT();                                          \
        }                                                    \
        bool holds;                                          \
        CHECK(compare_slow(st, *bc, pc, base, true, holds)); \
        if (holds == (when)) JUMP(pc->c);                    \
        NEXT();                                              \
    }
    // Each pair of reals compares through d = R(a) - R(b): JLtF with 2 and 3 has d = -1, the
    // relation holds, so it does not jump. Anything else goes through compare_slow and
    // binary_operation's rules.
    KX_JREL(JLtT, d < 0, true)
    KX_JREL(JLeT, d <= 0, true)
    KX_JREL(JGtT, d > 0, true)
    KX_JREL(JGeT, d >= 0, true)
    KX_JREL(JEqT, d == 0, true)
    KX_JREL(JNeT, d != 0, true)
    KX_JREL(JLtF, d < 0, false)
    KX_JREL(JLeF, d <= 0, false)
    KX_JREL(JGtF, d > 0, false)
    KX_JREL(JGeF, d >= 0, false)
    KX_JREL(JEqF, d == 0, false)
    KX_JREL(JNeF, d != 0, false)
    KX_JRELK(JLtTK, d < 0, true)
    KX_JRELK(JLeTK, d <= 0, true)
    KX_JRELK(JGtTK, d > 0, true)
    KX_JRELK(JGeTK, d >= 0, true)
    KX_JRELK(JEqTK, d == 0, true)
    KX_JRELK(JNeTK, d != 0, true)
    KX_JRELK(JLtFK, d < 0, false)
    KX_JRELK(JLeFK, d <= 0, false)
    KX_JRELK(JGtFK, d > 0, false)
    KX_JRELK(JGeFK, d >= 0, false)
    KX_JRELK(JEqFK, d == 0, false)
    KX_JRELK(JNeFK, d != 0, false)
#undef KX_JREL
#undef KX_JRELK

    // ------------------------------------------------------------ reads
    // A value made straight in a var-local being assigned goes to the
    // result slot too.
#define ASSIGNED() \
    if (pc->sub & kAssigns) put_result(res, R(pc->a))
    // The same for an operator, whose value may end the execution instead.
#define ASSIGNED_OR_RETURNS()               \
    if (pc->sub & (kAssigns | kReturns)) {  \
        put_result(res, R(pc->a));          \
        if (pc->sub & kReturns) goto leave; \
    }

L_LoadK:
    // The constant is assigned whole, strings included, from the code's constant table.
    R(pc->a) = bc->constants[static_cast<size_t>(pc->b)];
    ASSIGNED();
    NEXT();
L_LoadR:
    // A constant real needs no table entry.
    R(pc->a).set_real(pc->k);
    ASSIGNED();
    NEXT();
L_Move:
    // Move never reads a var-local, so it has no unset check.
    copy_value(R(pc->a), R(pc->b));
    ASSIGNED();
    NEXT();
L_GetL : {
    // An unset var-local becomes 0 under UninitializedAsZero or fails with its name; GetL never
    // writes the result slot.
    const RValue& v = R(pc->b);
    if (!is_unset(v))
        copy_value(R(pc->a), v);
    else
        CHECK(missing(st, *bc, bc->local_name(reg_index(pc->b)), 0, pc->pos, R(pc->a)));
    NEXT();
}
L_Arg:
    // entry.args is the slot array st.args held when this run of the loop began.
    copy_value(R(pc->a), entry.args[pc->b]);
    ASSIGNED();
    NEXT();
L_GetSelf : {
    // at_hint checks only the cached position; a miss falls to the full search and, failing that,
    // to the missing rule.
    CVariableList& list = self_part->vars();
    // The hit apart, so that its path keeps nothing across the search.
    if (const RVariable* v = list.at_hint(pc->b, pc->hint)) [[likely]] {
        copy_value(R(pc->a), v->value);
        ASSIGNED();
        NEXT();
    }
    if (const RVariable* v = list.find_hinted(pc->b, pc->hint))
        copy_value(R(pc->a), v->value);
    else
        CHECK(missing(st, *bc, pc->b, 0, pc->pos, R(pc->a)));
    ASSIGNED();
    NEXT();
}
// The getter is code outside the loop, so the stack state is published first; no getter, or one
// that answers false, reads as missing.
L_GetBSelf : {
    OUT();
    const RBuiltinVariable& b = st.builtins.at(pc->b);
    if (!(b.getter && b.getter(self, 0, R(pc->a))))
        CHECK(missing(st, *bc, pc->b, 0, pc->pos, R(pc->a)));
    NEXT();
}
L_GetOther : {
    // Other's part is looked up each time: other is not cached like self_part.
    CVariableList& list = st.instances->part(*other).vars();
    // The hit apart, so that its path keeps nothing across the search.
    if (const RVariable* v = list.at_hint(pc->b, pc->hint)) [[likely]] {
        copy_value(R(pc->a), v->value);
        ASSIGNED();
        NEXT();
    }
    if (const RVariable* v = list.find_hinted(pc->b, pc->hint))
        copy_value(R(pc->a), v->value);
    else
        CHECK(missing(st, *bc, pc->b, 0, pc->pos, R(pc->a)));
    ASSIGNED();
    NEXT();
}
L_GetGlobal : {
    CVariableList& list = st.globals;
    // The hit apart, so that its path keeps nothing across the search.
    if (const RVariable* v = list.at_hint(pc->b, pc->hint)) [[likely]] {
        copy_value(R(pc->a), v->value);
        ASSIGNED();
        NEXT();
    }
    if (const RVariable* v = list.find_hinted(pc->b, pc->hint))
        copy_value(R(pc->a), v->value);
    else
        CHECK(missing(st, *bc, pc->b, 0, pc->pos, R(pc->a)));
    ASSIGNED();
    NEXT();
}
L_GetSelfI : {
    // The index is checked before the variable is looked up, so an index error comes first; a
    // missing variable or cell reports with the index.
    int32_t c;
    CHECK(access_index(st, *bc, pc, base, c));
    if (const RVariable* v = self_part->vars().at_hint(pc->b, pc->hint)) [[likely]] {
        if (const RValue* cell = v->cell(c)) [[likely]] {
            copy_value(R(pc->a), *cell);
            ASSIGNED();
            NEXT();
        }
    }
    const RVariable* v = self_part->vars().find_hinted(pc->b, pc->hint);
    if (const RValue* cell = v ? v->cell(c) : nullptr)
        copy_value(R(pc->a), *cell);
    else
        CHECK(missing(st, *bc, pc->b, c, pc->pos, R(pc->a)));
    ASSIGNED();
    NEXT();
}
L_GetOtherI : {
    int32_t c;
    CHECK(access_index(st, *bc, pc, base, c));
    // Other has no cached position test, only the hinted search.
    const RVariable* v = st.instances->part(*other).vars().find_hinted(pc->b, pc->hint);
    if (const RValue* cell = v ? v->cell(c) : nullptr)
        copy_value(R(pc->a), *cell);
    else
        CHECK(missing(st, *bc, pc->b, c, pc->pos, R(pc->a)));
    ASSIGNED();
    NEXT();
}
L_GetLI : {
    int32_t c;
    CHECK(access_index(st, *bc, pc, base, c));
    Env e = ENV;
    // The var-local is addressed by its register; its array cells live in the frame's extra.
    if (const RValue* cell = local_cell(e, reg_index(pc->b), c))
        copy_value(R(pc->a), *cell);
    else
        CHECK(missing(st, *bc, bc->local_name(reg_index(pc->b)), c, pc->pos, R(pc->a)));
    NEXT();
}
L_GetId : {
    // Published first: the built-in getters and get_by_id may run outside code.
    OUT();
    const RValue& sv = R(pc->c);
    int32_t s;
    // A whole real in the int32 range is taken as it is; anything else goes through scope_slow,
    // which rounds a real and fails on other kinds.
    if (!(sv.is_real() && whole_int32(sv.real, s))) CHECK(scope_slow(st, *bc, pc, base, s));
    // An instance's built-in variable through the room's id index.
    if (s >= kInstanceIdBase && pc->b < kInstanceVariableBase) {
        if (CInstance* inst = st.instances->find_live_id(s)) {
            const RBuiltinVariable& b = st.builtins.at(pc->b);
            if (b.getter && b.getter(inst, 0, R(pc->a))) NEXT();
        }
    }
    Env e = ENV;
    CHECK(get_by_id(e, pc, s, R(pc->a)));
    NEXT();
}
L_GetV : {
    // Any scope, any index: all of it in get_general.
    OUT();
    Env e = ENV;
    CHECK(get_general(e, pc, R(pc->a)));
    NEXT();
}
L_Scope : {
    // The scope value is made a whole real in place: 3.0 stays 3, other reals go through
    // round_to_i32; any other kind fails.
    RValue& v = R(pc->a);
    if (!v.is_real()) {
        fail(st, *bc, pc->pos, "Wrong type of variable index");
        goto error;
    }
    int32_t s;
    if (!whole_int32(v.real, s)) s = round_to_i32(v.real);
    v.real = s;
    NEXT();
}
L_Idx : {
    // The same fast test as access_index; anything else is checked by index_value, which fails or
    // writes the whole index back.
    RValue& v = R(pc->a);
    if (!(v.is_real() && v.real >= 0 && v.real < kArrayDim &&
          static_cast<int32_t>(v.real) == v.real))
        CHECK(index_value(st, *bc, pc, v));
    NEXT();
}
L_Idx2 : {
    // R(a) is taken as a checked first index: with R(a) = 2 and R(b) = 5 the combined index is 2 *
    // 32000 + 5 = 64005.
    RValue& j = R(pc->b);
    CHECK(index_value(st, *bc, pc, j));
    R(pc->a).real = R(pc->a).real * kArrayDim + j.real;
    NEXT();
}

// ------------------------------------------------------------ operators

#define KX_ARITH(name, expr, guard)                                                         \
    L_##name : {                                                                            \
        const RValue& l = R(pc->b);                                                         \
        const RValue& r = R(pc->c);                                                         \
        if (l.is_real() && r.is_real() && (guard)) [[likely]] {                             \
            const double a = l.real, b = r.real;                                            \
            const double x = (expr);                                                        \
            R(pc->a).set_real(x);                                                           \
            if (pc->sub & (kAssigns | kReturns)) {                                          \
                res->set_real(x);                                                           \
                if (pc->sub & kReturns) goto leave;                                         \
            }                                                                               \
            NEXT();                                                                         \
        }                                                                                   \
        CHECK(binary_slow(st, *bc, pc, base, pc->b, nullptr, pc->c, pc->sub& kOperatorMask, \
                          R(pc->a)));                                                       \
        ASSIGNED_OR_RETURNS();                                                              \
        NEXT();                                                                             \
    }
#define KX_ARITHK(name, expr, guard)                                                               \
    L_##name : {                                                                                   \
        const RValue& l = R(pc->b);                                                                \
        if (l.is_real() && (guard)) [[likely]] {                                                   \
            const double a = l.real, b = pc->k;                                                    \
            const double x = (expr);                                                               \
            R(pc->a).set_real(x);                                                                  \
            if (pc->sub & (kAssigns | kReturns)) {                                                 \
                res->set_real(x);                                                                  \
                if (pc->sub & kReturns) goto leave;                                                \
            }                                                                                      \
            NEXT();                                                                                \
        }                                                                                          \
        {                                                                                          \
            RValue k(pc->k);                                                                       \
            CHECK(binary_slow(st, *bc, pc, base, pc->b, &k, 0, pc->sub& kOperatorMask, R(pc->a))); \
        }                                                                                          \
        ASSIGNED_OR_RETURNS();                                                                     \
        NEXT();                                                                                    \
    }
    // Fast path on two reals: a result marked kAssigns or kReturns also goes straight to the
    // result slot, and kReturns ends the execution there. A zero divisor skips the fast path so
    // that binary_slow gives the error. Mod keeps the dividend's sign: -7 mod 2 is -7 - (-3) * 2 =
    // -1. A comparison gives 1.0 or 0.0 from the difference.
    KX_ARITH(Add, a + b, true)
    KX_ARITH(Sub, a - b, true)
    KX_ARITH(Mul, a * b, true)
    KX_ARITH(Div, a / b, r.real != 0)
    KX_ARITH(IDiv, int_quotient(a, b), r.real != 0)
    KX_ARITH(Mod, a - int_quotient(a, b) * b, r.real != 0)
    KX_ARITH(Lt, (a - b) < 0 ? 1.0 : 0.0, true)
    KX_ARITH(Le, (a - b) <= 0 ? 1.0 : 0.0, true)
    KX_ARITH(Gt, (a - b) > 0 ? 1.0 : 0.0, true)
    KX_ARITH(Ge, (a - b) >= 0 ? 1.0 : 0.0, true)
    KX_ARITH(Eq, (a - b) == 0 ? 1.0 : 0.0, true)
    KX_ARITH(Ne, (a - b) != 0 ? 1.0 : 0.0, true)
    KX_ARITHK(AddK, a + b, true)
    KX_ARITHK(SubK, a - b, true)
    KX_ARITHK(MulK, a * b, true)
    KX_ARITHK(DivK, a / b, pc->k != 0)
    KX_ARITHK(IDivK, int_quotient(a, b), pc->k != 0)
    KX_ARITHK(ModK, a - int_quotient(a, b) * b, pc->k != 0)
    KX_ARITHK(LtK, (a - b) < 0 ? 1.0 : 0.0, true)
    KX_ARITHK(LeK, (a - b) <= 0 ? 1.0 : 0.0, true)
    KX_ARITHK(GtK, (a - b) > 0 ? 1.0 : 0.0, true)
    KX_ARITHK(GeK, (a - b) >= 0 ? 1.0 : 0.0, true)
    KX_ARITHK(EqK, (a - b) == 0 ? 1.0 : 0.0, true)
    KX_ARITHK(NeK, (a - b) != 0 ? 1.0 : 0.0, true)
#undef KX_ARITH
#undef KX_ARITHK

L_BinOp:
    // Operators with no fast path of their own; the token is in sub.
    CHECK(binary_slow(st, *bc, pc, base, pc->b, nullptr, pc->c, pc->sub & kOperatorMask, R(pc->a)));
    ASSIGNED();
    NEXT();
// A non-real, an unset var-local included, runs on into UnOp's code below, which applies the
// operator token in this instruction's sub with every check.
L_Neg : {
    const RValue& v = R(pc->b);
    if (v.is_real()) {
        R(pc->a).set_real(-v.real);
        ASSIGNED();
        NEXT();
    }
}
L_UnOp : {
    OPERAND(v, 0, pc->b);
    {
        // A copy, so R(a), which may be the operand's own register, changes only on success.
        RValue t = *v;
        CHECK(unary_operation(st, *bc->code, pc->pos, pc->sub & kOperatorMask, t));
        R(pc->a) = std::move(t);
    }
    ASSIGNED();
    NEXT();
}

    // ------------------------------------------------------------ stores

L_SetL : {
    // A plain `=` into a var-local's register; the operator in sub is not read here.
    OPERAND(v, 0, pc->b);
    RValue& cell = R(pc->a);
    copy_value(cell, *v);
    if (!(pc->sub & kNoResult)) put_result(res, cell);
    NEXT();
}
// A set var-local is assigned in place; an unset one goes through assign_local, where `=` sets it
// and a compound operator meets the missing rule (0 or the error).
L_OpL : {
    OPERAND(v, 0, pc->b);
    RValue& cell = R(pc->a);
    if (!is_unset(cell)) {
        if (!fast_assign(pc, cell, *v, res)) CHECK(assign_cell(st, *bc, pc, cell, *v, res));
    } else {
        Env e = ENV;
        CHECK(assign_local(e, pc, reg_index(pc->a), 0, *v, res));
    }
    NEXT();
}
// `=` of the constant always succeeds, even on an unset var-local, since set_real needs no current
// value.
L_OpLK : {
    RValue& cell = R(pc->a);
    if ((pc->sub & kOperatorMask) == tok::Assign) {
        cell.set_real(pc->k);
        if (!(pc->sub & kNoResult)) res->set_real(pc->k);
        NEXT();
    }
    // A real register and a simple operator: in place. A zero divisor, a string or an unset
    // register goes below.
    if (cell.is_real() && compound_fast(pc->sub & kOperatorMask, cell.real, pc->k)) {
        if (!(pc->sub & kNoResult)) res->set_real(cell.real);
        NEXT();
    }
    {
        const RValue v(pc->k);
        if (!is_unset(cell)) {
            CHECK(assign_cell(st, *bc, pc, cell, v, res));
        } else {
            Env e = ENV;
            CHECK(assign_local(e, pc, reg_index(pc->a), 0, v, res));
        }
    }
    NEXT();
}
// Two tries in place, the cached position first, then the search; a variable not found at all is
// created by assign_in_list, or meets the missing rule for a compound operator.
L_SetSelf : {
    OPERAND(v, 0, pc->a);
    CVariableList& list = self_part->vars();
    if (RVariable* var = list.at_hint(pc->b, pc->hint)) [[likely]] {
        if (fast_assign(pc, var->value, *v, res)) NEXT();
    }
    if (RVariable* var = list.find_hinted(pc->b, pc->hint)) {
        if (!fast_assign(pc, var->value, *v, res))
            CHECK(assign_cell(st, *bc, pc, var->value, *v, res));
    } else {
        Env e = ENV;
        CHECK(assign_in_list(e, pc, list, 0, *v, res));
    }
    NEXT();
}
// A missed cache falls to the search; a real variable is then updated in place.
L_SetSelfK : {
    CVariableList& list = self_part->vars();
    RVariable* var = list.at_hint(pc->b, pc->hint);
    if (!var) [[unlikely]]
        var = list.find_hinted(pc->b, pc->hint);
    if (var && var->value.is_real()) {
        const int32_t op = pc->sub & kOperatorMask;
        double& x = var->value.real;
        // For `=`, the || stops before compound_fast, so x is only overwritten below; for a
        // compound operator compound_fast has changed x already.
        if (op == tok::Assign || compound_fast(op, x, pc->k)) {
            if (op == tok::Assign) x = pc->k;
            if (!(pc->sub & kNoResult)) res->set_real(x);
            NEXT();
        }
    }
    {
        // A string, a missing variable or a zero divisor takes the general path with the constant
        // as a value.
        const RValue v(pc->k);
        Env e = ENV;
        CHECK(assign_in_list(e, pc, list, 0, v, res));
    }
    NEXT();
}
L_SetBSelf : {
    // A built-in variable may have a setter outside the loop, hence the publishing; the whole
    // assignment goes through set_general.
    OUT();
    OPERAND(v, 0, pc->a);
    Env e = ENV;
    CHECK(set_general(e, pc, scope::Self, 0, *v, res));
    NEXT();
}
L_SetOther : {
    OPERAND(v, 0, pc->a);
    // Other's variables have no cached position test; the search either finds the variable for the
    // fast path or assign_in_list handles the rest.
    CVariableList& list = st.instances->part(*other).vars();
    RVariable* var = list.find_hinted(pc->b, pc->hint);
    if (!(var && fast_assign(pc, var->value, *v, res))) {
        Env e = ENV;
        CHECK(assign_in_list(e, pc, list, 0, *v, res));
    }
    NEXT();
}
L_SetGlobal : {
    OPERAND(v, 0, pc->a);
    // Globals follow the same rule as other's variables.
    RVariable* var = st.globals.find_hinted(pc->b, pc->hint);
    if (!(var && fast_assign(pc, var->value, *v, res))) {
        Env e = ENV;
        CHECK(assign_in_list(e, pc, st.globals, 0, *v, res));
    }
    NEXT();
}
L_SetSelfI : {
    int32_t c;
    // The index is checked before the value is read, so its error comes first.
    CHECK(access_index(st, *bc, pc, base, c));
    OPERAND(v, 0, pc->a);
    Env e = ENV;
    CHECK(assign_in_list(e, pc, self_part->vars(), c, *v, res));
    NEXT();
}
L_SetOtherI : {
    int32_t c;
    // Other's list is taken each time; other is not cached like self_part.
    CHECK(access_index(st, *bc, pc, base, c));
    OPERAND(v, 0, pc->a);
    Env e = ENV;
    CHECK(assign_in_list(e, pc, st.instances->part(*other).vars(), c, *v, res));
    NEXT();
}
L_SetLI : {
    int32_t c;
    // The var-local is named by register b; the value is R(a).
    CHECK(access_index(st, *bc, pc, base, c));
    OPERAND(v, 0, pc->a);
    Env e = ENV;
    CHECK(assign_local(e, pc, reg_index(pc->b), c, *v, res));
    NEXT();
}
L_SetV : {
    // Published first: the scope may lead to setters or other code outside the loop.
    OUT();
    OPERAND(v, 0, pc->a);
    Env e = ENV;
    CHECK(set_general(e, pc, scope_of(base, pc), combined_of(base, pc), *v, res));
    NEXT();
}

    // ------------------------------------------------------------ calls

L_CallB : {
    // The result register is cleared before the call and handed to the handler, which writes the
    // result there; the arguments are the d registers from R(c) on.
    OUT();
    RValue& dst = R(pc->a);
    dst = RValue();
    RValue* args = reg_ptr(base, pc->c);  // may be the frame's end when there are none
    st.functions.at(pc->b).handler(self, other, pc->d, dst, args);
    // After the call the argument registers let go of their strings.
    for (int32_t i = 0; i < pc->d; ++i) args[i].str = KxString();
    NEXT();
}
// The built-in's result goes straight into the result slot, cleared first.
L_CallBS : {
    OUT();
    *res = RValue();
    RValue* args = reg_ptr(base, pc->c);
    st.functions.at(pc->b).handler(self, other, pc->d, *res, args);
    for (int32_t i = 0; i < pc->d; ++i) args[i].str = KxString();
    NEXT();
}
L_CallS:
    // The call's register starts at 0, so a script that ends with Ret gives 0; CallSS writes into
    // the result slot as it stands.
    slot = &R(pc->a);
    slot->set_real(0);
    goto call;
L_CallSS:
    slot = res;
call : {
    // A script with no runnable code, or a call past the allowed depth, goes through call_script
    // outside the loop.
    const Bytecode* cb = st.scripts.runnable(pc->b);
    if (!cb || fp >= cold.fp_limit) [[unlikely]] {
        OUT();
        CHECK(call_script(st, pc->b, self, other, pc->d, reg_ptr(base, pc->c), *slot));
        NEXT();
    }
    // The arguments stand in the callee's first registers already.
    CallRec& f = *fp++;
    f.ret = pc + 1;
    f.base = base;
    f.bc = bc;
    f.result = res;
    f.extra = extra;
    f.seg_end = vm.end;
    const int32_t argc = pc->d;
    // The callee's frame starts at the caller's argument registers, which overlap the caller's
    // temporaries: with c = 20 * kRegisterBytes, the callee's register 0 is the caller's register
    // 20.
    base = reg_ptr(base, pc->c);
    // Not enough room before the segment's end: the frame goes to the next segment with its
    // arguments.
    if (reinterpret_cast<char*>(vm.end) - reinterpret_cast<char*>(base) < cb->frame_bytes)
        [[unlikely]]
        base = move_frame(vm, base, argc, *cb);
    // The callee's with records start after the caller's.
    wbase += bc->withs;
    // Missing arguments read as 0: with 2 arguments and clean_args 5, slots 2, 3 and 4 are zeroed.
    // Var-locals and with records are made only on this path, which frame_setup forces.
    if (argc < cb->clean_args || cb->frame_setup) [[unlikely]] {
        for (int32_t k = argc; k < cb->clean_args; ++k) base[k].set_real(0);
        unset_locals(base, *cb);
        reserve_withs(vm, wbase + cb->withs);
    }
    // args_used stays: it bounds the slots written in a block of
    // arg_blocks, never in a frame.
    if (st.errors.pending) [[unlikely]]
        clear_pending_error(st);
    // The callee writes its value where the call put slot.
    res = slot;
    bc = cb;
    // The callee starts with no extra; the caller's is in the record.
    extra = nullptr;
    pc = bc->ins.data();
    DISPATCH();
}

    // ------------------------------------------------------------ loops

L_RepInit : {
    // The count is made whole through round_to_i64; none or a negative one skips the body.
    RValue& v = R(pc->a);
    if (!v.is_real()) {
        fail(st, *bc, pc->pos, "Repeat count must be a number");
        goto error;
    }
    const int64_t n = round_to_i64(v.real);
    if (n <= 0) JUMP(pc->c);
    v.real = static_cast<double>(n);
    NEXT();
}
L_RepNext : {
    RValue& v = R(pc->a);
    // The body runs once per round: a count of 3 goes 3 to 2 and jumps back, 2 to 1 and jumps
    // back, 1 to 0 and goes on, three rounds in all.
    v.real -= 1;
    if (v.real >= 1) JUMP(pc->c);
    NEXT();
}

L_WithBegin : {
    // Three modes: 0 a single instance (self, other or an id), 1 every instance, 2 the instances
    // of an object; for the last two the count is kept and the search skips destroyed instances.
    const RValue& v = R(pc->a);
    if (!v.is_real()) {
        fail(st, *bc, pc->pos, "Object id expected");
        goto error;
    }
    const int32_t s = round_to_i32(v.real);
    const IScriptWorld& w = *st.instances;
    WithRec& rec = vm.withs[static_cast<size_t>(wbase + pc->b)];
    CInstance* inst = nullptr;
    int32_t mode = 0;
    int32_t count = 0;
    int32_t at = 0;
    switch (s) {
        case scope::Local:
            fail(st, *bc, pc->pos, "Cannot use local in with statement.");
            goto error;
        case scope::Global:
            fail(st, *bc, pc->pos, "Cannot use global in with statement.");
            goto error;
        case scope::Other:
            inst = other;
            break;
        case scope::Self:
        case scope::Implicit:
            inst = self;
            break;
        case scope::All:
            mode = 1;
            count = w.count();
            // The count is compared both as kept and as it is now, so instances removed from the
            // world are never read past its end.
            for (; at < count && at < w.count(); ++at) {
                CInstance* i = w.at(at);
                if (!w.part(*i).destroyed()) {
                    inst = i;
                    break;
                }
            }
            break;
        default:
            // Other negative scopes, such as noone, find no instance and skip the body.
            if (s < 0) break;
            if (s >= kInstanceIdBase) {
                inst = w.find_live_id(s);
                break;
            }
            mode = 2;
            count = w.object_count(s);
            for (; at < count && at < w.object_count(s); ++at) {
                CInstance* i = w.object_at(s, at);
                if (!w.part(*i).destroyed()) {
                    inst = i;
                    break;
                }
            }
            break;
    }
    // No instance: the body is skipped and the record is not written.
    if (!inst) JUMP(pc->c);
    // The record keeps the runner's self, part and other for WithNext, WithBreak and WithEnd to
    // restore.
    rec.self = self;
    rec.part = self_part;
    rec.other = other;
    rec.mode = mode;
    rec.object = s;
    rec.pos = at;
    rec.count = count;
    // The runner is other inside (with (other) so swaps the two).
    other = self;
    self = inst;
    self_part = &w.part(*inst);
    NEXT();
}
L_WithNext : {
    // Continues after the last position used, skipping destroyed instances, up to the smaller of
    // the kept count and the current one; other is set to the runner each round.
    WithRec& rec = vm.withs[static_cast<size_t>(wbase + pc->b)];
    if (rec.mode != 0) {
        const IScriptWorld& w = *st.instances;
        const bool all = rec.mode == 1;
        for (int32_t at = rec.pos + 1; at < rec.count; ++at) {
            if (at >= (all ? w.count() : w.object_count(rec.object))) break;
            CInstance* i = all ? w.at(at) : w.object_at(rec.object, at);
            ScriptInstance& p = w.part(*i);
            if (p.destroyed()) continue;
            rec.pos = at;
            self = i;
            self_part = &p;
            other = rec.self;
            JUMP(pc->c);
        }
    }
    // No more instances: the runner's self, part and other come back and the loop ends.
    self = rec.self;
    self_part = rec.part;
    other = rec.other;
    NEXT();
}
L_WithBreak : {
    // The runner is back first; a loop over instances then jumps to c, a single instance goes on.
    const WithRec& rec = vm.withs[static_cast<size_t>(wbase + pc->b)];
    self = rec.self;
    self_part = rec.part;
    other = rec.other;
    if (rec.mode != 0) JUMP(pc->c);
    NEXT();
}
L_WithEnd : {
    // Puts back the runner's self, part and other.
    const WithRec& rec = vm.withs[static_cast<size_t>(wbase + pc->b)];
    self = rec.self;
    self_part = rec.part;
    other = rec.other;
    NEXT();
}

L_Case:
    // A match jumps to the case's code.
    if (label_matches(R(pc->a), R(pc->b))) JUMP(pc->c);
    NEXT();
L_CaseK : {
    const RValue& v = R(pc->a);
    // Only a real equal to k matches; a string never does.
    if (v.is_real() && v.real == pc->k) JUMP(pc->c);
    NEXT();
}

    // ------------------------------------------------------------ endings

L_RetA:
    // The result comes from argument slot b of the entry's slots.
    put_result(res, entry.args[pc->b]);
    goto leave;
L_RetV : {
    // An unset var-local returns 0 or fails.
    OPERAND(v, 0, pc->a);
    put_result(res, *v);
    goto leave;
}
L_Ret:
leave:
    // The entry frame's end finishes the run; an inline call's end resumes its caller.
    if (fp == cold.entry_fp) [[unlikely]]
        goto done;
    {
        // The callee's extra goes back before the caller's is restored.
        give_extra(vm, extra);
        const CallRec& f = *--fp;
        pc = f.ret;
        base = f.base;
        bc = f.bc;
        res = f.result;
        extra = f.extra;
        // bc is the caller's again here, so this takes back exactly what the call added.
        wbase -= bc->withs;
        // The segment's end differs only when the callee moved to the next segment; the segment
        // before it is current again.
        if (vm.end != f.seg_end) [[unlikely]] {
            // The callee had moved on to the next segment.
            --vm.seg;
            vm.end = f.seg_end;
        }
        DISPATCH();
    }

L_Fail:
    // A fixed message by sub, a Msg.
    fail(st, *bc, pc->pos, kFixedMessages[pc->sub]);
    goto error;

error:
    // Each script call the loop made fails in turn, innermost first, as
    // each caller fails with its call.
    while (fp > cold.entry_fp) {
        give_extra(vm, extra);
        const CallRec& f = *--fp;
        res->set_string(KxString("ERROR"));
        // f.ret - 1 is the call instruction, and its b is the script called.
        set_pending_message(st, "In script " + std::string(st.scripts.name(f.ret[-1].b)) + ":\r" +
                                    pending_message(st));
        base = f.base;
        bc = f.bc;
        res = f.result;
        extra = f.extra;
        wbase -= bc->withs;
    }
    // The entry frame's extra; restore then puts back the stack, segments and call count.
    give_extra(vm, extra);
    entry.restore();
    return false;

done:
    // The same cleanup as error, with success.
    give_extra(vm, extra);
    entry.restore();
    return true;

#undef R
#undef DISPATCH
#undef NEXT
#undef JUMP
#undef CHECK
#undef ENV
#undef OUT
#undef OPERAND
#undef ASSIGNED
#undef ASSIGNED_OR_RETURNS
}

}  // namespace

// Order matters: a pending error is cleared first, a code that is only a constant needs no
// instance, and the instances and the stack budget are checked before the loop runs.
bool execute(ScriptState& st, CInstance* self, CInstance* other, CCode& code, RValue& result) {
    if (st.errors.pending) clear_pending_error(st);
    if (!code.compiled()) {
        record_error(st, code, 0, "Internal Error: Executing non-compiled code.");
        return false;
    }
    if (code.kind() == CodeKind::Constant) {
        result = code.constant_value();
        return true;
    }
    if (!self || !other) {
        record_error(st, code, 0, "Internal Error: Executing code for nil instance.");
        return false;
    }
    // Executions nest through handlers that run code and events raised by
    // functions; past a stack budget they fail instead of exhausting the
    // machine stack.
    const uintptr_t here = stack_address();
    // The outermost execution records where the machine stack stood; a nested one fails once the
    // stack has grown more than kExecStackBudget below that.
    if (st.exec_depth == 0) {
        st.exec_stack_base = here;
    } else if (st.exec_stack_base > here && st.exec_stack_base - here > kExecStackBudget) {
        record_error(st, code, 0, "Code executions nested too deeply.");
        return false;
    }
    return run(&st, &code, self, other, &result);
}

void link_code(Bytecode& bc) {
    // The handlers' table is taken once, through run's query mode, the first time any code is
    // linked.
    static const void* const* labels = [] {
        const void* const* l = nullptr;
        run(nullptr, nullptr, nullptr, nullptr, nullptr, &l);
        return l;
    }();
    // Each instruction's handler is the label of its op, so op must be below Op::Count.
    for (Ins& in : bc.ins) in.handler = labels[static_cast<size_t>(in.op)];
}

}  // namespace kx
