/*
 * Parses INI text into a vector of lines plus the first line ending seen, and answers every query
 * and edit by scanning those lines again. find_section gives a header's index and the index of the
 * next header or the end, find_key searches only inside that range, and the public methods combine
 * the two. Edits insert, replace or erase whole lines, so untouched lines survive verbatim, and
 * text() joins them back with the stored ending.
 */
#include "files/ini_file.h"

namespace kx {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII-only case folding: only A to Z are lowered, so bytes outside that range must match
// exactly.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The section a header line names: up to "]", or to the end of a line
// that lacks one.
std::optional<std::string_view> header_name(std::string_view line) {
    line = trim(line);
    if (line.empty() || line[0] != '[') return std::nullopt;
    line.remove_prefix(1);
    const size_t close = line.find(']');
    // E.g. " [ Main ] x" gives "Main", "[Main" gives "Main", and text after the first "]" is
    // ignored.
    return trim(close == std::string_view::npos ? line : line.substr(0, close));
}

bool comment(std::string_view line) {
    line = trim(line);
    // Only ";" after leading blanks marks a comment; a ";" later in a line stays part of the key
    // or value.
    return !line.empty() && line[0] == ';';
}

// The key of a line: the text before "=", or the whole line when it has
// none (such a line is a key with an empty value).
std::string_view key_of(std::string_view line) {
    const size_t eq = line.find('=');
    return trim(eq == std::string_view::npos ? line : line.substr(0, eq));
}

std::string value_of(std::string_view line) {
    const size_t eq = line.find('=');
    // A line without "=" has an empty value. Quotes are removed only when the same quote ends both
    // sides, so 'a' gives a, but a lone quote or a mixed pair stays as it is.
    if (eq == std::string_view::npos) return {};
    std::string_view v = trim(line.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

}  // namespace

IniFile::IniFile(std::string_view text) {
    bool eol_known = false;
    size_t start = 0;
    // Text ending in a line break gives no trailing empty line, since the loop stops when start
    // reaches the end; empty text gives no lines and keeps the default CR LF.
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            m_lines.emplace_back(text.substr(start));
            break;
        }
        m_lines.emplace_back(text.substr(start, end - start));
        size_t next = end + 1;
        // CR followed by LF is one ending; LF followed by CR counts as two, with an empty line
        // between.
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        if (!eol_known) {
            m_eol = std::string(text.substr(end, next - end));
            eol_known = true;
        }
        start = next;
    }
}

std::optional<IniFile::Range> IniFile::find_section(std::string_view section) const {
    section = trim(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = header_name(m_lines[i]);
        // Only the first section with the name counts; a later duplicate is never found or
        // changed.
        if (!name || !same(*name, section)) continue;
        size_t end = i + 1;
        while (end < m_lines.size() && !header_name(m_lines[end])) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> IniFile::find_key(const Range& r, std::string_view key) const {
    key = trim(key);
    // Lines before the first header lie in no range, so their keys are never found.
    for (size_t i = r.header + 1; i < r.end; ++i) {
        const std::string_view line = m_lines[i];
        if (trim(line).empty() || comment(line)) continue;
        if (same(key_of(line), key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const {
    const auto r = find_section(section);
    if (!r) return std::nullopt;
    const auto k = find_key(*r, key);
    if (!k) return std::nullopt;
    return value_of(m_lines[*k]);
}

bool IniFile::key_exists(std::string_view section, std::string_view key) const {
    const auto r = find_section(section);
    return r && find_key(*r, key);
}

bool IniFile::section_exists(std::string_view section) const {
    return find_section(section).has_value();
}

bool IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
    const auto r = find_section(section);
    if (!r) {
        // A blank line separates the new section from earlier text, unless the file is empty or
        // already ends in a blank line.
        if (!m_lines.empty() && !trim(m_lines.back()).empty()) m_lines.emplace_back();
        m_lines.push_back("[" + std::string(trim(section)) + "]");
        m_lines.push_back(std::string(trim(key)) + "=" + std::string(value));
        return true;
    }
    if (const auto k = find_key(*r, key)) {
        // The key keeps the spelling it has in the file.
        std::string line = std::string(key_of(m_lines[*k])) + "=" + std::string(value);
        // Compared with the line as stored, so "Name = 5" rewritten as "Name=5" counts as a change
        // although the value is the same.
        if (line == m_lines[*k]) return false;
        m_lines[*k] = std::move(line);
        return true;
    }
    // After the section's last line that is not blank.
    size_t at = r->end;
    while (at > r->header + 1 && trim(m_lines[at - 1]).empty()) --at;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at),
                   std::string(trim(key)) + "=" + std::string(value));
    return true;
}

bool IniFile::delete_key(std::string_view section, std::string_view key) {
    const auto r = find_section(section);
    if (!r) return false;
    const auto k = find_key(*r, key);
    if (!k) return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*k));
    return true;
}

bool IniFile::delete_section(std::string_view section) {
    const auto r = find_section(section);
    if (!r) return false;
    // Removes the header and everything up to the next header, the section's trailing comments and
    // blank lines included.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(r->header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(r->end));
    return true;
}

std::string IniFile::text() const {
    std::string out;
    // Every line, the last included, gets the ending, so "a\r\nb" comes back as "a\r\nb\r\n".
    for (const std::string& line : m_lines) out += line + m_eol;
    return out;
}

}  // namespace kx
