#pragma once
// The per-user key-value store that stands in for the registry: keys are
// backslash paths under one of four roots, each key holds named values of a
// kind. Key paths and value names compare without regard to case, as games
// expect; the stored spelling is the first one written.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

class IConsole;

// Order matches the game's registry_set_root numbering for 1..3; anything
// else is the current user.
enum class RegistryRoot : int { CurrentUser, LocalMachine, ClassesRoot, Users };

struct RegistryValue {
    enum class Kind : int { Text, Binary, Number } kind = Kind::Text;
    std::string data;  // text bytes, raw binary bytes, or a 32-bit number's decimal text
};

class IRegistryStore {
public:
    virtual ~IRegistryStore() = default;
    // Key paths may start with a backslash and use "\" between components.
    virtual bool key_exists(RegistryRoot root, std::string_view key) = 0;
    // Creates the key and every missing parent; true when it exists afterwards.
    virtual bool create_key(RegistryRoot root, std::string_view key) = 0;
    // None when the key or the value is missing.
    virtual std::optional<RegistryValue> read(RegistryRoot root, std::string_view key,
                                              std::string_view name) = 0;
    // Creates the key when missing; the write is one transaction, so a stop
    // mid-write leaves the old value. False when the store cannot be written.
    virtual bool write(RegistryRoot root, std::string_view key, std::string_view name,
                       const RegistryValue& value) = 0;
    virtual bool remove_value(RegistryRoot root, std::string_view key, std::string_view name) = 0;
};

// Where the user's store lives: registry.db under $XDG_DATA_HOME/kxrun/
// (~/.local/share/kxrun/ when unset or relative); empty when neither is known.
std::string registry_store_path();

// The SQLite store at path. Nothing is made on disk until the first write. A
// store that cannot be opened, is damaged or cannot be written says so once
// on warnings' stderr; from then on its values read as missing and its
// writes answer false. inside_write, when set, runs inside every write's
// transaction before it commits (tests stop the process there).
std::unique_ptr<IRegistryStore> create_registry_store(std::string path, IConsole* warnings,
                                                      std::function<void()> inside_write = {});

}  // namespace kx
