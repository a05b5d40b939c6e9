/*
 * Keeps a ten-row high-score table per game in the current user's registry store and exposes it to
 * scripts. Each rank is its own text value holding encode_score's characters, scrambled with the
 * game id. read_score and write_score handle one rank; insert_score and insert_stored_score shift
 * the table for a new entry. show_highscore places a score, shows the platform's score window with
 * the ScoreSettings in DialogsState, and stores the typed name. The handlers change those settings
 * or the stored table and are registered by name and argument count.
 */
#include "dialogs/score_form.h"

#include <algorithm>
#include <cmath>

#include "core/runtime.h"
#include "dialogs/dialogs_main.h"
#include "gamedata/gamedata_state.h"
#include "graphics/graphics_state.h"
#include "graphics/graphics_text.h"
#include "graphics/texture_main.h"
#include "platform/platform.h"
#include "platform/registry_store.h"
#include "script/builtin_args.h"
#include "script/code_function.h"
#include "sprites/sprite_state.h"
#include "world/world_state.h"

namespace kx {

namespace {

constexpr int kCells = 1024;
constexpr size_t kMaxName = kCells - 16;  // the cells a name can fill

// (a + b) in the wrapping 32-bit arithmetic the stored tables were made with.
int32_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Without loaded game data, id 0 is used for both the registry key and the scrambling.
int32_t game_id(const Runtime& r) {
    const GameDataState* gd = r.find<GameDataState>();
    return gd ? gd->header.game_id : 0;
}

}  // namespace

std::string encode_score(const ScoreEntry& e, int32_t g) {
    std::array<int32_t, kCells> cells{};
    int32_t v = e.value;
    // Cells 0..15 hold the value in base 256, least significant first; cells from 16 hold the
    // name's bytes.
    for (int i = 0; i < 16; ++i) {
        cells[static_cast<size_t>(i)] = v % 256;
        v /= 256;
    }
    const size_t len = std::min(e.name.size(), kMaxName);
    for (size_t k = 0; k < len; ++k) cells[16 + k] = static_cast<unsigned char>(e.name[k]);
    // Each cell j (1-based) becomes (c + j + g) mod 256 in wrapping 32-bit arithmetic. Only the
    // first 16 + len cells are written, each as 'A' plus its high nibble and 'A' plus its low
    // nibble. Example, value 300 and id 0: cell 1 holds 44, scrambled to 45 and written "CN"; cell
    // 2 holds 1, written "AD".
    for (int j = 1; j <= kCells; ++j) {
        int32_t& c = cells[static_cast<size_t>(j - 1)];
        c = wrap_add(wrap_add(c, j), g) % 256;
    }
    std::string text;
    text.reserve(2 * (16 + len));
    for (size_t i = 0; i < 16 + len; ++i) {
        text += static_cast<char>(65 + cells[i] / 16);
        text += static_cast<char>(65 + cells[i] % 16);
    }
    return text;
}

ScoreEntry decode_score(std::string_view text, int32_t g) {
    // An odd trailing character, and anything past 1024 pairs, is ignored.
    const size_t n = std::min(text.size() / 2, static_cast<size_t>(kCells));
    std::vector<int32_t> cells(n);
    // Every cell is unscrambled: a name of any length the encoding holds
    // reads back whole.
    for (size_t i = 0; i < n; ++i) {
        // 1105 is 16*65 + 65, removing the 'A' offset from both characters: "CN" gives 16*67 + 78
        // - 1105 = 45, and taking off cell number 1 and id 0 gives 44.
        int32_t c = 16 * static_cast<unsigned char>(text[2 * i]) +
                    static_cast<unsigned char>(text[2 * i + 1]) - 1105;
        c = wrap_add(wrap_add(c, -static_cast<int64_t>(i + 1)), -static_cast<int64_t>(g)) % 256;
        // % keeps the sign of a negative sum, so the result is moved into 0..255.
        if (c < 0) c += 256;
        cells[i] = c;
    }
    ScoreEntry e;
    uint32_t value = 0;
    // The value is built from the first four cells only, least significant first.
    for (size_t i = 0; i < std::min<size_t>(n, 4); ++i)
        value += static_cast<uint32_t>(cells[i]) << (8 * i);
    e.value = static_cast<int32_t>(value);
    for (size_t i = 16; i < n; ++i) e.name += static_cast<char>(cells[i]);
    return e;
}

std::string score_key(int32_t id) {
    return "\\Software\\Korvax\\Scores\\" + std::to_string(id);
}

ScoreEntry read_score(Runtime& r, int32_t rank) {
    // No registry store, a rank outside 1..10, or a missing or non-text value reads as the
    // "nobody" name with value 0.
    ScoreEntry none{r.get<DialogsState>().scores.nobody, 0};
    IRegistryStore* reg = r.platform ? r.platform->registry() : nullptr;
    if (!reg || rank < 1 || rank > 10) return none;
    const auto v =
        reg->read(RegistryRoot::CurrentUser, score_key(game_id(r)), "Rank" + std::to_string(rank));
    if (!v || v->kind != RegistryValue::Kind::Text) return none;
    return decode_score(v->data, game_id(r));
}

ScoreTable read_scores(Runtime& r) {
    ScoreTable t;
    for (int32_t k = 0; k < 10; ++k) t[static_cast<size_t>(k)] = read_score(r, k + 1);
    return t;
}

void write_score(Runtime& r, int32_t rank, const ScoreEntry& e) {
    IRegistryStore* reg = r.platform ? r.platform->registry() : nullptr;
    if (!reg || rank < 1 || rank > 10) return;
    reg->write(RegistryRoot::CurrentUser, score_key(game_id(r)), "Rank" + std::to_string(rank),
               RegistryValue{RegistryValue::Kind::Text, encode_score(e, game_id(r))});
}

// The entry goes above the first strictly lower value, so on ties the existing entry stays ahead.
// Rows below shift down and the tenth is lost. Values 100, 90, 90, 50 and a new 90 give rank 4; -1
// means nothing was lower.
int insert_score(ScoreTable& t, const ScoreEntry& e) {
    for (size_t r = 0; r < t.size(); ++r) {
        if (t[r].value >= e.value) continue;
        for (size_t k = t.size() - 1; k > r; --k) t[k] = t[k - 1];
        t[r] = e;
        return static_cast<int>(r) + 1;
    }
    return -1;
}

int insert_stored_score(Runtime& r, const ScoreEntry& e) {
    ScoreTable t = read_scores(r);
    const int rank = insert_score(t, e);
    if (rank < 0) return rank;
    // Only the ranks that moved are written again.
    for (int k = rank; k <= 10; ++k) write_score(r, k, t[static_cast<size_t>(k - 1)]);
    return rank;
}

void edit_typed_name(std::string& name, int code) {
    // Code 8 removes the last character. Codes 32..255 are appended while the name is shorter than
    // kMaxName, and other codes are ignored.
    if (code == 8) {
        if (!name.empty()) name.pop_back();
    } else if (code >= 32 && code <= 255 && name.size() < kMaxName) {
        name += static_cast<char>(code);
    }
}

void show_highscore(Runtime& r, int32_t value) {
    const ScoreSettings& s = r.get<DialogsState>().scores;
    ScoreTable t = read_scores(r);
    // The score is placed with an empty name and the shifted ranks are written before the window
    // opens. Afterwards the typed name replaces that row, staying empty if there was no window.
    // The loop runs only when rank > 0.
    const int rank = insert_score(t, ScoreEntry{"", value});
    for (int k = std::max(rank, 1); rank > 0 && k <= 10; ++k)
        write_score(r, k, t[static_cast<size_t>(k - 1)]);
    ScoreWindowSpec desc;
    desc.caption = s.caption;
    desc.border = s.border;
    desc.window_colour = s.window_colour;
    if (const CBackground* b = r.get<SpriteState>().backgrounds.get(s.background);
        b && b->has_image())
        desc.background = DialogPicture{b->image().width, b->image().height, b->image().pixels};
    desc.new_colour = s.new_colour;
    desc.other_colour = s.other_colour;
    // Bits 0 and 1 of style fill the font's two boolean fields in order.
    desc.font = {s.font, s.size, s.other_colour, (s.style & 1) != 0, (s.style & 2) != 0};
    desc.close_hint = s.escape;
    for (size_t k = 0; k < 10; ++k) {
        ScoreRow& row = desc.rows[k];
        row.rank = std::to_string(k + 1) + ".";
        row.name = t[k].name;
        row.value = std::to_string(t[k].value);
        row.is_new = static_cast<int>(k) + 1 == rank;
    }
    desc.new_rank = rank;
    desc.edit_name = edit_typed_name;
    std::string typed;
    if (IDialogWindows* d = r.platform ? r.platform->dialog_windows() : nullptr)
        typed = d->score_window(desc);
    if (rank > 0) write_score(r, rank, ScoreEntry{typed, value});
    clear_input(r);
}

namespace {

ScoreSettings& hs() {
    return rt().get<DialogsState>().scores;
}

uint32_t colour_arg(const RValue& v) {
    // Only the low 24 bits of a colour are kept.
    return static_cast<uint32_t>(arg_int(v)) & 0xFFFFFFu;
}

KX_HANDLER(f_highscore_show) {
    show_highscore(rt(), arg_i32(args[0]));
}
KX_HANDLER(f_highscore_set_background) {
    hs().background = arg_id(args[0]);
}
KX_HANDLER(f_highscore_set_border) {
    hs().border = arg_bool(args[0]);
}
KX_HANDLER(f_highscore_set_font) {
    ScoreSettings& s = hs();
    s.font = std::string(arg_text(args[0]));
    s.size = arg_i32(args[1]);
    const int64_t style = arg_int(args[2]);
    // A style outside 0..3 is ignored while the font and size still change.
    if (style >= 0 && style <= 3) s.style = static_cast<int32_t>(style);
}
KX_HANDLER(f_highscore_set_strings) {
    ScoreSettings& s = hs();
    s.caption = std::string(arg_text(args[0]));
    s.nobody = std::string(arg_text(args[1]));
    s.escape = std::string(arg_text(args[2]));
}
KX_HANDLER(f_highscore_set_colors) {
    ScoreSettings& s = hs();
    s.window_colour = colour_arg(args[0]);
    s.new_colour = colour_arg(args[1]);
    s.other_colour = colour_arg(args[2]);
}
KX_HANDLER(f_highscore_show_ext) {
    ScoreSettings& s = hs();
    // These settings persist for later highscore_show calls.
    s.background = arg_id(args[1]);
    s.border = arg_bool(args[2]);
    s.new_colour = colour_arg(args[3]);
    s.other_colour = colour_arg(args[4]);
    s.font = std::string(arg_text(args[5]));
    s.size = arg_i32(args[6]);
    show_highscore(rt(), arg_i32(args[0]));
}
KX_HANDLER(f_highscore_clear) {
    Runtime& r = rt();
    // Every rank is overwritten with the current "nobody" text and value 0.
    for (int32_t k = 1; k <= 10; ++k) write_score(r, k, ScoreEntry{hs().nobody, 0});
}
KX_HANDLER(f_highscore_add) {
    insert_stored_score(rt(), ScoreEntry{std::string(arg_text(args[0])), arg_i32(args[1])});
}
KX_HANDLER(f_highscore_add_current) {
    Runtime& r = rt();
    const int32_t score = r.get<WorldState>().game.score;
    // The name is asked only when the score is not below the tenth entry; insert_stored_score then
    // decides its rank.
    if (score < read_score(r, 10).value) return;
    const std::string name = ask_string(
        r, "You reached a place in the highscore table.\rPlease provide your name.", "player");
    insert_stored_score(r, ScoreEntry{name, score});
}
KX_HANDLER(f_highscore_value) {
    // Ranks outside 1..10 give 0, through read_score.
    result.set_real(read_score(rt(), arg_i32(args[0])).value);
}
KX_HANDLER(f_highscore_name) {
    result.set_string(KxString(read_score(rt(), arg_i32(args[0])).name));
}
KX_HANDLER(f_draw_highscore) {
    Runtime& r = rt();
    GraphicsState& g = active_graphics();
    SpriteState& sp = active_sprites();
    const ScoreTable t = read_scores(r);
    // The arguments are x1, y1, x2, y2. Rows are (y2 - y1) / 10 apart, rounded, so 0 to 200 puts
    // rows at 0, 20, ..., 180. Names start at x1, and values end at x2, right-aligned by their
    // width in the current font.
    const double x1 = std::round(arg_real(args[0])), y1 = std::round(arg_real(args[1]));
    const double w = std::round(arg_real(args[2]) - arg_real(args[0]));
    const double step = std::round((arg_real(args[3]) - arg_real(args[1])) / 10);
    TextStyle st;
    st.colour = g.device.draw_colour();
    st.alpha = g.device.draw_alpha();
    const CFont& font = text_font(g, sp);
    for (size_t i = 0; i < 10; ++i) {
        const double y = y1 + static_cast<double>(i) * step;
        draw_text_block(g, sp, x1, y, t[i].name, st);
        const std::string value = std::to_string(t[i].value);
        draw_text_block(g, sp, x1 + w - text_block_width(font, value, -1), y, value, st);
    }
}

// Script name, handler and argument count for each built-in.
constexpr BuiltinDef kFunctions[] = {
    {"highscore_show", f_highscore_show, 1},
    {"highscore_set_background", f_highscore_set_background, 1},
    {"highscore_set_border", f_highscore_set_border, 1},
    {"highscore_set_font", f_highscore_set_font, 3},
    {"highscore_set_strings", f_highscore_set_strings, 3},
    {"highscore_set_colors", f_highscore_set_colors, 3},
    {"highscore_show_ext", f_highscore_show_ext, 7},
    {"highscore_clear", f_highscore_clear, 0},
    {"highscore_add", f_highscore_add, 2},
    {"highscore_add_current", f_highscore_add_current, 0},
    {"highscore_value", f_highscore_value, 1},
    {"highscore_name", f_highscore_name, 1},
    {"draw_highscore", f_draw_highscore, 4},
};

}  // namespace

void register_function_highscore(FunctionTable& table) {
    table.add(kFunctions);
}

}  // namespace kx
