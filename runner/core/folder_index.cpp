#include "core/folder_index.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// A game with a runaway loop over many folders must not grow the index
// without end; past this many folders it starts afresh.
constexpr size_t kMaxFolders = 4096;

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace

WindowsName parse_windows_name(std::string_view name) {
    WindowsName out;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.remove_prefix(2);
    out.absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start) out.parts.emplace_back(name.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string FolderIndex::resolve(const std::string& base, const std::vector<std::string>& parts) {
    std::string cur = base;
    bool matching = true;
    for (const std::string& part : parts) {
        const std::string next = join(cur, part);
        std::error_code ec;
        if (!matching || part == "." || part == ".." || fs::exists(fs::symlink_status(next, ec))) {
            cur = next;
            continue;
        }
        const std::string found = match(cur.empty() ? "." : cur, part);
        if (found.empty()) {
            // Nothing below a missing entry can exist: no folder to read.
            matching = false;
            cur = next;
        } else {
            cur = join(cur, found);
        }
    }
    return cur;
}

std::string FolderIndex::match(const std::string& folder, const std::string& name) {
    std::error_code ec;
    const fs::file_time_type mtime = fs::last_write_time(folder, ec);
    if (ec) return {};
    auto it = m_folders.find(folder);
    if (it == m_folders.end() || it->second.mtime != mtime) {
        if (m_folders.size() >= kMaxFolders) m_folders.clear();
        Folder f;
        f.mtime = mtime;
        ++m_scans;
        for (fs::directory_iterator d(folder, ec), end; !ec && d != end; d.increment(ec)) {
            std::string entry = d->path().filename().string();
            // Two entries that differ only in case: the first in byte order,
            // whatever order the folder lists them in.
            auto [slot, added] = f.names.try_emplace(fold(entry), entry);
            if (!added && entry < slot->second) slot->second = std::move(entry);
        }
        it = m_folders.insert_or_assign(folder, std::move(f)).first;
    }
    auto hit = it->second.names.find(fold(name));
    return hit == it->second.names.end() ? std::string() : hit->second;
}

}  // namespace kx
