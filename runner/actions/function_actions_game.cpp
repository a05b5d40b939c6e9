// The actions of rooms, the game and the information windows: room changes,
// sleeping, messages, the game information and videos, ending, restarting,
// saving and loading, replacing resources, web pages, the cursor, full
// screen, snapshots, the caption's score, lives and health, the high-score
// table and CD audio.
#include "actions/function_actions_game.h"

#include <filesystem>
#include <string>

#include "actions/actions_main.h"
#include "core/game_paths.h"
#include "core/runtime.h"
#include "dialogs/dialogs_main.h"
#include "gamedata/gamedata_state.h"
#include "graphics/frame_main.h"
#include "graphics/graphics_state.h"
#include "graphics/room_draw.h"
#include "graphics/texture_main.h"
#include "platform/platform.h"
#include "platform/programs.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"
#include "script/script_state.h"
#include "sound/sound_main.h"
#include "sprites/sprite_state.h"
#include "world/room_main.h"
#include "world/world_state.h"

namespace kx {

// Example: the text a, "b,""c" , gives three items: a, then b,"c with the doubled quote made
// single, then an empty one from the closing comma.
std::vector<std::string> split_comma_text(std::string_view text) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    // Bytes up to 32, the space and every control character, count as blank; the unsigned cast
    // keeps bytes of 128 and up from reading as negative and so blank.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::vector<std::string> items;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && blank(text[i])) ++i;
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            // Up to the closing quote, a doubled one standing for itself; an
            // unclosed item runs to the end.
            for (++i; i < n; ++i) {
                if (text[i] != '"') {
                    item += text[i];
                } else if (i + 1 < n && text[i + 1] == '"') {
                    item += '"';
                    ++i;
                } else {
                    // Steps past the closing quote; whatever follows it before a comma starts a
                    // new item, so "a"b gives a and b.
                    ++i;
                    break;
                }
            }
        } else {
            // An unquoted item stops at a blank as well as a comma, so a b gives two items; at a
            // comma right away it is empty, so a,,b gives a, an empty item and b.
            const size_t start = i;
            while (i < n && !blank(text[i]) && text[i] != ',') ++i;
            item.assign(text.substr(start, i - start));
        }
        items.push_back(std::move(item));
        while (i < n && blank(text[i])) ++i;
        if (i < n && text[i] == ',') {
            // Only a comma at the very end needs this: there the loop stops before it could read
            // the empty item that follows.
            if (i + 1 == n) items.emplace_back();
            ++i;
            while (i < n && blank(text[i])) ++i;
        }
    }
    return items;
}

FontDescription parse_font_description(std::string_view text) {
    const std::vector<std::string> items = split_comma_text(text);
    // A missing item reads as empty text. Example: Arial,12 gives name Arial and size 12, with no
    // colour and every flag off.
    auto item = [&](size_t k) { return k < items.size() ? std::string_view(items[k]) : ""; };
    FontDescription f;
    f.name = item(0);
    f.size = decimal_integer(item(1));
    f.colour = decimal_integer(item(2));
    f.bold = item(3) == "1";
    f.italic = item(4) == "1";
    f.underline = item(5) == "1";
    f.strikeout = item(6) == "1";
    return f;
}

namespace {

// Reports the message through report_with_context with false as its flag; the handlers that use it
// return right after.
void nonfatal(std::string_view message) {
    report_with_context(rt(), message, false);
}

TransitionRequest& transition() {
    return rt().get<ScriptState>().transition;
}

// ------------------------------------------------------------ rooms

KX_HANDLER(fn_action_another_room) {
    Runtime& r = rt();
    // Here the kind is stored before room_goto, whatever that call does, unlike change_room, which
    // stores it only once a change is pending.
    r.get<WorldState>().game.transition_kind = arg_i32(args[1]);
    call_builtin(r, "room_goto", self, other, {args[0]});
}

// A room change by the named function; the kind is taken only when a change
// was asked for (an error aborts instead).
void change_room(CInstance* self, CInstance* other, std::string_view fn, const RValue& kind) {
    Runtime& r = rt();
    call_builtin(r, fn, self, other);
    // The check reads the transition request the call just left in the script state.
    if (transition().is_room()) r.get<WorldState>().game.transition_kind = arg_i32(kind);
}
KX_HANDLER(fn_action_current_room) {
    change_room(self, other, "room_restart", args[0]);
}
KX_HANDLER(fn_action_previous_room) {
    change_room(self, other, "room_goto_previous", args[0]);
}
KX_HANDLER(fn_action_next_room) {
    change_room(self, other, "room_goto_next", args[0]);
}

KX_HANDLER(fn_action_if_previous_room) {
    const WorldState& w = rt().get<WorldState>();
    // Answers 1 when the current room is not the first of the room order, else 0; the next-room
    // test below does the same against the last.
    result.set_real(w.room_index != room_first(w) ? 1 : 0);
}
KX_HANDLER(fn_action_if_next_room) {
    const WorldState& w = rt().get<WorldState>();
    result.set_real(w.room_index != room_last(w) ? 1 : 0);
}

KX_HANDLER(fn_action_sleep) {
    Runtime& r = rt();
    // With the redraw flag set, the room is drawn and presented and a new frame begun before
    // sleeping, so the pause follows a fresh picture.
    if (arg_bool(args[1])) {
        FrameState& f = r.get<GraphicsState>().frame;
        // Called from a draw event, the pass would draw itself again.
        if (!f.in_redraw) {
            f.in_redraw = true;
            draw_room_pass(r);
            present_frame(r);
            begin_frame(r);
            f.in_redraw = false;
        }
    }
    call_builtin(r, "sleep", self, other, {args[0]});
}

// ------------------------------------------------------------ windows

// The message window turns "#" into line breaks itself.
KX_HANDLER(fn_action_message) {
    call_builtin(rt(), "show_message", self, other, {args[0]});
}
KX_HANDLER(fn_action_show_info) {
    call_builtin(rt(), "show_info", self, other);
}
KX_HANDLER(fn_action_show_video) {
    Runtime& r = rt();
    call_builtin(r, "show_video", self, other, {args[0], args[1], args[2]});
    // Also when the video was not found: the input is cleared either way.
    clear_input(r);
}

// ------------------------------------------------------------ the game

KX_HANDLER(fn_action_end_game) {
    call_builtin(rt(), "game_end", self, other);
}
KX_HANDLER(fn_action_restart_game) {
    call_builtin(rt(), "game_restart", self, other);
}
KX_HANDLER(fn_action_save_game) {
    call_builtin(rt(), "game_save", self, other, {args[0]});
}
KX_HANDLER(fn_action_load_game) {
    call_builtin(rt(), "game_load", self, other, {args[0]});
}

// ------------------------------------------------------------ resources

// The file a replacing action reads; empty after the message when there is
// none.
std::string replacement_file(const RValue& fname) {
    Runtime& r = rt();
    const std::string_view name = arg_text(fname);
    // An empty name skips path resolution and counts as missing. The error_code overload makes a
    // failing file-system query read as not a regular file instead of throwing.
    const std::string path = name.empty() ? std::string() : game_read_path(r.options, name);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        nonfatal("File does not exist.");
        return {};
    }
    return path;
}

constexpr std::string_view kNoResource = "Trying to replace non-existing resource.";

KX_HANDLER(fn_action_replace_sprite) {
    SpriteList& list = active_sprites().sprites;
    const int32_t id = arg_id(args[0]);
    const CSprite* s = list.get(id);
    // A missing resource is reported before the file is checked, so a bad id and a bad file never
    // both report.
    if (!s) return nonfatal(kNoResource);
    const std::string path = replacement_file(args[1]);
    if (path.empty()) return;
    // The new image keeps the old sprite's offsets and flags; only args[2] comes from the action.
    list.replace_from_file(id, path, arg_i32(args[2]), s->xoffset(), s->yoffset(), s->transparent(),
                           s->smooth(), s->preload(), s->precise());
}

KX_HANDLER(fn_action_replace_background) {
    BackgroundList& list = active_sprites().backgrounds;
    const int32_t id = arg_id(args[0]);
    const CBackground* b = list.get(id);
    if (!b) return nonfatal(kNoResource);
    const std::string path = replacement_file(args[1]);
    if (path.empty()) return;
    // As with sprites, the replaced background keeps its three flags.
    list.replace_from_file(id, path, b->transparent(), b->smooth(), b->preload());
}

KX_HANDLER(fn_action_replace_sound) {
    Runtime& r = rt();
    const int32_t id = arg_id(args[0]);
    const CSound* s = r.get<SoundState>().sounds.get(id);
    if (!s) return nonfatal(kNoResource);
    const std::string path = replacement_file(args[1]);
    if (path.empty()) return;
    // Replacing starts the sound afresh; what the game set stays.
    const CSound kept = *s;
    if (!sound_replace(r, id, std::string(arg_text(args[1])), kept.kind, false)) return;
    // Looked up again after the replace instead of reusing s, and not checked for null: a
    // successful replace must leave id valid.
    CSound& now = *r.get<SoundState>().sounds.get(id);
    now.effects = kept.effects;
    now.volume = kept.volume;
    now.pan = kept.pan;
    now.preload = kept.preload;
    // Only a preloaded sound is loaded again at once.
    if (now.preload) sound_load(r, now);
}

// ------------------------------------------------------------ the window

KX_HANDLER(fn_action_webpage) {
    Runtime& r = rt();
    if (r.options.secure_mode) return nonfatal("In secure mode you cannot open webpages.");
    // No platform, or a platform without a program launcher, reads as a failure to open and gets
    // the same message.
    IPrograms* programs = r.platform ? r.platform->programs() : nullptr;
    const std::string address(arg_text(args[0]));
    if (!programs || !programs->open_document(address, r.options.working_dir, nullptr))
        nonfatal("Failed to open the webpage.");
}

KX_HANDLER(fn_action_set_cursor) {
    Runtime& r = rt();
    r.get<WorldState>().game.cursor_sprite = arg_i32(args[0]);
    const bool show = arg_bool(args[1]);
    // The cursor choice goes to three places: the game state keeps the sprite, the settings keep
    // the flag, and the window gets 0 to show or -1 to hide.
    r.get<GameDataState>().settings.ShowCursor = show;
    r.get<GraphicsState>().window.set_cursor(show ? 0 : -1);
}

KX_HANDLER(fn_action_fullscreen) {
    Runtime& r = rt();
    const int32_t mode = arg_i32(args[0]);
    // Mode 1 sets windowed and mode 2 full screen; any other mode toggles, e.g. mode 0 while in
    // full screen gives windowed.
    bool full = mode == 2;
    if (mode != 1 && mode != 2)
        full = !arg_bool(call_builtin(r, "window_get_fullscreen", self, other));
    call_builtin(r, "window_set_fullscreen", self, other, {RValue(full ? 1.0 : 0.0)});
}

KX_HANDLER(fn_action_snapshot) {
    call_builtin(rt(), "screen_save", self, other, {args[0]});
}

KX_HANDLER(fn_action_set_caption) {
    GameState& g = rt().get<WorldState>().game;
    // Only exactly 1 turns a part on, so 2 or -1 leave it hidden. show_score_assigned records that
    // an action set the caption.
    auto flag = [&](int k) { return arg_i32(args[k]) == 1; };
    g.show_score = flag(0);
    g.caption_score = std::string(arg_text(args[1]));
    g.show_lives = flag(2);
    g.caption_lives = std::string(arg_text(args[3]));
    g.show_health = flag(4);
    g.caption_health = std::string(arg_text(args[5]));
    g.show_score_assigned = true;
}

// ------------------------------------------------------------ high scores

uint32_t colour_of(const RValue& v) {
    // Keeps the low 24 bits of the integer; e.g. -1 becomes 0xFFFFFF and 0x1000000 becomes 0.
    return static_cast<uint32_t>(arg_int(v)) & 0xFFFFFFu;
}

// A description that leaves out the name or the size, or whose size is not a
// whole number, keeps the table's present name or size; the style is what
// the description switches on.
KX_HANDLER(fn_action_highscore_show) {
    Runtime& r = rt();
    ScoreSettings& s = r.get<DialogsState>().scores;
    s.background = arg_id(args[0]);
    s.border = arg_bool(args[1]);
    s.new_colour = colour_of(args[2]);
    s.other_colour = colour_of(args[3]);
    const FontDescription font = parse_font_description(arg_text(args[4]));
    if (!font.name.empty()) s.font = font.name;
    if (font.size) s.size = *font.size;
    // Style is a bit set, bold 1 and italic 2, so bold italic gives 3; it is replaced whole even
    // when the font name and size are kept.
    s.style = (font.bold ? 1 : 0) | (font.italic ? 2 : 0);
    // The table is shown against the game's current score.
    show_highscore(r, r.get<WorldState>().game.score);
}
KX_HANDLER(fn_action_highscore_clear) {
    call_builtin(rt(), "highscore_clear", self, other);
}

// ------------------------------------------------------------ CD audio

KX_HANDLER(fn_action_cd_play) {
    call_builtin(rt(), "cd_play", self, other, {args[0], args[1]});
}
KX_HANDLER(fn_action_cd_stop) {
    call_builtin(rt(), "cd_stop", self, other);
}
KX_HANDLER(fn_action_cd_pause) {
    call_builtin(rt(), "cd_pause", self, other);
}
KX_HANDLER(fn_action_cd_resume) {
    call_builtin(rt(), "cd_resume", self, other);
}
KX_HANDLER(fn_action_cd_present) {
    // Only the two queries copy the built-in's answer into result; the other CD actions drop it.
    result = call_builtin(rt(), "cd_present", self, other);
}
KX_HANDLER(fn_action_cd_playing) {
    result = call_builtin(rt(), "cd_playing", self, other);
}

// Entries pair each action name with its handler and argument count; action_replace_sprite takes 3
// while the sound and background forms take 2.
constexpr BuiltinDef kFunctions[] = {
    {"action_another_room", fn_action_another_room, 2},
    {"action_current_room", fn_action_current_room, 1},
    {"action_previous_room", fn_action_previous_room, 1},
    {"action_next_room", fn_action_next_room, 1},
    {"action_if_previous_room", fn_action_if_previous_room, 0},
    {"action_if_next_room", fn_action_if_next_room, 0},
    {"action_sleep", fn_action_sleep, 2},
    {"action_message", fn_action_message, 1},
    {"action_show_info", fn_action_show_info, 0},
    {"action_show_video", fn_action_show_video, 3},
    {"action_end_game", fn_action_end_game, 0},
    {"action_restart_game", fn_action_restart_game, 0},
    {"action_save_game", fn_action_save_game, 1},
    {"action_load_game", fn_action_load_game, 1},
    {"action_replace_sprite", fn_action_replace_sprite, 3},
    {"action_replace_sound", fn_action_replace_sound, 2},
    {"action_replace_background", fn_action_replace_background, 2},
    {"action_webpage", fn_action_webpage, 1},
    {"action_set_cursor", fn_action_set_cursor, 2},
    {"action_fullscreen", fn_action_fullscreen, 1},
    {"action_snapshot", fn_action_snapshot, 1},
    {"action_set_caption", fn_action_set_caption, 6},
    {"action_highscore_show", fn_action_highscore_show, 5},
    {"action_highscore_clear", fn_action_highscore_clear, 0},
    {"action_cd_play", fn_action_cd_play, 2},
    {"action_cd_stop", fn_action_cd_stop, 0},
    {"action_cd_pause", fn_action_cd_pause, 0},
    {"action_cd_resume", fn_action_cd_resume, 0},
    {"action_cd_present", fn_action_cd_present, 0},
    {"action_cd_playing", fn_action_cd_playing, 0},
};

}  // namespace

void register_actions_game(FunctionTable& table) {
    // Adds the whole table in one call, made from register_builtins in actions_main.
    table.add(kFunctions);
}

}  // namespace kx
