// The rich-text reader on small documents, one group of control words each,
// against the runs and paragraphs they must give.
#include <gtest/gtest.h>

#include "dialogs/rtf_reader.h"

namespace kx {
namespace {

// A run as "text|font|size|biusx|colour" (b bold, i italic, u underline,
// s strike, x none), paragraphs separated by " / ", runs by " + ".
std::string show(const RichText& t) {
    std::string out;
    for (size_t p = 0; p < t.paragraphs.size(); ++p) {
        if (p) out += " / ";
        const TextParagraph& para = t.paragraphs[p];
        // Left alignment prints no mark. Any alignment other than centre or right prints j.
        if (para.align != TextAlign::Left)
            out += "[" + std::string(para.align == TextAlign::Centre  ? "c"
                                     : para.align == TextAlign::Right ? "r"
                                                                      : "j") +
                   "]";
        // The indent tag appears only when either indent is non-zero, printed as left then
        // first-line.
        if (para.left_indent || para.first_indent)
            out += "[" + std::to_string(para.left_indent) + "," +
                   std::to_string(para.first_indent) + "]";
        for (size_t k = 0; k < para.runs.size(); ++k) {
            const TextRun& r = para.runs[k];
            if (k) out += " + ";
            std::string flags;
            if (r.bold) flags += 'b';
            if (r.italic) flags += 'i';
            if (r.underline) flags += 'u';
            if (r.strike) flags += 's';
            char size[16];
            // %g drops trailing zeros, so a size of 12.0 prints as "12".
            std::snprintf(size, sizeof size, "%g", r.size);
            out += r.text + "|" + r.font + "|" + size + "|" + (flags.empty() ? "x" : flags) +
                   "|" + std::to_string(r.colour);
        }
    }
    return out;
}

TEST(RtfReader, ControlWordGroups) {
    struct Case {
        const char* what;
        const char* rtf;
        const char* want;
    } cases[] = {
        {"plain paragraphs", R"({\rtf1\ansi Hello\par World\par})",
         "Hello|Arial|12|x|0 / World|Arial|12|x|0"},
        {"an empty paragraph stays", R"({\rtf1 a\par\par b})",
         "a|Arial|12|x|0 /  / b|Arial|12|x|0"},
        {"bold, italic, underline, strike on and off",
         R"({\rtf1 {\b B}\i I\i0 {\ul U}\ulnone {\strike S} n\b1 x\b0})",
         "B|Arial|12|b|0 + I|Arial|12|i|0 + U|Arial|12|u|0 + S|Arial|12|s|0 + "
         " n|Arial|12|x|0 + x|Arial|12|b|0"},
        {"font table and sizes",
         R"({\rtf1\deff1{\fonttbl{\f0\froman Times New Roman;}{\f1\fswiss\fcharset0 Arial;}}\fs20 a\f0\fs36 b})",
         "a|Arial|10|x|0 + b|Times New Roman|18|x|0"},
        {"font table without inner groups", R"({\rtf1{\fonttbl\f0 Courier New;\f1 Verdana;}\f1 v})",
         "v|Verdana|12|x|0"},
        {"colour table", R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}\cf1 r\cf2 b\cf0 a})",
         "r|Arial|12|x|255 + b|Arial|12|x|16711680 + a|Arial|12|x|0"},
        {"alignment and indents", R"({\rtf1\qc c\par\pard\qr r\par\pard\li300\fi-150 i\par\pard\qj j})",
         "[c]c|Arial|12|x|0 / [r]r|Arial|12|x|0 / [20,-10]i|Arial|12|x|0 / [j]j|Arial|12|x|0"},
        {"tabs and line breaks", R"({\rtf1 a\tab b\line c})", "a\tb\nc|Arial|12|x|0"},
        {"escaped characters", R"({\rtf1 \{x\}\\ \'e9\'80 \~\emdash})",
         "{x}\\ \xC3\xA9\xE2\x82\xAC \xC2\xA0\xE2\x80\x94|Arial|12|x|0"},
        {"unicode with its fallback", R"({\rtf1\uc1 \u8364?a\u-4064?})",
         "\xE2\x82\xAC" "a\xEF\x80\xA0|Arial|12|x|0"},
        {"code page of the document", R"({\rtf1\ansi\ansicpg1251 \'c4\'e0})",
         "\xD0\x94\xD0\xB0|Arial|12|x|0"},
        {"code page of a font", R"({\rtf1{\fonttbl{\f0 Arial;}{\f1\fcharset238 Arial CE;}}\f1\'b9})",
         "\xC4\x85|Arial CE|12|x|0"},
        {"unknown and skipped destinations",
         R"({\rtf1{\*\generator Tool;}{\info{\title T}}{\stylesheet{\s0 Normal;}}\foo12 k{\*\unknown z}{\pict 0a0b}})",
         "k|Arial|12|x|0"},
        {"plain resets the characters", R"({\rtf1\b\i\fs40 x\plain y})",
         "x|Arial|20|bi|0 + y|Arial|12|x|0"},
        {"groups restore formatting", R"({\rtf1 a{\b b{\i c}d}e})",
         "a|Arial|12|x|0 + b|Arial|12|b|0 + c|Arial|12|bi|0 + d|Arial|12|b|0 + e|Arial|12|x|0"},
        {"source line ends are not text", "{\\rtf1 one\r\ntwo\\\r\nthree}",
         "onetwo|Arial|12|x|0 / three|Arial|12|x|0"},
        {"not rich text: plain lines", "first\r\nsecond\xe9",
         "first|Arial|12|x|0 / second\xC3\xA9|Arial|12|x|0"},
        {"unbalanced groups end cleanly", R"({\rtf1 a}}}b{)", "ab|Arial|12|x|0"},
        {"a truncated escape", R"({\rtf1 a\')", "a|Arial|12|x|0"},
    };
    // Each case also covers the edges. A raw CR LF in the source is dropped, but a backslash
    // before a line end breaks the paragraph. Input not starting as rich text becomes one
    // paragraph per line. Stray closing braces and a trailing open brace are ignored, and a
    // cut-off hex escape adds nothing.
    for (const Case& c : cases) EXPECT_EQ(show(read_rtf(c.rtf)), c.want) << c.what;
}

TEST(RtfReader, DeepNestingIsNotAStackProblem) {
    std::string deep = "{\\rtf1 ";
    // 100000 nested groups each turn bold on. The reader must get through them and close them all
    // without failing.
    for (int i = 0; i < 100000; ++i) deep += "{\\b ";
    deep += "x";
    for (int i = 0; i < 100000; ++i) deep += "}";
    deep += "}";
    const RichText t = read_rtf(deep);
    // The braces balance, so everything stays in one paragraph, and the last run holds the x.
    ASSERT_EQ(t.paragraphs.size(), 1u);
    EXPECT_EQ(t.paragraphs[0].runs.back().text, "x");
}

}  // namespace
}  // namespace kx
