#pragma once
// Dialogs and information windows: the message window and the windows of
// the platform's choosers, the splash window, the high-score table, the game
// information page and the debug window.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/subsystem.h"
#include "dialogs/debug_form.h"
#include "dialogs/help_form.h"
#include "dialogs/message_form.h"
#include "dialogs/score_form.h"

namespace kx {

struct DialogsState {
    MessageSettings message;
    ScoreSettings scores;
    HelpPage help;
    DebugState debug;
};

extern const Subsystem kDialogsSubsystem;

// Blanks, an optional sign and decimal digits that fit 32 bits, as typed
// integers and integer items of texts are read; none for anything else.
std::optional<int32_t> decimal_integer(std::string_view s);

}  // namespace kx
