#pragma once
// The executable form of a compiled piece of code: register-machine
// instructions that the executor runs in one dispatch loop.
//
// Registers are the RValues of the running execution's frame: for a script,
// its 16 argument slots first (the caller evaluates the arguments straight
// into them); then the var-locals (one register a name, holding kUnsetKind
// until written); then the temporaries. A register operand is the
// register's byte offset in the frame (its index times kRegisterBytes; -1
// for none); a jump target is the distance in instructions from the jumping
// instruction.
#include <cstdint>
#include <memory>
#include <vector>

#include "script/rvalue.h"

namespace kx {

class CCode;

// The kind of a var-local register not written yet. Only var-local registers
// ever hold it; every instruction that may read one checks for it.
constexpr VKind kUnsetKind = static_cast<VKind>(2);

// Every opcode, once. The order indexes the executor's label table.
//   a, b, c, d, e: operands (registers, variable indices, targets, counts)
//   k: a real constant;  pos: where an error is reported
// clang-format off
#define KX_OPCODES(X)                                                          \
    X(Jmp)        /* -> c */                                                   \
    X(JIfFalse)   /* R(a) not above 0.5 -> c; a string: message sub */         \
    X(JLoopFalse) /* R(a) not 0.5 or more -> c */                              \
    X(JLoopTrue)  /* R(a) not below 0.5 -> c */                                \
    /* R(a) rel R(b) holds (T) or not (F) -> c; ..K: R(a) rel k */            \
    X(JLtT) X(JLeT) X(JGtT) X(JGeT) X(JEqT) X(JNeT)                            \
    X(JLtF) X(JLeF) X(JGtF) X(JGeF) X(JEqF) X(JNeF)                            \
    X(JLtTK) X(JLeTK) X(JGtTK) X(JGeTK) X(JEqTK) X(JNeTK)                      \
    X(JLtFK) X(JLeFK) X(JGtFK) X(JGeFK) X(JEqFK) X(JNeFK)                      \
    X(LoadK)      /* R(a) = constant b */                                      \
    X(LoadR)      /* R(a) = k */                                               \
    X(Move)       /* R(a) = R(b), never a var-local */                         \
    X(GetL)       /* R(a) = var-local register b */                            \
    X(Arg)        /* R(a) = argument slot b */                                 \
    X(GetSelf)    /* R(a) = self's own variable b */                           \
    X(GetBSelf)   /* R(a) = built-in variable b of self */                     \
    X(GetOther)   /* R(a) = other's own variable b */                          \
    X(GetGlobal)  /* R(a) = global b */                                        \
    X(GetSelfI)   /* R(a) = self's variable b at the index R(d) */             \
    X(GetOtherI)  /* R(a) = other's variable b at R(d) */                      \
    X(GetLI)      /* R(a) = var-local register b at R(d) */                    \
    X(GetId)      /* R(a) = variable b of the scope R(c) (checked at e) */     \
    X(GetV)       /* R(a) = variable b of scope R(c) (c < 0: e) at R(d) */     \
    X(Scope)      /* R(a) made a scope value */                                \
    X(Idx)        /* R(a) made an array index */                               \
    X(Idx2)       /* R(a) = R(a) * 32000 + R(b), R(b) made an index */         \
    /* R(a) = R(b) op R(c); ..K: R(b) op k */                                 \
    X(Add) X(Sub) X(Mul) X(Div) X(IDiv) X(Mod)                                 \
    X(Lt) X(Le) X(Gt) X(Ge) X(Eq) X(Ne)                                        \
    X(AddK) X(SubK) X(MulK) X(DivK) X(IDivK) X(ModK)                           \
    X(LtK) X(LeK) X(GtK) X(GeK) X(EqK) X(NeK)                                  \
    X(BinOp)      /* R(a) = R(b) op R(c), op in sub */                         \
    X(Neg)        /* R(a) = -R(b) */                                           \
    X(UnOp)       /* R(a) = op R(b), op in sub */                              \
    /* stores: the assignment operator in sub, and kNoResult */               \
    X(SetL)       /* register a = R(b) */                                      \
    X(OpL)        /* register a op= R(b) */                                    \
    X(OpLK)       /* register a op= k */                                       \
    X(SetSelf)    /* self's variable b op= R(a) */                             \
    X(SetSelfK)   /* self's variable b op= k */                                \
    X(SetBSelf)   /* built-in variable b of self op= R(a) */                   \
    X(SetOther)   /* other's variable b op= R(a) */                            \
    X(SetGlobal)  /* global b op= R(a) */                                      \
    X(SetSelfI)   /* self's variable b at R(d) op= R(a) */                     \
    X(SetOtherI)  /* other's variable b at R(d) op= R(a) */                    \
    X(SetLI)      /* var-local register b at R(d) op= R(a) */                  \
    X(SetV)       /* variable b of scope R(c) (c < 0: e) at R(d) op= R(a) */   \
    X(CallB)      /* R(a) = built-in b(R(c) .. R(c + d - 1)) */                \
    X(CallBS)     /* the same into the result slot */                          \
    X(CallS)      /* R(a) = script b(R(c) .. R(c + d - 1)) */                  \
    X(CallSS)     /* the same, the script writing the result slot */           \
    X(RepInit)    /* R(a) made a repeat count; none -> c */                    \
    X(RepNext)    /* one round of R(a) done; more -> c */                      \
    X(WithBegin)  /* with record b over the scope R(a); nothing -> c */        \
    X(WithNext)   /* with record b: the next instance -> c, else restored */   \
    X(WithBreak)  /* with record b restored; a loop over instances -> c */     \
    X(WithEnd)    /* with record b restored */                                 \
    X(Case)       /* R(a) matches R(b) -> c */                                 \
    X(CaseK)      /* R(a) matches k -> c */                                    \
    X(Ret)        /* the execution ends */                                     \
    X(RetV)       /* the result slot gets R(a); the execution ends */          \
    X(RetA)       /* the result slot gets argument slot b; it ends */          \
    X(Fail)       /* the error message sub */
// clang-format on

enum class Op : uint16_t {
#define KX_OP_ENUM(name) name,
    KX_OPCODES(KX_OP_ENUM)
#undef KX_OP_ENUM
        Count
};

inline const char* op_name(Op op) {
    static constexpr const char* kNames[] = {
#define KX_OP_NAME(name) #name,
        KX_OPCODES(KX_OP_NAME)
#undef KX_OP_NAME
    };
    return kNames[static_cast<size_t>(op)];
}

constexpr int32_t kRegisterBytes = static_cast<int32_t>(sizeof(RValue));

// Which of an instruction's a, b, c, d name registers (bits 1, 2, 4, 8).
inline unsigned register_fields(Op op) {
    constexpr unsigned A = 1, B = 2, C = 4, D = 8;
    if (op >= Op::JLtT && op <= Op::JNeF) return A | B;
    if (op >= Op::JLtTK && op <= Op::JNeFK) return A;
    if (op >= Op::Add && op <= Op::Ne) return A | B | C;
    if (op >= Op::AddK && op <= Op::NeK) return A | B;
    switch (op) {
        case Op::Move:
        case Op::GetL:
        case Op::Idx2:
        case Op::Neg:
        case Op::UnOp:
        case Op::SetL:
        case Op::OpL:
        case Op::Case:
            return A | B;
        case Op::BinOp:
            return A | B | C;
        case Op::GetSelfI:
        case Op::GetOtherI:
        case Op::SetSelfI:
        case Op::SetOtherI:
            return A | D;
        case Op::GetLI:
        case Op::SetLI:
            return A | B | D;
        case Op::GetId:
        case Op::CallB:
        case Op::CallS:
            return A | C;
        case Op::GetV:
        case Op::SetV:
            return A | C | D;
        case Op::CallBS:
        case Op::CallSS:
            return C;
        case Op::JIfFalse:
        case Op::JLoopFalse:
        case Op::JLoopTrue:
        case Op::LoadK:
        case Op::LoadR:
        case Op::Arg:
        case Op::GetSelf:
        case Op::GetBSelf:
        case Op::GetOther:
        case Op::GetGlobal:
        case Op::Scope:
        case Op::Idx:
        case Op::OpLK:
        case Op::SetSelf:
        case Op::SetBSelf:
        case Op::SetOther:
        case Op::SetGlobal:
        case Op::RepInit:
        case Op::RepNext:
        case Op::WithBegin:
        case Op::CaseK:
        case Op::RetV:
            return A;
        default:
            return 0;
    }
}

// Instructions whose c is a jump target.
inline bool has_target(Op op) {
    if (op >= Op::Jmp && op <= Op::JNeFK) return true;
    switch (op) {
        case Op::RepInit:
        case Op::RepNext:
        case Op::WithBegin:
        case Op::WithNext:
        case Op::WithBreak:
        case Op::Case:
        case Op::CaseK:
            return true;
        default:
            return false;
    }
}

// In an assignment's sub, with the operator token: the result slot is not
// written (the for-loop's init and step write a temporary instead).
constexpr uint16_t kNoResult = 0x8000;
// In the sub of an instruction that makes a value (an operator, a variable
// read, a constant): R(a) is a var-local being assigned, so the result slot
// gets the value too.
constexpr uint16_t kAssigns = 0x4000;
// In the sub of an instruction with an array index R(d): it is an index
// already checked (or a combined one) rather than one to check (at e).
constexpr uint16_t kIndexChecked = 0x2000;
// In the sub of an arithmetic or comparison instruction (Add .. NeK): its
// value is the one a return statement gives, so it goes to the result slot
// and the execution ends there.
constexpr uint16_t kReturns = 0x1000;
// The operator token in a sub.
constexpr uint16_t kOperatorMask = 0x0fff;

// Fixed messages of Fail and the truth tests, by sub. The order indexes
// kFixedMessages in the executor.
enum class Msg : uint16_t {
    ExpressionExpected,         // "Expression expected"
    BooleanExpressionExpected,  // "Boolean expression expected"
    StatementExpected,
    SubExpressionExpected,
    CaseOutsideSwitch,
    DefaultOutsideSwitch,
    NotAProgram,
    Count
};

struct Ins {
    // The executor's handler of op, set when the code is linked (link_code).
    const void* handler = nullptr;
    Op op = Op::Fail;
    uint16_t sub = 0;
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    int32_t pos = 0;
    // A cache of the executor: where this instruction last found its
    // variable in a variable list (a position there, checked by name).
    mutable int32_t hint = 0;
    double k = 0;
};

// Where a var-local read straight from its register by an instruction was
// written in the code, for the message when it was never set.
struct OperandPosition {
    int32_t ins;
    int32_t operand;  // 0 the first register operand read, 1 the second
    int32_t position;
};

struct Bytecode {
    const CCode* code = nullptr;  // for error positions and text
    std::vector<Ins> ins;
    std::vector<RValue> constants;             // LoadK
    std::vector<int32_t> local_names;          // var-locals' names, from first_local on
    std::vector<OperandPosition> local_reads;  // by instruction, ascending
    int32_t registers = 0;                     // the frame's size
    int32_t frame_bytes = 0;                   // registers * kRegisterBytes
    int32_t first_local = 0;                   // kMaxArgs for a script, else 0
    int32_t withs = 0;                         // with records (deepest nesting)
    // A script's argument registers from the call's count up to this one
    // must read as the real 0 when it starts: all 16 when its code may
    // reach the slots other than by name (a built-in function, argument[]),
    // else those it names.
    int32_t clean_args = 0;
    int32_t nlocals = 0;  // local_names' count
    bool script = false;
    // A frame needs more made than its arguments: var-locals to unset, with
    // records to reserve.
    bool frame_setup = false;

    int32_t locals() const { return nlocals; }
    int32_t local_name(int32_t reg) const {
        return local_names[static_cast<size_t>(reg - first_local)];
    }
};

}  // namespace kx
