// Attributes from stat and access; whole-file replacement through a
// temporary file in the same folder, synced before and after the rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/file_system.h"

namespace kx {

namespace {

// The temporary file must sit in the same folder as the target so the rename stays within one file
// system: "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".".
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A single write may take only part of the data, so the loop continues until all is written. It
// retries on EINTR; any other error returns false with errno still set for the caller.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes a temporary file beside path with fill, then renames it over path.
bool replace_with(const std::string& path, const std::function<bool(int)>& fill,
                  std::string* error) {
    const std::string dir = folder_of(path);
    // The leading dot hides the temporary name. mkstemp replaces the trailing six X's in place
    // inside temp's buffer and creates the file exclusively.
    std::string temp = dir + "/." + base_of(path) + ".kxrun-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // The new file keeps the old one's permissions, or gets a new file's.
    struct stat old {};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        // Only the permission and special bits are kept; the file type bits are masked off.
        mode = old.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set to 0 and put straight back; with a
        // mask of 022 the new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The steps short-circuit in order, so the data is not synced after a failed write. errno is
    // saved at once because close may overwrite it.
    bool ok = ::fchmod(fd, mode) == 0 && fill(fd) && ::fsync(fd) == 0;
    int saved = errno;
    // A close error counts only when every earlier step succeeded, so the first failure's message
    // is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    // On any failure the temporary file is removed and path still holds what it held before.
    if (!ok) {
        ::unlink(temp.c_str());
        if (error) *error = std::strerror(saved);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    // A failure to open or sync the folder is ignored; the replacement has already happened and
    // true is returned.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

class PosixFileSystem : public IFileSystem {
public:
    // stat follows symbolic links. For example, a writable regular file named ".cfg" with mode
    // 0644 gives Archive plus Hidden, which is 34.
    std::optional<uint32_t> attributes(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        uint32_t a = 0;
        if (S_ISDIR(st.st_mode))
            a |= kAttrDirectory;
        else if (S_ISREG(st.st_mode))
            a |= kAttrArchive;
        else
            a |= kAttrSystem;
        // A file nobody may write is read-only even for root, who could.
        if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) a |= kAttrReadOnly;
        const std::string name = base_of(path);
        // The size test leaves out "." and the comparison leaves out "..", so neither counts as
        // hidden.
        if (name.size() > 1 && name[0] == '.' && name != "..") a |= kAttrHidden;
        return a;
    }

    bool replace_file(const std::string& path, std::string_view bytes,
                      std::string* error) override {
        return replace_with(
            path, [&](int fd) { return write_all(fd, bytes.data(), bytes.size()); }, error);
    }

    bool copy_file(const std::string& from, const std::string& to, std::string* error) override {
        // The source is opened before any temporary file exists, so a missing source leaves to
        // untouched.
        const int in = ::open(from.c_str(), O_RDONLY);
        if (in < 0) {
            if (error) *error = std::strerror(errno);
            return false;
        }
        struct stat st {};
        if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
            if (error) *error = S_ISDIR(st.st_mode) ? "is a folder" : std::strerror(errno);
            ::close(in);
            return false;
        }
        const bool ok = replace_with(
            to,
            [&](int out) {
                char buf[65536];
                for (;;) {
                    // A read of zero bytes is end of file and ends the copy successfully; EINTR
                    // retries the read.
                    const ssize_t n = ::read(in, buf, sizeof buf);
                    if (n == 0) return true;
                    if (n < 0) {
                        if (errno == EINTR) continue;
                        return false;
                    }
                    if (!write_all(out, buf, static_cast<size_t>(n))) return false;
                }
            },
            error);
        ::close(in);
        return ok;
    }
};

}  // namespace

std::unique_ptr<IFileSystem> create_file_system() {
    return std::make_unique<PosixFileSystem>();
}

}  // namespace kx
