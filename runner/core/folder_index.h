#pragma once
// Windows file names on a case-sensitive file system. A game names its files
// with "\" or "/", perhaps a drive letter, and in whatever case it likes;
// the folder index finds the entry each component means: the exact name when
// it exists, else the folder's entry that matches it without regard to case.
// Each folder's entries are read once and kept until the folder changes (its
// modification time moves), so repeated lookups do not rescan folders.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kx {

// A game's file name as a path of this system: "\" separates like "/", empty
// components go, a drive letter "C:" stands for the root (and "C:name" for
// the game's folder, where a drive's current folder would be).
struct WindowsName {
    bool absolute = false;
    std::vector<std::string> parts;
};
WindowsName parse_windows_name(std::string_view name);

class FolderIndex {
public:
    // base joined with parts, each part that does not exist as written
    // replaced by the entry of its folder that matches it without regard to
    // case; from the first part that matches nothing, the rest as written.
    // An empty base is the process's folder.
    std::string resolve(const std::string& base, const std::vector<std::string>& parts);
    // How many times a folder's entries were read (for tests of the cache).
    size_t scans() const { return m_scans; }

private:
    struct Folder {
        std::filesystem::file_time_type mtime;
        std::unordered_map<std::string, std::string> names;  // folded -> as on disk
    };
    // The entry of folder that matches name without regard to case; empty
    // when none does.
    std::string match(const std::string& folder, const std::string& name);

    std::unordered_map<std::string, Folder> m_folders;
    size_t m_scans = 0;
};

}  // namespace kx
