#include "ds/ds_main.h"

#include "core/runtime.h"
#include "script/script_state.h"

namespace kx {

namespace {

void create(Runtime& r) {
    r.emplace<DSState>();
}

void register_builtins(Runtime& r) {
    register_function_data_structures(r.get<ScriptState>().functions);
}

}  // namespace

// No phases and no save chunks: a restart, a room change or a loaded game
// leaves every container as it is.
const Subsystem kDataStructuresSubsystem{
    .name = "ds",
    .create = create,
    .register_builtins = register_builtins,
};

}  // namespace kx
