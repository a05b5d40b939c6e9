// Linked into every unit test: a build's tests keep their temporary files in
// the build's own folder, so two builds tested at once never share a name.
#include <cstdlib>
#include <filesystem>

namespace {
const bool g_tmpdir_set = [] {
    const char* dir = KX_BINARY_DIR "/test-tmp";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return !ec && setenv("TMPDIR", dir, 1) == 0;
}();
}  // namespace
