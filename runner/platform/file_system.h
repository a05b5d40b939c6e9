#pragma once
// What the file functions need of the operating system beyond the standard
// library: a file's Windows attributes as this system has them, and files
// replaced whole, so that a stop mid-write leaves the old file or the new
// one and never half of either.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// Windows attribute bits (the fa_* constants).
enum FileAttribute : uint32_t {
    kAttrReadOnly = 1,  // no write permission for this user, or none at all
    kAttrHidden = 2,    // the name starts with a dot
    kAttrSystem = 4,    // a device, pipe or socket
    kAttrVolumeId = 8,  // never: there are no volume labels
    kAttrDirectory = 16,
    kAttrArchive = 32,  // every regular file, as Windows marks a file written since its backup
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    // The attribute bits of the entry at path (a symbolic link answers for
    // its target); none when there is no such entry.
    virtual std::optional<uint32_t> attributes(const std::string& path) = 0;
    // path holds exactly bytes afterwards, or (on failure) what it held
    // before: a temporary file beside it is written, synced and renamed over.
    virtual bool replace_file(const std::string& path, std::string_view bytes,
                              std::string* error) = 0;
    // to becomes a copy of from in the same way; an existing to is replaced.
    virtual bool copy_file(const std::string& from, const std::string& to, std::string* error) = 0;
};

std::unique_ptr<IFileSystem> create_file_system();

}  // namespace kx
