// The particle actions: one particle system of their own with 16 type slots
// and 16 emitter slots, each made when an action first needs it. They set
// the types and elements through the particle functions scripts use.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "actions/actions_main.h"
#include "core/runtime.h"
#include "particles/particle_main.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"

namespace kx {
namespace {

ActionsState& slots() {
    return rt().get<ActionsState>();
}
ParticleState& parts() {
    return rt().get<ParticleState>();
}

// The actions' system, made when missing (also when a script destroyed it).
// A new system has no emitters, so the emitter slots start over.
int32_t system_id() {
    ActionsState& a = slots();
    if (a.system >= 0 && find_system(parts(), a.system)) return a.system;
    a.system = create_system(parts());
    a.emitters.fill(-1);
    return a.system;
}

// A slot number of an action; -1 outside 0..15, where the action does nothing.
int32_t slot_of(const RValue& v) {
    const int64_t n = arg_int(v);
    return n >= 0 && n < 16 ? static_cast<int32_t>(n) : -1;
}

// The particle type of a slot, made when missing; -1 for no slot.
int32_t type_id(const RValue& slot_arg) {
    const int32_t slot = slot_of(slot_arg);
    if (slot < 0) return -1;
    int32_t& id = slots().types[static_cast<size_t>(slot)];
    if (id < 0 || !find_type(parts(), id)) id = create_type(parts());
    return id;
}

// The emitter of a slot when it was made; -1 otherwise.
int32_t emitter_id(const RValue& slot_arg) {
    const int32_t slot = slot_of(slot_arg);
    return slot < 0 ? -1 : slots().emitters[static_cast<size_t>(slot)];
}

RValue real(double v) {
    return RValue(v);
}

void call(std::string_view name, std::initializer_list<RValue> args) {
    call_builtin(rt(), name, nullptr, nullptr, args);
}

// ------------------------------------------------------------ the system

KX_HANDLER(fn_action_partsyst_create) {
    const int32_t ps = system_id();
    clear_system(parts(), ps);
    find_system(parts(), ps)->depth = double(arg_int(args[0]));
    ActionsState& a = slots();
    // The slots start over; their old types go too, so a game that makes its
    // system again every step does not pile up types.
    for (int32_t& id : a.types) {
        if (id >= 0) destroy_type(parts(), id);
        id = -1;
    }
    a.emitters.fill(-1);
}
KX_HANDLER(fn_action_partsyst_destroy) {
    ActionsState& a = slots();
    if (a.system >= 0) destroy_system(parts(), a.system);
    a.system = -1;
    a.emitters.fill(-1);
}
KX_HANDLER(fn_action_partsyst_clear) {
    clear_particles(parts(), system_id());
}

// ------------------------------------------------------------ types

// The action's system and the type of its first argument's slot; -1 when
// the slot is out of range.
int32_t prepare_type(const RValue* args) {
    system_id();
    return type_id(args[0]);
}

KX_HANDLER(fn_action_parttype_create_old) {
    const int32_t t = prepare_type(args);
    if (t < 0) return;
    call("part_type_shape", {real(t), args[1]});
    call("part_type_size", {real(t), args[2], args[3], real(0), real(0)});
    call("part_type_color2", {real(t), args[4], args[5]});
}
KX_HANDLER(fn_action_parttype_create) {
    const int32_t t = prepare_type(args);
    if (t < 0) return;
    call("part_type_shape", {real(t), args[1]});
    call("part_type_sprite", {real(t), args[2], real(1), real(0), real(0)});
    call("part_type_size", {real(t), args[3], args[4], args[5], real(0)});
}
KX_HANDLER(fn_action_parttype_color) {
    const int32_t t = prepare_type(args);
    if (t < 0) return;
    call(arg_int(args[1]) != 0 ? "part_type_color2" : "part_type_color_mix",
         {real(t), args[2], args[3]});
    call("part_type_alpha2", {real(t), args[4], args[5]});
}
KX_HANDLER(fn_action_parttype_life) {
    const int32_t t = prepare_type(args);
    if (t >= 0) call("part_type_life", {real(t), args[1], args[2]});
}
KX_HANDLER(fn_action_parttype_speed) {
    const int32_t t = prepare_type(args);
    if (t < 0) return;
    call("part_type_speed", {real(t), args[1], args[2], real(-arg_real(args[5])), real(0)});
    call("part_type_direction", {real(t), args[3], args[4], real(0), real(0)});
}
KX_HANDLER(fn_action_parttype_gravity) {
    const int32_t t = prepare_type(args);
    if (t >= 0) call("part_type_gravity", {real(t), args[1], args[2]});
}
KX_HANDLER(fn_action_parttype_secondary) {
    const int32_t t = prepare_type(args);
    if (t < 0) return;
    // The secondary types are slots too: made now, they keep the link when
    // the game sets them up after this action.
    call("part_type_step", {real(t), args[2], real(type_id(args[1]))});
    call("part_type_death", {real(t), args[4], real(type_id(args[3]))});
}

// ------------------------------------------------------------ emitters

KX_HANDLER(fn_action_partemit_create) {
    const int32_t ps = system_id();
    const int32_t slot = slot_of(args[0]);
    if (slot < 0) return;
    int32_t& id = slots().emitters[static_cast<size_t>(slot)];
    if (id < 0 || !find_element<REmitter>(parts(), ps, id))
        id = create_element<REmitter>(parts(), ps);
    call("part_emitter_region",
         {real(ps), real(id), args[2], args[3], args[4], args[5], args[1], real(0)});
}
KX_HANDLER(fn_action_partemit_destroy) {
    const int32_t ps = system_id();
    const int32_t slot = slot_of(args[0]);
    if (slot < 0) return;
    int32_t& id = slots().emitters[static_cast<size_t>(slot)];
    if (id >= 0) destroy_element<REmitter>(parts(), ps, id);
    id = -1;
}

// (emitter, type, number) of burst and stream.
void emit(const RValue* args, std::string_view function) {
    const int32_t ps = system_id();
    const int32_t t = type_id(args[1]);
    const int32_t em = emitter_id(args[0]);
    if (em < 0) {
        report_with_context(rt(), "The particle emitter must first be created.", false);
        return;
    }
    call(function, {real(ps), real(em), real(t), args[2]});
}
KX_HANDLER(fn_action_partemit_burst) {
    emit(args, "part_emitter_burst");
}
KX_HANDLER(fn_action_partemit_stream) {
    emit(args, "part_emitter_stream");
}

constexpr BuiltinDef kFunctions[] = {
    {"action_partsyst_create", fn_action_partsyst_create, 1},
    {"action_partsyst_destroy", fn_action_partsyst_destroy, 0},
    {"action_partsyst_clear", fn_action_partsyst_clear, 0},
    {"action_parttype_create_old", fn_action_parttype_create_old, 6},
    {"action_parttype_create", fn_action_parttype_create, 6},
    {"action_parttype_color", fn_action_parttype_color, 6},
    {"action_parttype_life", fn_action_parttype_life, 3},
    {"action_parttype_speed", fn_action_parttype_speed, 6},
    {"action_parttype_gravity", fn_action_parttype_gravity, 3},
    {"action_parttype_secondary", fn_action_parttype_secondary, 5},
    {"action_partemit_create", fn_action_partemit_create, 6},
    {"action_partemit_destroy", fn_action_partemit_destroy, 1},
    {"action_partemit_burst", fn_action_partemit_burst, 3},
    {"action_partemit_stream", fn_action_partemit_stream, 3},
};

}  // namespace

void register_actions_particles(FunctionTable& table) {
    table.add(kFunctions);
}

}  // namespace kx
