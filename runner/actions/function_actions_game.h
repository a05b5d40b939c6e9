#pragma once
// What the rooms, game and information actions share with their tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The items of a comma list: separated by commas; an unquoted item also ends
// at a blank or control character, and those are skipped between items; a
// quoted item keeps commas and blanks, "" standing for one quote; a comma
// that ends the text adds an empty item. A zero byte ends the text.
std::vector<std::string> split_comma_text(std::string_view text);

// The font of action_highscore_show, written as name, size, colour, bold,
// italic, underline, strike-out. The size and colour are empty when their
// item is missing or not a decimal integer; a flag is on only for the text
// "1", so a missing one is off.
struct FontDescription {
    std::string name;
    std::optional<int32_t> size, colour;
    bool bold = false, italic = false, underline = false, strikeout = false;
};
FontDescription parse_font_description(std::string_view text);

}  // namespace kx
