// show_message and its kin, the message_* settings, pop-up menus, the
// choosers and the splash window.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/game_paths.h"
#include "core/runtime.h"
#include "dialogs/dialogs_main.h"
#include "dialogs/rtf_reader.h"
#include "gamedata/gamedata_state.h"
#include "graphics/graphics_state.h"
#include "image/picture_file.h"
#include "platform/platform.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"
#include "sprites/sprite_state.h"

namespace kx {

// Trailing blanks, a lone sign, an empty text or any other character give none. The loop allows
// one past INT32_MAX so that "-2147483648" reaches INT32_MIN, while "2147483648" without a sign
// fails the check after it. The bound inside the loop also keeps long digit runs from overflowing
// int64.
std::optional<int32_t> decimal_integer(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    if (i >= s.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
        if (v > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    if (neg) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return static_cast<int32_t>(v);
}

namespace {

DialogsState& ds() {
    return rt().get<DialogsState>();
}
// Null when there is no platform; every chooser below treats that as a cancelled answer.
IDialogWindows* windows() {
    return rt().platform ? rt().platform->dialog_windows() : nullptr;
}

DialogPicture picture_of(const CBitmap32& b) {
    // A missing bitmap gives an empty picture.
    if (!b.exists) return {};
    return DialogPicture{b.width, b.height, b.pixels};
}

KX_HANDLER(f_show_message) {
    show_message_window(rt(), arg_text(args[0]), {"", "OK", ""});
}

KX_HANDLER(f_show_question) {
    const int k = show_message_window(rt(), arg_text(args[0]), {"Yes", "", "No"}).button;
    // Only a button value of 1 gives 1; any other answer, closing included, gives 0.
    result.set_real(k == 1 ? 1 : 0);
}

KX_HANDLER(f_show_error) {
    report_with_context(rt(), arg_text(args[0]), arg_bool(args[1]));
}

KX_HANDLER(f_show_message_ext) {
    const int k =
        show_message_window(rt(), arg_text(args[0]),
                            {std::string(arg_text(args[1])), std::string(arg_text(args[2])),
                             std::string(arg_text(args[3]))})
            .button;
    result.set_real(k);
}

KX_HANDLER(f_get_integer) {
    // The default is offered as the starting text; a reply that decimal_integer rejects, such as
    // "12a" or "3000000000", returns the default instead.
    const int64_t def = arg_int(args[1]);
    const std::string answer = ask_string(rt(), arg_text(args[0]), std::to_string(def));
    const std::optional<int32_t> v = decimal_integer(answer);
    result.set_real(v ? static_cast<double>(*v) : static_cast<double>(def));
}

KX_HANDLER(f_get_string) {
    result.set_string(KxString(ask_string(rt(), arg_text(args[0]), arg_text(args[1]))));
}

KX_HANDLER(f_message_background) {
    const CBackground* b = rt().get<SpriteState>().backgrounds.get(arg_id(args[0]));
    // An unknown id is reported without aborting; a background with no image leaves the settings
    // as they were.
    if (!b) {
        report_with_context(rt(), "Trying to set a non-existing message background", false);
        return;
    }
    MessageSettings& s = ds().message;
    if (!b->has_image()) return;
    s.background = picture_of(b->image());
    // Cleared first so a non-transparent background drops a colour set by an earlier one; a
    // transparent one takes its bottom-left pixel, reduced to 24 bits.
    s.transparent_colour.reset();
    if (b->transparent())
        s.transparent_colour = b->image().at(0, b->image().height - 1) & 0xFFFFFFu;
}

KX_HANDLER(f_message_button) {
    const CSprite* spr = rt().get<SpriteState>().sprites.get(arg_id(args[0]));
    if (!spr) {
        report_with_context(rt(), "Trying to set a non-existing message button", false);
        return;
    }
    MessageSettings& s = ds().message;
    const auto& images = spr->subimages();
    if (images.empty() || !images[0].exists) return;
    s.buttons[0] = picture_of(images[0]);
    // Missing subimages repeat the previous one: with one image all three buttons share it, with
    // two the third reuses the second.
    s.buttons[1] = images.size() > 1 ? picture_of(images[1]) : s.buttons[0];
    s.buttons[2] = images.size() > 2 ? picture_of(images[2]) : s.buttons[1];
    s.button_transparent = spr->transparent();
}

// From the current font: a name when not empty, a size and colour when 0 or
// more, a style 0..3.
void restyle(DialogFont& f, const RValue* a) {
    if (!arg_text(a[0]).empty()) f.name = std::string(arg_text(a[0]));
    if (arg_real(a[1]) >= 0) f.size = arg_i32(a[1]);
    if (arg_real(a[2]) >= 0) f.colour = static_cast<uint32_t>(arg_int(a[2])) & 0xFFFFFFu;
    const int64_t style = arg_int(a[3]);
    // Bit 0 is bold and bit 1 italic, so 3 sets both and 2 gives italic only; a style outside 0..3
    // keeps the current flags.
    if (style >= 0 && style <= 3) {
        f.bold = style & 1;
        f.italic = style & 2;
    }
}

KX_HANDLER(f_message_text_font) {
    restyle(ds().message.text_font, args);
}
KX_HANDLER(f_message_button_font) {
    restyle(ds().message.button_font, args);
}
KX_HANDLER(f_message_input_font) {
    restyle(ds().message.input_font, args);
}

KX_HANDLER(f_message_alpha) {
    // Example: 0.5 becomes round(127.5) = 128; NaN becomes 0 and anything outside 0..255 is
    // clamped.
    const double a = std::round(arg_real(args[0]) * 255.0);
    ds().message.alpha = static_cast<int>(std::clamp(std::isnan(a) ? 0.0 : a, 0.0, 255.0));
}

KX_HANDLER(f_message_mouse_color) {
    ds().message.mouse_colour = static_cast<uint32_t>(arg_int(args[0])) & 0xFFFFFFu;
}
KX_HANDLER(f_message_input_color) {
    ds().message.input_colour = static_cast<uint32_t>(arg_int(args[0])) & 0xFFFFFFu;
}

KX_HANDLER(f_message_position) {
    ds().message.position = std::make_pair(arg_i32(args[0]), arg_i32(args[1]));
}

KX_HANDLER(f_message_size) {
    MessageSettings& s = ds().message;
    // Negative sizes are stored as 0.
    s.width = std::max(arg_i32(args[0]), 0);
    s.height = std::max(arg_i32(args[1]), 0);
}

KX_HANDLER(f_message_caption) {
    MessageSettings& s = ds().message;
    s.border = arg_bool(args[0]);
    s.caption = std::string(arg_text(args[1]));
}

// The items between "|"; "-" is a separator. Access keys go to the first
// letter or digit of each item that no earlier item took ("&" names one).
MenuSpec menu_spec(std::string_view text) {
    // Splitting always yields at least one item: "" gives one empty item and "A|-|B" gives "A",
    // "-", "B".
    MenuSpec m;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        m.items.emplace_back(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    std::string used;
    for (const std::string& item : m.items) {
        char key = 0;
        if (item != "-") {
            // A key named by button_shortcut is used only while still free; otherwise, or without
            // one, the scan below takes the first free letter or digit, upper-cased. Example:
            // "Apple|apricot|7up" get A, P and 7.
            if (char c = button_shortcut(item); c && used.find(c) == std::string::npos) key = c;
            for (size_t i = 0; !key && i < item.size(); ++i) {
                const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(item[i])));
                if (std::isalnum(static_cast<unsigned char>(c)) &&
                    used.find(c) == std::string::npos)
                    key = c;
            }
        }
        if (key) used += key;
        // Separators and items with no free character get key 0, keeping access_keys aligned with
        // items.
        m.access_keys.push_back(key);
    }
    return m;
}

double menu_answer(const MenuSpec& m, double def) {
    IDialogWindows* d = windows();
    // No dialog windows count as a cancel (-1), and input is cleared whatever the answer.
    const int chosen = d ? d->menu(m) : -1;
    clear_input(rt());
    // A cancel, an out-of-range index or a separator returns the caller's default.
    if (chosen < 0 || static_cast<size_t>(chosen) >= m.items.size() ||
        m.items[static_cast<size_t>(chosen)] == "-")
        return def;
    int number = 0;
    // The answer counts only real items before the chosen one: in "A|-|B" choosing index 2 returns
    // 1.
    for (int i = 0; i < chosen; ++i)
        if (m.items[static_cast<size_t>(i)] != "-") ++number;
    return number;
}

KX_HANDLER(f_show_menu) {
    result.set_real(menu_answer(menu_spec(arg_text(args[0])), arg_real(args[1])));
}

KX_HANDLER(f_show_menu_pos) {
    MenuSpec m = menu_spec(arg_text(args[2]));
    m.position = std::make_pair(arg_i32(args[0]), arg_i32(args[1]));
    result.set_real(menu_answer(m, arg_real(args[3])));
}

KX_HANDLER(f_get_color) {
    IDialogWindows* d = windows();
    const auto c =
        d ? d->choose_colour(static_cast<uint32_t>(arg_int(args[0])) & 0xFFFFFFu) : std::nullopt;
    clear_input(rt());
    result.set_real(c ? static_cast<double>(*c) : -1.0);
}

void file_chooser(bool save, const RValue* args, RValue& result) {
    IDialogWindows* d = windows();
    // The chooser starts in the working directory, which also anchors relative answers below.
    FileChooserSpec desc{save, std::string(arg_text(args[0])), std::string(arg_text(args[1])),
                         rt().options.working_dir};
    std::optional<std::string> f = d ? d->choose_file(desc) : std::nullopt;
    clear_input(rt());
    // A relative answer is a name in the folder the chooser started in.
    if (f && !std::filesystem::path(*f).is_absolute())
        f = (std::filesystem::path(desc.folder) / *f).string();
    // A cancel gives an empty string.
    result.set_string(KxString(f.value_or(std::string())));
}

KX_HANDLER(f_get_open_filename) {
    file_chooser(false, args, result);
}
KX_HANDLER(f_get_save_filename) {
    file_chooser(true, args, result);
}

void folder_chooser(const std::string& caption, const std::string& start, RValue& result) {
    IDialogWindows* d = windows();
    const std::optional<std::string> f = d ? d->choose_folder(caption, start) : std::nullopt;
    clear_input(rt());
    result.set_string(KxString(f.value_or(std::string())));
}

KX_HANDLER(f_get_directory) {
    folder_chooser("", std::string(arg_text(args[0])), result);
}
KX_HANDLER(f_get_directory_alt) {
    folder_chooser(std::string(arg_text(args[0])), std::string(arg_text(args[1])), result);
}

std::optional<std::vector<uint8_t>> read_bytes(const std::string& path) {
    std::error_code ec;
    // The error_code overload turns a filesystem error into a plain false instead of an exception.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

Box centred(int w, int h, int sw, int sh) {
    // Integer division; a box larger than the screen gets a negative offset, e.g. w 1280 on sw
    // 1024 gives x -128.
    return {(sw - w) / 2, (sh - h) / 2, w, h};
}

void splash(SplashSpec& desc) {
    desc.show_cursor = rt().get<GameDataState>().settings.ShowCursor;
    if (IDialogWindows* d = windows()) d->splash(desc);
    // Input is cleared after the splash so keys pressed to dismiss it do not reach the game.
    clear_input(rt());
}

KX_HANDLER(f_show_image) {
    Runtime& r = rt();
    const std::string path = game_read_path(r.options, arg_text(args[0]));
    const auto bytes = read_bytes(path);
    if (!bytes) {
        report_with_context(r, "Image file not found.", false);
        return;
    }
    const auto pic = decode_picture(*bytes);
    if (!pic || !pic->image.exists) {
        report_with_context(r, "Image file not found.", false);
        return;
    }
    IWindowSystem* ws = r.platform ? r.platform->windows() : nullptr;
    // Without a window system the screen is taken as 1024 by 768.
    const int sw = ws ? ws->screen_width() : 1024, sh = ws ? ws->screen_height() : 768;
    SplashSpec desc;
    desc.kind = SplashSpec::Kind::Picture;
    desc.picture = picture_of(pic->image);
    const int pw = pic->image.width, ph = pic->image.height;
    desc.full = arg_bool(args[1]);
    if (desc.full) {
        // Scaled to fit while keeping the aspect: an 800x400 picture on 1024x768 gets f =
        // min(1.92, 1.28) = 1.28, so 1024x512 centred at y 128.
        const double f = std::min(static_cast<double>(sh) / ph, static_cast<double>(sw) / pw);
        const int w = static_cast<int>(pw * f), h = static_cast<int>(ph * f);
        desc.window = {0, 0, sw, sh};
        desc.picture_box = centred(w, h, sw, sh);
    } else {
        desc.window = centred(pw, ph, sw, sh);
        desc.picture_box = {0, 0, pw, ph};
    }
    // Negative delays become 0.
    desc.delay_ms = std::max(arg_i32(args[2]), 0);
    splash(desc);
}

KX_HANDLER(f_show_video) {
    Runtime& r = rt();
    const std::string_view name = arg_text(args[0]);
    const std::string path = game_read_path(r.options, name);
    std::error_code ec;
    // Names of 127 or more characters are rejected before the file is looked up.
    if (name.size() >= 127 || !std::filesystem::is_regular_file(path, ec)) {
        report_with_context(r, "Video file not found (or name too long).", false);
        return;
    }
    IWindowSystem* ws = r.platform ? r.platform->windows() : nullptr;
    SplashSpec desc;
    desc.kind = SplashSpec::Kind::Video;
    desc.video_file = path;
    desc.full = arg_bool(args[1]);
    desc.loop = arg_bool(args[2]);
    // The player sizes the window to the video; full covers the screen.
    desc.window = {0, 0, ws ? ws->screen_width() : 1024, ws ? ws->screen_height() : 768};
    splash(desc);
}

KX_HANDLER(f_show_text) {
    Runtime& r = rt();
    const std::string path = game_read_path(r.options, arg_text(args[0]));
    const auto bytes = read_bytes(path);
    if (!bytes) {
        report_with_context(r, "Text file not found.", false);
        return;
    }
    IWindowSystem* ws = r.platform ? r.platform->windows() : nullptr;
    SplashSpec desc;
    desc.kind = SplashSpec::Kind::Text;
    desc.text =
        read_rtf(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    desc.background = static_cast<uint32_t>(arg_int(args[2])) & 0xFFFFFFu;
    desc.full = arg_bool(args[1]);
    const GraphicsState* g = r.find<GraphicsState>();
    // Without full and with a game window the text covers that window's client area; otherwise it
    // covers the screen.
    if (desc.full || !g || !g->game_window) {
        desc.window = {0, 0, ws ? ws->screen_width() : 1024, ws ? ws->screen_height() : 768};
    } else {
        const WindowRect c = g->game_window->client_rect();
        desc.window = {c.x, c.y, c.w, c.h};
    }
    desc.delay_ms = std::max(arg_i32(args[3]), 0);
    splash(desc);
}

constexpr BuiltinDef kFunctions[] = {
    {"show_message", f_show_message, 1},
    {"show_question", f_show_question, 1},
    {"show_error", f_show_error, 2},
    {"show_message_ext", f_show_message_ext, 4},
    {"get_integer", f_get_integer, 2},
    {"get_string", f_get_string, 2},
    {"message_background", f_message_background, 1},
    {"message_button", f_message_button, 1},
    {"message_alpha", f_message_alpha, 1},
    {"message_text_font", f_message_text_font, 4},
    {"message_button_font", f_message_button_font, 4},
    {"message_input_font", f_message_input_font, 4},
    {"message_mouse_color", f_message_mouse_color, 1},
    {"message_input_color", f_message_input_color, 1},
    {"message_position", f_message_position, 2},
    {"message_size", f_message_size, 2},
    {"message_caption", f_message_caption, 2},
    {"show_menu", f_show_menu, 2},
    {"show_menu_pos", f_show_menu_pos, 4},
    {"get_color", f_get_color, 1},
    {"get_open_filename", f_get_open_filename, 2},
    {"get_save_filename", f_get_save_filename, 2},
    {"get_directory", f_get_directory, 1},
    {"get_directory_alt", f_get_directory_alt, 2},
    {"show_image", f_show_image, 3},
    {"show_video", f_show_video, 3},
    {"show_text", f_show_text, 4},
};

}  // namespace

void register_function_message(FunctionTable& table) {
    table.add(kFunctions);
}

}  // namespace kx
