/*
 * Sets up the action subsystem: creating it places a fresh ActionsState in the runtime, and
 * registering built-ins adds the five action families to the script function table. call_builtin
 * lets action handlers run any registered built-in by name, exactly as a script would. It copies
 * the arguments into a fixed array and returns the handler's result.
 */
#include "actions/actions_main.h"

#include <array>
#include <stdexcept>
#include <string>

#include "core/runtime.h"
#include "script/code_function.h"
#include "script/script_state.h"

namespace kx {

bool action_relative(Runtime& r) {
    return r.get<ScriptState>().event.action_relative;
}

RValue call_builtin(Runtime& r, std::string_view name, CInstance* self, CInstance* other,
                    std::initializer_list<RValue> args) {
    const FunctionTable& fns = r.get<ScriptState>().functions;
    const int index = fns.find(name);
    if (index < 0) throw std::logic_error("no built-in function " + std::string(name));
    if (args.size() > static_cast<size_t>(kMaxArgs))
        throw std::logic_error("too many arguments for " + std::string(name));
    // Slots past n keep their default RValue; the handler is told n as the count.
    std::array<RValue, kMaxArgs> values;
    size_t n = 0;
    for (const RValue& v : args) values[n++] = v;
    RValue result;
    fns.at(index).handler(self, other, static_cast<int>(n), result, values.data());
    return result;
}

namespace {

void create(Runtime& r) {
    r.emplace<ActionsState>();
}

void register_builtins(Runtime& r) {
    FunctionTable& fns = r.get<ScriptState>().functions;
    register_actions_motion(fns);
    register_actions_game(fns);
    register_actions_questions(fns);
    register_actions_draw(fns);
    register_actions_particles(fns);
}

}  // namespace

const Subsystem kActionsSubsystem{
    .name = "actions",
    .create = create,
    .register_builtins = register_builtins,
};

}  // namespace kx
