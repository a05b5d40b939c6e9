#pragma once
// Dialogs and information windows: the message window and the windows of
// the platform's choosers, the splash window, the high-score table, the game
// information page and the debug window.
#include <memory>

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

}  // namespace kx
