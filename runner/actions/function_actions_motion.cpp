// The action functions that move instances, set their motion, image, alarms
// and time line, and create, change and destroy them. Where a script function
// does the same, the action calls it, so both stay alike.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "actions/actions_main.h"
#include "core/runtime.h"
#include "motion/motion_main.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"
#include "script/script_state.h"
#include "sprites/sprite_state.h"
#include "world/instance_main.h"
#include "world/motion_rules.h"
#include "world/object_class.h"
#include "world/object_main.h"
#include "world/world_state.h"

namespace kx {
namespace {

namespace mr = motion_rules;

// Reads the relative flag of the action now running from the runtime on each call, so one handler
// serves both the absolute and the relative form of its action.
bool relative() {
    return action_relative(rt());
}
// v, or v added to the current value when the action is relative.
double rel(double current, double v) {
    // Example: with a current value of 3 and v = 2 the result is 5 when relative and 2 otherwise.
    return relative() ? current + v : v;
}
RValue real(double v) {
    return RValue(v);
}
// Booleans go to the builtins as the reals 1 and 0.
RValue flag(bool b) {
    return RValue(b ? 1.0 : 0.0);
}

// The scales and angle recompute the box only when they change, as their
// variables do.
void set_image_transform(CInstance& i, double xscale, double yscale, double angle) {
    // The comparison is exact: any change to one of the three values stores all three and
    // recomputes the box.
    if (i.image_xscale == xscale && i.image_yscale == yscale && i.image_angle == angle) return;
    i.image_xscale = xscale;
    i.image_yscale = yscale;
    i.image_angle = angle;
    compute_bbox(rt(), i);
}

// Sets the sprite through instance_sprite; false (after its message) when
// the sprite does not exist.
bool set_sprite_checked(CInstance& self, const RValue& spr) {
    Runtime& r = rt();
    // Existence is read before the call, and the call is made whether or not the sprite exists, so
    // the returned value only decides whether the caller goes on with its own further steps.
    const bool exists = r.get<SpriteState>().sprites.exists(arg_held_i32(spr));
    call_builtin(r, "instance_sprite", &self, &self, {spr});
    return exists;
}

KX_HANDLER(fn_action_nothing) {}

KX_HANDLER(fn_action_set_sprite) {
    // A missing sprite ends the action before the scale is touched.
    if (!self || !set_sprite_checked(*self, args[0])) return;
    const double scale = arg_real(args[1]);
    // The one scale goes to both axes and the angle stays as it is; a scale of 0 or less leaves
    // the current scales alone.
    if (scale > 0) set_image_transform(*self, scale, scale, self->image_angle);
}

// The keypad's directions, bottom row first; a negative entry stops.
constexpr double kMoveDirections[9] = {225, 270, 315, 180, -1, 0, 135, 90, 45};

KX_HANDLER(fn_action_move) {
    if (!self) return;
    Runtime& r = rt();
    // The text has one character per keypad cell, and a '1' marks a direction that may be picked.
    const std::string_view dirs = arg_text(args[0]);
    if (dirs.size() != 9) {
        report_with_context(r, "Wrong argument to action_move().", false);
        return;
    }
    // With no '1' nothing changes, not even the speed; this check is also what lets the loop below
    // end.
    if (dirs.find('1') == std::string_view::npos) return;
    // The speed is set first and holds for whichever cell is picked, unless the centre cell then
    // stops the instance.
    mr::set_speed(*self, rel(self->speed, arg_real(args[1])));
    RandomState& random = r.get<ScriptState>().random;
    size_t pick;
    // Draws cells uniformly from 0..8 until a marked one comes up, so each marked cell is equally
    // likely; for "101000000" the direction is 225 or 315 with equal chance.
    do {
        pick = static_cast<size_t>(random.next_int(9));
    } while (dirs[pick] != '1');
    // The index is the keypad cell counted from the bottom row: index 0 is 225 and index 8 is 45.
    const double d = kMoveDirections[pick];
    // Only the centre cell, index 4, holds -1, and picking it sets both direction and speed to 0.
    if (d < 0) {
        mr::set_direction(*self, 0);
        mr::set_speed(*self, 0);
    } else {
        mr::set_direction(*self, d);
    }
}

KX_HANDLER(fn_action_set_motion) {
    if (!self) return;
    const double dir = arg_real(args[0]), speed = arg_real(args[1]);
    // Relative adds the given vector to the current motion; absolute replaces both direction and
    // speed.
    if (relative()) {
        mr::motion_add(*self, dir, speed);
    } else {
        mr::set_direction(*self, dir);
        mr::set_speed(*self, speed);
    }
}

KX_HANDLER(fn_action_set_hspeed) {
    if (self) mr::set_hspeed(*self, rel(self->hspeed, arg_real(args[0])));
}
KX_HANDLER(fn_action_set_vspeed) {
    if (self) mr::set_vspeed(*self, rel(self->vspeed, arg_real(args[0])));
}
KX_HANDLER(fn_action_set_gravity) {
    if (!self) return;
    // Direction and amount are each made relative independently of each other.
    self->gravity_direction = rel(self->gravity_direction, arg_real(args[0]));
    self->gravity = rel(self->gravity, arg_real(args[1]));
}
KX_HANDLER(fn_action_set_friction) {
    if (self) self->friction = rel(self->friction, arg_real(args[0]));
}

KX_HANDLER(fn_action_move_point) {
    if (!self) return;
    // The target point is relative to the instance's place, while args[2], the speed, goes through
    // unchanged.
    call_builtin(
        rt(), "move_towards_point", self, other,
        {real(rel(self->x, arg_real(args[0]))), real(rel(self->y, arg_real(args[1]))), args[2]});
}
KX_HANDLER(fn_action_move_to) {
    if (self)
        set_position(rt(), *self, rel(self->x, arg_real(args[0])), rel(self->y, arg_real(args[1])));
}
KX_HANDLER(fn_action_move_start) {
    // Goes back to the stored start place; this action has no relative form.
    if (self) set_position(rt(), *self, self->xstart, self->ystart);
}
KX_HANDLER(fn_action_move_random) {
    if (self) call_builtin(rt(), "move_random", self, other, {args[0], args[1]});
}
KX_HANDLER(fn_action_snap) {
    if (self) call_builtin(rt(), "move_snap", self, other, {args[0], args[1]});
}
KX_HANDLER(fn_action_wrap) {
    if (!self) return;
    // 0 wraps horizontally, 1 vertically and 2 both; any other value passes false for both.
    const int64_t dir = arg_int(args[0]);
    action_wrap(rt(), *self, dir == 0 || dir == 2, dir == 1 || dir == 2);
}
KX_HANDLER(fn_action_reverse_xdir) {
    if (self) mr::set_hspeed(*self, -self->hspeed);
}
KX_HANDLER(fn_action_reverse_ydir) {
    if (self) mr::set_vspeed(*self, -self->vspeed);
}
// The contact moves take at most round(max) steps, 1000 when max <= 0.
KX_HANDLER(fn_action_move_contact) {
    if (!self) return;
    // The third argument chooses all instances over solid ones only; the first two go through
    // unchanged.
    call_builtin(rt(), arg_bool(args[2]) ? "move_contact_all" : "move_contact_solid", self, other,
                 {args[0], args[1]});
}
KX_HANDLER(fn_action_bounce) {
    if (!self) return;
    // A second argument of 1 bounces against all instances, and any other value against solid ones
    // only; the first argument is passed as 1 or 0.
    call_builtin(rt(), arg_int(args[1]) == 1 ? "move_bounce_all" : "move_bounce_solid", self, other,
                 {flag(arg_bool(args[0]))});
}

KX_HANDLER(fn_action_path) {
    if (!self) return;
    // The fourth argument is passed as 1 or 0; the first three go through unchanged.
    call_builtin(rt(), "path_start", self, other,
                 {args[0], args[1], args[2], flag(arg_bool(args[3]))});
}
KX_HANDLER(fn_action_path_end) {
    if (self) call_builtin(rt(), "path_end", self, other);
}
KX_HANDLER(fn_action_path_position) {
    if (!self) return;
    // Clamped to 0..1: a position of 0.8 moved relatively by 0.5 gives 1.3, which is stored as
    // 1.0.
    const double p = rel(self->path_position, arg_real(args[0]));
    self->path_position = p >= 0 ? std::min(p, 1.0) : 0.0;  // NaN gives 0
}
KX_HANDLER(fn_action_path_speed) {
    if (self) self->path_speed = rel(self->path_speed, arg_real(args[0]));
}

// (x, y, stepsize, solidonly) of the two planning steps; the script forms
// take "check all" where the actions take "solid only".
void planning_step(const char* name, CInstance* self, CInstance* other, RValue& result,
                   const RValue* args) {
    if (!self) return;
    // The target is relative to the instance's place. The solid-only flag is inverted, so true
    // passes 0 and false passes 1 as the check-all argument. The builtin's answer becomes the
    // action's result.
    result =
        call_builtin(rt(), name, self, other,
                     {real(rel(self->x, arg_real(args[0]))), real(rel(self->y, arg_real(args[1]))),
                      args[2], flag(!arg_bool(args[3]))});
}
KX_HANDLER(fn_action_linear_step) {
    planning_step("mp_linear_step", self, other, result, args);
}
KX_HANDLER(fn_action_potential_step) {
    planning_step("mp_potential_step", self, other, result, args);
}

KX_HANDLER(fn_action_kill_object) {
    if (self) call_builtin(rt(), "instance_destroy", self, other);
}

// As instance_create, at the action's (possibly relative) place.
void create_object(CInstance* self, CInstance* other, RValue& result, const RValue& obj,
                   const RValue& x, const RValue& y) {
    // Without an instance a relative place counts from (0, 0): relative (10, 20) creates the
    // instance at (10, 20).
    const double bx = self ? self->x : 0, by = self ? self->y : 0;
    result = call_builtin(rt(), "instance_create", self, other,
                          {real(rel(bx, arg_real(x))), real(rel(by, arg_real(y))), obj});
}
KX_HANDLER(fn_action_create_object) {
    create_object(self, other, result, args[0], args[1], args[2]);
}
KX_HANDLER(fn_action_create_object_motion) {
    Runtime& r = rt();
    const int32_t obj = arg_held_i32(args[0]);
    // The object is checked before anything is made, so a missing one only gives the message and
    // leaves result unchanged.
    if (!object_exists(r.get<WorldState>(), obj)) {
        report_with_context(r, "Creating instance for non-existing object: " + std::to_string(obj),
                            false);
        return;
    }
    const double bx = self ? self->x : 0, by = self ? self->y : 0;
    // The create event is performed explicitly below, after speed and direction have been set on
    // the new instance.
    CInstance* inst =
        create_in_room(r, obj, rel(bx, arg_real(args[1])), rel(by, arg_real(args[2])));
    // The create event already sees the motion.
    mr::set_speed(*inst, arg_real(args[3]));
    mr::set_direction(*inst, arg_real(args[4]));
    // The result is the id read before the create event runs, so nothing reads inst after the
    // event.
    const int32_t id = inst->id();
    perform_event(r, inst, inst, obj, ev::Create, 0);
    result.set_real(id);
}
KX_HANDLER(fn_action_create_object_random) {
    const WorldState& w = rt().get<WorldState>();
    bool any = false;
    // Any of the four may name no object; when none of them exists nothing is created and result
    // stays as it was.
    for (int k = 0; k < 4; ++k) any = any || object_exists(w, arg_held_i32(args[k]));
    if (!any) return;
    RandomState& random = rt().get<ScriptState>().random;
    size_t pick;
    // Redraws among the four until the pick exists, so each existing object is equally likely; the
    // check above guarantees the loop ends. Arguments four and five give the place.
    do {
        pick = static_cast<size_t>(random.next_int(4));
    } while (!object_exists(w, arg_held_i32(args[pick])));
    create_object(self, other, result, args[pick], args[4], args[5]);
}
KX_HANDLER(fn_action_change_object) {
    if (self)
        call_builtin(rt(), "instance_change", self, other, {args[0], flag(arg_int(args[1]) >= 1)});
}
KX_HANDLER(fn_action_kill_position) {
    // Runs even without an instance, and then a relative place counts from (0, 0).
    const double bx = self ? self->x : 0, by = self ? self->y : 0;
    call_builtin(rt(), "position_destroy", self, other,
                 {real(rel(bx, arg_real(args[0]))), real(rel(by, arg_real(args[1])))});
}

KX_HANDLER(fn_action_sprite_set) {
    if (!self || !set_sprite_checked(*self, args[0])) return;
    const double subimage = arg_real(args[1]);
    // A negative subimage keeps the current frame; the image speed is set in every case.
    if (subimage >= 0) self->image_index = subimage;
    self->image_speed = arg_real(args[2]);
}
KX_HANDLER(fn_action_sprite_transform) {
    if (!self) return;
    double xs = arg_real(args[0]), ys = arg_real(args[1]);
    const int64_t mirror = arg_int(args[3]);
    // 1 mirrors horizontally, 2 vertically and 3 both: scales (2, 1) with a mirror of 3 become
    // (-2, -1).
    if (mirror == 1 || mirror == 3) xs = -xs;
    if (mirror == 2 || mirror == 3) ys = -ys;
    set_image_transform(*self, xs, ys, arg_real(args[2]));
}
KX_HANDLER(fn_action_sprite_color) {
    if (!self) return;
    self->image_blend = arg_i32(args[0]);
    self->image_alpha = arg_real(args[1]);
}

// Whole numbers of steps, kept within 32 bits.
int32_t saturate(int64_t v) {
    // Example: 3000000000 becomes 2147483647 and -3000000000 becomes -2147483648.
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
KX_HANDLER(fn_action_set_alarm) {
    if (!self) return;
    const int64_t n = arg_int(args[1]);
    // An alarm number outside the instance's alarms does nothing.
    if (n < 0 || n >= static_cast<int64_t>(self->alarm.size())) return;
    int32_t& alarm = self->alarm[static_cast<size_t>(n)];
    // The value is widened to 64 bits, so adding the current alarm cannot overflow before
    // saturate. Relative 10 on an alarm at 30 gives 40, and on an alarm at -1 it gives 10.
    int64_t value = arg_i32(args[0]);
    // An inactive alarm is set, not counted from -1.
    if (relative() && alarm >= 0) value += alarm;
    alarm = saturate(value);
}
KX_HANDLER(fn_action_set_timeline) {
    if (!self) return;
    // Both values are absolute here; the position is taken as a whole number through arg_int.
    self->timeline_index = arg_i32(args[0]);
    self->timeline_position = static_cast<double>(arg_int(args[1]));
}
KX_HANDLER(fn_action_set_timeline_position) {
    if (self)
        self->timeline_position =
            rel(self->timeline_position, static_cast<double>(arg_int(args[0])));
}

// Each entry holds a name, its handler and its argument count; the entries bound to
// fn_action_nothing accept their arguments and change nothing.
constexpr BuiltinDef kFunctions[] = {
    {"action_path_old", fn_action_nothing, 3},
    {"action_draw_font", fn_action_nothing, 1},
    {"action_draw_font_old", fn_action_nothing, 6},
    {"action_fill_color", fn_action_nothing, 1},
    {"action_line_color", fn_action_nothing, 1},
    {"action_highscore", fn_action_nothing, 0},
    {"action_set_sprite", fn_action_set_sprite, 2},
    {"action_move", fn_action_move, 2},
    {"action_set_motion", fn_action_set_motion, 2},
    {"action_set_hspeed", fn_action_set_hspeed, 1},
    {"action_set_vspeed", fn_action_set_vspeed, 1},
    {"action_set_gravity", fn_action_set_gravity, 2},
    {"action_set_friction", fn_action_set_friction, 1},
    {"action_move_point", fn_action_move_point, 3},
    {"action_move_to", fn_action_move_to, 2},
    {"action_move_start", fn_action_move_start, 0},
    {"action_move_random", fn_action_move_random, 2},
    {"action_snap", fn_action_snap, 2},
    {"action_wrap", fn_action_wrap, 1},
    {"action_reverse_xdir", fn_action_reverse_xdir, 0},
    {"action_reverse_ydir", fn_action_reverse_ydir, 0},
    {"action_move_contact", fn_action_move_contact, 3},
    {"action_bounce", fn_action_bounce, 2},
    {"action_path", fn_action_path, 4},
    {"action_path_end", fn_action_path_end, 0},
    {"action_path_position", fn_action_path_position, 1},
    {"action_path_speed", fn_action_path_speed, 1},
    {"action_linear_step", fn_action_linear_step, 4},
    {"action_potential_step", fn_action_potential_step, 4},
    {"action_kill_object", fn_action_kill_object, 0},
    {"action_create_object", fn_action_create_object, 3},
    {"action_create_object_motion", fn_action_create_object_motion, 5},
    {"action_create_object_random", fn_action_create_object_random, 6},
    {"action_change_object", fn_action_change_object, 2},
    {"action_kill_position", fn_action_kill_position, 2},
    {"action_sprite_set", fn_action_sprite_set, 3},
    {"action_sprite_transform", fn_action_sprite_transform, 4},
    {"action_sprite_color", fn_action_sprite_color, 2},
    {"action_set_alarm", fn_action_set_alarm, 2},
    {"action_set_timeline", fn_action_set_timeline, 2},
    {"action_set_timeline_position", fn_action_set_timeline_position, 1},
};

}  // namespace

void register_actions_motion(FunctionTable& table) {
    // Adds every entry of the table above.
    table.add(kFunctions);
}

}  // namespace kx
