#pragma once
// One compilable, runnable piece of code.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/bytecode.h"
#include "script/rvalue.h"
#include "script/tokens.h"

namespace kx {

class CInstance;
struct Runtime;
struct ScriptState;

enum class CodeKind { Program, Expression, Constant };

class CCode {
public:
    CCode(std::string text, bool is_expression)
        : m_kind(is_expression ? CodeKind::Expression : CodeKind::Program),
          m_text(std::move(text)) {}

    // Lex, resolve, parse, lower, generate; the first failing step leaves the
    // pending error set. Recompiling is an error.
    bool compile(ScriptState& st);
    void free_tree() { m_root.reset(); }
    // The code is a script's: it runs with its argument slots in its own
    // frame (set before compiling).
    void set_script() { m_script = true; }
    bool script() const { return m_script; }

    CodeKind kind() const { return m_kind; }
    bool compiled() const { return m_compiled; }
    const std::string& text() const { return m_text; }
    const Node* root() const { return m_root.get(); }
    const RValue& constant_value() const { return m_constant; }
    // The executable form (set when compiling).
    const Bytecode* bytecode() const { return m_bytecode.get(); }

private:
    CodeKind m_kind;
    bool m_compiled = false;
    bool m_script = false;
    std::string m_text;
    std::unique_ptr<Node> m_root;
    RValue m_constant;
    std::unique_ptr<Bytecode> m_bytecode;
};

// On failure reports the pending message (not fatal) and clears it.
bool execute_reporting(Runtime& r, CInstance* self, CInstance* other, CCode& code, RValue& result);
// On failure the result becomes the string "ERROR"; nothing is reported.
bool execute_quiet(ScriptState& st, CInstance* self, CInstance* other, CCode& code, RValue& result);

}  // namespace kx
