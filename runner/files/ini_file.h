#pragma once
// An INI file as Windows' profile functions see it: "[section]" lines open
// sections, "key=value" lines hold values, lines starting with ";" are
// comments. Section and key names match without regard to case, after
// leading and trailing blanks are dropped; the first match wins. A value
// loses its surrounding blanks, and one pair of matching quotes around it.
// Lines before the first section belong to none. Changes keep every other
// line as it was, comments and blank lines too.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class IniFile {
public:
    IniFile() = default;
    // The text of a file (any of CR LF, LF or CR line ends; the file keeps
    // the first kind it has when written back).
    explicit IniFile(std::string_view text);

    std::optional<std::string> read(std::string_view section, std::string_view key) const;
    bool key_exists(std::string_view section, std::string_view key) const;
    bool section_exists(std::string_view section) const;
    // Each answers whether the text changed.
    bool write(std::string_view section, std::string_view key, std::string_view value);
    bool delete_key(std::string_view section, std::string_view key);
    bool delete_section(std::string_view section);

    std::string text() const;

private:
    // The lines of a section: its header and the lines up to the next one.
    struct Range {
        size_t header, end;
    };
    std::optional<Range> find_section(std::string_view section) const;
    std::optional<size_t> find_key(const Range& r, std::string_view key) const;

    std::vector<std::string> m_lines;
    std::string m_eol = "\r\n";
};

}  // namespace kx
