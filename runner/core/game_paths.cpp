/*
 * Turns a game's Windows-style file name into a path on this system, once for reading and once for
 * writing. Both calls parse the name and resolve each component without regard to case through the
 * options' shared folder index. When the options carry a write folder that differs from the game's
 * folder, they redirect: writes go to the write folder, and reads prefer a file already there,
 * else fall back to the game's folder. A full name is redirected only when it lies below the
 * game's folder.
 */
#include "core/game_paths.h"

#include <filesystem>

#include "core/run_options.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// An empty write_dir, or one equal to working_dir, means the game's folder takes the writes
// itself.
bool redirected(const RunOptions& o) {
    return !o.write_dir.empty() && o.write_dir != o.working_dir;
}

// The parts of a full name below the game's folder, when it lies inside it.
bool inside_game_folder(const RunOptions& o, const std::string& full,
                        std::vector<std::string>& below) {
    if (o.working_dir.empty()) return false;
    // Purely textual: against working_dir "/game", "/game/a/b" gives "a/b", while "/other/x" gives
    // "../other/x" and is refused.
    const fs::path rel = fs::path(full).lexically_relative(o.working_dir);
    if (rel.empty() || *rel.begin() == "..") return false;
    below.clear();
    for (const fs::path& p : rel)
        if (p != ".") below.push_back(p.string());
    // The game's folder itself gives only "." and is not redirected.
    return !below.empty();
}

// Options without an index (moved from) look afresh each time.
std::string resolve(const RunOptions& o, const std::string& base,
                    const std::vector<std::string>& parts) {
    if (o.folders) return o.folders->resolve(base, parts);
    // A throwaway index scans each folder it needs and forgets it on return.
    FolderIndex once;
    return once.resolve(base, parts);
}

}  // namespace

std::string game_read_path(const RunOptions& o, std::string_view name) {
    if (name.empty()) return {};
    const WindowsName w = parse_windows_name(name);
    std::error_code ec;
    if (w.absolute) {
        // Resolved from the root first, so the redirect test compares the case-matched path with
        // working_dir.
        const std::string full = resolve(o, "/", w.parts);
        std::vector<std::string> below;
        if (redirected(o) && inside_game_folder(o, full, below)) {
            const std::string mine = resolve(o, o.write_dir, below);
            // A copy the game wrote earlier to the write folder wins over the one in the game's
            // folder.
            if (fs::exists(mine, ec)) return mine;
        }
        return full;
    }
    if (redirected(o)) {
        const std::string mine = resolve(o, o.write_dir, w.parts);
        if (fs::exists(mine, ec)) return mine;
    }
    return resolve(o, o.working_dir, w.parts);
}

std::string game_write_path(const RunOptions& o, std::string_view name) {
    if (name.empty()) return {};
    const WindowsName w = parse_windows_name(name);
    if (w.absolute) {
        const std::string full = resolve(o, "/", w.parts);
        std::vector<std::string> below;
        if (redirected(o) && inside_game_folder(o, full, below))
            return resolve(o, o.write_dir, below);
        return full;
    }
    // While redirected, relative writes never land in the game's folder, even when the file exists
    // there.
    return resolve(o, redirected(o) ? o.write_dir : o.working_dir, w.parts);
}

}  // namespace kx
