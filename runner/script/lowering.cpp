// Lowering: binds var-locals, turns variables with a constant scope into
// simple variables, and folds operators on constants.
#include "script/lowering.h"

#include <algorithm>

#include "script/code_operator.h"
#include "script/script_state.h"

namespace kx {

namespace {

// Linear search over the var-locals declared so far, in tree order; a name declared twice is
// stored twice, which does not change the answer.
bool is_declared(const ScriptState& st, int32_t var) {
    return std::find(st.declared_locals.begin(), st.declared_locals.end(), var) !=
           st.declared_locals.end();
}

bool transform(ScriptState& st, const CCode& code, Node& n);

// Children first, in order, then the node itself.
bool visit(ScriptState& st, const CCode& code, Node& n) {
    // Post-order matters for folding: in -(2+3) the Binary becomes the constant 5 first, so the
    // Unary then sees a constant child and folds it to -5.
    for (Node& c : n.children)
        if (!visit(st, code, c)) return false;
    return transform(st, code, n);
}

bool transform(ScriptState& st, const CCode& code, Node& n) {
    switch (n.kind) {
        case tok::Var:
            // Declarations take effect only for nodes visited later, so a use of a name that comes
            // before its var in the tree keeps the implicit scope.
            for (const Node& c : n.children) st.declared_locals.push_back(c.code);
            return true;
        case tok::Variable: {
            Node& sc = n.children[0];
            if (sc.kind != tok::Constant) return true;
            if (sc.value.is_real() && sc.value.real == double(scope::Implicit) &&
                is_declared(st, n.code))
                sc.value.real = double(scope::Local);
            if (sc.value.is_real()) sc.scope = round_to_i32(sc.value.real);  // read at run time
            // A variable with more children than its scope keeps its Variable form; only the
            // scope's integer value is recorded on the scope node.
            if (n.children.size() > 1) return true;
            if (sc.value.is_string()) {
                // A constant string cannot serve as a scope, so lowering stops here with an error
                // at the scope's position.
                record_error(st, code, sc.position, "Left hand side must be a real value.");
                return false;
            }
            n.kind = tok::SimpleVar;
            n.scope = round_to_i32(sc.value.real);
            n.children.clear();
            return true;
        }
        case tok::Unary:
            if (n.children[0].kind != tok::Constant) return true;
            {
                RValue v = n.children[0].value;
                // A fold that fails (the operation reports the error) fails the whole lowering;
                // otherwise the node itself becomes the folded constant.
                if (!unary_operation(st, code, n.position, n.code, v)) return false;
                n.kind = tok::Constant;
                n.value = std::move(v);
                n.children.clear();
            }
            return true;
        case tok::Binary:
            if (n.children[0].kind != tok::Constant || n.children[1].kind != tok::Constant)
                return true;
            {
                RValue v = n.children[0].value;
                if (!binary_operation(st, code, n.position, n.code, v, n.children[1].value))
                    return false;
                n.kind = tok::Constant;
                n.value = std::move(v);
                n.children.clear();
            }
            return true;
        default:
            return true;
    }
}

}  // namespace

bool lower_tree(ScriptState& st, const CCode& code, Node& root) {
    // declared_locals is compile scratch kept in ScriptState, so it is emptied before each tree;
    // otherwise names declared by earlier code would turn into locals here.
    st.declared_locals.clear();
    return visit(st, code, root);
}

}  // namespace kx
