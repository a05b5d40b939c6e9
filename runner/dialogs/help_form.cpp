/*
 * Shows the game information page. The RTF text is parsed once and cached in HelpPage, then handed
 * with the window layout from GameInformation to the platform's info window; load_info replaces
 * the cached text from a file.
 */
#include "dialogs/help_form.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/game_paths.h"
#include "core/runtime.h"
#include "dialogs/dialogs_main.h"
#include "dialogs/rtf_reader.h"
#include "gamedata/gamedata_state.h"
#include "graphics/graphics_state.h"
#include "platform/platform.h"
#include "script/builtin_args.h"
#include "script/code_function.h"

namespace kx {

// Width and height are capped at the screen, and a negative left or top centres on that axis:
// width 1200 on a 1024 screen with left -1 gives w 1024, x 0.
Box help_window_rect(const GameInformation& info, int sw, int sh) {
    Box b{info.left, info.top, std::min(info.width, sw), std::min(info.height, sh)};
    if (b.x < 0) b.x = (sw - b.w) / 2;
    if (b.y < 0) b.y = (sh - b.h) / 2;
    return b;
}

void show_game_information(Runtime& r) {
    const GameInformation& info = r.get<GameDataState>().info;
    HelpPage& page = r.get<DialogsState>().help;
    // Only parsed when nothing is cached, so text from load_info wins over the game's own.
    if (!page.text) page.text = read_rtf(info.text);
    IWindowSystem* ws = r.platform ? r.platform->windows() : nullptr;
    InfoWindowSpec desc;
    desc.caption = info.caption;
    desc.rect =
        help_window_rect(info, ws ? ws->screen_width() : 1024, ws ? ws->screen_height() : 768);
    desc.border = info.border;
    desc.sizeable = info.sizeable;
    desc.stay_on_top = info.stay_on_top;
    // A page that pauses the game is shown modal.
    desc.modal = info.pause_game;
    desc.background = static_cast<uint32_t>(info.background_color) & 0xFFFFFFu;
    desc.text = *page.text;
    const GraphicsState* g = r.find<GraphicsState>();
    // Over the game window the page takes its client area, borderless and on top, whatever the
    // stored layout says.
    if (info.over_game_window && g && g->game_window) {
        const WindowRect c = g->game_window->client_rect();
        desc.rect = {c.x, c.y, c.w, c.h};
        desc.border = false;
        desc.stay_on_top = true;
    }
    if (IDialogWindows* d = r.platform ? r.platform->dialog_windows() : nullptr)
        d->info_window(desc);
    clear_input(r);
}

namespace {

KX_HANDLER(f_show_info) {
    show_game_information(rt());
}

KX_HANDLER(f_load_info) {
    Runtime& r = rt();
    const std::string path = game_read_path(r.options, arg_text(args[0]));
    std::error_code ec;
    // On any failure result is left untouched; only a successful read sets 1.
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::ifstream f(path, std::ios::binary);
    if (!f) return;
    const std::string text(std::istreambuf_iterator<char>(f), {});
    // A read error leaves the cached page as it was.
    if (f.bad()) return;
    r.get<DialogsState>().help.text = read_rtf(text);
    result.set_real(1);
}

constexpr BuiltinDef kFunctions[] = {
    {"show_info", f_show_info, 0},
    {"load_info", f_load_info, 1},
};

}  // namespace

void register_function_help(FunctionTable& table) {
    table.add(kFunctions);
}

}  // namespace kx
