// The question actions: each answers a value that the action interpreter
// takes as true from 0.5 up (and negates for "not").
#include <cmath>
#include <string>

#include "actions/actions_main.h"
#include "core/runtime.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"
#include "script/code_operator.h"
#include "script/script_state.h"
#include "sound/sound_main.h"
#include "world/instance.h"
#include "world/world_state.h"

namespace kx {
namespace {

void answer(RValue& result, bool yes) {
    result.set_real(yes ? 1 : 0);
}

// The comparison the op argument of the questions picks: 1 less, 2 greater,
// anything else equal. Reals compare by their difference, with no tolerance.
bool compare_real(double a, double b, const RValue& op) {
    const double d = a - b;
    switch (arg_i32(op)) {
        case 1:
            return d < 0;
        case 2:
            return d > 0;
        default:
            return d == 0;
    }
}

// (x, y) of a question, moved by the caller's place when relative.
RValue at_x(const RValue& x, const CInstance* self) {
    return action_relative(rt()) && self ? RValue(arg_real(x) + self->x) : x;
}
RValue at_y(const RValue& y, const CInstance* self) {
    return action_relative(rt()) && self ? RValue(arg_real(y) + self->y) : y;
}

KX_HANDLER(fn_action_if_sound) {
    answer(result, sound_isplaying(rt(), arg_int(args[0])));
}

bool place_is_empty(CInstance* self, CInstance* other, const RValue* args) {
    const char* fn = arg_i32(args[2]) != 0 ? "place_empty" : "place_free";
    return arg_bool(
        call_builtin(rt(), fn, self, other, {at_x(args[0], self), at_y(args[1], self)}));
}
KX_HANDLER(fn_action_if_empty) {
    answer(result, place_is_empty(self, other, args));
}
KX_HANDLER(fn_action_if_collision) {
    answer(result, !place_is_empty(self, other, args));
}

KX_HANDLER(fn_action_if) {
    result = args[0];
}

KX_HANDLER(fn_action_if_number) {
    const RValue n = call_builtin(rt(), "instance_number", self, other, {args[0]});
    answer(result, compare_real(arg_real(n), arg_real(args[1]), args[2]));
}

KX_HANDLER(fn_action_if_object) {
    result = call_builtin(rt(), "place_meeting", self, other,
                          {at_x(args[1], self), at_y(args[2], self), args[0]});
}

// The message window turns "#" into line breaks and clears the input.
KX_HANDLER(fn_action_if_question) {
    result = call_builtin(rt(), "show_question", self, other, {args[0]});
}

// One chance in sides, drawn from the game's generator: true when a number
// below round(sides * 1000) is below 1001, so any die of one side or less
// always answers true.
KX_HANDLER(fn_action_if_dice) {
    const double sides = arg_real(args[0]);
    if (sides <= 1) return answer(result, true);
    const int64_t range = round_to_i64(sides * 1000);
    if (range <= 1001) return answer(result, true);
    answer(result, rt().get<ScriptState>().random.next_int(static_cast<uint64_t>(range)) < 1001);
}

KX_HANDLER(fn_action_if_mouse) {
    const InputState& in = rt().get<WorldState>().game.input;
    const int32_t b = arg_i32(args[0]);
    if (b >= 1 && b <= 3) {
        const size_t i = static_cast<size_t>(b);
        return answer(result, in.button_held[i] || in.button_released[i]);
    }
    answer(result, in.mouse_button == 0);
}

// Within 0.001 of the nearest multiple of snap; a snap of 0 or less checks
// nothing.
bool aligned(double v, double snap) {
    if (!(snap > 0)) return true;
    return std::fabs(v - snap * std::round(v / snap)) <= 0.001;
}
KX_HANDLER(fn_action_if_aligned) {
    if (!self) return answer(result, false);
    answer(result, aligned(self->x, arg_real(args[0])) && aligned(self->y, arg_real(args[1])));
}

KX_HANDLER(fn_action_if_variable) {
    const RValue& a = args[0];
    const RValue& b = args[1];
    if (a.is_string() != b.is_string()) {
        report_with_context(rt(), "Cannot compare arguments.", false);
        return answer(result, false);
    }
    if (a.is_real()) return answer(result, compare_real(a.real, b.real, args[2]));
    const int c = a.str.view().compare(b.str.view());
    switch (arg_i32(args[2])) {
        case 1:
            return answer(result, c < 0);
        case 2:
            return answer(result, c > 0);
        default:
            return answer(result, c == 0);
    }
}

KX_HANDLER(fn_action_if_score) {
    answer(result, compare_real(rt().get<WorldState>().game.score, arg_real(args[0]), args[1]));
}
KX_HANDLER(fn_action_if_life) {
    answer(result, compare_real(rt().get<WorldState>().game.lives, arg_real(args[0]), args[1]));
}
KX_HANDLER(fn_action_if_health) {
    answer(result, compare_real(rt().get<WorldState>().game.health, arg_real(args[0]), args[1]));
}

constexpr BuiltinDef kFunctions[] = {
    {"action_if_sound", fn_action_if_sound, 1},
    {"action_if_empty", fn_action_if_empty, 3},
    {"action_if_collision", fn_action_if_collision, 3},
    {"action_if", fn_action_if, 1},
    {"action_if_number", fn_action_if_number, 3},
    {"action_if_object", fn_action_if_object, 3},
    {"action_if_question", fn_action_if_question, 1},
    {"action_if_dice", fn_action_if_dice, 1},
    {"action_if_mouse", fn_action_if_mouse, 1},
    {"action_if_aligned", fn_action_if_aligned, 2},
    {"action_if_variable", fn_action_if_variable, 3},
    {"action_if_score", fn_action_if_score, 2},
    {"action_if_life", fn_action_if_life, 2},
    {"action_if_health", fn_action_if_health, 2},
};

}  // namespace

void register_actions_questions(FunctionTable& table) {
    table.add(kFunctions);
}

}  // namespace kx
