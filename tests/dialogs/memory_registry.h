/*
 * Keeps keys and values in two maps keyed by root and lowercased names, so reads, writes and
 * removals ignore case. A write creates its key first, then stores the value and counts itself in
 * the public writes field for tests to check. Keys are never removed, and removing a value leaves
 * its key in place.
 */
#pragma once
// A registry store kept in memory, for tests that need one before (or
// without) the per-user store on disk.
#include <map>
#include <string>
#include <tuple>

#include "platform/registry_store.h"

namespace kx::test {

class MemoryRegistry : public IRegistryStore {
public:
    bool key_exists(RegistryRoot root, std::string_view key) override {
        return m_keys.count({root, lower(key)}) > 0;
    }
    bool create_key(RegistryRoot root, std::string_view key) override {
        m_keys.insert({{root, lower(key)}, true});
        return true;
    }
    std::optional<RegistryValue> read(RegistryRoot root, std::string_view key,
                                      std::string_view name) override {
        auto it = m_values.find({root, lower(key), lower(name)});
        if (it == m_values.end()) return std::nullopt;
        return it->second;
    }
    bool write(RegistryRoot root, std::string_view key, std::string_view name,
               const RegistryValue& v) override {
        create_key(root, key);
        m_values[{root, lower(key), lower(name)}] = v;
        ++writes;
        return true;
    }
    bool remove_value(RegistryRoot root, std::string_view key, std::string_view name) override {
        return m_values.erase({root, lower(key), lower(name)}) > 0;
    }
    int writes = 0;

private:
    static std::string lower(std::string_view s) {
        std::string r(s);
        // Casting to unsigned char keeps std::tolower defined for bytes above 127.
        for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return r;
    }
    std::map<std::pair<RegistryRoot, std::string>, bool> m_keys;
    std::map<std::tuple<RegistryRoot, std::string, std::string>, RegistryValue> m_values;
};

}  // namespace kx::test
