#pragma once
// A page of rich text as the game information window and the splash window
// show it: paragraphs of runs, each run one style. Texts are UTF-8 (a page
// may be in any code page); a tab stays a tab and a line break inside a
// paragraph is "\n".
#include <cstdint>
#include <string>
#include <vector>

namespace kx {

enum class TextAlign { Left, Centre, Right, Justify };

struct TextRun {
    std::string text;
    std::string font = "Arial";
    double size = 12;  // points
    bool bold = false, italic = false, underline = false, strike = false;
    uint32_t colour = 0;  // game colour
    bool operator==(const TextRun&) const = default;
};

struct TextParagraph {
    TextAlign align = TextAlign::Left;
    int left_indent = 0, first_indent = 0, right_indent = 0;  // pixels
    int space_before = 0, space_after = 0;                    // pixels
    std::vector<TextRun> runs;
};

struct RichText {
    std::vector<TextParagraph> paragraphs;
    // The text without styles, paragraphs ending in "\n".
    std::string plain() const {
        std::string out;
        for (const auto& p : paragraphs) {
            for (const auto& r : p.runs) out += r.text;
            out += '\n';
        }
        return out;
    }
};

}  // namespace kx
