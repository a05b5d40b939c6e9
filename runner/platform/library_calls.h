#pragma once
// Libraries that only some games need (video decoding, MIDI synthesis) are
// opened when first used instead of being linked: opening them, and the many
// libraries they bring, would otherwise cost every start-up. A user lists
// the calls it makes in an X-macro, declares a table of them with
// KX_CALL_MEMBER and fills it with KX_CALL_FIND:
//     struct Calls { MY_CALLS(KX_CALL_MEMBER) std::string error; };
//     Calls table;  // the names KX_CALL_FIND expects
//     LibrarySet libs;
//     if (libs.open({"libfoo.so.1"}, table.error)) (void)(true MY_CALLS(KX_CALL_FIND));
#include <initializer_list>
#include <string>
#include <vector>

namespace kx {

class LibrarySet {
public:
    // Opens each library (a name the system's loader looks for), in order;
    // false with *error saying why. They stay open until the process ends.
    bool open(std::initializer_list<const char*> names, std::string& error);
    // The address of a symbol in any of them, or null.
    void* find(const char* symbol) const;

    // Finds one call; false with error naming it when it is missing.
    template <class F>
    bool find_call(F& call, const char* name, std::string& error) const {
        call = reinterpret_cast<F>(find(name));
        if (!call) error = std::string(name) + " is missing from " + m_names;
        return call != nullptr;
    }

private:
    std::vector<void*> m_libs;
    std::string m_names;
};

#define KX_CALL_MEMBER(f) decltype(&::f) f = nullptr;
#define KX_CALL_FIND(f) &&libs.find_call(table.f, #f, table.error)

}  // namespace kx
