/*
 * Gives the files subsystem its life cycle. create makes the FilesState and copies in the
 * platform's registry, file system and program services when a platform exists. register_builtins
 * adds the file, registry and INI built-ins, and shutdown closes everything through close_all,
 * which the destructor also runs.
 */
#include "files/files_main.h"

#include "core/runtime.h"
#include "platform/platform.h"
#include "script/script_state.h"

namespace kx {

FilesState::~FilesState() {
    close_all();
}

void FilesState::close_all() {
    for (BinarySlot& s : binary) {
        if (s.file) std::fclose(s.file);
        // Resetting the slot clears its open flag and path, so the free-slot scan can hand the
        // number out again.
        s = BinarySlot{};
    }
    for (TextSlot& s : text) {
        if (s.file) std::fclose(s.file);
        s = TextSlot{};
    }
    search_open = false;
    found.clear();
    next_found = 0;
    ini.reset();
}

namespace {

void create(Runtime& r) {
    FilesState& st = r.emplace<FilesState>();
    if (r.platform) {
        st.registry = r.platform->registry();
        st.files = r.platform->files();
        st.programs = r.platform->programs();
    }
}

void register_builtins(Runtime& r) {
    FunctionTable& table = r.get<ScriptState>().functions;
    register_function_file(table);
    register_function_registry(table);
    register_function_ini(table);
}

void shutdown(Runtime& r) {
    r.get<FilesState>().close_all();
}

}  // namespace

const Subsystem kFilesSubsystem{
    .name = "files",
    .create = create,
    .register_builtins = register_builtins,
    .shutdown = shutdown,
};

}  // namespace kx
