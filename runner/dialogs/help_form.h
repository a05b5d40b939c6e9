#pragma once
// The game information page (THelpForm): opened with F1 or show_info, the
// page replaced by load_info.
#include <optional>
#include <string>

#include "platform/dialog_windows.h"
#include "platform/rich_text.h"

namespace kx {

struct Runtime;
class FunctionTable;
struct GameInformation;

struct HelpPage {
    // Read from the game's page on first use, or from load_info's file.
    std::optional<RichText> text;
};

// The window's screen rectangle: the size limited to the screen, a negative
// left or top centred on it.
Box help_window_rect(const GameInformation& info, int screen_w, int screen_h);
// show_info: modal when the game pauses for it, over the game window when
// asked; the keyboard and mouse states are cleared afterwards.
void show_game_information(Runtime& r);

void register_function_help(FunctionTable& table);

}  // namespace kx
