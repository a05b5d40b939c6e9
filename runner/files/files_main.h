#pragma once
// Files and the system: binary and text files, the single-file functions,
// the file system and file names, programs, parameters and the environment,
// the registry and INI files. A game's file names go through the game's
// paths (core/game_paths.h); secure mode is RunOptions::secure_mode.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/subsystem.h"
#include "files/ini_file.h"
#include "platform/registry_store.h"

namespace kx {

class FunctionTable;
class IFileSystem;
class IPrograms;
struct Runtime;

constexpr int kFileSlots = 32;

// A slot open with no file behind it is one whose opening failed: the game
// got its number and every use of it fails until it is closed.
struct BinarySlot {
    bool open = false;
    std::FILE* file = nullptr;
    std::string path;
};

struct TextSlot {
    int state = 0;  // 0 closed, 1 reading, 2 writing
    std::FILE* file = nullptr;
};

struct OpenIni {
    std::string name;        // as the game gave it
    std::string read_path;   // where it was read from
    std::string write_path;  // where changes go
    IniFile ini;
    // The file as last read or written; another writer changes these, and
    // the next call reads the file again.
    std::optional<std::filesystem::file_time_type> stamp;
    uintmax_t size = 0;
    bool save_failed = false;  // told once
};

struct FilesState {
    std::array<BinarySlot, kFileSlots + 1> binary;  // 1..32
    std::array<TextSlot, kFileSlots + 1> text;      // 0: the single-file functions
    // The search of file_find_*: the names found, the next to give.
    bool search_open = false;
    std::vector<std::string> found;
    size_t next_found = 0;
    RegistryRoot root = RegistryRoot::CurrentUser;
    std::optional<OpenIni> ini;
    IRegistryStore* registry = nullptr;
    IFileSystem* files = nullptr;
    IPrograms* programs = nullptr;

    FilesState() = default;
    FilesState(const FilesState&) = delete;
    FilesState& operator=(const FilesState&) = delete;
    ~FilesState();
    // Closes every file and ends the search.
    void close_all();
};

extern const Subsystem kFilesSubsystem;

// The user's saved preference for secure mode, from the registry store: on
// when "\Software\Korvax\Version 6\Preferences" holds a true "Warning" and,
// when it also holds "KorvaxRunning", that one is true too.
bool secure_mode_preference(IRegistryStore* registry);

void register_function_file(FunctionTable& table);
void register_function_registry(FunctionTable& table);
void register_function_ini(FunctionTable& table);

}  // namespace kx
