#pragma once
// The message window (TMessageForm): messages, questions, up to three
// buttons, text and number input, and the settings that restyle it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dialog_windows.h"

namespace kx {

struct Runtime;

// Kept between calls, changed by the message_* functions.
struct MessageSettings {
    MessageSettings();
    std::string caption;
    bool border = false;
    int alpha = 255;
    DialogPicture background;
    std::optional<uint32_t> transparent_colour;
    std::array<DialogPicture, 3> buttons;
    bool button_transparent = false;
    DialogFont text_font, button_font, input_font;
    uint32_t mouse_colour = 0x00FFFF;
    uint32_t input_colour = 3947580;
    std::optional<std::pair<int, int>> position;
    int width = 0, height = 0;  // 0: automatic
};

// Every "#" a line break, except that a backslash right before one is
// replaced by the "#"; CR LF, CR and LF are line breaks as well ("\n").
std::string message_text(std::string_view text);
// The character after the last "&" in upper case, or 0.
char button_shortcut(std::string_view caption);
// The result a key closes the window with, or -1.
int message_key_result(const std::array<char, 3>& shortcuts, bool edit_shown, int vk, bool alt);
// The controls' places for a label of label_h pixels and an edit of edit_h.
MessageLayout message_layout(const MessageSettings& s, bool edit_shown, int label_h, int edit_h);

// Shows the window with the captions (empty: hidden) and, when edit is set,
// the edit holding edit_text; the keyboard and mouse states are cleared
// afterwards.
MessageResult show_message_window(Runtime& r, std::string_view text,
                                  const std::array<std::string, 3>& captions,
                                  std::optional<std::string> edit = std::nullopt);
// get_string's window: the answer is the edit's text, however it closed.
std::string ask_string(Runtime& r, std::string_view text, std::string_view def);

// The keyboard and mouse states as io_clear leaves them.
void clear_input(Runtime& r);

class FunctionTable;
void register_function_message(FunctionTable& table);

}  // namespace kx
