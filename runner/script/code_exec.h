#pragma once
// The executor: runs the executable form of compiled code.
#include "script/rvalue.h"

namespace kx {

class CCode;
class CInstance;
struct Bytecode;
struct ScriptState;

// Gives every instruction its handler in the executor; once, before the
// code first runs.
void link_code(Bytecode& bc);

// Clears the pending error, then runs the code; on failure the pending error
// holds the message.
bool execute(ScriptState& st, CInstance* self, CInstance* other, CCode& code, RValue& result);

}  // namespace kx
