// The registry_* built-in functions, on the per-user registry store. A
// game's own values live under "\Software\Korvax\" and its game id; the _ext
// forms name any key under the root that registry_set_root chose. Reals are
// 8-byte binary values, as they were.
#include <cstring>

#include "core/runtime.h"
#include "files/files_main.h"
#include "gamedata/gamedata_state.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"

namespace kx {

namespace {

// The files subsystem's state, holding the registry store pointer and the root that the _ext forms
// use; when the pointer is null the helpers below write nothing and read as missing.
FilesState& state() {
    return rt().get<FilesState>();
}

// Without loaded game data the id is 0, so such calls share one key; otherwise the decimal id ends
// the key, e.g. id 42 gives a key ending in \42.
std::string game_key() {
    const GameDataState* gd = rt().find<GameDataState>();
    return "\\Software\\Korvax\\" + std::to_string(gd ? gd->header.game_id : 0);
}

// The value is the double's bytes copied verbatim, which is why read_real accepts only a Binary
// value of exactly sizeof(double) bytes.
RegistryValue real_value(double x) {
    RegistryValue v{RegistryValue::Kind::Binary, std::string(sizeof x, '\0')};
    std::memcpy(v.data.data(), &x, sizeof x);
    return v;
}

void write_string(RegistryRoot root, const std::string& key, std::string_view name,
                  std::string_view text) {
    if (IRegistryStore* reg = state().registry)
        reg->write(root, key, name, {RegistryValue::Kind::Text, std::string(text)});
}
void write_real(RegistryRoot root, const std::string& key, std::string_view name, double x) {
    if (IRegistryStore* reg = state().registry) reg->write(root, key, name, real_value(x));
}
// A value of another kind reads as missing.
std::string read_string(RegistryRoot root, const std::string& key, std::string_view name) {
    IRegistryStore* reg = state().registry;
    // A missing store and a missing value both give an empty optional, so either reads as the
    // empty string.
    const auto v = reg ? reg->read(root, key, name) : std::nullopt;
    return v && v->kind == RegistryValue::Kind::Text ? v->data : std::string();
}
double read_real(RegistryRoot root, const std::string& key, std::string_view name) {
    IRegistryStore* reg = state().registry;
    const auto v = reg ? reg->read(root, key, name) : std::nullopt;
    double x = 0;
    // Anything but a Binary value of exactly 8 bytes leaves the result at 0; e.g. a 4-byte binary
    // value reads as 0, not as a shortened number.
    if (v && v->kind == RegistryValue::Kind::Binary && v->data.size() == sizeof x)
        std::memcpy(&x, v->data.data(), sizeof x);
    return x;
}
// Opening the key for the question makes it, as it did.
bool exists(RegistryRoot root, const std::string& key, std::string_view name) {
    IRegistryStore* reg = state().registry;
    if (!reg) return false;
    reg->create_key(root, key);
    return reg->read(root, key, name).has_value();
}

// Only the _ext writers call this: in secure mode it reports the key and answers true, so the
// handler returns before touching the store. Reads and the game-key writers are never refused.
bool refused(std::string_view key) {
    if (!rt().options.secure_mode) return false;
    report_with_context(
        rt(), "In Secure mode you cannot write registry entries in " + std::string(key), false);
    return true;
}

constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;

// The plain forms use the current-user root and the game's own key whatever registry_set_root
// chose; args[0] is the value name.
KX_HANDLER(f_registry_write_string) {
    write_string(kUser, game_key(), arg_text(args[0]), arg_text(args[1]));
}
KX_HANDLER(f_registry_write_real) {
    write_real(kUser, game_key(), arg_text(args[0]), arg_real(args[1]));
}
KX_HANDLER(f_registry_read_string) {
    result = RValue(KxString(read_string(kUser, game_key(), arg_text(args[0]))));
}
KX_HANDLER(f_registry_read_real) {
    result.set_real(read_real(kUser, game_key(), arg_text(args[0])));
}
KX_HANDLER(f_registry_exists) {
    result.set_real(exists(kUser, game_key(), arg_text(args[0])) ? 1 : 0);
}
// The refusal check comes first so nothing is written in secure mode; the arguments are key, value
// name and value.
KX_HANDLER(f_registry_write_string_ext) {
    if (refused(arg_text(args[0]))) return;
    write_string(state().root, std::string(arg_text(args[0])), arg_text(args[1]),
                 arg_text(args[2]));
}
KX_HANDLER(f_registry_write_real_ext) {
    if (refused(arg_text(args[0]))) return;
    write_real(state().root, std::string(arg_text(args[0])), arg_text(args[1]), arg_real(args[2]));
}
KX_HANDLER(f_registry_read_string_ext) {
    result = RValue(
        KxString(read_string(state().root, std::string(arg_text(args[0])), arg_text(args[1]))));
}
KX_HANDLER(f_registry_read_real_ext) {
    result.set_real(read_real(state().root, std::string(arg_text(args[0])), arg_text(args[1])));
}
KX_HANDLER(f_registry_exists_ext) {
    result.set_real(exists(state().root, std::string(arg_text(args[0])), arg_text(args[1])) ? 1
                                                                                            : 0);
}
// Values 1 to 3 become roots as they stand; any other, such as 0 or 4, resets the root to current
// user instead of failing.
KX_HANDLER(f_registry_set_root) {
    const int64_t r = arg_int(args[0]);
    state().root = r >= 1 && r <= 3 ? static_cast<RegistryRoot>(r) : RegistryRoot::CurrentUser;
}

// Each entry gives the script name, its handler and the number of arguments, one more than the
// highest args index that handler uses.
constexpr BuiltinDef kFunctions[] = {
    {"registry_write_string", f_registry_write_string, 2},
    {"registry_write_real", f_registry_write_real, 2},
    {"registry_read_string", f_registry_read_string, 1},
    {"registry_read_real", f_registry_read_real, 1},
    {"registry_exists", f_registry_exists, 1},
    {"registry_write_string_ext", f_registry_write_string_ext, 3},
    {"registry_write_real_ext", f_registry_write_real_ext, 3},
    {"registry_read_string_ext", f_registry_read_string_ext, 2},
    {"registry_read_real_ext", f_registry_read_real_ext, 2},
    {"registry_exists_ext", f_registry_exists_ext, 2},
    {"registry_set_root", f_registry_set_root, 1},
};

}  // namespace

void register_function_registry(FunctionTable& table) {
    table.add(kFunctions);
}

// Answers whether the stored preferences ask for secure mode; a null store or an absent
// preferences key means no.
bool secure_mode_preference(IRegistryStore* registry) {
    constexpr const char* kKey = "\\Software\\Korvax\\Version 6\\Preferences";
    if (!registry || !registry->key_exists(RegistryRoot::CurrentUser, kKey)) return false;
    // A boolean is a number; text holding one is taken too.
    const auto truth = [&](const char* name) -> std::optional<bool> {
        const auto v = registry->read(RegistryRoot::CurrentUser, kKey, name);
        // Binary values never count as booleans; any other kind is read through its data as text.
        if (!v || v->kind == RegistryValue::Kind::Binary) return std::nullopt;
        char* end = nullptr;
        const long n = std::strtol(v->data.c_str(), &end, 10);
        // The whole data must be one base-10 integer: empty text leaves end at the start and
        // trailing characters leave *end non-zero, so "1" is true, "0" false, and "" or "1x"
        // unreadable.
        if (end == v->data.c_str() || *end) return std::nullopt;
        return n != 0;
    };
    const std::optional<bool> warning = truth("Warning");
    // Warning must be present, readable and non-zero, or secure mode is off.
    if (!warning || !*warning) return false;
    const auto running = registry->read(RegistryRoot::CurrentUser, kKey, "KorvaxRunning");
    // An absent running flag still means secure mode; a present one must read as non-zero, and an
    // unreadable one counts as off.
    if (!running) return true;
    return truth("KorvaxRunning").value_or(false);
}

}  // namespace kx
