/*
 * Opens the listed libraries in order with dlopen, keeping each handle and a comma-joined name
 * list for error messages, and looks symbols up across them.
 */
#include "platform/library_calls.h"

#include <dlfcn.h>

namespace kx {

bool LibrarySet::open(std::initializer_list<const char*> names, std::string& error) {
    for (const char* name : names) {
        void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            // If dlerror gives no text, the message falls back to naming the library that failed.
            error = why ? why : std::string("cannot open ") + name;
            return false;
        }
        m_libs.push_back(lib);
        m_names += (m_names.empty() ? "" : ", ") + std::string(name);
    }
    return true;
}

void* LibrarySet::find(const char* symbol) const {
    // Libraries are searched in the order they were opened, so the first one that defines the
    // symbol wins.
    for (void* lib : m_libs)
        if (void* f = dlsym(lib, symbol)) return f;
    return nullptr;
}

}  // namespace kx
