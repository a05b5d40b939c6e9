/*
 * Builds the debugger window's texts and carries out its commands. debug_update re-evaluates every
 * watch expression and refills the visible listing windows (globals, instances, each instance's
 * locals) from built-in getters and variable tables. It then hands a DebugView snapshot to the
 * platform window. debug_command applies one button or menu action and afterwards refreshes the
 * same way while the game runs. Names of global built-ins are read through a detached temporary
 * instance. Prompts and file choosers come from the platform's dialog windows and are skipped when
 * it offers none.
 */
#include "dialogs/debug_form.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "collision/collision_shape.h"
#include "core/runtime.h"
#include "dialogs/dialogs_main.h"
#include "gamedata/gamedata_state.h"
#include "platform/platform.h"
#include "script/code_error.h"
#include "script/code_main.h"
#include "script/function_math.h"
#include "script/script_state.h"
#include "sprites/sprite_state.h"
#include "world/game_loop.h"
#include "world/instance.h"
#include "world/object_main.h"
#include "world/world_state.h"

namespace kx {

namespace {

// Absolute tolerance: 2.0000000000001 counts as 2 and prints without decimals.
bool near_integer(double v) {
    return std::fabs(v - std::round(v)) < 1e-12;
}

DebugState& dbg(Runtime& r) {
    return r.get<DialogsState>().debug;
}

// A built-in variable of inst (a temporary one for the global ones) by name;
// none when this runner has no such variable.
std::optional<RValue> builtin(Runtime& r, CInstance* inst, std::string_view name) {
    ScriptState& st = r.get<ScriptState>();
    const int k = st.builtins.find(name);
    // No value when the name is unknown, has no getter, or the getter refuses this instance.
    if (k < 0 || !st.builtins.at(k).getter) return std::nullopt;
    RValue v;
    if (!st.builtins.at(k).getter(inst, 0, v)) return std::nullopt;
    return v;
}

void listing(Runtime& r, CInstance* inst, std::initializer_list<std::string_view> names,
             std::string& out) {
    // Names without a value are left out, so each listing holds only what this runner supports.
    for (std::string_view n : names)
        if (auto v = builtin(r, inst, n)) out += debug_listing_line(n, *v);
}

// 32 underscores, the rule drawn between listing groups.
const std::string kSeparator(32, '_');

}  // namespace

std::string debug_value_text(const RValue& v) {
    // Strings are shown as they are, without quotes.
    if (v.is_string()) return std::string(v.str.view());
    const double x = v.real;
    // Infinity and NaN use the script's own text for reals.
    if (!std::isfinite(x)) return real_to_string(x);
    char buf[400];
    if (near_integer(x)) {
        std::snprintf(buf, sizeof buf, "%.0f", std::round(x));
        // A tiny negative such as -1e-13 rounds to "-0", which is shown as "0".
        return buf[0] == '-' && buf[1] == '0' && buf[2] == 0 ? "0" : buf;
    }
    // The fewest of 2, 4, 6 or 8 decimals that make the value whole, else 10: for 0.125, 12.5 is
    // not whole but 1250 is, so it prints "0.1250".
    int decimals = 10;
    for (int d : {2, 4, 6, 8})
        if (near_integer(x * std::pow(10.0, d))) {
            decimals = d;
            break;
        }
    // At most 10 significant digits, then the decimals.
    std::snprintf(buf, sizeof buf, "%.9e", x);
    const double rounded = std::strtod(buf, nullptr);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
    return buf;
}

std::string debug_listing_line(std::string_view name, const RValue& v) {
    std::string line(name);
    line += ':';
    // Names pad to 20 columns with the colon; a name of 19 or more characters is not padded, and
    // its value follows it directly.
    if (line.size() < 20) line.resize(20, ' ');
    // NUL characters in the value text are dropped.
    for (char c : debug_value_text(v))
        if (c != 0) line += c;
    return line + "\n";
}

std::string global_listing(Runtime& r) {
    ScriptState& st = r.get<ScriptState>();
    // The global built-ins still need an instance to read through; a detached one stands in as
    // self.
    DetachedInstance temp(*st.instances);
    std::string out;
    listing(r, temp.get(),
            {"mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton", "keyboard_key",
             "keyboard_lastkey", "keyboard_lastchar", "keyboard_string"},
            out);
    out += kSeparator + "\n";
    listing(r, temp.get(),
            {"score", "lives", "health", "room", "room_width", "room_height", "room_speed",
             "room_persistent", "cursor_sprite"},
            out);
    out += kSeparator + "\n";
    listing(r, temp.get(),
            {"working_directory", "temp_directory", "secure_mode", "error_occurred", "error_last"},
            out);
    out += kSeparator + "\n";
    // User globals follow the built-ins, in the order the global table holds them.
    for (int i = 0; i < st.globals.count(); ++i) {
        const RVariable& var = st.globals.at(i);
        out += debug_listing_line(variable_name(st, var.name_index), var.value);
    }
    return out;
}

std::string local_listing(Runtime& r, const DebugInfoWindow& w) {
    WorldState& world = r.get<WorldState>();
    CInstance* inst = nullptr;
    // The first live active instance with the requested id, or of an object with the requested
    // name. show_local fills the field that was not typed with -1 or a run of # signs.
    for (auto& i : room_instances(world).active()) {
        if (i->destroyed()) continue;
        if (i->id() == w.instance_id || object_name(world, i->object_index()) == w.object_name) {
            inst = &*i;
            break;
        }
    }
    // Shown in the window in place of a listing.
    if (!inst) return "NO SUCH INSTANCE EXISTS";
    std::string out;
    listing(r, inst,
            {"x", "y", "direction", "speed", "hspeed", "vspeed", "friction", "gravity",
             "gravity_direction"},
            out);
    out += kSeparator + "\n";
    listing(r, inst,
            {"id", "object_index", "sprite_index", "image_index", "image_single", "image_speed",
             "image_scale", "mask_index", "solid", "visible", "persistent", "depth"},
            out);
    out += kSeparator + "\n";
    listing(r, inst, {"path_index", "path_position", "path_orientation", "path_scale"}, out);
    out += kSeparator + "\n";
    ScriptState& st = r.get<ScriptState>();
    // Then the instance's own variables, by name.
    for (int i = 0; i < inst->vars().count(); ++i) {
        const RVariable& var = inst->vars().at(i);
        out += debug_listing_line(variable_name(st, var.name_index), var.value);
    }
    return out;
}

std::string instances_listing(Runtime& r) {
    WorldState& world = r.get<WorldState>();
    const SpriteState& sp = r.get<SpriteState>();
    std::string out =
        "   Id     Object Name    Sprite Name\n____________________________________\n";
    char buf[256];
    for (auto& i : room_instances(world).active()) {
        if (i->destroyed()) continue;
        // Right-aligned columns of 6, 14 and 14 characters; a longer name widens its column rather
        // than being cut.
        std::snprintf(buf, sizeof buf, "%6d %14s %14s", i->id(),
                      object_name(world, i->object_index()).c_str(),
                      sp.sprites.name(i->sprite_index).c_str());
        out += buf;
        out += "\n";
    }
    return out;
}

std::string watch_value(Runtime& r, DebugWatch& w) {
    ScriptState& st = r.get<ScriptState>();
    // Compiled once, on the watch's first evaluation. After a failed compile, code stays empty and
    // tried stays set, so the watch keeps showing COMPILE ERROR. The compile's pending error is
    // cleared either way.
    if (!w.tried) {
        w.tried = true;
        auto code = std::make_shared<CCode>(w.text, true);
        if (code->compile(st)) w.code = std::move(code);
        clear_pending_error(st);
    }
    if (!w.code) return "COMPILE ERROR";
    DetachedInstance temp(*st.instances);
    RValue v;
    // Each evaluation runs against a fresh detached instance, and any error it leaves pending is
    // cleared rather than shown.
    execute_quiet(st, temp.get(), temp.get(), *w.code, v);
    clear_pending_error(st);
    return debug_value_text(v);
}

namespace {

std::string mouse_id(Runtime& r) {
    WorldState& w = r.get<WorldState>();
    const SpriteList& sprites = r.get<SpriteState>().sprites;
    const double mx = w.game.input.mouse_x, my = w.game.input.mouse_y;
    CInstance* found = nullptr;
    // Every match overwrites found, so the last instance in the active list under the mouse wins.
    for (auto& i : room_instances(w).active())
        if (!i->destroyed() && point_in(sprites, *i, mx, my, true)) found = &*i;
    return found ? "mouse id: " + std::to_string(found->id()) : std::string();
}

// A hidden window keeps its old text; callers also skip building the listing for it.
void refill(DebugInfoWindow& w, std::string text) {
    if (w.visible) w.text = std::move(text);
}

DebugView view(Runtime& r) {
    DebugState& d = dbg(r);
    WorldState& w = r.get<WorldState>();
    DebugView v;
    // A watch added since the last update has no value yet and shows an empty text.
    for (size_t k = 0; k < d.watches.size(); ++k)
        v.watches.emplace_back(d.watches[k].text, k < d.values.size() ? d.values[k] : "");
    v.status = {std::to_string(w.game.fps) + " fps",
                std::to_string(room_instances(w).count()) + " inst", mouse_id(r)};
    const GameState& g = w.game;
    // Run and step only while paused, pause only while running unpaused, restart and stop whenever
    // a game runs.
    v.can_run = v.can_step = g.running && g.paused;
    v.can_pause = g.running && !g.paused;
    v.can_restart = v.can_stop = g.running;
    // The three fixed windows come first, then every local window, visible or not.
    for (const DebugInfoWindow* a : {&d.globals, &d.instances, &d.messages})
        v.aux.push_back({a->id, a->caption, a->text, a->visible});
    for (const DebugInfoWindow& a : d.locals) v.aux.push_back({a.id, a.caption, a.text, a.visible});
    return v;
}

void show(Runtime& r) {
    DebugState& d = dbg(r);
    if (d.window) d.window->show(view(r));
    // The last refresh time is recorded only when the platform has a clock.
    if (r.platform && r.platform->clock()) d.last_refresh_us = r.platform->clock()->now_us();
}

std::optional<std::string> ask(Runtime& r, const std::string& caption, const std::string& prompt,
                               const std::string& start) {
    IDialogWindows* dw = r.platform ? r.platform->dialog_windows() : nullptr;
    return dw ? dw->ask(caption, prompt, start) : std::nullopt;
}

std::optional<std::string> choose(Runtime& r, bool save) {
    IDialogWindows* dw = r.platform ? r.platform->dialog_windows() : nullptr;
    if (!dw) return std::nullopt;
    // Opens in the game's folder, with the text filter listed first.
    return dw->choose_file({save, "Text Files|*.txt|All Files|*.*", "", r.options.working_dir});
}

void show_local(Runtime& r) {
    DebugState& d = dbg(r);
    const auto text =
        ask(r, "Showing Local Variables.", "Please provide the instance id or object name.", "");
    if (!text) return;
    DebugInfoWindow* w = nullptr;
    // A hidden local window is reused before a new one is added. With kMaxLocalWindows windows all
    // visible, the request is dropped. New windows get ids 100, 101 and on, which CloseAux matches
    // against the row.
    for (DebugInfoWindow& l : d.locals)
        if (!l.visible) {
            w = &l;
            break;
        }
    if (!w) {
        if (static_cast<int>(d.locals.size()) >= kMaxLocalWindows) return;
        d.locals.emplace_back(100 + static_cast<int>(d.locals.size()));
        w = &d.locals.back();
    }
    char* end = nullptr;
    // Only when the whole text parses as a base-10 number is it an id: "42" is an id, "42a" or
    // "obj_player" is a name.
    const long id = std::strtol(text->c_str(), &end, 10);
    const bool is_id = !text->empty() && end && *end == 0;
    w->instance_id = is_id ? static_cast<int32_t>(id) : -1;
    w->object_name = is_id ? "##########" : *text;
    w->caption = "Local Variables for " + *text;
    w->visible = true;
}

}  // namespace

void debug_update(Runtime& r) {
    DebugState& d = dbg(r);
    // values stays as long as watches, so view pairs them by index; every watch is re-evaluated on
    // each update.
    d.values.resize(d.watches.size());
    for (size_t k = 0; k < d.watches.size(); ++k) d.values[k] = watch_value(r, d.watches[k]);
    refill(d.globals, d.globals.visible ? global_listing(r) : "");
    refill(d.instances, d.instances.visible ? instances_listing(r) : "");
    for (DebugInfoWindow& l : d.locals) refill(l, l.visible ? local_listing(r, l) : "");
    show(r);
}

void open_debug_window(Runtime& r) {
    IDialogWindows* dw = r.platform ? r.platform->dialog_windows() : nullptr;
    DebugState& d = dbg(r);
    // The window is created once and kept; later calls only show it again.
    if (dw && !d.window) d.window = dw->create_debug_window();
    if (d.window) show(r);
}

bool debug_keeps_running(Runtime& r) {
    // Runner::run keeps pumping messages on this after run_game returns, until the game stops or
    // no debug window exists.
    return dbg(r).window && r.get<WorldState>().game.running;
}

void add_debug_message(Runtime& r, std::string_view text) {
    DialogsState* ds = r.find<DialogsState>();
    // Without a dialogs state, the message is dropped.
    if (!ds) return;
    // Each message is followed by a blank line, and the text only grows.
    ds->debug.messages.text += std::string(text) + "\n\n";
    show(r);
}

void debug_command(Runtime& r, const DebugCommand& c) {
    DebugState& d = dbg(r);
    using K = DebugCommand::Kind;
    // A row outside 0..rows-1 is ignored by delete, and it turns a change into an add.
    const int rows = static_cast<int>(d.watches.size());
    switch (c.kind) {
        case K::Run:
            // Here run_game only resumes a game that is running and paused; otherwise Run does
            // nothing.
            if (r.get<WorldState>().game.running && r.get<WorldState>().game.paused) run_game(r);
            break;
        case K::Pause:
            loop_pause(r);
            break;
        case K::Step:
            loop_single_step(r);
            break;
        case K::Restart:
            loop_restart(r);
            break;
        case K::Stop:
            loop_stop(r);
            break;
        case K::WatchAdd:
        case K::WatchChange: {
            const bool change = c.kind == K::WatchChange && c.row >= 0 && c.row < rows;
            const auto text = ask(r, "Provide an expression.", "Please type in the expression",
                                  change ? d.watches[static_cast<size_t>(c.row)].text : "");
            // Cancel or an empty answer leaves the watches unchanged.
            if (!text || text->empty()) break;
            if (change)
                d.watches[static_cast<size_t>(c.row)] = DebugWatch(*text);
            else
                d.watches.emplace_back(*text);
            break;
        }
        case K::WatchDelete:
            if (c.row >= 0 && c.row < rows) d.watches.erase(d.watches.begin() + c.row);
            break;
        case K::WatchClear:
            d.watches.clear();
            break;
        case K::WatchLoad:
            if (const auto f = choose(r, false)) {
                std::ifstream in(*f, std::ios::binary);
                std::string line;
                while (std::getline(in, line)) {
                    // Lines ending in \r\n, as WatchSave writes them, are accepted, and blank
                    // lines are skipped.
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (!line.empty()) d.watches.emplace_back(line);
                }
            }
            break;
        case K::WatchSave:
            if (const auto f = choose(r, true)) {
                std::ofstream out(*f, std::ios::binary);
                for (const DebugWatch& w : d.watches) out << w.text << "\r\n";
            }
            break;
        case K::Execute: {
            // The last code entered is offered again as the starting text.
            const auto text = ask(r, "Execute some code.", "Please type in the code", d.last_code);
            if (!text) break;
            d.last_code = *text;
            ScriptState& st = r.get<ScriptState>();
            CCode code(*text, false);
            // A failed compile clears its pending error and shows one box instead.
            if (!code.compile(st)) {
                clear_pending_error(st);
                if (r.platform && r.platform->dialogs())
                    r.platform->dialogs()->message("", "COMPILE ERROR");
                break;
            }
            DetachedInstance temp(*st.instances);
            RValue out;
            execute_reporting(r, temp.get(), temp.get(), code, out);
            break;
        }
        case K::Speed: {
            WorldState& w = r.get<WorldState>();
            // Without a current entry the command does nothing.
            if (!w.current) break;
            const auto text = ask(r, "Changing Game Speed.", "Please provide the new speed",
                                  std::to_string(w.current->speed));
            if (!text) break;
            char* end = nullptr;
            const long v = std::strtol(text->c_str(), &end, 10);
            // Only a whole base-10 number is taken; any other text leaves the speed unchanged.
            if (!text->empty() && end && *end == 0) w.current->speed = static_cast<int32_t>(v);
            break;
        }
        case K::ShowGlobal:
            // Showing only sets the flag; the text is built on the next debug_update.
            d.globals.visible = true;
            break;
        case K::ShowInstances:
            d.instances.visible = true;
            break;
        case K::ShowMessages:
            d.messages.visible = true;
            break;
        case K::ShowLocal:
            show_local(r);
            break;
        case K::CloseAux:
            // Here c.row carries the id of the window to close, compared against every fixed and
            // local window.
            for (DebugInfoWindow* a : {&d.globals, &d.instances, &d.messages})
                if (a->id == c.row) a->visible = false;
            for (DebugInfoWindow& a : d.locals)
                if (a.id == c.row) a.visible = false;
            break;
    }
    // After any command the view refreshes while the game runs, and once more after Stop so the
    // stopped state is shown.
    if (r.get<WorldState>().game.running || c.kind == K::Stop) debug_update(r);
}

}  // namespace kx
