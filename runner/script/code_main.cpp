/*
 * Compiles a CCode's text and runs it, with two ways of handling failure. compile lexes, resolves
 * and parses the text, then lowers the tree. An expression whose tree lowers to a single constant
 * keeps only that value; anything else gets bytecode, which link_code prepares for the executor.
 * execute_reporting reports a failed run's pending message and clears it. execute_quiet puts the
 * string "ERROR" in the result and leaves the pending error set.
 */
#include "script/code_main.h"

#include <vector>

#include "core/runtime.h"
#include "script/code_error.h"
#include "script/code_exec.h"
#include "script/codegen.h"
#include "script/lexer.h"
#include "script/lowering.h"
#include "script/parser.h"
#include "script/resolver.h"
#include "script/script_state.h"

namespace kx {

bool CCode::compile(ScriptState& st) {
    // A second compile is refused, so the tree, constant and bytecode of the first are never
    // replaced.
    if (m_compiled) {
        record_error(st, *this, 0, "Internal Error: Recompiling compiled code.");
        return false;
    }
    std::vector<Token> lexed;
    if (!tokenize(st, *this, lexed)) return false;
    std::vector<ResolvedToken> resolved;
    if (!resolve_tokens(st, *this, lexed, resolved)) return false;
    // The raw tokens are no longer needed once resolved, so they are freed before parsing.
    lexed.clear();
    std::unique_ptr<Node> root = m_kind == CodeKind::Program
                                     ? parse_program(st, *this, resolved)
                                     : parse_expression(st, *this, resolved);
    if (!root) return false;
    if (!lower_tree(st, *this, *root)) return false;
    // An expression that lowering folded to one constant is kept as a value of kind Constant and
    // gets no bytecode.
    if (m_kind == CodeKind::Expression && root->kind == tok::Constant) {
        m_kind = CodeKind::Constant;
        m_constant = root->value;
    } else {
        m_bytecode = generate_code(st, *this, *root, m_kind == CodeKind::Program, m_script);
        link_code(*m_bytecode);
    }
    // The tree is kept only after a full success; free_tree may drop it later.
    m_root = std::move(root);
    m_compiled = true;
    return true;
}

bool execute_reporting(Runtime& r, CInstance* self, CInstance* other, CCode& code, RValue& result) {
    ScriptState& st = r.get<ScriptState>();
    if (execute(st, self, other, code, result)) return true;
    // The message is copied before the pending error is cleared.
    const std::string msg = pending_message(st);
    report_with_context(r, msg, false);
    clear_pending_error(st);
    return false;
}

bool execute_quiet(ScriptState& st, CInstance* self, CInstance* other, CCode& code,
                   RValue& result) {
    if (execute(st, self, other, code, result)) return true;
    result.set_string(KxString("ERROR"));
    return false;
}

}  // namespace kx
