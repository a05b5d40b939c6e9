// The file_*, directory_*, filename_*, execute_*, parameter_* and
// environment_* built-in functions.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/game_paths.h"
#include "core/runtime.h"
#include "files/files_main.h"
#include "files/number_text.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/programs.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMaxFiles = "Cannot open another file (maximum exceeded).";
constexpr const char* kCloseError = "Error closing file.";
constexpr const char* kNotOpened = "File is not opened.";
constexpr const char* kNotForReading = "File is not opened for reading.";
constexpr const char* kNotForWriting = "File not opened for writing.";

FilesState& state() {
    return rt().get<FilesState>();
}
const RunOptions& options() {
    return rt().options;
}
void report(const std::string& message) {
    report_with_context(rt(), message, false);
}
bool secure() {
    return rt().options.secure_mode;
}
bool has_folder(std::string_view name) {
    // Either slash counts, so both sub/a.txt and sub\a.txt have a folder; secure mode refuses such
    // names for writes and deletes.
    return name.find_first_of("\\/") != std::string_view::npos;
}
std::string text(const RValue& v) {
    return std::string(arg_text(v));
}
RValue string_value(std::string s) {
    return RValue(KxString(std::move(s)));
}
bool is_file(const std::string& path) {
    std::error_code ec;
    // An empty path is never a file. A directory is not one either, but any other existing entry
    // is; errors read as false.
    return !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// Where a game writes name. When the game's folder cannot be written and the
// file (or its folder) is there, the writable folder gets what it needs
// first: the folder, and with keep, a copy of the file to go on from.
std::string write_target(std::string_view name, bool keep) {
    const RunOptions& o = options();
    const std::string to = game_write_path(o, name);
    const std::string from = game_read_path(o, name);
    std::error_code ec;
    // When reads and writes go to the same place, nothing needs preparing.
    if (from == to) return to;
    const fs::path dir = fs::path(to).parent_path();
    // The write folder is made only when it is missing and the read side has that folder, so a
    // name into a folder the game lacks creates nothing.
    if (!dir.empty() && !fs::exists(dir, ec) && fs::is_directory(fs::path(from).parent_path(), ec))
        fs::create_directories(dir, ec);
    // With keep, the existing file is copied only when the writable place has none yet, so an
    // earlier copy is never replaced; failures are swallowed by ec.
    if (keep && is_file(from) && !fs::exists(to, ec))
        fs::copy_file(from, to, fs::copy_options::skip_existing, ec);
    return to;
}

// ------------------------------------------------------------ binary files

int binary_id(const RValue& v) {
    // 0 means no usable slot: a number outside 1..kFileSlots, or a slot that is not open. A slot
    // left open after a failed open still counts.
    const int64_t n = arg_int(v);
    return n >= 1 && n <= kFileSlots && state().binary[size_t(n)].open ? int(n) : 0;
}

int free_binary_slot() {
    // The lowest closed slot wins; 0 when all kFileSlots are in use.
    for (int i = 1; i <= kFileSlots; ++i)
        if (!state().binary[size_t(i)].open) return i;
    return 0;
}

// Byte files go straight to the file: nothing waits in a buffer for a stop
// to lose. Reads and writes may alternate, which needs a seek between them.
std::FILE* open_binary(const std::string& path, const char* mode) {
    std::FILE* f = std::fopen(path.c_str(), mode);
    // _IONBF turns stdio buffering off for this stream.
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

KX_HANDLER(f_file_bin_open) {
    // The slot is taken before the name is looked at, so a failed open still uses it, as
    // BinarySlot describes.
    const int id = free_binary_slot();
    if (!id) return report(kMaxFiles);
    const std::string name = text(args[0]);
    const int64_t mode = arg_int(args[1]);
    BinarySlot& s = state().binary[size_t(id)];
    // Mode 0 reads at the game's read path. Any other mode writes, keeping a copy of the existing
    // file to go on from.
    s.path = mode == 0 ? game_read_path(options(), name) : write_target(name, true);
    // r+b never creates a file. A missing file leaves file null and the slot open, with a report.
    s.file = is_file(s.path) ? open_binary(s.path, mode == 0 ? "rb" : "r+b") : nullptr;
    s.open = true;
    if (!s.file) report("Error opening binary file.");
    // The id is returned even when the open failed, so the game can close it later.
    result.set_real(id);
}
KX_HANDLER(f_file_bin_rewrite) {
    const int id = binary_id(args[0]);
    if (!id) return report("Trying to rewrite unopened file.");
    BinarySlot& s = state().binary[size_t(id)];
    // Reopening with w+b empties or creates the file at the stored path, even when the first open
    // had failed.
    if (s.file) std::fclose(s.file);
    s.file = open_binary(s.path, "w+b");
    if (!s.file) report("Error rewriting file.");
}
KX_HANDLER(f_file_bin_close) {
    const int id = binary_id(args[0]);
    if (!id) return report("Trying to close unopened file.");
    BinarySlot& s = state().binary[size_t(id)];
    // The slot is reset whether or not fclose succeeds, so the number is free again; a slot that
    // had no file reports a close error.
    const bool ok = s.file && std::fclose(s.file) == 0;
    s = BinarySlot{};
    if (!ok) report(kCloseError);
}
std::FILE* binary_file(const RValue& v) {
    const int id = binary_id(v);
    if (!id) {
        report(kNotOpened);
        return nullptr;
    }
    // Null for a slot whose open failed; every caller checks before use.
    return state().binary[size_t(id)].file;
}
bool size_of(std::FILE* f, long& size) {
    // Measures by seeking to the end and back. Example: at position 10 in a 100-byte file, size
    // becomes 100 and the position returns to 10.
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return false;
    size = std::ftell(f);
    return std::fseek(f, here, SEEK_SET) == 0 && size >= 0;
}
KX_HANDLER(f_file_bin_size) {
    // Checking the id first gives the not-opened report once; binary_file then only supplies the
    // stream.
    if (!binary_id(args[0])) return report(kNotOpened);
    std::FILE* f = binary_file(args[0]);
    long size = 0;
    if (!f || !size_of(f, size)) return report("Error retrieving file size.");
    result.set_real(double(size));
}
KX_HANDLER(f_file_bin_position) {
    if (!binary_id(args[0])) return report(kNotOpened);
    std::FILE* f = binary_file(args[0]);
    const long pos = f ? std::ftell(f) : -1;
    if (pos < 0) return report("Error retrieving file size.");
    result.set_real(double(pos));
}
KX_HANDLER(f_file_bin_seek) {
    if (!binary_id(args[0])) return report(kNotOpened);
    std::FILE* f = binary_file(args[0]);
    const int64_t pos = arg_int(args[1]);
    // Positions outside 0..INT32_MAX are refused before the cast to long.
    if (!f || pos < 0 || pos > INT32_MAX || std::fseek(f, long(pos), SEEK_SET) != 0)
        report("Error seeking.");
}
KX_HANDLER(f_file_bin_read_byte) {
    if (!binary_id(args[0])) return report(kNotOpened);
    std::FILE* f = binary_file(args[0]);
    // The seek makes a read after a write well defined; it moves nothing.
    const int c = f && std::fseek(f, 0, SEEK_CUR) == 0 ? std::fgetc(f) : EOF;
    if (c == EOF) return report("Error reading byte.");
    // fgetc gives 0..255, so the byte handed to the game is never negative.
    result.set_real(c);
}
KX_HANDLER(f_file_bin_write_byte) {
    if (!binary_id(args[0])) return report(kNotOpened);
    std::FILE* f = binary_file(args[0]);
    // Only the low 8 bits are written: 256 writes 0 and -1 writes 255.
    const int byte = static_cast<int>(arg_int(args[1]) & 0xFF);
    // The zero seek mirrors the read side and makes a write after a read well defined.
    if (!f || std::fseek(f, 0, SEEK_CUR) != 0 || std::fputc(byte, f) == EOF)
        report("Error writing byte.");
}

// ------------------------------------------------------------ text files

int free_text_slot() {
    for (int i = 1; i <= kFileSlots; ++i)
        if (state().text[size_t(i)].state == 0) return i;
    return 0;
}
TextSlot* text_slot(const RValue& v, int wanted) {
    const int64_t n = arg_int(v);
    if (n < 1 || n > kFileSlots) return nullptr;
    TextSlot& s = state().text[size_t(n)];
    // A slot open in the other mode is treated as unopened for this call.
    return s.state == wanted ? &s : nullptr;
}
bool close_text(TextSlot& s) {
    const bool ok = s.file && std::fclose(s.file) == 0;
    s = TextSlot{};
    return ok;
}

enum class OpenKind { Read, Write, Append };

// Opens name into slot; false when a read finds no file (nothing happens).
bool open_text(TextSlot& s, std::string_view name, OpenKind kind) {
    const RunOptions& o = options();
    if (kind == OpenKind::Read) {
        const std::string path = game_read_path(o, name);
        // A missing file leaves the slot's state at 0 and gives no report, so the caller returns
        // no id and the slot stays free.
        if (!is_file(path)) return false;
        s.file = std::fopen(path.c_str(), "rb");
        // The slot counts as reading even when fopen failed, so reads report errors until it is
        // closed.
        s.state = 1;
        if (!s.file) report("Error opening file for reading.");
        return true;
    }
    const bool append = kind == OpenKind::Append;
    // Write starts a fresh file. Append first copies the read-side file to the writable place, so
    // new text follows the old content.
    const std::string path = write_target(name, append);
    s.file = std::fopen(path.c_str(), append ? "ab" : "wb");
    s.state = 2;
    if (!s.file)
        report(append ? "Error opening file for appending." : "Error opening file for writing.");
    return true;
}

// The secure-mode refusal of a write or append with a folder; true when refused.
bool refuse_text_write(std::string_view name, OpenKind kind) {
    if (!secure() || !has_folder(name)) return false;
    report((kind == OpenKind::Append ? "In secure mode you cannot append to file "
                                     : "In secure mode you cannot write file ") +
           std::string(name));
    return true;
}

template <OpenKind K>
KX_HANDLER(f_file_text_open) {
    const int id = free_text_slot();
    if (!id) return report(kMaxFiles);
    // The refusal comes after the free-slot check, so a full table reports the maximum first.
    if (K != OpenKind::Read && refuse_text_write(arg_text(args[0]), K)) return;
    // A read of a missing file leaves result as it came in and returns no id.
    if (open_text(state().text[size_t(id)], arg_text(args[0]), K)) result.set_real(id);
}
KX_HANDLER(f_file_text_close) {
    const int64_t n = arg_int(args[0]);
    if (n < 1 || n > kFileSlots) return report("Trying to close unexisting text file.");
    TextSlot& s = state().text[size_t(n)];
    // Closing a slot that is already closed is silent; only a failed fclose reports.
    if (s.state != 0 && !close_text(s)) report(kCloseError);
}

// Line ends: CR LF, LF or a lone CR.
bool line_end(int c) {
    return c == '\r' || c == '\n';
}
// The rest of the line, without its end; false on a read error.
bool read_line_rest(std::FILE* f, std::string& out) {
    int c;
    while ((c = std::fgetc(f)) != EOF && !line_end(c)) out += static_cast<char>(c);
    // The line end is pushed back. read_string on the same line again then gives an empty string
    // until readln skips the end.
    if (c != EOF) std::ungetc(c, f);
    return !std::ferror(f);
}
bool skip_line(std::FILE* f) {
    int c;
    while ((c = std::fgetc(f)) != EOF && !line_end(c)) {
    }
    // A CR followed by LF is one line end; a lone CR or a lone LF ends the line by itself.
    if (c == '\r') {
        const int n = std::fgetc(f);
        if (n != '\n' && n != EOF) std::ungetc(n, f);
    }
    return !std::ferror(f);
}
// Skips blanks and line ends, then reads one number up to the next blank.
// At the end of the file the number is 0.
bool read_real(std::FILE* f, double& out) {
    int c;
    // Every byte up to and including space is skipped, tabs and line ends among them.
    while ((c = std::fgetc(f)) != EOF && c <= ' ') {
    }
    std::string token;
    while (c != EOF && c > ' ') {
        token += static_cast<char>(c);
        c = std::fgetc(f);
    }
    // The byte after the token goes back, so a following read_string begins at it.
    if (c != EOF) std::ungetc(c, f);
    out = 0;
    if (std::ferror(f)) return false;
    // An empty token (end of file) gives 0 and success; otherwise parse_real_token decides both
    // the value and the outcome.
    return token.empty() || parse_real_token(token, out);
}
bool at_end(std::FILE* f) {
    // Peeks one byte, so eof is true only when no byte remains, not just after the last one was
    // read.
    const int c = std::fgetc(f);
    if (c == EOF) return true;
    std::ungetc(c, f);
    return false;
}
bool write_text(TextSlot& s, std::string_view t) {
    // Every write is flushed at once; the handlers ignore the returned outcome.
    return s.file && std::fwrite(t.data(), 1, t.size(), s.file) == t.size() &&
           std::fflush(s.file) == 0;
}

KX_HANDLER(f_file_text_read_string) {
    TextSlot* s = text_slot(args[0], 1);
    if (!s) return report(kNotForReading);
    std::string line;
    if (!s->file || !read_line_rest(s->file, line)) return report("Error reading string.");
    result = RValue(KxString(std::move(line)));
}
KX_HANDLER(f_file_text_read_real) {
    TextSlot* s = text_slot(args[0], 1);
    if (!s) return report(kNotForReading);
    double x = 0;
    if (!s->file || !read_real(s->file, x)) return report("Error reading real.");
    result.set_real(x);
}
KX_HANDLER(f_file_text_readln) {
    TextSlot* s = text_slot(args[0], 1);
    if (!s) return report(kNotForReading);
    if (!s->file || !skip_line(s->file)) report("Error reading line.");
}
KX_HANDLER(f_file_text_eof) {
    TextSlot* s = text_slot(args[0], 1);
    if (!s) return report(kNotForReading);
    result.set_real(!s->file || at_end(s->file) ? 1 : 0);
}
KX_HANDLER(f_file_text_write_string) {
    TextSlot* s = text_slot(args[0], 2);
    if (!s) return report(kNotForWriting);
    write_text(*s, arg_text(args[1]));
}
KX_HANDLER(f_file_text_write_real) {
    TextSlot* s = text_slot(args[0], 2);
    if (!s) return report(kNotForWriting);
    // Reals are written with a leading space, so consecutive reals stay apart and read_real can
    // split them.
    write_text(*s, " " + fixed_text(arg_real(args[1])));
}
KX_HANDLER(f_file_text_writeln) {
    TextSlot* s = text_slot(args[0], 2);
    if (!s) return report(kNotForWriting);
    // Lines end in CR LF on every host.
    write_text(*s, "\r\n");
}

// ------------------------------------------------------------ the single file (slot 0)

TextSlot& single() {
    return state().text[0];
}
template <OpenKind K>
KX_HANDLER(f_file_open) {
    // Opening the single file first closes any file it had, without reporting a failed close.
    if (single().state != 0) close_text(single());
    if (K != OpenKind::Read && refuse_text_write(arg_text(args[0]), K)) return;
    // open_text's outcome is ignored; a read of a missing file leaves slot 0 closed.
    open_text(single(), arg_text(args[0]), K);
}
KX_HANDLER(f_file_close) {
    if (single().state != 0 && !close_text(single())) report(kCloseError);
}
TextSlot* single_reading() {
    if (single().state == 1) return &single();
    report("File not opened for reading.");
    return nullptr;
}
TextSlot* single_writing() {
    if (single().state == 2) return &single();
    report(kNotForWriting);
    return nullptr;
}
KX_HANDLER(f_file_read_string) {
    TextSlot* s = single_reading();
    if (!s) return;
    std::string line;
    if (!s->file || !read_line_rest(s->file, line)) return report("Error reading string.");
    result = RValue(KxString(std::move(line)));
}
KX_HANDLER(f_file_read_real) {
    TextSlot* s = single_reading();
    if (!s) return;
    double x = 0;
    if (!s->file || !read_real(s->file, x)) return report("Error reading read.");
    result.set_real(x);
}
KX_HANDLER(f_file_readln) {
    TextSlot* s = single_reading();
    if (s && (!s->file || !skip_line(s->file))) report("Error reading line.");
}
KX_HANDLER(f_file_eof) {
    if (single().state != 1) return report(kNotForReading);
    result.set_real(!single().file || at_end(single().file) ? 1 : 0);
}
KX_HANDLER(f_file_write_string) {
    if (TextSlot* s = single_writing()) write_text(*s, arg_text(args[0]));
}
KX_HANDLER(f_file_write_real) {
    if (TextSlot* s = single_writing()) write_text(*s, " " + fixed_text(arg_real(args[0])));
}
KX_HANDLER(f_file_writeln) {
    if (TextSlot* s = single_writing()) write_text(*s, "\r\n");
}

// ------------------------------------------------------------ the file system

KX_HANDLER(f_file_exists) {
    result.set_real(is_file(game_read_path(options(), arg_text(args[0]))) ? 1 : 0);
}
KX_HANDLER(f_directory_exists) {
    std::error_code ec;
    const std::string path = game_read_path(options(), arg_text(args[0]));
    result.set_real(!path.empty() && fs::is_directory(path, ec) ? 1 : 0);
}
KX_HANDLER(f_file_delete) {
    const std::string name = text(args[0]);
    if (secure() && has_folder(name))
        return report("In Secure mode you cannot delete file " + name);
    const std::string path = game_read_path(options(), name);
    std::error_code ec;
    // Only a file is removed. Folders and missing names are left alone without a report.
    if (is_file(path)) fs::remove(path, ec);
}
KX_HANDLER(f_file_rename) {
    const std::string from = text(args[0]), to = text(args[1]);
    if (secure() && (has_folder(from) || has_folder(to)))
        return report("In Secure mode you cannot rename file " + from + " into " + to);
    const std::string src = game_read_path(options(), from);
    // The target is prepared without keep: its folder is made but nothing is copied in.
    const std::string dst = write_target(to, false);
    std::error_code ec;
    // Renaming onto an existing file fails, as it does on Windows.
    if (is_file(src) && !fs::exists(dst, ec)) fs::rename(src, dst, ec);
}
KX_HANDLER(f_file_copy) {
    const std::string from = text(args[0]), to = text(args[1]);
    if (secure() && (has_folder(from) || has_folder(to)))
        return report("In Secure mode you cannot copy file " + from + " to " + to);
    const std::string src = game_read_path(options(), from);
    // Copying needs the platform file system; without it, or without a source file, nothing
    // happens.
    if (!is_file(src) || !state().files) return;
    state().files->copy_file(src, write_target(to, false), nullptr);
}
KX_HANDLER(f_directory_create) {
    const std::string name = text(args[0]);
    if (secure() && has_folder(name))
        return report("In Secure mode you cannot create directory " + name);
    const std::string path = game_write_path(options(), name);
    std::error_code ec;
    // Makes every missing folder along the path; errors are dropped.
    if (!path.empty()) fs::create_directories(path, ec);
}

std::optional<uint32_t> attributes_of(const std::string& path) {
    IFileSystem* files = state().files;
    if (!files || path.empty()) return std::nullopt;
    return files->attributes(path);
}

char fold(char c) {
    // ASCII letters only; every other byte compares as it is.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// "*" any run of characters, "?" any one; case does not matter.
bool wildcard(std::string_view p, std::string_view s) {
    // A greedy match with one backtrack point: star is the last * seen and mark how much of s it
    // has taken. On a mismatch the star takes one more character. Example: *.txt against a.b.txt
    // grows the star until .txt meets the tail.
    size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(s[si]))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Trailing stars match the empty rest, so a* matches a.
    return pi == p.size();
}
// A mask ending in ".*" also takes names without an extension ("*.*" is all).
bool mask_matches(std::string_view mask, std::string_view name) {
    if (wildcard(mask, name)) return true;
    // Example: readme fails *.* at first but matches the bare *, while a.b is only tested against
    // the whole mask.
    return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos &&
           wildcard(mask.substr(0, mask.size() - 2), name);
}

// The names in the folder(s) a mask names that pass the attribute filter, in
// the order of a case-insensitive sort.
std::vector<std::string> find_files(std::string_view mask_text, uint32_t filter) {
    const size_t cut = mask_text.find_last_of("\\/");
    const std::string folder(cut == std::string_view::npos ? "" : mask_text.substr(0, cut + 1));
    const std::string mask(cut == std::string_view::npos ? mask_text : mask_text.substr(cut + 1));
    const RunOptions& o = options();
    // A read-only game's own folder and its writable one read as one.
    std::vector<std::string> dirs;
    const std::string here = folder.empty() ? o.working_dir : game_read_path(o, folder);
    // An empty read path lists the current folder.
    dirs.push_back(here.empty() ? "." : here);
    if (!o.write_dir.empty() && o.write_dir != o.working_dir) {
        const std::string mine = folder.empty() ? o.write_dir : game_write_path(o, folder);
        // The writable folder is added only when it differs from the first, so no folder is listed
        // twice.
        if (mine != dirs[0]) dirs.push_back(mine);
    }
    // Hidden, system, volume and directory entries show only when the filter includes their bit;
    // other attributes never hide anything.
    constexpr uint32_t kFiltered = kAttrHidden | kAttrSystem | kAttrVolumeId | kAttrDirectory;
    std::vector<std::string> names;
    auto consider = [&](const std::string& name, uint32_t attrs) {
        // attrs & kFiltered & ~filter keeps exactly the bits that hide an entry. Example: a
        // directory is dropped when the filter lacks kAttrDirectory.
        if ((attrs & kFiltered & ~filter) != 0 || !mask_matches(mask, name)) return;
        for (const std::string& n : names)
            if (n.size() == name.size() && wildcard(n, name)) return;  // the same name
        names.push_back(name);
    };
    std::error_code ec;
    for (const std::string& dir : dirs) {
        if (!fs::is_directory(dir, ec)) continue;
        // Every folder but a root lists itself and its parent first.
        if (fs::path(dir).lexically_normal() != fs::path("/")) {
            // The root lists neither. Both go through the same filter, so without the directory
            // bit they are dropped.
            consider(".", kAttrDirectory);
            consider("..", kAttrDirectory);
        }
        // Iteration stops at the first error and keeps the names found so far.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Entries whose attributes cannot be read are left out.
            if (auto a = attributes_of(it->path().string())) consider(name, *a);
        }
    }
    // . and .. sort ahead of every other name; the rest sort by case-folded bytes, and the sort is
    // stable, so equal keys keep their listing order.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const bool da = a == "." || a == "..", db = b == "." || b == "..";
        if (da != db) return da;
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return fold(x) < fold(y); });
    });
    return names;
}

KX_HANDLER(f_file_find_first) {
    FilesState& st = state();
    // Only the low 8 bits of the filter are used.
    st.found = find_files(arg_text(args[0]), static_cast<uint32_t>(arg_int(args[1]) & 0xFF));
    st.search_open = true;
    st.next_found = 0;
    // Each first call replaces any earlier search; no match gives the empty string.
    if (st.next_found < st.found.size())
        result = string_value(st.found[st.next_found++]);
    else
        result = RValue("");
}
KX_HANDLER(f_file_find_next) {
    FilesState& st = state();
    // After file_find_close, or once the list is used up, every call gives the empty string.
    if (st.search_open && st.next_found < st.found.size())
        result = string_value(st.found[st.next_found++]);
    else
        result = RValue("");
}
KX_HANDLER(f_file_find_close) {
    FilesState& st = state();
    st.search_open = false;
    st.found.clear();
    st.next_found = 0;
}
KX_HANDLER(f_file_attributes) {
    const auto a = attributes_of(game_read_path(options(), arg_text(args[0])));
    // -1 when the attributes cannot be read, otherwise 1 when any asked bit is set.
    if (!a) return result.set_real(-1);
    result.set_real((*a & static_cast<uint32_t>(arg_int(args[1]))) != 0 ? 1 : 0);
}

// ------------------------------------------------------------ file names (pure text)

bool delimiter(char c) {
    // The filename functions work on text only, with backslash and colon as the only separators; a
    // forward slash is an ordinary character here.
    return c == '\\' || c == ':';
}
// Index of the last backslash or colon; npos when there is none.
size_t last_delimiter(std::string_view s) {
    return s.find_last_of("\\:");
}
std::string name_part(std::string_view s) {
    const size_t i = last_delimiter(s);
    // Example: C:\games\a.txt gives a.txt here, and path_part gives C:\games\.
    return std::string(i == std::string_view::npos ? s : s.substr(i + 1));
}
std::string path_part(std::string_view s) {
    const size_t i = last_delimiter(s);
    return std::string(i == std::string_view::npos ? "" : s.substr(0, i + 1));
}
std::string dir_part(std::string_view s) {
    size_t i = last_delimiter(s);
    if (i == std::string_view::npos) return {};
    // A final backslash goes unless it follows a drive's colon or another one.
    if (i > 0 && s[i] == '\\' && !delimiter(s[i - 1])) return std::string(s.substr(0, i));
    return std::string(s.substr(0, i + 1));
}
std::string drive_part(std::string_view s) {
    // The drive-letter form takes the first two characters, as in D:.
    if (s.size() >= 2 && s[1] == ':') return std::string(s.substr(0, 2));
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        // \\server\share: up to the backslash after the share.
        int seen = 0;
        size_t i = 2;
        for (; i < s.size(); ++i)
            if (s[i] == '\\' && ++seen == 2) break;
        return std::string(s.substr(0, i));
    }
    return {};
}
// Index of the extension's dot; npos when the name after the last
// delimiter has none.
size_t ext_dot(std::string_view s) {
    const size_t i = s.find_last_of(".\\:");
    // The last dot or separator decides: dir.v2\file has no extension because the backslash comes
    // after the dot.
    return i != std::string_view::npos && s[i] == '.' ? i : std::string_view::npos;
}
KX_HANDLER(f_filename_name) {
    result = string_value(name_part(arg_text(args[0])));
}
KX_HANDLER(f_filename_path) {
    result = string_value(path_part(arg_text(args[0])));
}
KX_HANDLER(f_filename_dir) {
    result = string_value(dir_part(arg_text(args[0])));
}
KX_HANDLER(f_filename_drive) {
    result = string_value(drive_part(arg_text(args[0])));
}
KX_HANDLER(f_filename_ext) {
    const std::string_view s = arg_text(args[0]);
    const size_t dot = ext_dot(s);
    // The extension keeps its dot, so a.txt gives .txt; no extension gives the empty string.
    result = RValue(dot == std::string_view::npos ? std::string_view() : s.substr(dot));
}
KX_HANDLER(f_filename_change_ext) {
    const std::string_view s = arg_text(args[0]);
    const size_t dot = ext_dot(s);
    // The new extension is appended as given, so a name without one simply gains it.
    result = string_value(std::string(dot == std::string_view::npos ? s : s.substr(0, dot)) +
                          std::string(arg_text(args[1])));
}

// ------------------------------------------------------------ programs and the environment

// Words of a Windows command line: blanks separate, double quotes group,
// a backslash before a quote makes it literal.
std::vector<std::string> command_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Only a backslash right before a quote is special; other backslashes stay. Example: a "b
        // c" \"d gives a, b c and "d.
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            any = true;
            ++i;
        } else if (c == '"') {
            // Quotes toggle grouping and are dropped, and an empty quoted pair still makes a word
            // because any is set.
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) words.push_back(std::move(word));
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(std::move(word));
    return words;
}

bool windows_program(std::string_view name) {
    // The extension is case-folded before the test; a name with no dot is not a Windows program.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot));
    for (char& c : ext) c = fold(c);
    return ext == ".exe" || ext == ".com" || ext == ".bat" || ext == ".cmd";
}

// The command that runs prog here: the file the game names when this system
// can run it (a shell script even without its execute permission), a
// program of that name on PATH, and for a Windows program the Linux program
// of its name without the extension. Empty when there is none; why says why.
std::vector<std::string> program_command(const std::string& prog, std::string& why) {
    IPrograms* programs = state().programs;
    if (!programs || prog.empty()) return {};
    const RunOptions& o = options();
    // The game's own file of that name wins when it can run; otherwise a bare name is looked up on
    // PATH.
    const auto try_name = [&](const std::string& name) -> std::string {
        const std::string here = game_read_path(o, name);
        if (programs->runnable(here)) return here;
        if (!has_folder(name)) return programs->find_on_path(name);
        return {};
    };
    if (std::string p = try_name(prog); !p.empty()) return {p};
    const std::string here = game_read_path(o, prog);
    // A .sh file runs through /bin/sh, so it needs no execute permission.
    if (is_file(here) && here.size() > 3 && here.compare(here.size() - 3, 3, ".sh") == 0)
        return {"/bin/sh", here};
    // Example: Tool.EXE tries Tool and then tool.
    if (windows_program(prog)) {
        const std::string stem = prog.substr(0, prog.find_last_of('.'));
        std::string lower = stem;
        for (char& c : lower) c = fold(c);
        for (const std::string& name : {stem, lower})
            if (std::string p = try_name(name); !p.empty()) return {p};
        // why is set only in this case; other failures leave it empty.
        why = prog + " is a Windows program, and no Linux program named " +
              name_part(lower.substr(lower.find_last_of("/") + 1)) + " was found";
    }
    return {};
}

void cannot_execute(const std::string& prog, const std::string& why) {
    // The reason goes to the console only when there is one, while the game always gets the plain
    // report.
    if (!why.empty() && rt().platform && rt().platform->console())
        rt().platform->console()->err_line("kxrun: " + why);
    report("Cannot execute " + prog);
}

bool refuse_program(const std::string& prog) {
    if (!secure()) return false;
    report("In Secure mode you cannot execute program " + prog);
    return true;
}

KX_HANDLER(f_execute_program) {
    const std::string prog = text(args[0]);
    if (refuse_program(prog)) return;
    std::string why;
    std::vector<std::string> argv = program_command(prog, why);
    if (argv.empty()) return cannot_execute(prog, why);
    // The second argument is split into words and appended after the program's command.
    for (std::string& w : command_words(arg_text(args[1]))) argv.push_back(std::move(w));
    IPrograms& programs = *state().programs;
    const ProcessId pid = programs.start(argv, options().working_dir, &why);
    if (!pid) return cannot_execute(prog, prog + ": " + why);
    // With args[2] false the call returns at once and the program keeps running.
    if (!arg_bool(args[2])) return;
    // The game waits; its window keeps answering meanwhile.
    IWindowSystem* windows = rt().platform ? rt().platform->windows() : nullptr;
    // Polls in waits of 50, processing window messages between waits when a window system exists.
    while (!programs.finished(pid, 50))
        if (windows) windows->process_messages();
}

bool address(std::string_view s) {
    return s.find("://") != std::string_view::npos || s.rfind("mailto:", 0) == 0 ||
           s.rfind("www.", 0) == 0;
}

KX_HANDLER(f_execute_shell) {
    const std::string prog = text(args[0]);
    if (refuse_program(prog)) return;
    IPrograms* programs = state().programs;
    if (!programs) return cannot_execute(prog, "");
    std::string why;
    if (address(prog)) {
        if (!programs->open_document(prog, options().working_dir, &why)) cannot_execute(prog, why);
        return;
    }
    // A program runs with the arguments; any other file opens in its
    // desktop handler.
    std::vector<std::string> argv = program_command(prog, why);
    if (!argv.empty()) {
        for (std::string& w : command_words(arg_text(args[1]))) argv.push_back(std::move(w));
        if (!programs->start(argv, options().working_dir, &why))
            cannot_execute(prog, prog + ": " + why);
        return;
    }
    const std::string path = game_read_path(options(), prog);
    std::error_code ec;
    // When why is set, the failed program lookup is reported instead of opening the file as a
    // document.
    if (!why.empty() || path.empty() || !fs::exists(path, ec)) return cannot_execute(prog, why);
    if (!programs->open_document(path, options().working_dir, &why)) cannot_execute(prog, why);
}

KX_HANDLER(f_parameter_count) {
    result.set_real(double(options().parameters.size()));
}
KX_HANDLER(f_parameter_string) {
    const int64_t n = arg_int(args[0]);
    const RunOptions& o = options();
    if (n == 0) {
        // The game's own file is the program it was on Windows.
        std::error_code ec;
        const std::string self =
            o.game_file.empty() ? executable_path() : fs::absolute(o.game_file, ec).string();
        result = string_value(self);
    } else if (n > 0 && size_t(n) <= o.parameters.size()) {
        result = string_value(o.parameters[size_t(n - 1)]);
    } else {
        result = RValue("");
    }
}
KX_HANDLER(f_environment_get_variable) {
    const std::string name = text(args[0]);
    // An empty name never reaches getenv and gives the empty string, as does an unset variable.
    const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
    result = RValue(v ? v : "");
}

constexpr BuiltinDef kFunctions[] = {
    {"file_bin_open", f_file_bin_open, 2},
    {"file_bin_rewrite", f_file_bin_rewrite, 1},
    {"file_bin_close", f_file_bin_close, 1},
    {"file_bin_position", f_file_bin_position, 1},
    {"file_bin_size", f_file_bin_size, 1},
    {"file_bin_seek", f_file_bin_seek, 2},
    {"file_bin_read_byte", f_file_bin_read_byte, 1},
    {"file_bin_write_byte", f_file_bin_write_byte, 2},
    {"file_text_open_read", f_file_text_open<OpenKind::Read>, 1},
    {"file_text_open_write", f_file_text_open<OpenKind::Write>, 1},
    {"file_text_open_append", f_file_text_open<OpenKind::Append>, 1},
    {"file_text_close", f_file_text_close, 1},
    {"file_text_read_string", f_file_text_read_string, 1},
    {"file_text_read_real", f_file_text_read_real, 1},
    {"file_text_readln", f_file_text_readln, 1},
    {"file_text_eof", f_file_text_eof, 1},
    {"file_text_write_string", f_file_text_write_string, 2},
    {"file_text_write_real", f_file_text_write_real, 2},
    {"file_text_writeln", f_file_text_writeln, 1},
    {"file_open_read", f_file_open<OpenKind::Read>, 1},
    {"file_open_write", f_file_open<OpenKind::Write>, 1},
    {"file_open_append", f_file_open<OpenKind::Append>, 1},
    {"file_close", f_file_close, 0},
    {"file_read_string", f_file_read_string, 0},
    {"file_read_real", f_file_read_real, 0},
    {"file_readln", f_file_readln, 0},
    {"file_eof", f_file_eof, 0},
    {"file_write_string", f_file_write_string, 1},
    {"file_write_real", f_file_write_real, 1},
    {"file_writeln", f_file_writeln, 0},
    {"file_exists", f_file_exists, 1},
    {"file_delete", f_file_delete, 1},
    {"file_rename", f_file_rename, 2},
    {"file_copy", f_file_copy, 2},
    {"directory_exists", f_directory_exists, 1},
    {"directory_create", f_directory_create, 1},
    {"file_find_first", f_file_find_first, 2},
    {"file_find_next", f_file_find_next, 0},
    {"file_find_close", f_file_find_close, 0},
    {"file_attributes", f_file_attributes, 2},
    {"filename_name", f_filename_name, 1},
    {"filename_path", f_filename_path, 1},
    {"filename_dir", f_filename_dir, 1},
    {"filename_drive", f_filename_drive, 1},
    {"filename_ext", f_filename_ext, 1},
    {"filename_change_ext", f_filename_change_ext, 2},
    {"execute_program", f_execute_program, 3},
    {"execute_shell", f_execute_shell, 2},
    {"parameter_count", f_parameter_count, 0},
    {"parameter_string", f_parameter_string, 1},
    {"environment_get_variable", f_environment_get_variable, 1},
};

}  // namespace

void register_function_file(FunctionTable& table) {
    table.add(kFunctions);
}

}  // namespace kx
