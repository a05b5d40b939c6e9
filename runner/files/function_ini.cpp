// The ini_* built-in functions. The open file is read once, kept in memory
// and written back whole after each change, through a temporary file renamed
// over it, so a stop never leaves half a file.
#include <filesystem>
#include <fstream>

#include "core/game_paths.h"
#include "core/runtime.h"
#include "files/files_main.h"
#include "files/number_text.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

FilesState& state() {
    return rt().get<FilesState>();
}
void report(const char* message) {
    report_with_context(rt(), message, false);
}

// Records the file's modification time and size. When the time cannot be read (for example, the
// file does not exist), the stamp is left empty and the size is 0, so a missing file keeps
// comparing equal to itself in current().
void stamp(OpenIni& f) {
    std::error_code ec;
    f.stamp = fs::last_write_time(f.read_path, ec);
    if (ec) f.stamp.reset();
    f.size = f.stamp ? fs::file_size(f.read_path, ec) : 0;
}

// A missing or unreadable file gives an empty IniFile, so opening a new name starts with no
// sections. Stamping afterwards makes the next current() check match what was just read.
void load(OpenIni& f) {
    std::ifstream in(f.read_path, std::ios::binary);
    f.ini = in ? IniFile(std::string(std::istreambuf_iterator<char>(in), {})) : IniFile();
    stamp(f);
}

// The open file, read again when something else changed it since.
OpenIni* current() {
    if (!state().ini) return nullptr;
    OpenIni& f = *state().ini;
    std::error_code ec;
    const auto t = fs::last_write_time(f.read_path, ec);
    const std::optional<fs::file_time_type> now =
        ec ? std::nullopt : std::optional<fs::file_time_type>(t);
    // Reloads when the time appears, disappears or differs, or when the time is present but the
    // size changed. When the file is still absent (both times empty), nothing reloads, so values
    // kept only in memory after a failed save stay readable.
    if (now != f.stamp || (now && fs::file_size(f.read_path, ec) != f.size)) load(f);
    return &f;
}

// reading(), writing() and changing() differ only in the message. On a null return the handlers
// leave result untouched.
OpenIni* reading() {
    if (OpenIni* f = current()) return f;
    report("Trying to read from undefined INI file");
    return nullptr;
}
OpenIni* writing() {
    if (OpenIni* f = current()) return f;
    report("Trying to write to undefined INI file");
    return nullptr;
}
OpenIni* changing() {
    if (OpenIni* f = current()) return f;
    report("Trying to change undefined INI file");
    return nullptr;
}

// Writes the changed file back. A failure (a folder that cannot be written)
// is told once on stderr; the values stay readable for the run.
void save(OpenIni& f) {
    IFileSystem* files = state().files;
    std::string why = "no file system";
    if (files && files->replace_file(f.write_path, f.ini.text(), &why)) {
        // After the first successful save, reloads and stamps follow the written copy rather than
        // the original read location.
        f.read_path = f.write_path;
        // Stamping our own write keeps current() from treating it as an outside change and
        // reloading.
        stamp(f);
        return;
    }
    // The flag lives in this OpenIni, so a later ini_open starts fresh and can report a failure
    // again.
    if (f.save_failed) return;
    f.save_failed = true;
    if (rt().platform && rt().platform->console())
        rt().platform->console()->err_line("kxrun: cannot write the INI file " + f.write_path +
                                           ": " + why);
}

KX_HANDLER(f_ini_open) {
    const std::string_view name = arg_text(args[0]);
    // Any slash or backslash is rejected, and whatever file was already open stays open.
    if (name.find_first_of("\\/") != std::string_view::npos)
        return report("INI files must be located in the same directory as the program");
    OpenIni f;
    f.name = std::string(name);
    f.read_path = game_read_path(rt().options, name);
    f.write_path = game_write_path(rt().options, name);
    load(f);
    // Replaces the previous file without writing it, since every change was already saved when it
    // was made.
    state().ini = std::move(f);
}
KX_HANDLER(f_ini_close) {
    state().ini.reset();
}
KX_HANDLER(f_ini_read_string) {
    OpenIni* f = reading();
    if (!f) return;
    const auto v = f->ini.read(arg_text(args[0]), arg_text(args[1]));
    // A missing key yields the third argument unchanged as the default.
    result = v ? RValue(KxString(*v)) : RValue(arg_text(args[2]));
}
KX_HANDLER(f_ini_read_real) {
    OpenIni* f = reading();
    if (!f) return;
    const auto v = f->ini.read(arg_text(args[0]), arg_text(args[1]));
    // The default is turned into text and parsed by the same tolerant_real as a stored value, so
    // both paths parse alike.
    result.set_real(tolerant_real(v ? *v : general_text(arg_real(args[2]))));
}
void write(const RValue* args, const std::string& value) {
    OpenIni* f = writing();
    // The file is saved only when IniFile::write returns true.
    if (f && f->ini.write(arg_text(args[0]), arg_text(args[1]), value)) save(*f);
}
KX_HANDLER(f_ini_write_string) {
    write(args, std::string(arg_text(args[2])));
}
KX_HANDLER(f_ini_write_real) {
    write(args, general_text(arg_real(args[2])));
}
KX_HANDLER(f_ini_key_exists) {
    OpenIni* f = reading();
    if (f) result.set_real(f->ini.key_exists(arg_text(args[0]), arg_text(args[1])) ? 1 : 0);
}
KX_HANDLER(f_ini_section_exists) {
    OpenIni* f = reading();
    if (f) result.set_real(f->ini.section_exists(arg_text(args[0])) ? 1 : 0);
}
KX_HANDLER(f_ini_key_delete) {
    OpenIni* f = changing();
    // Deleting saves only when the delete returns true.
    if (f && f->ini.delete_key(arg_text(args[0]), arg_text(args[1]))) save(*f);
}
KX_HANDLER(f_ini_section_delete) {
    OpenIni* f = changing();
    if (f && f->ini.delete_section(arg_text(args[0]))) save(*f);
}

// Each count equals the number of args entries its handler reads.
constexpr BuiltinDef kFunctions[] = {
    {"ini_open", f_ini_open, 1},
    {"ini_close", f_ini_close, 0},
    {"ini_read_string", f_ini_read_string, 3},
    {"ini_read_real", f_ini_read_real, 3},
    {"ini_write_string", f_ini_write_string, 3},
    {"ini_write_real", f_ini_write_real, 3},
    {"ini_key_exists", f_ini_key_exists, 2},
    {"ini_section_exists", f_ini_section_exists, 1},
    {"ini_key_delete", f_ini_key_delete, 2},
    {"ini_section_delete", f_ini_section_delete, 1},
};

}  // namespace

void register_function_ini(FunctionTable& table) {
    table.add(kFunctions);
}

}  // namespace kx
