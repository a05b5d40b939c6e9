// Code generation. Statements become jumps (loops are entered at their
// condition, which sits after the body), expressions are evaluated into
// temporaries allocated like a stack above the var-local registers, and the
// common shapes (a variable of self, a var-local, an operator with a real
// constant, a comparison that decides a branch) get instructions of their
// own. A var-local is read straight from its register only where nothing
// between its place in the code and the instruction can fail or act, so an
// unset one is reported exactly where the tree would have reported it.
#include "script/codegen.h"

#include <algorithm>
#include <string>

#include "script/code_main.h"
#include "script/script_state.h"

namespace kx {

namespace {

// Only real constants qualify, because only a real fits an instruction's inline k field; string
// constants go through the constants table.
bool is_real_constant(const Node& n) {
    return n.kind == tok::Constant && n.value.is_real();
}

// Implicit scope is treated exactly like self everywhere in generation.
bool self_scope(int32_t s) {
    return s == scope::Implicit || s == scope::Self;
}

// The relations with instructions of their own; -1 for other operators.
int relation_index(int32_t op) {
    // The returned index is added to Lt, LtK or a conditional-jump base, so it must follow the
    // enum order Lt, Le, Gt, Ge, Eq, Ne. Assign gets the same index as Equal, so an assignment
    // operator inside a comparison compares for equality.
    switch (op) {
        case tok::Less:
            return 0;
        case tok::LessEq:
            return 1;
        case tok::Greater:
            return 2;
        case tok::GreaterEq:
            return 3;
        case tok::Assign:
        case tok::Equal:
            return 4;
        case tok::NotEqual:
            return 5;
        default:
            return -1;
    }
}

// Arithmetic with instructions of their own, in the order of Add..Mod.
int arith_index(int32_t op) {
    // The result is added to Add or AddK. For example, Mod gives 5, so op_plus(Op::Add, 5) selects
    // the modulo instruction.
    switch (op) {
        case tok::Plus:
            return 0;
        case tok::Minus:
            return 1;
        case tok::Times:
            return 2;
        case tok::Slash:
            return 3;
        case tok::Div:
            return 4;
        case tok::Mod:
            return 5;
        default:
            return -1;
    }
}

// This relies on each group of instructions being consecutive values in the Op enum.
Op op_plus(Op base, int i) {
    return static_cast<Op>(static_cast<int>(base) + i);
}

// Instructions that make a value in R(a), write it only once they
// succeeded, and can write the result slot as well (kAssigns).
bool assigns_in_place(Op op) {
    // The range Add..NeK covers every arithmetic and comparison instruction, both the register
    // form and the constant form.
    if (op >= Op::Add && op <= Op::NeK) return true;
    switch (op) {
        case Op::BinOp:
        case Op::Neg:
        case Op::UnOp:
        case Op::LoadK:
        case Op::LoadR:
        case Op::Move:
        case Op::Arg:
        case Op::GetSelf:
        case Op::GetOther:
        case Op::GetGlobal:
        case Op::GetSelfI:
        case Op::GetOtherI:
            return true;
        default:
            return false;
    }
}

// A value to hand to an instruction: a register, or a real constant.
struct Opnd {
    // When is_k is set, the value is k and reg stays -1; otherwise reg names the register to read.
    bool is_k = false;
    int32_t reg = -1;
    double k = 0;
    bool local = false;  // a var-local's register, read unchecked
    int32_t pos = 0;     // where the var-local was written
};

class Gen {
public:
    // In a script the first kMaxArgs registers are argument slots, so var-local registers start
    // after them.
    Gen(const ScriptState& st, const CCode& code, Bytecode& bc, bool script) : m_st(st), m_bc(bc) {
        m_bc.code = &code;
        m_bc.script = script;
        m_bc.first_local = script ? kMaxArgs : 0;
    }

    // Var-locals are collected before anything is emitted, so temporaries begin above the last
    // var-local's register. A root that is not a block still gets a Fail instruction and is
    // finished, so the error surfaces when the code runs.
    void program(const Node& root) {
        collect_locals(root);
        m_top = m_bc.first_local + static_cast<int32_t>(m_bc.local_names.size());
        m_max = m_top;
        if (root.kind == tok::EmptyProgram) {
            emit(Op::Ret, root.position);
        } else if (root.kind != tok::Block) {
            fail(Msg::NotAProgram, root.position);
        } else {
            statement(root);
            emit(Op::Ret, root.position);
        }
        finish();
    }

    // The single temporary above the var-locals receives the expression's value, and RetV returns
    // it.
    void expression_code(const Node& root) {
        collect_locals(root);
        m_top = m_bc.first_local + static_cast<int32_t>(m_bc.local_names.size());
        m_max = m_top;
        const int32_t r = temp();
        expr_into(root, r);
        Ins& i = emit(Op::RetV, root.position);
        i.a = r;
        finish();
    }

private:
    // ------------------------------------------------------------ plumbing

    Ins& emit(Op op, int32_t pos) {
        // The returned reference points into the instruction vector. It is valid only until the
        // next emit, because push_back may reallocate.
        Ins i;
        i.op = op;
        i.pos = pos;
        m_bc.ins.push_back(i);
        return m_bc.ins.back();
    }
    int32_t here() const { return static_cast<int32_t>(m_bc.ins.size()); }
    // A jump target is stored in c as an absolute instruction index; finish later turns it into an
    // offset.
    void patch(int32_t at, int32_t target) { m_bc.ins[static_cast<size_t>(at)].c = target; }
    void patch_all(const std::vector<int32_t>& at, int32_t target) {
        for (int32_t i : at) patch(i, target);
    }
    // The index of the new Jmp is returned so it can be patched once its target is known.
    int32_t jump(int32_t pos) {
        emit(Op::Jmp, pos);
        return here() - 1;
    }
    // An error found while generating becomes a Fail instruction carrying its message in sub, so
    // it is reported only if execution reaches it.
    void fail(Msg m, int32_t pos) { emit(Op::Fail, pos).sub = static_cast<uint16_t>(m); }

    // Temporaries are handed out like a stack. Callers save m_top and restore it to release them,
    // and m_max keeps the peak for sizing the frame.
    int32_t temp() {
        const int32_t r = m_top++;
        m_max = std::max(m_max, m_top);
        return r;
    }

    // Notes that the instruction just emitted reads a var-local straight
    // from its register as its operand `which`.
    void note_local(const Opnd& o, int32_t which) {
        // Records the instruction's index, which operand it is, and the var-local's source
        // position, in local_reads.
        if (o.local) m_bc.local_reads.push_back(OperandPosition{here() - 1, which, o.pos});
    }

    // Each call appends a new entry; equal values are not merged.
    int32_t constant(const RValue& v) {
        m_bc.constants.push_back(v);
        return static_cast<int32_t>(m_bc.constants.size() - 1);
    }

    // Converts indices into what the executor uses. For example, a Jmp at index 10 targeting index
    // 4 gets c = -6, and register index 3 becomes 3 * kRegisterBytes. Negative fields, meaning
    // none, are left as they are.
    void finish() {
        // Targets and registers were written as indices.
        auto bytes = [](int32_t& r) {
            if (r >= 0) r *= kRegisterBytes;
        };
        for (size_t i = 0; i < m_bc.ins.size(); ++i) {
            Ins& in = m_bc.ins[i];
            if (has_target(in.op)) in.c -= static_cast<int32_t>(i);
            // register_fields is a bitmask: 1 for a, 2 for b, 4 for c and 8 for d.
            const unsigned regs = register_fields(in.op);
            if (regs & 1) bytes(in.a);
            if (regs & 2) bytes(in.b);
            if (regs & 4) bytes(in.c);
            if (regs & 8) bytes(in.d);
        }
        m_bc.nlocals = static_cast<int32_t>(m_bc.local_names.size());
        m_bc.registers = m_max;
        m_bc.frame_bytes = m_max * kRegisterBytes;
        m_bc.withs = m_max_with;
        // A frame needs setup only when it has var-locals or with records.
        m_bc.frame_setup = m_bc.nlocals > 0 || m_bc.withs > 0;
        // If anything may reach the argument slots indirectly, all kMaxArgs slots are covered.
        // Otherwise only those up to the highest argument register read are covered: reading
        // argument2 at most gives 3, and reading none gives 0.
        if (m_bc.script) m_bc.clean_args = m_calls_out ? kMaxArgs : m_max_arg + 1;
    }

    // An instruction that may reach the argument slots other than by their
    // register (code run by a built-in function, a computed access).
    void calls_out() { m_calls_out = true; }

    // ------------------------------------------------------------ var-locals

    // The var-local's register.
    int32_t local_slot(int32_t var) {
        // This is a linear search, and the first sighting assigns the next register. With names
        // [7, 3], variable 3 gets first_local + 1 and a new variable 9 gets first_local + 2.
        auto& names = m_bc.local_names;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == var) return m_bc.first_local + static_cast<int32_t>(i);
        names.push_back(var);
        return m_bc.first_local + static_cast<int32_t>(names.size() - 1);
    }

    // Matches an indexed variable whose constant scope child says local, so its var-local gets a
    // register as well.
    static bool local_constant_scope(const Node& n) {
        return n.kind == tok::Variable && is_real_constant(n.children[0]) &&
               n.children[0].scope == scope::Local;
    }

    // Every var-local the code names gets its register, in order of the walk.
    void collect_locals(const Node& n) {
        // The children of a var declaration are the declared names; each gets a register, and
        // there is nothing below them to walk.
        if (n.kind == tok::Var) {
            for (const Node& c : n.children) local_slot(c.code);
            return;
        }
        if (n.kind == tok::SimpleVar && n.scope == scope::Local) local_slot(n.code);
        if (local_constant_scope(n)) local_slot(n.code);
        for (const Node& c : n.children) collect_locals(c);
    }

    // ------------------------------------------------------------ operands

    bool is_argument(const Node& n) const {
        // This requires argument0 to be registered (index >= 0) and covers argument0 through
        // argument0 + kMaxArgs - 1, read by name in self or implicit scope.
        const int32_t a0 = m_st.argument0_index;
        return n.kind == tok::SimpleVar && self_scope(n.scope) && a0 >= 0 && n.code >= a0 &&
               n.code < a0 + kMaxArgs;
    }
    // argument0 .. argument15 and argument (registered after them).
    bool is_argument_variable(int32_t var) const {
        const int32_t a0 = m_st.argument0_index;
        // The bound is inclusive, so the variable registered right after the last numbered
        // argument is included.
        return a0 >= 0 && var >= a0 && var <= a0 + kMaxArgs;
    }
    // In a script, argumentK by name is its register K.
    bool argument_register(const Node& n, int32_t& reg) {
        // Outside script code this returns false, and such reads use the Arg instruction instead.
        if (!m_bc.script || !is_argument(n)) return false;
        reg = n.code - m_st.argument0_index;
        // Tracks the highest argument register used, for clean_args in finish.
        m_max_arg = std::max(m_max_arg, reg);
        return true;
    }

    // Reading this cannot fail or act (a var-local's own check comes with
    // the instruction that reads it, in operand order).
    bool quiet(const Node& n) const {
        // A script argument counts as quiet because it is read straight from its register.
        return n.kind == tok::Constant || (n.kind == tok::SimpleVar && n.scope == scope::Local) ||
               is_argument(n);
    }

    // Tries, in order: an inline real constant (if allow_k), a var-local's register read unchecked
    // (if allow_local), a script argument's register, and otherwise evaluation into a new
    // temporary. That temporary is released by the caller's mark, not here.
    Opnd operand(const Node& n, bool allow_local, bool allow_k) {
        Opnd o;
        o.pos = n.position;
        if (allow_k && is_real_constant(n)) {
            o.is_k = true;
            o.k = n.value.real;
            return o;
        }
        if (allow_local && n.kind == tok::SimpleVar && n.scope == scope::Local) {
            o.reg = local_slot(n.code);
            o.local = true;
            return o;
        }
        if (allow_local && argument_register(n, o.reg)) return o;
        o.reg = temp();
        expr_into(n, o.reg);
        return o;
    }

    // ------------------------------------------------------------ expressions

    void expr_into(const Node& n, int32_t dst) {
        // Temporaries used while evaluating n are released at the end; dst itself belongs to the
        // caller.
        const int32_t mark = m_top;
        switch (n.kind) {
            case tok::Constant:
                // A real goes inline in the instruction's k field; any other constant is stored in
                // the constants table and referenced by index in b.
                if (n.value.is_real()) {
                    Ins& i = emit(Op::LoadR, n.position);
                    i.a = dst;
                    i.k = n.value.real;
                } else {
                    Ins& i = emit(Op::LoadK, n.position);
                    i.a = dst;
                    i.b = constant(n.value);
                }
                break;
            case tok::SimpleVar:
                read_simple(n, dst);
                break;
            case tok::Variable:
                read_variable(n, dst);
                break;
            case tok::Call:
                call(n, dst, false);
                break;
            case tok::Unary: {
                const Opnd o = operand(n.children[0], true, false);
                // Negation has an instruction of its own; every other unary operator goes through
                // UnOp with the operator in sub.
                Ins& i = emit(n.code == tok::Minus ? Op::Neg : Op::UnOp, n.position);
                i.a = dst;
                i.b = o.reg;
                i.sub = static_cast<uint16_t>(n.code);
                note_local(o, 0);
                break;
            }
            case tok::Binary:
                binary(n, dst);
                break;
            default:
                fail(Msg::SubExpressionExpected, n.position);
                break;
        }
        m_top = mark;
    }

    // The left operand read straight from a var-local only when the right
    // one cannot fail or act in between.
    void operands(const Node& n, Opnd& l, Opnd& r, bool right_k) {
        // If the right operand could fail or act, the left var-local is first copied with a
        // checked read. In x + f(), this means an unset x is reported before f runs. The right
        // operand can always be read unchecked, because nothing is evaluated between it and the
        // instruction.
        l = operand(n.children[0], quiet(n.children[1]), false);
        r = operand(n.children[1], true, right_k);
    }

    void binary(const Node& n, int32_t dst) {
        const int rel = relation_index(n.code);
        const int ar = arith_index(n.code);
        const bool fast = rel >= 0 || ar >= 0;
        Opnd l, r;
        // Only operators with their own instructions accept an inline constant on the right; BinOp
        // always takes two registers.
        operands(n, l, r, fast);
        Op op;
        // For example, a >= 2 selects op_plus(LtK, 3), and a % b selects op_plus(Add, 5).
        if (rel >= 0)
            op = op_plus(r.is_k ? Op::LtK : Op::Lt, rel);
        else if (ar >= 0)
            op = op_plus(r.is_k ? Op::AddK : Op::Add, ar);
        else
            op = Op::BinOp;
        Ins& i = emit(op, n.position);
        i.a = dst;
        i.b = l.reg;
        i.c = r.reg;
        i.k = r.k;
        // sub keeps the source operator for BinOp and the compound forms; k is 0 when the right
        // operand is a register.
        i.sub = static_cast<uint16_t>(n.code);
        note_local(l, 0);
        note_local(r, 1);
    }

    // The order of checks matters. A script argument becomes Move from its register, a var-local
    // GetL, an argument outside scripts Arg, then come self instance variables, self built-ins,
    // other instance variables and globals. Anything left falls to the general GetV.
    void read_simple(const Node& n, int32_t dst) {
        const int32_t var = n.code;
        const int32_t s = n.scope;
        Op op = Op::GetV;
        int32_t b = var;
        if (argument_register(n, b)) {
            op = Op::Move;
        } else if (s == scope::Local) {
            op = Op::GetL;
            b = local_slot(var);
        } else if (is_argument(n)) {
            op = Op::Arg;
            b = var - m_st.argument0_index;
        } else if (self_scope(s) && var >= kInstanceVariableBase) {
            op = Op::GetSelf;
        } else if (self_scope(s) && var >= 0 && var < m_st.builtins.count()) {
            op = Op::GetBSelf;
        } else if (s == scope::Other && var >= kInstanceVariableBase) {
            op = Op::GetOther;
        } else if (s == scope::Global) {
            op = Op::GetGlobal;
        }
        // GetV, and a built-in access to an argument variable, may reach the argument slots other
        // than by register.
        if (op == Op::GetV || (op == Op::GetBSelf && is_argument_variable(var))) calls_out();
        Ins& i = emit(op, n.position);
        i.a = dst;
        i.b = b;
        // c and d are -1 because there is no scope register and no index; finish leaves negative
        // fields unconverted.
        i.c = -1;
        i.d = -1;
        i.e = s;
    }

    // A variable node's scope and indices: the scope register (-1 for the
    // constant cs) and the combined index register (-1 for none).
    void reference(const Node& n, int32_t& sreg, int32_t& cs, int32_t& ireg) {
        // A constant scope is passed back in cs. A computed scope is evaluated into a temporary
        // and checked by Scope. The first index is checked by Idx, and a second index is folded
        // into the same register by Idx2. These temporaries stay allocated until the caller's mark
        // is restored.
        const Node& sc = n.children[0];
        sreg = -1;
        cs = 0;
        if (is_real_constant(sc)) {
            cs = sc.scope;  // rounded by lowering
        } else {
            sreg = temp();
            expr_into(sc, sreg);
            emit(Op::Scope, sc.position).a = sreg;
        }
        ireg = -1;
        if (n.children.size() > 1) {
            ireg = temp();
            expr_into(n.children[1], ireg);
            emit(Op::Idx, n.children[1].position).a = ireg;
            if (n.children.size() > 2) {
                const int32_t j = temp();
                expr_into(n.children[2], j);
                Ins& i = emit(Op::Idx2, n.children[2].position);
                i.a = ireg;
                i.b = j;
            }
        }
    }

    // The access instruction a fast shape of variable node gets: a constant
    // scope with one index (self, other or a var-local), or a computed scope
    // without one (GetId); b is set to the variable or the var-local's
    // register.
    Op fast_access(const Node& n, bool store, int32_t& b) {
        // Op::Fail here only means there is no fast shape. A computed scope qualifies only when
        // reading without an index (GetId). A constant scope needs exactly one index, and for self
        // or other the variable must be an instance variable.
        const Node& sc = n.children[0];
        b = n.code;
        if (!is_real_constant(sc)) return n.children.size() == 1 && !store ? Op::GetId : Op::Fail;
        if (n.children.size() != 2) return Op::Fail;
        const int32_t cs = sc.scope;
        if (cs == scope::Local) {
            b = local_slot(n.code);
            return store ? Op::SetLI : Op::GetLI;
        }
        if (n.code < kInstanceVariableBase) return Op::Fail;
        if (self_scope(cs)) return store ? Op::SetSelfI : Op::GetSelfI;
        if (cs == scope::Other) return store ? Op::SetOtherI : Op::GetOtherI;
        return Op::Fail;
    }

    void read_variable(const Node& n, int32_t dst) {
        int32_t b;
        const Op fast = fast_access(n, false, b);
        if (fast == Op::GetId) {
            // The scope is read and checked by the access itself.
            const Node& sc = n.children[0];
            // The scope may be an unchecked var-local read, because nothing else is evaluated
            // before the access uses it.
            const Opnd so = operand(sc, true, false);
            Ins& i = emit(Op::GetId, n.position);
            i.a = dst;
            i.b = b;
            i.c = so.reg;
            i.e = sc.position;
            note_local(so, 0);
            return;
        }
        if (fast != Op::Fail) {
            // So is the index.
            const Opnd io = operand(n.children[1], true, false);
            Ins& i = emit(fast, n.position);
            i.a = dst;
            i.b = b;
            i.d = io.reg;
            i.e = n.children[1].position;
            note_local(io, 1);
            return;
        }
        int32_t sreg, cs, ireg;
        reference(n, sreg, cs, ireg);
        const int32_t var = n.code;
        Op op = Op::GetV;
        b = var;
        // Indexed instructions apply only with a constant scope and an index; every other shape
        // stays GetV.
        if (sreg < 0 && ireg >= 0) {
            if (cs == scope::Local) {
                op = Op::GetLI;
                b = local_slot(var);
            } else if (self_scope(cs) && var >= kInstanceVariableBase) {
                op = Op::GetSelfI;
            } else if (cs == scope::Other && var >= kInstanceVariableBase) {
                op = Op::GetOtherI;
            }
        }
        if (op == Op::GetV) calls_out();
        Ins& i = emit(op, n.position);
        i.a = dst;
        i.b = b;
        i.c = sreg;
        i.d = ireg;
        i.e = cs;
        // The indices were already checked by the Idx and Idx2 instructions that reference
        // emitted.
        i.sub = kIndexChecked;
    }

    // A call's arguments in consecutive temporaries; dst < 0 for a call
    // statement, which hands the script its own result slot.
    void call(const Node& n, int32_t dst, bool statement) {
        const int32_t mark = m_top;
        const int32_t base = m_top;
        // Each argument claims the next temporary, and expr_into releases only what it used above
        // it, so the arguments land consecutively. Three arguments starting at register 5 occupy
        // 5, 6 and 7, giving c = 5 and d = 3.
        for (const Node& a : n.children) expr_into(a, temp());
        // Codes from kScriptCallBase up are scripts, numbered from that base. Lower codes are
        // built-ins, which may run code that reaches the argument slots.
        const bool script = n.code >= kScriptCallBase;
        if (!script) calls_out();
        Op op =
            script ? (statement ? Op::CallSS : Op::CallS) : (statement ? Op::CallBS : Op::CallB);
        Ins& i = emit(op, n.position);
        i.a = dst;
        i.b = script ? n.code - kScriptCallBase : n.code;
        i.c = base;
        i.d = static_cast<int32_t>(n.children.size());
        m_top = mark;
    }

    // ------------------------------------------------------------ conditions

    // Emits a jump to be patched that is taken when the condition's truth
    // is `when`: test chooses the threshold of a general value (JIfFalse,
    // JLoopFalse or JLoopTrue), msg its message for a string. A comparison
    // decides the branch itself.
    int32_t branch(const Node& cond, bool when, Op test, Msg msg, int32_t stmt_pos) {
        const int32_t mark = m_top;
        // Only relations get a fused compare-and-jump; every other condition is evaluated and
        // tested.
        const int rel = cond.kind == tok::Binary ? relation_index(cond.code) : -1;
        int32_t at;
        if (rel >= 0) {
            Opnd l, r;
            operands(cond, l, r, true);
            // The T or F base is chosen by when, and the K form when the right side is a real
            // constant. For while (i < 10), this gives JLtTK plus index 0.
            Op base = r.is_k ? (when ? Op::JLtTK : Op::JLtFK) : (when ? Op::JLtT : Op::JLtF);
            Ins& i = emit(op_plus(base, rel), cond.position);
            i.a = l.reg;
            i.b = r.reg;
            i.k = r.k;
            i.sub = static_cast<uint16_t>(cond.code);
            note_local(l, 0);
            note_local(r, 1);
        } else {
            const Opnd o = operand(cond, true, false);
            // The general test carries the statement's position, while a fused comparison carries
            // the condition's own.
            Ins& i = emit(test, stmt_pos);
            i.a = o.reg;
            i.sub = static_cast<uint16_t>(msg);
            note_local(o, 0);
        }
        at = here() - 1;
        m_top = mark;
        return at;
    }

    // ------------------------------------------------------------ statements

    enum class CtxKind { Loop, With, Switch };
    struct Ctx {
        CtxKind kind;
        int32_t rec = -1;  // With: its record
        std::vector<int32_t> breaks;
        std::vector<int32_t> continues;
        std::vector<int32_t> with_breaks;  // With: WithBreak.. to its end
    };

    // Leaves the execution: every with of this frame gives self and other
    // back first (the outermost holds the frame's own).
    void exit_sequence(int32_t pos) {
        // With no with open, leaving needs no instruction before Ret.
        if (!m_withs.empty()) emit(Op::WithEnd, pos).b = m_withs.front();
    }

    void leave(int32_t pos) {
        exit_sequence(pos);
        emit(Op::Ret, pos);
    }

    void break_statement(int32_t pos) {
        // Contexts are searched from the innermost outward. Each with passed on the way gets a
        // WithBreak and the search continues; the first loop or switch takes a Jmp. If none
        // exists, the break leaves the code.
        for (size_t k = m_ctx.size(); k-- > 0;) {
            Ctx& c = m_ctx[k];
            switch (c.kind) {
                case CtxKind::Loop:
                case CtxKind::Switch:
                    c.breaks.push_back(jump(pos));
                    return;
                case CtxKind::With: {
                    // A loop over instances ends; a single run passes the
                    // break on, self and other given back.
                    emit(Op::WithBreak, pos).b = c.rec;
                    c.with_breaks.push_back(here() - 1);
                    break;
                }
            }
        }
        leave(pos);
    }

    void continue_statement(int32_t pos) {
        for (size_t k = m_ctx.size(); k-- > 0;) {
            Ctx& c = m_ctx[k];
            // Continue skips switches. The first loop or with receives the jump, and a with's
            // continues go to its WithNext. With nothing enclosing, it leaves the code.
            if (c.kind == CtxKind::Switch) continue;
            c.continues.push_back(jump(pos));
            return;
        }
        leave(pos);
    }

    void statement(const Node& n) {
        // m_top is restored after every statement, so no temporary outlives the statement that
        // made it.
        const int32_t mark = m_top;
        switch (n.kind) {
            case tok::Call:
                if (m_discard)
                    call(n, temp(), false);
                else
                    call(n, -1, true);
                break;
            case tok::Assign:
                assignment(n);
                break;
            case tok::Block:
                for (const Node& c : n.children) statement(c);
                break;
            case tok::If:
                if_statement(n);
                break;
            case tok::While:
                while_statement(n);
                break;
            case tok::Do:
                do_statement(n);
                break;
            case tok::For:
                for_statement(n);
                break;
            case tok::Repeat:
                repeat_statement(n);
                break;
            case tok::With:
                with_statement(n);
                break;
            case tok::Switch:
                switch_statement(n);
                break;
            case tok::Return:
                return_statement(n);
                break;
            case tok::Exit:
                leave(n.position);
                break;
            case tok::Break:
                break_statement(n.position);
                break;
            case tok::Continue:
                continue_statement(n.position);
                break;
            case tok::Var:
                // Declarations emit nothing, because collect_locals already gave their names
                // registers.
                break;
            case tok::Case:
                fail(Msg::CaseOutsideSwitch, n.position);
                break;
            case tok::Default:
                fail(Msg::DefaultOutsideSwitch, n.position);
                break;
            default:
                fail(Msg::StatementExpected, n.position);
                break;
        }
        m_top = mark;
    }

    void if_statement(const Node& n) {
        // The layout is: test jumping to the else part when false, then part, Jmp to end, else
        // part, end. Without an else, the test jumps straight past the then part.
        const int32_t to_else =
            branch(n.children[0], false, Op::JIfFalse, Msg::ExpressionExpected, n.position);
        statement(n.children[1]);
        if (n.children.size() > 2) {
            const int32_t to_end = jump(n.position);
            patch(to_else, here());
            statement(n.children[2]);
            patch(to_end, here());
        } else {
            patch(to_else, here());
        }
    }

    void loop_body(const Node& body, Ctx& c) {
        // Breaks and continues from the body collect in this context and are moved into c for the
        // caller to patch; c's earlier contents are replaced.
        m_ctx.push_back(Ctx{CtxKind::Loop, -1, {}, {}, {}});
        statement(body);
        c = std::move(m_ctx.back());
        m_ctx.pop_back();
    }

    void while_statement(const Node& n) {
        // The layout is: Jmp to condition, body, continue target, condition jumping back to body
        // while true, break target.
        const int32_t to_cond = jump(n.position);
        const int32_t body = here();
        Ctx c{CtxKind::Loop, -1, {}, {}, {}};
        loop_body(n.children[1], c);
        patch(to_cond, here());
        patch_all(c.continues, here());
        patch(
            branch(n.children[0], true, Op::JLoopTrue, Msg::BooleanExpressionExpected, n.position),
            body);
        patch_all(c.breaks, here());
    }

    void do_statement(const Node& n) {
        const int32_t body = here();
        Ctx c{CtxKind::Loop, -1, {}, {}, {}};
        loop_body(n.children[0], c);
        patch_all(c.continues, here());
        // The body runs first, and the test jumps back to it while the condition is false.
        patch(branch(n.children[1], false, Op::JLoopFalse, Msg::BooleanExpressionExpected,
                     n.position),
              body);
        patch_all(c.breaks, here());
    }

    // The init and step statements write a temporary, not the result slot,
    // and their break or continue belongs to what encloses the loop.
    void discarding(const Node& s) {
        // The flag is saved and restored so that nested discarding contexts unwind correctly.
        const bool saved = m_discard;
        m_discard = true;
        statement(s);
        m_discard = saved;
    }

    void for_statement(const Node& n) {
        // The init statement is emitted before the loop's context is pushed, so a break in it
        // belongs to what encloses the loop.
        discarding(n.children[0]);
        const int32_t to_cond = jump(n.position);
        const int32_t body = here();
        Ctx c{CtxKind::Loop, -1, {}, {}, {}};
        loop_body(n.children[3], c);
        // Continue goes to the step, which runs before the condition.
        patch_all(c.continues, here());
        discarding(n.children[2]);
        patch(to_cond, here());
        patch(branch(n.children[1], true, Op::JLoopTrue, Msg::ExpressionExpected, n.position),
              body);
        patch_all(c.breaks, here());
    }

    void repeat_statement(const Node& n) {
        // The counter is allocated before the body, so the body's temporaries sit above it and
        // cannot overwrite it.
        const int32_t count = temp();  // lives through the loop
        expr_into(n.children[0], count);
        Ins& init = emit(Op::RepInit, n.position);
        init.a = count;
        // RepInit carries a target that is patched to the loop's end, just after RepNext.
        const int32_t to_end = here() - 1;
        const int32_t body = here();
        Ctx c{CtxKind::Loop, -1, {}, {}, {}};
        loop_body(n.children[1], c);
        patch_all(c.continues, here());
        Ins& next = emit(Op::RepNext, n.position);
        next.a = count;
        // RepNext jumps back to the body using an absolute index, which finish makes relative.
        next.c = body;
        patch(to_end, here());
        patch_all(c.breaks, here());
    }

    void with_statement(const Node& n) {
        const int32_t s = temp();
        expr_into(n.children[0], s);
        // The record number is the with's nesting depth within this code; m_max_with sizes the
        // records the frame needs.
        const int32_t rec = static_cast<int32_t>(m_withs.size());
        Ins& begin = emit(Op::WithBegin, n.position);
        begin.a = s;
        begin.b = rec;
        // WithBegin's target is patched to just after WithNext.
        const int32_t to_end = here() - 1;
        m_withs.push_back(rec);
        m_max_with = std::max(m_max_with, static_cast<int32_t>(m_withs.size()));
        const int32_t body = here();
        m_ctx.push_back(Ctx{CtxKind::With, rec, {}, {}, {}});
        statement(n.children[1]);
        Ctx c = std::move(m_ctx.back());
        m_ctx.pop_back();
        // The with is popped before WithNext is emitted, but its continues still land on that
        // WithNext.
        m_withs.pop_back();
        patch_all(c.continues, here());
        Ins& next = emit(Op::WithNext, n.position);
        next.b = rec;
        next.c = body;
        patch(to_end, here());
        patch_all(c.with_breaks, here());
    }

    static bool label_is_constant(const Node& label) {
        return !label.children.empty() && is_real_constant(label.children[0]);
    }

    void switch_statement(const Node& n) {
        // All label tests are emitted first, each a jump recorded with its child's index. The
        // statements follow with no tests between them, so execution falls through from one
        // label's statements into the next.
        const int32_t v = temp();
        expr_into(n.children[0], v);
        std::vector<std::pair<size_t, int32_t>> to_label;  // child, jump
        for (size_t k = 1; k < n.children.size(); ++k) {
            const Node& s = n.children[k];
            if (s.kind == tok::Default) {
                to_label.emplace_back(k, jump(s.position));
            } else if (s.kind == tok::Case) {
                const int32_t mark = m_top;
                if (label_is_constant(s)) {
                    Ins& i = emit(Op::CaseK, s.position);
                    i.a = v;
                    i.k = s.children[0].value.real;
                } else {
                    const int32_t l = temp();
                    expr_into(s.children[0], l);
                    Ins& i = emit(Op::Case, s.position);
                    i.a = v;
                    i.b = l;
                }
                to_label.emplace_back(k, here() - 1);
                m_top = mark;
            }
        }
        // This Jmp is reached when no test jumped, and it skips every statement.
        const int32_t to_end = jump(n.position);
        m_ctx.push_back(Ctx{CtxKind::Switch, -1, {}, {}, {}});
        size_t next_label = 0;
        for (size_t k = 1; k < n.children.size(); ++k) {
            const Node& s = n.children[k];
            if (s.kind == tok::Case || s.kind == tok::Default) {
                // Every label jump for child k lands where the statements after that label begin.
                while (next_label < to_label.size() && to_label[next_label].first == k)
                    patch(to_label[next_label++].second, here());
                continue;
            }
            statement(s);
        }
        Ctx c = std::move(m_ctx.back());
        m_ctx.pop_back();
        patch(to_end, here());
        patch_all(c.breaks, here());
    }

    void return_statement(const Node& n) {
        const Node& e = n.children[0];
        // In a for's init or step the value is evaluated for its effects only, and the code then
        // leaves without a value.
        if (m_discard) {
            expr_into(e, temp());
            leave(n.position);
            return;
        }
        // Outside a script, with no with open, returning argumentK by name becomes RetA with K.
        if (m_withs.empty() && !m_bc.script && is_argument(e)) {
            emit(Op::RetA, n.position).b = e.code - m_st.argument0_index;
            return;
        }
        const int32_t before = here();
        const Opnd o = operand(e, true, false);
        // If an arithmetic or comparison instruction just made the value, and does not already
        // assign, it is marked kReturns and no RetV follows. For example, return a + 1 becomes one
        // AddK. This applies only with no with open, because a with needs its exit sequence first.
        if (m_withs.empty() && !o.local && !o.is_k && here() > before) {
            // The operator that makes the value ends the execution itself.
            Ins& last = m_bc.ins.back();
            if (last.a == o.reg && last.op >= Op::Add && last.op <= Op::NeK &&
                !(last.sub & kAssigns)) {
                last.sub |= kReturns;
                return;
            }
        }
        exit_sequence(n.position);
        Ins& i = emit(Op::RetV, n.position);
        i.a = o.reg;
        note_local(o, 0);
    }

    // ------------------------------------------------------------ assignments

    void assignment(const Node& n) {
        const Node& target = n.children[0];
        const Node& rhs = n.children[1];
        // sub carries the assignment operator, plus kNoResult in a for's init or step.
        const uint16_t sub = static_cast<uint16_t>(n.code | (m_discard ? kNoResult : 0));
        const bool compound = n.code != tok::Assign;
        if (target.kind == tok::SimpleVar) {
            const int32_t var = target.code;
            const int32_t s = target.scope;
            int32_t slot;
            // argument_register fills slot for a script argument; a var-local's slot comes from
            // local_slot.
            if (s == scope::Local || argument_register(target, slot)) {
                if (s == scope::Local) slot = local_slot(var);
                int32_t ignored;
                const bool direct =
                    is_real_constant(rhs) ||
                    (rhs.kind == tok::SimpleVar && rhs.scope == scope::Local) ||
                    (m_bc.script && is_argument(rhs) && argument_register(rhs, ignored));
                if (!compound && !direct) {
                    // The value is made straight in the register when the
                    // instruction that makes it can write the result slot
                    // too (it writes its register only once it succeeded).
                    const int32_t t = temp();
                    expr_into(rhs, t);
                    Ins& last = m_bc.ins.back();
                    // x = a * b retargets the multiply to x's register instead of emitting SetL.
                    // kAssigns also lets it write the result slot, except when discarding.
                    if (last.a == t && assigns_in_place(last.op)) {
                        last.a = slot;
                        if (!m_discard) last.sub |= kAssigns;
                        return;
                    }
                    Ins& i = emit(Op::SetL, n.position);
                    i.a = slot;
                    i.b = t;
                    i.sub = sub;
                    return;
                }
                const Opnd o = operand(rhs, true, true);
                // A real constant right side uses OpLK for both plain and compound assignment; sub
                // tells them apart.
                Ins& i = emit(o.is_k ? Op::OpLK : (compound ? Op::OpL : Op::SetL), n.position);
                i.a = slot;
                i.b = o.reg;
                i.k = o.k;
                i.sub = sub;
                note_local(o, 0);
                return;
            }
            // A self instance variable gets its own store instruction, with a K form for a real
            // constant value.
            if (self_scope(s) && var >= kInstanceVariableBase) {
                const Opnd o = operand(rhs, true, true);
                Ins& i = emit(o.is_k ? Op::SetSelfK : Op::SetSelf, n.position);
                i.a = o.reg;
                i.b = var;
                i.k = o.k;
                i.sub = sub;
                note_local(o, 0);
                return;
            }
            Op op = Op::SetV;
            // These checks mirror read_simple's order, and SetV is the general fallback.
            if (self_scope(s) && var >= 0 && var < m_st.builtins.count())
                op = Op::SetBSelf;
            else if (s == scope::Other && var >= kInstanceVariableBase)
                op = Op::SetOther;
            else if (s == scope::Global)
                op = Op::SetGlobal;
            if (op == Op::SetV || (op == Op::SetBSelf && is_argument_variable(var))) calls_out();
            const Opnd o = operand(rhs, true, false);
            Ins& i = emit(op, n.position);
            i.a = o.reg;
            i.b = var;
            i.c = -1;
            i.d = -1;
            i.e = s;
            i.sub = sub;
            note_local(o, 0);
            return;
        }
        int32_t b;
        const Op fast = fast_access(target, true, b);
        if (fast != Op::Fail) {
            // The store checks the index, unless the value's evaluation
            // could fail or act before that check is due.
            const Node& index = target.children[1];
            // If the value is quiet, the store checks the index itself. Otherwise Idx checks it
            // before the value is evaluated, and kIndexChecked tells the store not to check again.
            const bool q = quiet(rhs);
            const Opnd io = operand(index, q, false);
            uint16_t flags = 0;
            if (!q) {
                emit(Op::Idx, index.position).a = io.reg;
                flags = kIndexChecked;
            }
            const Opnd o = operand(rhs, true, false);
            Ins& i = emit(fast, n.position);
            i.a = o.reg;
            i.b = b;
            i.d = io.reg;
            i.e = index.position;
            i.sub = static_cast<uint16_t>(sub | flags);
            note_local(o, 0);
            note_local(io, 1);
            return;
        }
        int32_t sreg, cs, ireg;
        // Scope and indices are evaluated and checked before the value, so their errors come
        // first.
        reference(target, sreg, cs, ireg);
        const int32_t var = target.code;
        Op op = Op::SetV;
        b = var;
        if (sreg < 0 && ireg >= 0) {
            if (cs == scope::Local) {
                op = Op::SetLI;
                b = local_slot(var);
            } else if (self_scope(cs) && var >= kInstanceVariableBase) {
                op = Op::SetSelfI;
            } else if (cs == scope::Other && var >= kInstanceVariableBase) {
                op = Op::SetOtherI;
            }
        }
        if (op == Op::SetV) calls_out();
        const Opnd o = operand(rhs, true, false);
        Ins& i = emit(op, n.position);
        i.a = o.reg;
        i.b = b;
        i.c = sreg;
        i.d = ireg;
        i.e = cs;
        i.sub = static_cast<uint16_t>(sub | kIndexChecked);
        note_local(o, 0);
    }

    const ScriptState& m_st;
    Bytecode& m_bc;
    // m_top is the next free register, and m_max is the highest m_top reached.
    int32_t m_top = 0;
    int32_t m_max = 0;
    // Enclosing loops, withs and switches, with the innermost last.
    std::vector<Ctx> m_ctx;
    std::vector<int32_t> m_withs;  // records of the withs around, outermost first
    int32_t m_max_with = 0;
    // Set while generating a for's init or step.
    bool m_discard = false;
    bool m_calls_out = false;
    // This is -1 while no argument register has been read.
    int32_t m_max_arg = -1;
};

}  // namespace

// A bytecode is always returned, because generation errors become Fail instructions that report
// when reached.
std::unique_ptr<Bytecode> generate_code(const ScriptState& st, const CCode& code, const Node& root,
                                        bool program, bool script) {
    auto bc = std::make_unique<Bytecode>();
    Gen g(st, code, *bc, script);
    if (program)
        g.program(root);
    else
        g.expression_code(root);
    return bc;
}

}  // namespace kx
