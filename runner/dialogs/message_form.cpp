/*
 * Builds and runs the message window from the settings kept in DialogsState. message_text turns
 * "#" markup into line breaks. show_message_window copies the settings into a MessageWindowSpec
 * whose layout and key callbacks call message_layout and message_key_result. The platform's dialog
 * windows show it; without them the result is button 0 with the edit text unchanged. Input is
 * cleared after every window.
 */
#include "dialogs/message_form.h"

#include <algorithm>
#include <cctype>

#include "core/runtime.h"
#include "dialogs/dialogs_main.h"
#include "platform/platform.h"
#include "world/world_state.h"

namespace kx {

namespace {

// Opaque colour with each channel clamped to 0..255, so the shade arithmetic below may go out of
// range; red ends in bits 16..23 and blue in the low byte.
uint32_t argb(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
           static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
           static_cast<uint32_t>(std::clamp(b, 0, 255));
}

// The built-in pictures: a dark slate panel with a light rim, and bevelled
// buttons in three states.
DialogPicture default_background() {
    DialogPicture p{320, 140, {}};
    p.pixels.resize(320 * 140);
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 320; ++x) {
            // Vertical gradient: shade 70 on the top row falls to 41 on row 139 (70 - 139*30/140),
            // with blue 20 above it.
            const int shade = 70 - y * 30 / 140;
            uint32_t c = argb(shade - 20, shade - 8, shade + 20);
            if (x < 2 || y < 2 || x >= 318 || y >= 138) c = argb(150, 170, 210);
            p.pixels[static_cast<size_t>(y * 320 + x)] = c;
        }
    return p;
}

DialogPicture default_button(int state) {
    DialogPicture p{80, 25, {}};
    p.pixels.resize(80 * 25);
    // Bases are 96, 120 and 64 for states 0, 1 and 2. States 0 and 1 darken downwards (state 0:
    // 108 at the top, 84 at the bottom). State 2 runs the other way and swaps the light and dark
    // rims, so it looks pressed in.
    const int base = state == 0 ? 96 : state == 1 ? 120 : 64;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x) {
            const int shade = base + (state == 2 ? y : 12 - y);
            uint32_t c = argb(shade - 16, shade - 4, shade + 28);
            const bool light = x == 0 || y == 0, dark = x == 79 || y == 24;
            if (light) c = state == 2 ? argb(30, 30, 50) : argb(200, 210, 240);
            if (dark) c = state == 2 ? argb(200, 210, 240) : argb(30, 30, 50);
            p.pixels[static_cast<size_t>(y * 80 + x)] = c;
        }
    return p;
}

}  // namespace

MessageSettings::MessageSettings() {
    background = default_background();
    for (int k = 0; k < 3; ++k) buttons[static_cast<size_t>(k)] = default_button(k);
    text_font = {"MS Sans Serif", 8, 0xFFFFFF, false, false};
    button_font = {"MS Sans Serif", 8, 0xFFFFFF, true, false};
    input_font = {"MS Sans Serif", 8, 0xFFFFFF, false, false};
}

std::string message_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Trace: "a\#b#c" gives "a#b\nc". The backslash already copied is overwritten, so it never
        // shows. A lone LF falls through to the last branch unchanged.
        if (c == '#') {
            if (!out.empty() && out.back() == '\\')
                out.back() = '#';
            else
                out += '\n';
        } else if (c == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

char button_shortcut(std::string_view caption) {
    // The last "&" wins: "Save &As" gives 'A'. A caption with no "&", or ending in one, gives 0.
    const size_t amp = caption.rfind('&');
    if (amp == std::string_view::npos || amp + 1 >= caption.size()) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[amp + 1])));
}

int message_key_result(const std::array<char, 3>& shortcuts, bool edit_shown, int vk, bool alt) {
    // Escape gives 0 and Enter 1. Space presses button 1 only when no edit is shown, since the
    // edit needs it as text. With an edit shown, shortcuts need Alt, so plain letters go to the
    // edit.
    if (vk == 27) return 0;
    if (vk == 13) return 1;
    if (vk == 32 && !edit_shown) return 1;
    if (edit_shown && !alt) return -1;
    // Letters and digits have the virtual key of their upper-case character.
    for (int k = 0; k < 3; ++k)
        if (shortcuts[static_cast<size_t>(k)] != 0 &&
            static_cast<unsigned char>(shortcuts[static_cast<size_t>(k)]) == vk)
            return k + 1;
    return -1;
}

MessageLayout message_layout(const MessageSettings& s, bool edit_shown, int label_h, int edit_h) {
    MessageLayout l;
    const int bw = std::max(s.buttons[0].width, 1), bh = std::max(s.buttons[0].height, 1);
    // Example with the default 320x140 background and 80x25 buttons, label_h 40 and no edit: the
    // client is 320x113, and the buttons sit at top 72 and x 24, 120 and 216. An edit sits 16
    // above them. A width or height of at least 1 overrides these sizes.
    l.client_w = s.width >= 1 ? s.width : s.background.width;
    l.label = {24, 16, l.client_w - 48, label_h};
    l.client_h = s.height >= 1 ? s.height : label_h + bh + 48 + (edit_shown ? edit_h + 16 : 0);
    const int top = l.client_h - bh - 16;
    l.buttons[0] = {24, top, bw, bh};
    l.buttons[1] = {(l.client_w - bw) / 2, top, bw, bh};
    l.buttons[2] = {l.client_w - bw - 24, top, bw, bh};
    l.edit = {24, top - edit_h - 16, l.client_w - 48, edit_h};
    return l;
}

void clear_input(Runtime& r) {
    // Pending window messages are processed before the game's input state is cleared.
    if (r.platform && r.platform->windows()) r.platform->windows()->process_messages();
    if (WorldState* w = r.find<WorldState>()) w->game.input.clear();
}

MessageResult show_message_window(Runtime& r, std::string_view text,
                                  const std::array<std::string, 3>& captions,
                                  std::optional<std::string> edit) {
    const MessageSettings& s = r.get<DialogsState>().message;
    MessageWindowSpec desc;
    desc.text = message_text(text);
    desc.captions = captions;
    desc.edit = edit.has_value();
    desc.edit_text = edit.value_or(std::string());
    desc.position = s.position;
    desc.border = s.border;
    desc.caption = s.caption;
    desc.alpha = s.alpha;
    desc.background = s.background;
    desc.transparent_colour = s.transparent_colour;
    desc.button_pictures = s.buttons;
    desc.button_transparent = s.button_transparent;
    desc.text_font = s.text_font;
    desc.button_font = s.button_font;
    desc.input_font = s.input_font;
    desc.mouse_colour = s.mouse_colour;
    desc.input_colour = s.input_colour;
    // Matches the layout's client width minus its two 24-pixel margins, so the label wraps at the
    // width it is placed in.
    desc.label_width = (s.width >= 1 ? s.width : s.background.width) - 48;
    const bool shown = desc.edit;
    desc.layout = [&s, shown](int label_h, int edit_h) {
        return message_layout(s, shown, label_h, edit_h);
    };
    std::array<char, 3> keys{};
    for (size_t k = 0; k < 3; ++k) keys[k] = button_shortcut(captions[k]);
    desc.key_result = [keys, shown](int vk, bool alt) {
        return message_key_result(keys, shown, vk, alt);
    };
    // Returned as is when the platform has no dialog windows: button 0 and the edit's starting
    // text.
    MessageResult result{0, desc.edit_text};
    IDialogWindows* d = r.platform ? r.platform->dialog_windows() : nullptr;
    if (d) result = d->message_window(desc);
    clear_input(r);
    return result;
}

std::string ask_string(Runtime& r, std::string_view text, std::string_view def) {
    // Only the middle caption is set, so one OK button shows, with the edit holding def.
    return show_message_window(r, text, {"", "OK", ""}, std::string(def)).edit_text;
}

}  // namespace kx
