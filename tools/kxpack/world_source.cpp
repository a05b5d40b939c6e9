// Objects, rooms and time lines in a source folder: one JSON file each under
// objects/, rooms/ and timelines/, events and actions written by name.
#include <fstream>
#include <iterator>
#include <string>

#include "gamedata/cstream.h"
#include "kxpack/game_source.h"
#include "kxpack/source_json.h"
#include "platform/virtual_keys.h"

namespace kx::pack {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Indexed by the other-event number, ev::OutsideRoom to ev::NoMoreHealth.
const char* const kOtherNames[] = {
    "outside_room", "boundary",      "game_start",    "game_end",    "room_start",
    "room_end",     "no_more_lives", "animation_end", "end_of_path", "no_more_health"};
// The assert ties the table's length to the last named other event, so adding a new other event
// without a name here stops the build.
static_assert(std::size(kOtherNames) == ev::NoMoreHealth + 1);
// event_key writes user events as "other:userN" only when N is below this count. It writes any
// other number past the named events as a plain number.
constexpr int32_t kUserEvents = 16;
// Indexed by event type.
const char* const kTypeNames[] = {"create", "destroy", "alarm", "step",     "collision", "keyboard",
                                  "mouse",  "other",   "draw",  "keypress", "keyrelease"};
// event_key builds the prefix of every key it cannot name otherwise from this table, which is
// indexed by the event type number.
static_assert(std::size(kTypeNames) == kEventTypeCount);

// Every parse error goes through here, so its message starts with the file and place it came from,
// such as a path followed by " event \"step\"".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw SourceError(where + ": " + what);
}

// Accepts an optional leading minus followed by at least one decimal digit. "-42" and "007" pass,
// while "", "-" and "+3" do not.
bool is_number(const std::string& s) {
    if (s.empty()) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int32_t parse_int(const std::string& where, const std::string& s) {
    // Texts longer than ten characters are refused here with a SourceError that names the place.
    if (!is_number(s) || s.size() > 10) fail(where, "\"" + s + "\" is not a number");
    return static_cast<int32_t>(std::stol(s));
}

// A linear search that returns the first match, so with duplicate names the lowest index wins. It
// returns -1 when the name is absent.
int32_t index_of(const std::vector<std::string>& names, const std::string& n) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == n) return static_cast<int32_t>(i);
    return -1;
}

// What a source file may name: the resource names of game.json.
struct Names {
    // Lists parallel to the game's resource vectors: position i holds the name of resource i, or
    // an empty string for an empty slot.
    std::vector<std::string> objects, sprites, backgrounds;
    // An integer is taken as the index itself. A string is looked up by name and must exist. Any
    // other JSON type is an error.
    static int32_t ref(const std::string& where, const ordered_json& v,
                       const std::vector<std::string>& names, const char* kind) {
        if (v.is_number_integer()) return v.get<int32_t>();
        if (!v.is_string()) fail(where, std::string("a ") + kind + " is a name or an index");
        const int32_t i = index_of(names, v.get<std::string>());
        if (i < 0)
            fail(where, std::string("no ") + kind + " named \"" + v.get<std::string>() + "\"");
        return i;
    }
    int32_t object(const std::string& where, const ordered_json& v) const {
        return ref(where, v, objects, "object");
    }
    // A key that holds a resource of the given list, or def when missing.
    int32_t resource(const std::string& where, const ordered_json& j, const char* key,
                     const std::vector<std::string>& names, const char* kind) const {
        // A missing key yields -1, so sprites, masks and tile or layer backgrounds that a source
        // leaves out read as -1.
        if (!j.contains(key)) return -1;
        // The key name is appended to the place, so errors point at the field.
        return ref(where + " \"" + key + "\"", j[key], names, kind);
    }
    // Turns an object index back into something ref accepts: the name when it leads back to this
    // same index, else the number as text. Out-of-range indices and empty slots also come out as
    // numbers. With objects ["a","b","a"], object_ref(2) finds "a" first at 0, so it gives "2",
    // which reads back as index 2 rather than 0.
    std::string object_ref(int32_t i) const {
        if (i < 0 || static_cast<size_t>(i) >= objects.size() ||
            objects[static_cast<size_t>(i)].empty())
            return std::to_string(i);
        // A name that occurs twice stays an index.
        return index_of(objects, objects[static_cast<size_t>(i)]) == i
                   ? objects[static_cast<size_t>(i)]
                   : std::to_string(i);
    }
};

// JSON fields get a plain integer whenever the reference is numeric. This includes an object whose
// name is all digits, such as "12", which is written as its own index.
ordered_json object_json(const Names& n, int32_t i) {
    std::string r = n.object_ref(i);
    if (is_number(r)) return i;
    return r;
}

// The order matters. vk_ names are tried first, then a single character that is_character_key
// accepts, which is taken as its own character code, and only then a decimal code. A one-character
// digit that is_character_key accepts is therefore read as a character, not as the number it
// spells.
int32_t key_code(const std::string& where, const std::string& s) {
    if (const VirtualKey* k = printed_key(s)) return k->code;
    if (s.size() == 1 && is_character_key(s[0])) return s[0];
    if (!is_number(s) || s.size() > 10)
        fail(where, "no key named \"" + s +
                        "\": a key is a vk_ name (vk_up, vk_space, ...), a capital letter or "
                        "digit, or a key code");
    // parse_int repeats the number check made just above and does the conversion.
    return parse_int(where, s);
}

// Tries the same three forms as key_code in the same order: the printed vk_ name, then the
// character itself, then the decimal code.
std::string key_text(int32_t code) {
    if (const VirtualKey* k = printed_key(code)) return std::string(k->name);
    if (is_character_key(code)) return std::string(1, char(code));
    return std::to_string(code);
}

// Splits "type:arg" at the first colon, and a key with no colon has an empty argument. Returns the
// pair of event type and event number that load_object stores the actions under.
std::pair<int32_t, int32_t> parse_event(const std::string& where, const std::string& key,
                                        const Names& n) {
    const size_t colon = key.find(':');
    const std::string type = key.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : key.substr(colon + 1);
    const std::string w = where + " event \"" + key + "\"";
    // These six take no argument. A bare "alarm" fails at the arg.empty() check below, and
    // "create:1" falls through to the final unknown-event failure.
    if (type == "create" && arg.empty()) return {ev::Create, 0};
    if (type == "destroy" && arg.empty()) return {ev::Destroy, 0};
    if (type == "draw" && arg.empty()) return {ev::Draw, 0};
    if (type == "step" && arg.empty()) return {ev::Step, ev::StepNormal};
    if (type == "step_begin" && arg.empty()) return {ev::Step, ev::StepBegin};
    if (type == "step_end" && arg.empty()) return {ev::Step, ev::StepEnd};
    if (arg.empty()) fail(w, "unknown event");
    if (type == "alarm") return {ev::Alarm, parse_int(w, arg)};
    // A numeric argument is an object index and anything else is an object name, so "collision:3"
    // and "collision:wall" both work.
    if (type == "collision")
        return {ev::Collision, is_number(arg) ? parse_int(w, arg) : n.object(w, arg)};
    if (type == "keyboard") return {ev::Keyboard, key_code(w, arg)};
    if (type == "keypress") return {ev::KeyPress, key_code(w, arg)};
    if (type == "keyrelease") return {ev::KeyRelease, key_code(w, arg)};
    if (type == "mouse") return {ev::Mouse, parse_int(w, arg)};
    // Named other events are tried first, then "userN" as an offset from User0, then a raw number.
    // "other:user2" gives User0 + 2, while "other:user" with no digits falls to parse_int and
    // fails.
    if (type == "other") {
        for (int32_t i = ev::OutsideRoom; i <= ev::NoMoreHealth; ++i)
            if (arg == kOtherNames[i]) return {ev::Other, i};
        if (arg.rfind("user", 0) == 0 && is_number(arg.substr(4)))
            return {ev::Other, ev::User0 + parse_int(w, arg.substr(4))};
        return {ev::Other, parse_int(w, arg)};
    }
    fail(w, "unknown event");
}

// Builds the key text that parse_event reads. Shapes without a name, such as alarms, mouse events
// or step numbers other than the three named ones, fall through to "type:number".
std::string event_key(int32_t t, int32_t num, const Names& n) {
    switch (t) {
        case ev::Create:
        case ev::Destroy:
        case ev::Draw:
            if (num == 0) return kTypeNames[t];
            break;
        case ev::Step:
            if (num == ev::StepNormal) return "step";
            if (num == ev::StepBegin) return "step_begin";
            if (num == ev::StepEnd) return "step_end";
            break;
        case ev::Collision:
            // A collision key carries an object name only when object_ref finds one that leads
            // back to num.
            return "collision:" + n.object_ref(num);
        case ev::Keyboard:
        case ev::KeyPress:
        case ev::KeyRelease:
            return std::string(kTypeNames[t]) + ":" + key_text(num);
        case ev::Other:
            if (num >= ev::OutsideRoom && num <= ev::NoMoreHealth)
                return std::string("other:") + kOtherNames[num];
            // User numbers at or past User0 + kUserEvents skip this branch and are written as
            // plain numbers, which parse_event reads through its raw-number path.
            if (num >= ev::User0 && num < ev::User0 + kUserEvents)
                return "other:user" + std::to_string(num - ev::User0);
            break;
        default:
            break;
    }
    // For example, alarm 3 gives "alarm:3" and mouse 5 gives "mouse:5".
    return std::string(kTypeNames[t]) + ":" + std::to_string(num);
}

// Reads an optional key. A missing key gives def, and a present key of the wrong JSON type, null
// included, becomes a SourceError naming the key instead of a library exception.
template <class T>
T get(const std::string& where, const ordered_json& j, const char* key, T def) {
    if (!j.contains(key)) return def;
    try {
        return j.at(key).get<T>();
    } catch (const nlohmann::json::exception&) {
        fail(where, std::string("wrong type for \"") + key + "\"");
    }
}

// Rejects any key not in the allowed list, so a misspelled field fails loudly instead of being
// ignored. It is also where each loader insists that a value is a JSON object.
void check_keys(const std::string& where, const ordered_json& j,
                std::initializer_list<const char*> allowed) {
    if (!j.is_object()) fail(where, "must be an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || it.key() == a;
        if (!ok) fail(where, "unknown key \"" + it.key() + "\"");
    }
}

// What a source may leave out of an action function: whether it honours the
// relative checkbox, and which arguments are texts. A text argument is kind 2,
// so "Game over" is the text and "'Lives: ' + string(lives)" an expression;
// a font description is kind 15, always a text.
struct FunctionDefaults {
    const char* name;
    // The default for may_be_relative when a short-form source leaves it out.
    bool relative;
    uint8_t texts;  // bit i: argument i is a text
    // The index of the argument that gets the font kind, or -1 for none.
    int8_t font = -1;
};
// The bit for argument i, so arg(1) | arg(3) marks the second and fourth arguments as texts.
constexpr uint8_t arg(int i) {
    return static_cast<uint8_t>(1u << i);
}
// Looked up by exact function name. A function not listed here gets no relative default, and all
// its argument kinds start at 0.
constexpr FunctionDefaults kFunctionDefaults[] = {
    {"action_move", true, arg(0)},
    {"action_set_motion", true, 0},
    {"action_set_hspeed", true, 0},
    {"action_set_vspeed", true, 0},
    {"action_set_gravity", true, 0},
    {"action_set_friction", true, 0},
    {"action_move_point", true, 0},
    {"action_move_to", true, 0},
    {"action_path_position", true, 0},
    {"action_path_speed", true, 0},
    {"action_linear_step", true, 0},
    {"action_potential_step", true, 0},
    {"action_create_object", true, 0},
    {"action_create_object_motion", true, 0},
    {"action_create_object_random", true, 0},
    {"action_kill_position", true, 0},
    {"action_set_alarm", true, 0},
    {"action_set_timeline_position", true, 0},
    {"action_message", false, arg(0)},
    {"action_show_video", false, arg(0)},
    {"action_save_game", false, arg(0)},
    {"action_load_game", false, arg(0)},
    {"action_replace_sprite", false, arg(1)},
    {"action_replace_sound", false, arg(1)},
    {"action_replace_background", false, arg(1)},
    {"action_webpage", false, arg(0)},
    {"action_snapshot", false, arg(0)},
    {"action_set_caption", false, arg(1) | arg(3) | arg(5)},
    {"action_highscore_show", false, 0, 4},
    {"action_if_empty", true, 0},
    {"action_if_collision", true, 0},
    {"action_if_object", true, 0},
    {"action_if_question", false, arg(0)},
    {"action_set_score", true, 0},
    {"action_set_life", true, 0},
    {"action_set_health", true, 0},
    {"action_draw_variable", true, 0},
    {"action_draw_score", true, arg(2)},
    {"action_draw_life", true, arg(2)},
    {"action_draw_life_images", true, 0},
    {"action_draw_health", true, 0},
    {"action_draw_sprite", true, 0},
    {"action_draw_background", true, 0},
    {"action_draw_text", true, arg(0)},
    {"action_draw_text_transformed", true, arg(0)},
    {"action_draw_rectangle", true, 0},
    {"action_draw_gradient_hor", true, 0},
    {"action_draw_gradient_vert", true, 0},
    {"action_draw_ellipse", true, 0},
    {"action_draw_ellipse_gradient", true, 0},
    {"action_draw_line", true, 0},
    {"action_draw_arrow", true, 0},
    {"action_effect", true, 0},
};

// A linear scan over the table that returns nullptr for an unlisted name.
const FunctionDefaults* function_defaults(const std::string& name) {
    for (const auto& d : kFunctionDefaults)
        if (name == d.name) return &d;
    return nullptr;
}

// The actions that answer a question rather than do something.
bool is_question_function(const std::string& name) {
    // Used only as the default for "question", so a source can still set it explicitly. Any name
    // starting with "action_if_", such as action_if_empty, counts.
    return name == "action_if" || name.rfind("action_if_", 0) == 0 || name == "action_cd_present" ||
           name == "action_cd_playing";
}

// Maps to the stored encoding: -1 for self and also for a missing key, -2 for other, and otherwise
// an object index or name resolved through Names.
int32_t applies_to(const std::string& where, const ordered_json& j, const Names& n) {
    if (!j.contains("applies_to")) return -1;
    const auto& v = j["applies_to"];
    if (v == "self") return -1;
    if (v == "other") return -2;
    return n.object(where, v);
}

// Reads one action in either of two shapes. With "exec" present, every stored field is read as
// written, which is the shape action_json produces, so saved files read back unchanged. Without
// it, a short form is filled in from "kind", with defaults chosen per kind.
CAction parse_action(const std::string& where, const ordered_json& j, const Names& n) {
    CAction a;
    if (!j.is_object()) fail(where, "an action is an object");
    if (j.contains("exec")) {  // every field as stored
        check_keys(
            where, j,
            {"library", "action", "kind", "may_be_relative", "question", "applies_to_used", "exec",
             "function", "code", "arg_count", "kinds", "applies_to", "relative", "args", "not"});
        // Full-form defaults are zeros and empty values, and arg_count is the only field derived
        // from another.
        a.library_id = get<int32_t>(where, j, "library", 0);
        a.action_id = get<int32_t>(where, j, "action", 0);
        a.kind = get<int32_t>(where, j, "kind", 0);
        a.may_be_relative = get<bool>(where, j, "may_be_relative", false);
        a.is_question = get<bool>(where, j, "question", false);
        a.uses_applies_to = get<bool>(where, j, "applies_to_used", false);
        a.exec_type = get<int32_t>(where, j, "exec", 0);
        a.function_name = get<std::string>(where, j, "function", "");
        a.code = get<std::string>(where, j, "code", "");
        a.arg_kinds = get<std::vector<int32_t>>(where, j, "kinds", {});
        a.args = get<std::vector<std::string>>(where, j, "args", {});
        // arg_count defaults to the number of args but may differ when given explicitly; the limit
        // check at the end covers both.
        a.arg_count = get<int32_t>(where, j, "arg_count", static_cast<int32_t>(a.args.size()));
        a.applies_to = applies_to(where, j, n);
        a.relative = get<bool>(where, j, "relative", false);
        a.negate = get<bool>(where, j, "not", false);
    } else {
        check_keys(where, j,
                   {"kind", "code", "function", "args", "kinds", "relative", "may_be_relative",
                    "question", "not", "applies_to", "library", "action"});
        // With no "kind", a present "function" key means a function action, and otherwise it is a
        // code action.
        const std::string kind =
            get<std::string>(where, j, "kind", j.contains("function") ? "function" : "code");
        // Short-form actions always mark applies_to as used.
        a.uses_applies_to = true;
        a.applies_to = applies_to(where, j, n);
        a.relative = get<bool>(where, j, "relative", false);
        a.negate = get<bool>(where, j, "not", false);
        a.args = get<std::vector<std::string>>(where, j, "args", {});
        // Short-form actions default to library 1, while the full form defaults to 0.
        a.library_id = get<int32_t>(where, j, "library", 1);
        const std::string function = get<std::string>(where, j, "function", "");
        // With no function given, the name is empty and the question default is false.
        a.is_question = get<bool>(where, j, "question", is_question_function(function));
        if (kind == "code") {
            // The code text becomes the single argument rather than the code field, so a.code
            // stays empty in this shape.
            if (!j.contains("code")) fail(where, "a code action needs \"code\"");
            a.action_id = get<int32_t>(where, j, "action", 603);
            // may_be_relative follows the relative flag unless it is given.
            a.may_be_relative = get<bool>(where, j, "may_be_relative", a.relative);
            a.kind = act::Code;
            a.exec_type = act::ExecCode;
            // This replaces any "args" the source also gave.
            a.args = {get<std::string>(where, j, "code", "")};
            a.arg_kinds = {act::KindString};
        } else if (kind == "function") {
            a.action_id = get<int32_t>(where, j, "action", 0);
            a.exec_type = act::ExecFunction;
            if (function.empty()) fail(where, "a function action needs \"function\"");
            a.function_name = function;
            const FunctionDefaults* d = function_defaults(function);
            // The relative default comes from the table, and it is also true when the action
            // itself is relative, as with an unlisted function given "relative": true.
            a.may_be_relative =
                get<bool>(where, j, "may_be_relative", (d && d->relative) || a.relative);
            // Argument kinds start at 0 and are raised only at positions the table marks. For
            // example, action_set_caption with six args gets KindBoth at 1, 3 and 5 and 0
            // elsewhere. An explicit "kinds" replaces all of this.
            std::vector<int32_t> kinds(a.args.size(), 0);
            // Only positions below args.size() are touched, so a table bit past the given
            // arguments has no effect.
            for (size_t i = 0; d && i < kinds.size(); ++i) {
                if (d->texts & (1u << i)) kinds[i] = act::KindBoth;
                // The font check runs after the text bit, so the font kind wins if both mark the
                // same position.
                if (static_cast<int>(i) == d->font) kinds[i] = act::KindFont;
            }
            a.arg_kinds = get<std::vector<int32_t>>(where, j, "kinds", kinds);
        } else if (kind == "variable") {
            a.action_id = get<int32_t>(where, j, "action", 611);
            a.kind = act::Variable;
            a.exec_type = act::ExecCode;
            a.may_be_relative = true;
            a.arg_kinds = {act::KindString, act::KindString};
            // A variable action holds the variable name and then the value, both as string kinds.
            if (a.args.size() != 2) fail(where, "a variable action has args [\"name\", \"value\"]");
        } else if (kind == "repeat") {
            a.action_id = get<int32_t>(where, j, "action", 423);
            a.kind = act::Repeat;
            a.arg_kinds = {0};
            // A repeat action holds only the count, with argument kind 0.
            if (a.args.size() != 1) fail(where, "a repeat action has args [\"count\"]");
        } else {
            // The remaining kinds are control actions, which take no arguments.
            static const std::pair<const char*, int32_t> kControl[] = {
                {"begin", act::Begin}, {"end", act::End}, {"else", act::Else}, {"exit", act::Exit}};
            bool found = false;
            for (const auto& [name, k] : kControl)
                if (kind == name) {
                    a.kind = k;
                    found = true;
                }
            if (!found) fail(where, "unknown action kind \"" + kind + "\"");
            a.action_id = get<int32_t>(where, j, "action", 0);
            // Any args a control action was given are dropped, so its arg_count ends up 0.
            a.args.clear();
        }
        // In the short form the count is set only after the per-kind branches have settled args,
        // so the two always agree.
        a.arg_count = static_cast<int32_t>(a.args.size());
    }
    // Checked for both shapes: arg_count against the run limit, and both list sizes against
    // kMaxActionArgs.
    if (a.arg_count < 0 || a.arg_count > kMaxActionArgsRun || a.args.size() > kMaxActionArgs ||
        a.arg_kinds.size() > kMaxActionArgs)
        fail(where, "an action takes at most 7 arguments");
    return a;
}

// Always writes the full form, exec included, so parse_action reads it back through the
// stored-fields branch.
ordered_json action_json(const CAction& a, const Names& n) {
    ordered_json j;
    j["library"] = a.library_id;
    j["action"] = a.action_id;
    j["kind"] = a.kind;
    j["may_be_relative"] = a.may_be_relative;
    j["question"] = a.is_question;
    j["applies_to_used"] = a.uses_applies_to;
    j["exec"] = a.exec_type;
    j["function"] = a.function_name;
    j["code"] = a.code;
    j["arg_count"] = a.arg_count;
    j["kinds"] = a.arg_kinds;
    // -1 and -2 become "self" and "other", and any other value goes through object_json as a name
    // or an index.
    j["applies_to"] = a.applies_to == -1   ? ordered_json("self")
                      : a.applies_to == -2 ? ordered_json("other")
                                           : object_json(n, a.applies_to);
    j["relative"] = a.relative;
    j["args"] = a.args;
    j["not"] = a.negate;
    return j;
}

// Marks the event as stored even for an empty list, so load_object can spot a second key for the
// same slot and object_to_json writes the event back. Each action's error place gets its position,
// such as " action 2".
CEvent parse_event_actions(const std::string& where, const ordered_json& list, const Names& n) {
    if (!list.is_array()) fail(where, "an event is a list of actions");
    CEvent e;
    e.stored = true;
    for (size_t i = 0; i < list.size(); ++i)
        e.actions.push_back(parse_action(where + " action " + std::to_string(i), list[i], n));
    return e;
}

// An event with no actions becomes an empty JSON array.
ordered_json event_json(const CEvent& e, const Names& n) {
    ordered_json list = ordered_json::array();
    for (const CAction& a : e.actions) list.push_back(action_json(a, n));
    return list;
}

// A file that cannot be opened gets its own message, and parse errors are left to parse_json,
// which is given the path for its messages.
ordered_json read_json(const fs::path& p) {
    std::ifstream f(p);
    if (!f) throw SourceError("cannot read " + p.string());
    return parse_json(f, p.string());
}

void write_json(const fs::path& p, const ordered_json& j) {
    // Creates objects/, rooms/ or timelines/ under the folder on the first write.
    fs::create_directories(p.parent_path());
    // Binary mode keeps "\n" line ends as written on every platform, and trunc replaces any older
    // file.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << j.dump(2) << "\n";
    // The stream state is checked after the write, so a failed open or write surfaces as a
    // SourceError.
    if (!f) throw SourceError("cannot write " + p.string());
}

// Reads a list of names from game.json in which null marks an empty slot. The nulls are kept as
// empty optionals so that positions, which are the resource indices, stay aligned. A missing key
// gives an empty list.
std::vector<std::optional<std::string>> name_list(const ordered_json& j, const char* kind) {
    std::vector<std::optional<std::string>> out;
    if (!j.contains(kind)) return out;
    for (const auto& e : j[kind]) {
        if (e.is_null())
            out.emplace_back();
        else if (e.is_string())
            out.push_back(e.get<std::string>());
        else
            throw SourceError(std::string("game.json: ") + kind + " lists names or null");
    }
    return out;
}

// The name becomes a file name under the source folder, so it must come back unchanged from
// safe_extra_file_name and cannot be empty, "." or "..".
void check_file_name(const std::string& name) {
    if (name.empty() || safe_extra_file_name(name) != name || name == "." || name == "..")
        throw SourceError("resource name \"" + name + "\" cannot be a file name");
}

// Builds one object from its file. n must already hold every object name, so parent and collision
// references to objects later in the list resolve.
std::shared_ptr<CObject> load_object(const fs::path& p, const std::string& name, const Names& n) {
    const std::string where = p.string();
    ordered_json j = read_json(p);
    check_keys(where, j,
               {"sprite", "solid", "visible", "depth", "persistent", "parent", "mask", "events"});
    auto o = std::make_shared<CObject>();
    o->name = name;
    o->sprite = n.resource(where, j, "sprite", n.sprites, "sprite");
    o->solid = get<bool>(where, j, "solid", false);
    o->visible = get<bool>(where, j, "visible", true);
    o->depth = get<int32_t>(where, j, "depth", 0);
    o->persistent = get<bool>(where, j, "persistent", false);
    // A missing parent reads as -1, the same as a missing sprite or mask.
    o->parent = j.contains("parent") ? n.object(where, j["parent"]) : -1;
    o->mask = n.resource(where, j, "mask", n.sprites, "sprite");
    if (j.contains("events")) {
        const auto& evs = j["events"];
        if (!evs.is_object()) fail(where, "events map names to action lists");
        for (auto it = evs.begin(); it != evs.end(); ++it) {
            // Two different keys can name the same slot, as "collision:wall" and "collision:2" do
            // when wall is object 2; the stored flag then reports the second as given twice.
            auto [t, num] = parse_event(where, it.key(), n);
            if (num < 0 || num > kMaxEventNumber)
                fail(where, "event number out of range in \"" + it.key() + "\"");
            CEvent& slot = o->event_at(t, num);
            if (slot.stored) fail(where, "event \"" + it.key() + "\" given twice");
            slot = parse_event_actions(where + " event \"" + it.key() + "\"", it.value(), n);
        }
    }
    return o;
}

// Writes the same keys that load_object reads. Sprite and mask are written as raw indices, while
// parent goes through object_json as a name where one leads back.
ordered_json object_to_json(const CObject& o, const Names& n) {
    ordered_json j;
    j["sprite"] = o.sprite;
    j["solid"] = o.solid;
    j["visible"] = o.visible;
    j["depth"] = o.depth;
    j["persistent"] = o.persistent;
    j["parent"] = object_json(n, o.parent);
    j["mask"] = o.mask;
    ordered_json evs = ordered_json::object();
    for (int32_t t = 0; t < kEventTypeCount; ++t) {
        for (const auto& [num, e] : o.events[static_cast<size_t>(t)])
            if (e.stored || e.present()) evs[event_key(t, num, n)] = event_json(e, n);
    }
    j["events"] = evs;
    return j;
}

// Fills r from the room file. next_id and next_tile are shared by every room of one load, so each
// counter ends as the highest id seen or assigned.
void load_room(const fs::path& p, RoomRecord& r, const Names& n, int32_t& next_id,
               int32_t& next_tile) {
    const std::string where = p.string();
    ordered_json j = read_json(p);
    check_keys(where, j,
               {"caption", "width", "height", "speed", "persistent", "background_color",
                "show_background_color", "creation_code", "backgrounds", "views_enabled", "views",
                "instances", "tiles"});
    r.caption = get<std::string>(where, j, "caption", "");
    r.width = get<int32_t>(where, j, "width", 640);
    r.height = get<int32_t>(where, j, "height", 480);
    r.speed = get<int32_t>(where, j, "speed", 30);
    r.persistent = get<bool>(where, j, "persistent", false);
    r.color = get<int32_t>(where, j, "background_color", 12632256);
    r.show_color = get<bool>(where, j, "show_background_color", true);
    r.code = get<std::string>(where, j, "creation_code", "");
    r.views_enabled = get<bool>(where, j, "views_enabled", false);
    if (j.contains("backgrounds")) {
        const auto& bl = j["backgrounds"];
        // A room has at most 8 layers. Entry k of the list fills r.layers[k], and layers past the
        // end of the list keep what r already holds.
        if (!bl.is_array() || bl.size() > 8)
            fail(where, "backgrounds is a list of at most 8 layers");
        for (size_t k = 0; k < bl.size(); ++k) {
            const std::string w = where + " background " + std::to_string(k);
            const auto& b = bl[k];
            check_keys(w, b,
                       {"visible", "foreground", "background", "x", "y", "htiled", "vtiled",
                        "hspeed", "vspeed", "stretch"});
            auto& l = r.layers[k];
            l.visible = get<bool>(w, b, "visible", false);
            l.foreground = get<bool>(w, b, "foreground", false);
            l.index = n.resource(w, b, "background", n.backgrounds, "background");
            l.x = get<int32_t>(w, b, "x", 0);
            l.y = get<int32_t>(w, b, "y", 0);
            l.htiled = get<bool>(w, b, "htiled", true);
            l.vtiled = get<bool>(w, b, "vtiled", true);
            l.hspeed = get<int32_t>(w, b, "hspeed", 0);
            l.vspeed = get<int32_t>(w, b, "vspeed", 0);
            l.stretch = get<bool>(w, b, "stretch", false);
        }
    }
    if (j.contains("views")) {
        const auto& vl = j["views"];
        // Views follow the same scheme as layers: at most 8, filled by position, and the rest left
        // as they are.
        if (!vl.is_array() || vl.size() > 8) fail(where, "views is a list of at most 8 views");
        for (size_t k = 0; k < vl.size(); ++k) {
            const std::string w = where + " view " + std::to_string(k);
            const auto& v = vl[k];
            check_keys(w, v,
                       {"visible", "xview", "yview", "wview", "hview", "xport", "yport", "wport",
                        "hport", "hborder", "vborder", "hspeed", "vspeed", "object"});
            auto& d = r.views[k];
            d.visible = get<bool>(w, v, "visible", false);
            d.xview = get<int32_t>(w, v, "xview", 0);
            d.yview = get<int32_t>(w, v, "yview", 0);
            d.wview = get<int32_t>(w, v, "wview", 640);
            d.hview = get<int32_t>(w, v, "hview", 480);
            d.xport = get<int32_t>(w, v, "xport", 0);
            d.yport = get<int32_t>(w, v, "yport", 0);
            d.wport = get<int32_t>(w, v, "wport", 640);
            d.hport = get<int32_t>(w, v, "hport", 480);
            d.hborder = get<int32_t>(w, v, "hborder", 32);
            d.vborder = get<int32_t>(w, v, "vborder", 32);
            d.hspeed = get<int32_t>(w, v, "hspeed", -1);
            d.vspeed = get<int32_t>(w, v, "vspeed", -1);
            // A view with no object reads -1.
            d.object = v.contains("object") ? n.object(w, v["object"]) : -1;
        }
    }
    if (j.contains("instances")) {
        // Instances keep their file order.
        for (const auto& i : j["instances"]) {
            const std::string w = where + " instance";
            check_keys(w, i, {"x", "y", "object", "id", "code"});
            RoomRecord::Instance ri;
            ri.x = get<int32_t>(w, i, "x", 0);
            ri.y = get<int32_t>(w, i, "y", 0);
            if (!i.contains("object")) fail(w, "needs an \"object\"");
            ri.object = n.object(w, i["object"]);
            // For example, with next_id at 100000 an instance without an id gets 100001. One with
            // id 100050 then raises next_id to 100050, so the next unnumbered instance gets
            // 100051. A given id below next_id leaves the counter unchanged.
            ri.id = i.contains("id") ? get<int32_t>(w, i, "id", 0) : ++next_id;
            if (ri.id > next_id) next_id = ri.id;
            ri.code = get<std::string>(w, i, "code", "");
            r.instances.push_back(ri);
        }
    }
    if (j.contains("tiles")) {
        for (const auto& t : j["tiles"]) {
            const std::string w = where + " tile";
            check_keys(w, t,
                       {"x", "y", "background", "left", "top", "width", "height", "depth", "id"});
            RoomRecord::Tile rt;
            rt.x = get<int32_t>(w, t, "x", 0);
            rt.y = get<int32_t>(w, t, "y", 0);
            rt.background = n.resource(w, t, "background", n.backgrounds, "background");
            rt.left = get<int32_t>(w, t, "left", 0);
            rt.top = get<int32_t>(w, t, "top", 0);
            rt.width = get<int32_t>(w, t, "width", 0);
            rt.height = get<int32_t>(w, t, "height", 0);
            rt.depth = get<int32_t>(w, t, "depth", 0);
            // Tile ids follow the same scheme as instance ids, using next_tile.
            rt.id = t.contains("id") ? get<int32_t>(w, t, "id", 0) : ++next_tile;
            if (rt.id > next_tile) next_tile = rt.id;
            r.tiles.push_back(rt);
        }
    }
}

// Writes every layer and view slot that r holds, not only those a source listed. Background
// indices are written as numbers, and only object references go through object_json.
ordered_json room_to_json(const RoomRecord& r, const Names& n) {
    ordered_json j;
    j["caption"] = r.caption;
    j["width"] = r.width;
    j["height"] = r.height;
    j["speed"] = r.speed;
    j["persistent"] = r.persistent;
    j["background_color"] = r.color;
    j["show_background_color"] = r.show_color;
    j["creation_code"] = r.code;
    ordered_json bl = ordered_json::array();
    for (const auto& l : r.layers)
        bl.push_back({{"visible", l.visible},
                      {"foreground", l.foreground},
                      {"background", l.index},
                      {"x", l.x},
                      {"y", l.y},
                      {"htiled", l.htiled},
                      {"vtiled", l.vtiled},
                      {"hspeed", l.hspeed},
                      {"vspeed", l.vspeed},
                      {"stretch", l.stretch}});
    j["backgrounds"] = bl;
    j["views_enabled"] = r.views_enabled;
    ordered_json vl = ordered_json::array();
    for (const auto& v : r.views)
        vl.push_back({{"visible", v.visible},
                      {"xview", v.xview},
                      {"yview", v.yview},
                      {"wview", v.wview},
                      {"hview", v.hview},
                      {"xport", v.xport},
                      {"yport", v.yport},
                      {"wport", v.wport},
                      {"hport", v.hport},
                      {"hborder", v.hborder},
                      {"vborder", v.vborder},
                      {"hspeed", v.hspeed},
                      {"vspeed", v.vspeed},
                      {"object", object_json(n, v.object)}});
    j["views"] = vl;
    ordered_json il = ordered_json::array();
    for (const auto& i : r.instances)
        il.push_back({{"x", i.x},
                      {"y", i.y},
                      {"object", object_json(n, i.object)},
                      {"id", i.id},
                      {"code", i.code}});
    j["instances"] = il;
    ordered_json tl = ordered_json::array();
    for (const auto& t : r.tiles)
        tl.push_back({{"x", t.x},
                      {"y", t.y},
                      {"background", t.background},
                      {"left", t.left},
                      {"top", t.top},
                      {"width", t.width},
                      {"height", t.height},
                      {"depth", t.depth},
                      {"id", t.id}});
    j["tiles"] = tl;
    return j;
}

// Reads a time line's moments in file order. times and moments are parallel vectors, so entry m of
// one matches entry m of the other. A file without "moments" yields an empty time line.
std::shared_ptr<CTimeLine> load_timeline(const fs::path& p, const std::string& name,
                                         const Names& n) {
    const std::string where = p.string();
    ordered_json j = read_json(p);
    check_keys(where, j, {"moments"});
    auto t = std::make_shared<CTimeLine>();
    t->name = name;
    if (!j.contains("moments")) return t;
    for (const auto& m : j["moments"]) {
        check_keys(where + " moment", m, {"time", "actions"});
        // A missing time reads as 0. Times are kept as given, and nothing here sorts them or
        // merges equal times.
        const int32_t time = get<int32_t>(where, m, "time", 0);
        t->times.push_back(time);
        t->moments.push_back(
            parse_event_actions(where + " moment " + std::to_string(time),
                                m.contains("actions") ? m["actions"] : ordered_json::array(), n));
    }
    return t;
}

// Names for saving come from the loaded objects, and an empty slot gets an empty name, which
// object_ref writes as an index. The sprite and background lists stay empty because the writers
// here emit those as raw indices.
Names names_of(const GameSource& g) {
    Names n;
    for (const auto& o : g.objects) n.objects.push_back(o ? o->name : std::string());
    return n;
}

}  // namespace

// Precondition: g.sprites and g.backgrounds are already loaded, because their names resolve
// references. Object names come from game.json before any object file is read, so an object may
// reference one listed after it.
void load_world_sources(const ordered_json& j, const fs::path& folder, GameSource& g) {
    Names n;
    const auto objects = name_list(j, "objects");
    // Null entries become empty names, so each name sits at its object's index.
    for (const auto& o : objects) n.objects.push_back(o.value_or(""));
    for (const auto& s : g.sprites) n.sprites.push_back(s ? s->name : std::string());
    for (const auto& b : g.backgrounds) n.backgrounds.push_back(b ? b->name : std::string());
    // Replaces any earlier objects, and null list entries stay as null slots at the same index.
    g.objects.clear();
    for (const auto& o : objects) {
        if (!o) {
            g.objects.emplace_back();
            continue;
        }
        // The name is checked before it becomes part of a path.
        check_file_name(*o);
        g.objects.push_back(load_object(folder / "objects" / (*o + ".json"), *o, n));
    }
    // Time lines are rebuilt the same way as objects, with null slots kept in place.
    g.timelines.clear();
    for (const auto& t : name_list(j, "timelines")) {
        if (!t) {
            g.timelines.emplace_back();
            continue;
        }
        check_file_name(*t);
        g.timelines.push_back(load_timeline(folder / "timelines" / (*t + ".json"), *t, n));
    }
    g.rooms.rooms.clear();
    // The counters start from the values saved in game.json, or from these defaults, and are
    // raised by any higher id found in the rooms.
    int32_t next_id = get<int32_t>("game.json", j, "last_instance_id", 100000);
    int32_t next_tile = get<int32_t>("game.json", j, "last_tile_id", 10000000);
    for (const auto& r : name_list(j, "rooms")) {
        if (!r) {
            g.rooms.rooms.emplace_back();
            continue;
        }
        check_file_name(*r);
        auto rec = std::make_shared<RoomRecord>();
        rec->name = *r;
        // Rooms load in list order and share both counters.
        load_room(folder / "rooms" / (*r + ".json"), *rec, n, next_id, next_tile);
        g.rooms.rooms.push_back(rec);
    }
    // The final counters are stored back, so later saves record the highest ids in use.
    g.rooms.last_instance_id = next_id;
    g.rooms.last_tile_id = next_tile;
}

// Does the reverse of load_world_sources. It writes one file per non-empty object, time line and
// room, and records their names in the game.json lists, with null for empty slots, so indices
// survive. It also writes both id counters.
void save_world_sources(const GameSource& g, ordered_json& j, const fs::path& folder) {
    const Names n = names_of(g);
    ordered_json list = ordered_json::array();
    for (const auto& o : g.objects) {
        if (!o) {
            list.push_back(nullptr);
            continue;
        }
        // The name is checked before it becomes part of a path, so a bad name throws before its
        // file is written.
        check_file_name(o->name);
        write_json(folder / "objects" / (o->name + ".json"), object_to_json(*o, n));
        list.push_back(o->name);
    }
    j["objects"] = list;
    list = ordered_json::array();
    for (const auto& t : g.timelines) {
        if (!t) {
            list.push_back(nullptr);
            continue;
        }
        check_file_name(t->name);
        ordered_json moments = ordered_json::array();
        for (size_t m = 0; m < t->times.size(); ++m)
            moments.push_back({{"time", t->times[m]}, {"actions", event_json(t->moments[m], n)}});
        write_json(folder / "timelines" / (t->name + ".json"), {{"moments", moments}});
        list.push_back(t->name);
    }
    j["timelines"] = list;
    list = ordered_json::array();
    for (const auto& r : g.rooms.rooms) {
        if (!r) {
            list.push_back(nullptr);
            continue;
        }
        check_file_name(r->name);
        write_json(folder / "rooms" / (r->name + ".json"), room_to_json(*r, n));
        list.push_back(r->name);
    }
    j["rooms"] = list;
    j["last_instance_id"] = g.rooms.last_instance_id;
    j["last_tile_id"] = g.rooms.last_tile_id;
}

// Writes the binary section for time lines, objects or rooms. The first two are passed as raw
// pointer lists with null for empty slots, so positions keep their indices. Any other section is
// left alone here.
void write_world_sections(CStream& st, Section s, const GameSource& g) {
    if (s == Section::TimeLines) {
        std::vector<const CTimeLine*> list;
        for (const auto& t : g.timelines) list.push_back(t.get());
        write_timeline_list(st, list);
    } else if (s == Section::Objects) {
        std::vector<const CObject*> list;
        for (const auto& o : g.objects) list.push_back(o.get());
        write_object_list(st, list);
    } else if (s == Section::Rooms) {
        write_room_section(st, g.rooms);
    }
}

}  // namespace kx::pack
