#pragma once
// Code generation: the lowered tree made into the executable form.
#include <memory>

#include "script/bytecode.h"
#include "script/tokens.h"

namespace kx {

class CCode;
struct ScriptState;

// Never fails: what would fail at run time becomes an instruction that
// reports it when reached.
// script: the code runs as a script (argument slots in its frame).
std::unique_ptr<Bytecode> generate_code(const ScriptState& st, const CCode& code, const Node& root,
                                        bool program, bool script = false);

}  // namespace kx
