/*
 * Hooks the dialogs into the runtime as a subsystem: it creates DialogsState, registers the
 * message, high-score and help builtins, and routes show_debug_message text to the debug window.
 * At the Input load stage it opens the debug window, but only for a game in debug mode. In each
 * step it handles F1, refreshes the debug window at step end, drains the window's commands in the
 * Messages phase and refreshes again once 50000 microseconds have passed since last_refresh_us.
 */
#include "dialogs/dialogs_main.h"

#include "core/runtime.h"
#include "gamedata/gamedata_state.h"
#include "platform/platform.h"
#include "script/script_state.h"
#include "world/world_state.h"

namespace kx {

namespace {

void create(Runtime& r) {
    r.emplace<DialogsState>();
}

void register_builtins(Runtime& r) {
    ScriptState& st = r.get<ScriptState>();
    register_function_message(st.functions);
    register_function_highscore(st.functions);
    register_function_help(st.functions);
    // The sink keeps a reference to r, so shutdown sets it back to null while the ScriptState
    // still exists.
    st.debug_message_sink = [&r](std::string_view text) { add_debug_message(r, text); };
}

bool open_debug(Runtime& r) {
    if (r.get<GameDataState>().header.debug_mode) open_debug_window(r);
    // Reports success either way; a game without debug mode just gets no window.
    return true;
}

// F1 opens the game information; the key is taken.
void special_keys(Runtime& r) {
    InputState& in = r.get<WorldState>().game.input;
    if (!r.get<GameDataState>().settings.KeyF1Info || in.keyboard_lastkey != 112) return;
    in.keyboard_lastkey = 0;
    show_game_information(r);
}

void step_end(Runtime& r) {
    if (r.get<DialogsState>().debug.window) debug_update(r);
}

// The debug window's commands, and its refresh every 50 ms.
void messages(Runtime& r) {
    DebugState& d = r.get<DialogsState>().debug;
    if (!d.window) return;
    for (const DebugCommand& c : d.window->take_commands()) debug_command(r, c);
    const int64_t now = r.platform->clock()->now_us();
    // Commands run before this refresh so their effect shows in it.
    if (now - d.last_refresh_us >= 50000) debug_update(r);
}

void shutdown(Runtime& r) {
    r.get<DialogsState>().debug.window.reset();
    if (ScriptState* st = r.find<ScriptState>()) st->debug_message_sink = nullptr;
}

constexpr LoadStep kLoadSteps[] = {{LoadStage::Input, open_debug}};
constexpr PhaseStep kPhases[] = {
    {Phase::SpecialKeys, special_keys},
    {Phase::StepEnd, step_end},
    {Phase::Messages, messages},
};

}  // namespace

const Subsystem kDialogsSubsystem{
    .name = "dialogs",
    .create = create,
    .register_builtins = register_builtins,
    .load_steps = kLoadSteps,
    .phases = kPhases,
    .shutdown = shutdown,
};

}  // namespace kx
