// Events performed from code: event_perform, event_perform_object,
// event_user and event_inherited.
#include "core/runtime.h"
#include "script/builtin_args.h"
#include "script/code_function.h"
#include "script/script_state.h"
#include "world/instance.h"
#include "world/object_class.h"
#include "world/object_main.h"
#include "world/world_state.h"

namespace kx {

namespace {

// event_perform(type, number): self's own event (inherited as usual), with
// the running code's other.
KX_HANDLER(f_event_perform) {
    if (!self) return;
    perform_event(rt(), self, other, self->object_index(), arg_i32(args[0]), arg_i32(args[1]));
}

// event_perform_object(obj, type, number): the event as obj defines it, for self.
KX_HANDLER(f_event_perform_object) {
    if (!self) return;
    perform_event(rt(), self, other, arg_i32(args[0]), arg_i32(args[1]), arg_i32(args[2]));
}

// event_user(n): the user events are other events 10 to 25.
KX_HANDLER(f_event_user) {
    if (!self) return;
    const int64_t n = arg_int(args[0]) + ev::User0;
    if (n < INT32_MIN || n > INT32_MAX) return;
    perform_event(rt(), self, other, self->object_index(), ev::Other, static_cast<int32_t>(n));
}

// event_inherited(): the running event as the parent of its owner defines it.
// The owner is the object whose table held the running event, so an
// inherited event that calls this again reaches the grandparent.
KX_HANDLER(f_event_inherited) {
    Runtime& r = rt();
    const EventContext ec = r.get<ScriptState>().event;
    if (!self || ec.event_type == kTimeLineEventType) return;
    const CObject* owner = object_get(r.get<WorldState>(), ec.owner_index);
    if (!owner || !object_exists(r.get<WorldState>(), owner->parent)) return;
    perform_event(r, self, other, owner->parent, ec.event_type, ec.event_number);
}

constexpr BuiltinDef kFunctions[] = {
    {"event_perform", f_event_perform, 2},
    {"event_perform_object", f_event_perform_object, 3},
    {"event_user", f_event_user, 1},
    {"event_inherited", f_event_inherited, 0},
};

}  // namespace

void register_function_event(FunctionTable& table) {
    table.add(kFunctions);
}

}  // namespace kx
