#include "actions/actions_main.h"
#include "script/code_function.h"

namespace kx {

void register_actions_game(FunctionTable&) {}

}  // namespace kx
