#pragma once
// The action library: the action_* built-in functions, and the state the
// particle actions share. Each family registers from its own file.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/subsystem.h"
#include "script/rvalue.h"

namespace kx {

class CInstance;
class FunctionTable;
struct Runtime;

// One particle system and 16 type and emitter slots for the particle actions,
// created on first use; -1 until then. Like the particle systems themselves,
// they outlive a game restart.
struct ActionsState {
    int32_t system = -1;
    std::array<int32_t, 16> types;
    std::array<int32_t, 16> emitters;
    ActionsState() {
        types.fill(-1);
        emitters.fill(-1);
    }
};

extern const Subsystem kActionsSubsystem;

// The relative flag of the running action.
bool action_relative(Runtime& r);

// Calls the built-in function of that name, as a script would, and answers
// its result. Most actions are thin wrappers over other subsystems'
// functions; going through the table keeps the actions exactly in step with
// them. Too many arguments or an unknown name is a fault of ours, so it
// throws std::logic_error.
RValue call_builtin(Runtime& r, std::string_view name, CInstance* self, CInstance* other,
                    std::initializer_list<RValue> args = {});

void register_actions_motion(FunctionTable& table);
void register_actions_game(FunctionTable& table);
void register_actions_questions(FunctionTable& table);
void register_actions_draw(FunctionTable& table);
void register_actions_particles(FunctionTable& table);

}  // namespace kx
