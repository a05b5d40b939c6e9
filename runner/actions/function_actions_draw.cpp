// The actions of code, score and drawing: scripts and inherited events, the
// score, lives and health, and drawing text, sprites, shapes and effects.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "actions/actions_main.h"
#include "core/runtime.h"
#include "drawing/support_color.h"
#include "graphics/texture_main.h"
#include "particles/particle_effect.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"
#include "script/function_math.h"
#include "sprites/sprite_state.h"
#include "world/game_loop.h"
#include "world/instance.h"
#include "world/world_state.h"

namespace kx {
namespace {

// Handlers reach the runtime through rt(); this yields the score, lives and health kept in the
// world state.
GameState& game() {
    return rt().get<WorldState>().game;
}

// The offset of a relative action: the instance's position, else none.
struct Offset {
    double x = 0, y = 0;
};
// Both conditions are needed: with the relative flag set but no instance, no offset applies. For
// example, relative with the instance at (100, 50), an x argument of 10 draws at 110.
Offset offset(CInstance* self) {
    if (self && action_relative(rt())) return {self->x, self->y};
    return {};
}

RValue real(double v) {
    return RValue(v);
}

// A caption or text argument as it is drawn: a real as string() writes it.
std::string text_of(const RValue& v) {
    // A string passes through unchanged; a real is formatted by real_to_string, the same path
    // variable_text takes for whole and non-finite numbers.
    return v.is_string() ? std::string(v.str.view()) : real_to_string(v.real);
}

// Drawing goes through the draw_text built-in, so the action behaves exactly as a script's
// draw_text would; the text goes in as a string value.
void draw_text_at(CInstance* self, CInstance* other, double x, double y, const std::string& text) {
    call_builtin(rt(), "draw_text", self, other,
                 {real(x), real(y), RValue(std::string_view(text))});
}

// ------------------------------------------------------------ code and score

KX_HANDLER(fn_action_execute_script) {
    // All six action arguments are forwarded in order and unchanged, unused ones included, since
    // the registered count fixes them at six.
    call_builtin(rt(), "script_execute", self, other,
                 {args[0], args[1], args[2], args[3], args[4], args[5]});
}
KX_HANDLER(fn_action_inherited) {
    call_builtin(rt(), "event_inherited", self, other);
}

// The new value of a setting action: the argument, or added to the current
// value when relative.
double set_value(double current, const RValue& arg) {
    // Example: relative with a score of 10 and an argument of 5 gives 15; absolute gives 5.
    return action_relative(rt()) ? current + arg_real(arg) : arg_real(arg);
}

KX_HANDLER(fn_action_set_score) {
    GameState& g = game();
    // The score is written directly after rounding to int32, while lives and health go through
    // set_lives and set_health; health keeps its fractional part.
    g.score = round_to_i32(set_value(g.score, args[0]));
}
KX_HANDLER(fn_action_set_life) {
    Runtime& r = rt();
    set_lives(r, round_to_i32(set_value(r.get<WorldState>().game.lives, args[0])));
}
KX_HANDLER(fn_action_set_health) {
    Runtime& r = rt();
    set_health(r, set_value(r.get<WorldState>().game.health, args[0]));
}

// ------------------------------------------------------------ text

// A string as is, an integral real as an integer, any other real with two
// decimals; unlike string(), a long number keeps its digits.
std::string variable_text(const RValue& v) {
    if (v.is_string()) return std::string(v.str.view());
    const double x = v.real;
    // Whole and non-finite values take real_to_string's form; anything else is written with two
    // decimals, e.g. 3.14159 as 3.14.
    if (!std::isfinite(x) || x == std::nearbyint(x)) return real_to_string(x);
    return real_to_fixed(x, 2, 15);
}

KX_HANDLER(fn_action_draw_variable) {
    const Offset o = offset(self);
    draw_text_at(self, other, arg_real(args[1]) + o.x, arg_real(args[2]) + o.y,
                 variable_text(args[0]));
}
KX_HANDLER(fn_action_draw_score) {
    const Offset o = offset(self);
    // The caption is prefixed to the score's decimal digits with nothing between them, e.g.
    // caption "Score: " and score 120 draw "Score: 120".
    draw_text_at(self, other, arg_real(args[0]) + o.x, arg_real(args[1]) + o.y,
                 text_of(args[2]) + std::to_string(game().score));
}
KX_HANDLER(fn_action_draw_life) {
    const Offset o = offset(self);
    draw_text_at(self, other, arg_real(args[0]) + o.x, arg_real(args[1]) + o.y,
                 text_of(args[2]) + std::to_string(game().lives));
}
KX_HANDLER(fn_action_draw_text) {
    const Offset o = offset(self);
    // Unlike draw_variable, the text argument is forwarded as the raw value, leaving any
    // real-to-text conversion to draw_text.
    call_builtin(rt(), "draw_text", self, other,
                 {real(arg_real(args[1]) + o.x), real(arg_real(args[2]) + o.y), args[0]});
}
KX_HANDLER(fn_action_draw_text_transformed) {
    const Offset o = offset(self);
    call_builtin(rt(), "draw_text_transformed", self, other,
                 {real(arg_real(args[1]) + o.x), real(arg_real(args[2]) + o.y), args[0], args[3],
                  args[4], args[5]});
}

// ------------------------------------------------------------ sprites and backgrounds

// More life images than any screen could show are not drawn, so a huge
// lives value cannot stall the frame.
constexpr int32_t kMaxLifeImages = 10000;

KX_HANDLER(fn_action_draw_life_images) {
    // An unknown sprite id draws nothing and, unlike action_draw_sprite, reports nothing.
    const CSprite* s = active_sprites().sprites.get(arg_id(args[2]));
    if (!s) return;
    const Offset o = offset(self);
    const double x = arg_real(args[0]) + o.x, y = arg_real(args[1]) + o.y;
    // Negative lives leave the loop empty. With 3 lives, a sprite 16 wide and x of 10, frame 0 is
    // drawn at x = 10, 26 and 42 on one row.
    const int32_t lives = game().lives < kMaxLifeImages ? game().lives : kMaxLifeImages;
    for (int32_t n = 0; n < lives; ++n)
        sprite_draw(active_graphics(), *s, 0, x + double(n) * s->width(), y);
}

// floor(subimage), or the instance's own image for a negative one.
int64_t subimage_of(CInstance* self, double subimage) {
    // A negative subimage falls back to the instance's image_index, or 0 with no instance.
    // Infinities and NaN give 0, and the clamp to plus or minus 1e15 keeps the cast to int64 in
    // range; e.g. -1 with image_index 2.7 gives 2.
    double f = std::floor(subimage < 0 ? (self ? self->image_index : 0) : subimage);
    if (!std::isfinite(f)) return 0;
    f = f < -1e15 ? -1e15 : f > 1e15 ? 1e15 : f;
    return static_cast<int64_t>(f);
}

KX_HANDLER(fn_action_draw_sprite) {
    const CSprite* s = active_sprites().sprites.get(arg_id(args[0]));
    if (!s) {
        report_with_context(rt(), "Trying to draw a non-existing sprite.", false);
        return;
    }
    const Offset o = offset(self);
    sprite_draw(active_graphics(), *s, subimage_of(self, arg_real(args[3])),
                arg_real(args[1]) + o.x, arg_real(args[2]) + o.y);
}
KX_HANDLER(fn_action_draw_background) {
    const CBackground* b = active_sprites().backgrounds.get(arg_id(args[0]));
    if (!b) {
        report_with_context(rt(), "Trying to draw a non-existing background.", false);
        return;
    }
    const Offset o = offset(self);
    const double x = arg_real(args[1]) + o.x, y = arg_real(args[2]) + o.y;
    // The tiled form passes fixed settings and room_tile_area() to background_draw_tiled; the
    // plain form draws a single copy at the offset position.
    if (arg_bool(args[3]))
        background_draw_tiled(active_graphics(), *b, true, true, x, y, 1, 1, 0xffffff, 1,
                              room_tile_area());
    else
        background_draw(active_graphics(), *b, x, y);
}

// ------------------------------------------------------------ shapes

// The four corner coordinates of a shape action, moved together when relative.
struct Box {
    RValue x1, y1, x2, y2;
};
// Arguments 0 to 3 are the corners, each moved by the same offset, so a shape's extra arguments
// start at index 4. Example: corners (0, 0) and (10, 10), relative with the instance at (5, 5),
// become (5, 5) and (15, 15).
Box box_of(CInstance* self, const RValue* args) {
    const Offset o = offset(self);
    return {real(arg_real(args[0]) + o.x), real(arg_real(args[1]) + o.y),
            real(arg_real(args[2]) + o.x), real(arg_real(args[3]) + o.y)};
}

KX_HANDLER(fn_action_draw_rectangle) {
    const Box b = box_of(self, args);
    call_builtin(rt(), "draw_rectangle", self, other, {b.x1, b.y1, b.x2, b.y2, args[4]});
}
KX_HANDLER(fn_action_draw_gradient_hor) {
    const Box b = box_of(self, args);
    // The first colour fills the first and fourth colour slots and the second colour the middle
    // two; the vertical form pairs them as first-second and third-fourth instead.
    call_builtin(rt(), "draw_rectangle_color", self, other,
                 {b.x1, b.y1, b.x2, b.y2, args[4], args[5], args[5], args[4], real(0)});
}
KX_HANDLER(fn_action_draw_gradient_vert) {
    const Box b = box_of(self, args);
    call_builtin(rt(), "draw_rectangle_color", self, other,
                 {b.x1, b.y1, b.x2, b.y2, args[4], args[4], args[5], args[5], real(0)});
}
KX_HANDLER(fn_action_draw_ellipse) {
    const Box b = box_of(self, args);
    call_builtin(rt(), "draw_ellipse", self, other, {b.x1, b.y1, b.x2, b.y2, args[4]});
}
KX_HANDLER(fn_action_draw_ellipse_gradient) {
    const Box b = box_of(self, args);
    call_builtin(rt(), "draw_ellipse_color", self, other,
                 {b.x1, b.y1, b.x2, b.y2, args[4], args[5], real(0)});
}
KX_HANDLER(fn_action_draw_line) {
    const Box b = box_of(self, args);
    call_builtin(rt(), "draw_line", self, other, {b.x1, b.y1, b.x2, b.y2});
}
KX_HANDLER(fn_action_draw_arrow) {
    const Box b = box_of(self, args);
    call_builtin(rt(), "draw_arrow", self, other, {b.x1, b.y1, b.x2, b.y2, args[4]});
}

// The named colours of the health bar's menus, from index 1 of the
// background menu and index 2 of the bar menu on.
constexpr std::array<int32_t, 16> kNamedColours = {0,     8421504,  12632256, 16777215, 128, 32768,
                                                   32896, 8388608,  8388736,  8421376,  255, 65280,
                                                   65535, 16711680, 16711935, 16776960};
constexpr int32_t kRed = 255, kYellow = 65535, kGreen = 65280;
constexpr int32_t kBlack = 0, kGray = 8421504, kWhite = 16777215;

// The bar colour at this health: the two changing bars run through three
// colours, the rest are one named colour (black for an unknown index).
int32_t bar_colour(int64_t index, double health) {
    int32_t low = kBlack, mid = kBlack, high = kBlack;
    if (index == 0) {
        low = kRed, mid = kYellow, high = kGreen;
    } else if (index == 1) {
        low = kBlack, mid = kGray, high = kWhite;
    } else if (index >= 2 && index <= 17) {
        // Indices 2 to 17 map to table entries 0 to 15, with the same colour at all three points.
        low = mid = high = kNamedColours[static_cast<size_t>(index - 2)];
    }
    const double a = health > 100 ? 100 : health >= 0 ? health : 0;  // NaN counts as 0
    // Health is clamped to 0..100 and split at 50. Example, index 0: health 75 merges yellow
    // toward green by 0.5; health 25 merges red toward yellow by 0.5; health 150 counts as 100.
    return a > 50 ? merge_color(mid, high, (a - 50) / 50) : merge_color(low, mid, a / 50);
}

KX_HANDLER(fn_action_draw_health) {
    const Box b = box_of(self, args);
    // Background indices 1 to 16 select table entries 0 to 15, one below the bar menu's offset;
    // any other value gives black. The flag passed tenth is 1 for any index of 1 or more,
    // including indices above 16 that get black.
    const int64_t back = arg_int(args[4]);
    const int32_t back_colour =
        back >= 1 && back <= 16 ? kNamedColours[static_cast<size_t>(back - 1)] : kBlack;
    // The bar reads the game's health, not an argument; the same bar colour fills both colour
    // slots, since bar_colour already chose it for this health.
    const double health = game().health;
    const RValue bar = real(bar_colour(arg_int(args[5]), health));
    call_builtin(rt(), "draw_healthbar", self, other,
                 {b.x1, b.y1, b.x2, b.y2, real(health), real(back_colour), bar, bar, real(0),
                  real(back >= 1 ? 1 : 0), real(0)});
}

// ------------------------------------------------------------ settings and effects

KX_HANDLER(fn_action_color) {
    call_builtin(rt(), "draw_set_color", self, other, {args[0]});
}
KX_HANDLER(fn_action_font) {
    call_builtin(rt(), "draw_set_font", self, other, {args[0]});
    // The second action argument goes to draw_set_halign, so one action sets both font and
    // alignment.
    call_builtin(rt(), "draw_set_halign", self, other, {args[1]});
}
KX_HANDLER(fn_action_effect) {
    const Offset o = offset(self);
    // Argument order differs from the action's: the sixth argument comes first as a bool, only the
    // position is offset, and the fifth is narrowed to int32.
    effect_create(rt(), arg_bool(args[5]), arg_int(args[0]), arg_real(args[1]) + o.x,
                  arg_real(args[2]) + o.y, arg_int(args[3]),
                  static_cast<int32_t>(arg_int(args[4])));
}

// Each entry names the built-in, its handler and its argument count; every count is one more than
// the highest args index its handler reads, e.g. 6 for action_draw_health.
constexpr BuiltinDef kFunctions[] = {
    {"action_execute_script", fn_action_execute_script, 6},
    {"action_inherited", fn_action_inherited, 0},
    {"action_set_score", fn_action_set_score, 1},
    {"action_set_life", fn_action_set_life, 1},
    {"action_set_health", fn_action_set_health, 1},
    {"action_draw_variable", fn_action_draw_variable, 3},
    {"action_draw_score", fn_action_draw_score, 3},
    {"action_draw_life", fn_action_draw_life, 3},
    {"action_draw_life_images", fn_action_draw_life_images, 3},
    {"action_draw_health", fn_action_draw_health, 6},
    {"action_draw_sprite", fn_action_draw_sprite, 4},
    {"action_draw_background", fn_action_draw_background, 4},
    {"action_draw_text", fn_action_draw_text, 3},
    {"action_draw_text_transformed", fn_action_draw_text_transformed, 6},
    {"action_draw_rectangle", fn_action_draw_rectangle, 5},
    {"action_draw_gradient_hor", fn_action_draw_gradient_hor, 6},
    {"action_draw_gradient_vert", fn_action_draw_gradient_vert, 6},
    {"action_draw_ellipse", fn_action_draw_ellipse, 5},
    {"action_draw_ellipse_gradient", fn_action_draw_ellipse_gradient, 6},
    {"action_draw_line", fn_action_draw_line, 4},
    {"action_draw_arrow", fn_action_draw_arrow, 5},
    {"action_color", fn_action_color, 1},
    {"action_font", fn_action_font, 2},
    {"action_effect", fn_action_effect, 6},
};

}  // namespace

void register_actions_draw(FunctionTable& table) {
    // Adds the whole table in one call; register_builtins in actions_main calls it.
    table.add(kFunctions);
}

}  // namespace kx
