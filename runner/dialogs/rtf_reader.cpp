/*
 * Converts RTF bytes into RichText paragraphs and runs in one forward pass of Reader. A stack of
 * Group entries copies the enclosing format on "{" and drops it on "}". Each control word changes
 * the top group, switches its destination or emits a character. Characters pass through add_text,
 * which extends the last run while the style is unchanged. \par, \row and the end of input close
 * paragraphs through end_paragraph, and font and colour tables are collected into containers that
 * runs read by index. Input not starting with "{\rtf" is split into plain lines instead.
 */
#include "dialogs/rtf_reader.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace kx {

namespace {

constexpr int kTwipsPerPixel = 15;  // 1440 twips an inch, 96 pixels an inch
constexpr int kMaxDepth = 1000;     // deeper groups are read as flat text

// Character format of a group; half_points follow \fs, so the default 24 is 12 points.
struct CharFormat {
    int font = -1;
    int half_points = 24;
    bool bold = false, italic = false, underline = false, strike = false;
    int colour = 0;  // index into the colour table; 0 the automatic colour
    bool operator==(const CharFormat&) const = default;
};

struct ParaFormat {
    TextAlign align = TextAlign::Left;
    int left = 0, first = 0, right = 0, before = 0, after = 0;  // twips
};

// Where the top group's characters go. Only Text reaches the output: FontTable and FontEntry
// collect font names, ColourTable collects colour entries, and Skip drops everything.
enum class Dest { Text, Skip, FontTable, ColourTable, FontEntry };

struct Group {
    CharFormat chr;
    ParaFormat para;
    Dest dest = Dest::Text;
    int uc = 1;  // characters that stand in for a \uN
};

struct FontInfo {
    std::string name;
    int code_page = 0;  // 0: the document's
};

// Maps an \fcharset value to the code page for that font's bytes. Unlisted values give 0, which
// leaves the document's code page in force.
int charset_code_page(int charset) {
    switch (charset) {
        case 77:
            return 10000;
        case 128:
            return 932;
        case 129:
            return 949;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 255:
            return 437;
        default:
            return 0;
    }
}

// Control words whose whole group is dropped, starred or not.
bool skipped_destination(std::string_view w) {
    static constexpr std::string_view kSkip[] = {"stylesheet",
                                                 "info",
                                                 "pict",
                                                 "header",
                                                 "headerl",
                                                 "headerr",
                                                 "headerf",
                                                 "footer",
                                                 "footerl",
                                                 "footerr",
                                                 "footerf",
                                                 "footnote",
                                                 "object",
                                                 "fldinst",
                                                 "listtable",
                                                 "listoverridetable",
                                                 "rsidtbl",
                                                 "generator",
                                                 "xmlnstbl",
                                                 "themedata",
                                                 "colorschememapping",
                                                 "latentstyles",
                                                 "datastore",
                                                 "pgdsctbl",
                                                 "filetbl",
                                                 "revtbl",
                                                 "bkmkstart",
                                                 "bkmkend",
                                                 "nonshppict",
                                                 "shppict",
                                                 "private",
                                                 "userprops",
                                                 "title",
                                                 "author",
                                                 "operator"};
    for (std::string_view s : kSkip)
        if (w == s) return true;
    return false;
}

class Reader {
public:
    explicit Reader(std::string_view d) : m_d(d) {}

    RichText run() {
        // The bottom group is never popped by close_group, so g() has a group even after
        // unbalanced "}".
        m_stack.push_back(Group{});
        while (m_pos < m_d.size()) {
            const char c = m_d[m_pos++];
            switch (c) {
                case '{':
                    // Beyond kMaxDepth a "{" pushes nothing and is only counted in m_flat, and its
                    // "}" only uncounts. Inner text therefore uses the deepest pushed group, and
                    // format changes made inside persist after the group closes.
                    if (m_stack.size() < kMaxDepth)
                        m_stack.push_back(m_stack.back());
                    else
                        ++m_flat;
                    break;
                case '}':
                    if (m_flat > 0)
                        --m_flat;
                    else
                        close_group();
                    break;
                case '\\':
                    control();
                    break;
                // Raw line ends are not text; paragraphs come from \par, \row or a backslash
                // before a line end.
                case '\r':
                case '\n':
                    break;
                default:
                    byte_char(static_cast<uint8_t>(c));
                    break;
            }
        }
        // Flushes a last paragraph lacking \par, but only when it has content, so input ending in
        // \par adds no empty paragraph.
        end_paragraph(false);
        return std::move(m_out);
    }

private:
    Group& g() { return m_stack.back(); }

    void close_group() {
        // A font entry without a closing ";" still records its name when its group ends.
        if (g().dest == Dest::FontEntry) finish_font_entry();
        if (m_stack.size() > 1) m_stack.pop_back();
    }

    // Trailing ";" and spaces are trimmed ("Arial;" stores "Arial"). An empty name leaves the
    // font's earlier name in place.
    void finish_font_entry() {
        std::string& n = m_font_name;
        while (!n.empty() && (n.back() == ';' || n.back() == ' ')) n.pop_back();
        if (m_font_index >= 0 && !n.empty()) m_fonts[m_font_index].name = n;
        n.clear();
    }

    void control() {
        if (m_pos >= m_d.size()) return;
        const char c = m_d[m_pos];
        // A non-letter after the backslash is a control symbol such as \\, \{ or \' and takes no
        // parameter.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            symbol(c);
            return;
        }
        // Example: "\li720 x" gives word "li" and parameter 720, and the single space is consumed
        // as the delimiter.
        const size_t start = m_pos;
        while (m_pos < m_d.size() && std::isalpha(static_cast<unsigned char>(m_d[m_pos]))) ++m_pos;
        const std::string_view word = m_d.substr(start, m_pos - start);
        bool has_param = false;
        long param = 0;
        // The parameter is an optional "-" and digits. At most 11 characters, sign included, reach
        // strtol, and further digits are consumed so they never become text.
        if (m_pos < m_d.size() &&
            (m_d[m_pos] == '-' || std::isdigit(static_cast<unsigned char>(m_d[m_pos])))) {
            const size_t ps = m_pos;
            if (m_d[m_pos] == '-') ++m_pos;
            while (m_pos < m_d.size() && std::isdigit(static_cast<unsigned char>(m_d[m_pos])) &&
                   m_pos - ps < 10)
                ++m_pos;
            while (m_pos < m_d.size() && std::isdigit(static_cast<unsigned char>(m_d[m_pos])))
                ++m_pos;  // digits beyond a 32-bit value are dropped
            param = std::strtol(
                std::string(m_d.substr(ps, std::min<size_t>(m_pos - ps, 11))).c_str(), nullptr, 10);
            has_param = true;
        }
        if (m_pos < m_d.size() && m_d[m_pos] == ' ') ++m_pos;  // the delimiter
        word_with(word, has_param, param);
    }

    void symbol(char c) {
        switch (c) {
            case '\\':
            case '{':
            case '}':
                byte_char(static_cast<uint8_t>(c));
                break;
            case '\'': {
                // With fewer than two characters left, the \' shows nothing.
                if (m_pos + 2 > m_d.size()) return;
                const std::string hex(m_d.substr(m_pos, 2));
                char* end = nullptr;
                const long v = std::strtol(hex.c_str(), &end, 16);
                // The two characters are consumed only when strtol reads both as hex, otherwise
                // they are read as ordinary text. "\'e9" gives byte 0xE9, translated through the
                // font's code page.
                if (end == hex.c_str() + 2) {
                    m_pos += 2;
                    byte_char(static_cast<uint8_t>(v));
                }
                break;
            }
            case '~':
                unicode_char(0xA0);
                break;
            case '_':
                unicode_char('-');
                break;
            case '*':
                // An ignorable destination: skipped unless we know it.
                m_starred = true;
                // Returns before the reset below so the flag survives until the next control word.
                return;
            case '\r':
            case '\n':
                new_paragraph();
                break;
            case '\t':
                unicode_char('\t');
                break;
            default:
                break;  // \- and other symbols show nothing
        }
        // Any other symbol clears a pending "\*", which applies only to the word right after it.
        m_starred = false;
    }

    // Unknown words are ignored, except one right after "\*" or listed in skipped_destination,
    // which turns the group into Skip.
    void word_with(std::string_view w, bool has_param, long p) {
        const bool starred = m_starred;
        m_starred = false;
        // No parameter or a nonzero one turns a toggle on: "\b" and "\b1" set bold, "\b0" clears
        // it.
        const bool on = !has_param || p != 0;
        CharFormat& ch = g().chr;
        ParaFormat& pa = g().para;
        if (w == "par") return new_paragraph();
        if (w == "line") return unicode_char('\n');
        if (w == "tab") return unicode_char('\t');
        if (w == "cell") return unicode_char('\t');
        if (w == "row") return new_paragraph();
        if (w == "u") {
            long v = p;
            if (v < 0) v += 65536;
            unicode_char(static_cast<uint32_t>(v));
            m_skip_chars = g().uc;
            return;
        }
        if (w == "uc") {
            // The count is clamped to 0..8; a missing or negative parameter resets it to 1.
            g().uc = has_param && p >= 0 ? static_cast<int>(std::min(p, 8L)) : 1;
            return;
        }
        if (w == "b")
            ch.bold = on;
        else if (w == "i")
            ch.italic = on;
        else if (w == "ul" || w == "uld" || w == "uldash" || w == "uldb" || w == "ulw" ||
                 w == "ulwave" || w == "ulth")
            ch.underline = on;
        else if (w == "ulnone")
            ch.underline = false;
        else if (w == "strike" || w == "striked")
            ch.strike = on;
        else if (w == "fs")
            ch.half_points = has_param && p > 0 ? static_cast<int>(std::min(p, 3276L)) : 24;
        else if (w == "cf")
            ch.colour = static_cast<int>(std::max(p, 0L));
        else if (w == "f") {
            // In the font table, \fN starts an entry: the group becomes FontEntry, the index is
            // kept, and the map entry is created so the font exists even without a name. Elsewhere
            // \fN selects the font for the text that follows.
            if (g().dest == Dest::FontTable || g().dest == Dest::FontEntry) {
                g().dest = Dest::FontEntry;
                m_font_index = static_cast<int>(p);
                m_fonts[m_font_index];
                m_font_name.clear();
            } else {
                ch.font = static_cast<int>(p);
            }
        } else if (w == "fcharset") {
            // \fcharset and \cpg count only inside a font entry, where they set that font's code
            // page.
            if (g().dest == Dest::FontEntry && m_font_index >= 0)
                m_fonts[m_font_index].code_page = charset_code_page(static_cast<int>(p));
        } else if (w == "cpg") {
            if (g().dest == Dest::FontEntry && m_font_index >= 0)
                m_fonts[m_font_index].code_page = static_cast<int>(p);
        } else if (w == "deff")
            m_default_font = static_cast<int>(p);
        else if (w == "ansicpg")
            m_code_page = static_cast<int>(p);
        else if (w == "mac")
            m_code_page = 10000;
        else if (w == "pc")
            m_code_page = 437;
        else if (w == "pca")
            m_code_page = 850;
        else if (w == "plain")
            ch = CharFormat{};
        else if (w == "pard")
            pa = ParaFormat{};
        else if (w == "ql")
            pa.align = TextAlign::Left;
        else if (w == "qc")
            pa.align = TextAlign::Centre;
        else if (w == "qr")
            pa.align = TextAlign::Right;
        else if (w == "qj")
            pa.align = TextAlign::Justify;
        else if (w == "li")
            pa.left = static_cast<int>(p);
        else if (w == "ri")
            pa.right = static_cast<int>(p);
        else if (w == "fi")
            pa.first = static_cast<int>(p);
        else if (w == "sb")
            pa.before = static_cast<int>(p);
        else if (w == "sa")
            pa.after = static_cast<int>(p);
        else if (w == "fonttbl")
            g().dest = Dest::FontTable;
        else if (w == "colortbl") {
            // A new colour table discards earlier entries; each entry is closed by a ";" seen in
            // byte_char.
            g().dest = Dest::ColourTable;
            m_colours.clear();
            m_colour = {};
        } else if (w == "red")
            m_colour[0] = static_cast<int>(p);
        else if (w == "green")
            m_colour[1] = static_cast<int>(p);
        else if (w == "blue")
            m_colour[2] = static_cast<int>(p);
        else if (w == "emdash")
            unicode_char(0x2014);
        else if (w == "endash")
            unicode_char(0x2013);
        else if (w == "bullet")
            unicode_char(0x2022);
        else if (w == "lquote")
            unicode_char(0x2018);
        else if (w == "rquote")
            unicode_char(0x2019);
        else if (w == "ldblquote")
            unicode_char(0x201C);
        else if (w == "rdblquote")
            unicode_char(0x201D);
        else if (w == "emspace" || w == "enspace" || w == "qmspace")
            unicode_char(' ');
        else if (starred || skipped_destination(w))
            g().dest = Dest::Skip;
    }

    // A character of the document's bytes: in the font's code page.
    void byte_char(uint8_t b) {
        // Table destinations come first. In the colour table only ";" matters, storing the pending
        // red, green and blue. In a font entry every byte joins the name until ";".
        Group& gr = g();
        if (gr.dest == Dest::ColourTable) {
            if (b == ';') {
                m_colours.push_back(m_colour);
                m_colour = {};
            }
            return;
        }
        if (gr.dest == Dest::FontEntry || gr.dest == Dest::FontTable) {
            if (gr.dest == Dest::FontEntry) m_font_name += static_cast<char>(b);
            if (b == ';' && gr.dest == Dest::FontEntry) finish_font_entry();
            return;
        }
        if (gr.dest == Dest::Skip) return;
        if (m_skip_chars > 0) {
            --m_skip_chars;
            return;
        }
        // The code page is the current font's (the \deff font when no \f was given) if it set one;
        // otherwise the document's from \ansicpg, \mac, \pc or \pca, 1252 by default. ASCII passes
        // unchanged, and other bytes go through a table built once per code page and cached in
        // m_tables.
        int cp = m_code_page;
        const int font = gr.chr.font >= 0 ? gr.chr.font : m_default_font;
        if (auto it = m_fonts.find(font); it != m_fonts.end() && it->second.code_page > 0)
            cp = it->second.code_page;
        if (b < 0x80) return add_text(std::string(1, static_cast<char>(b)));
        auto t = m_tables.find(cp);
        if (t == m_tables.end()) t = m_tables.emplace(cp, code_page_table(cp)).first;
        std::string s;
        append_utf8(s, t->second[b]);
        add_text(s);
    }

    void unicode_char(uint32_t cp) {
        // Characters outside Text destinations, in tables or skipped groups, vanish.
        if (g().dest != Dest::Text) return;
        std::string s;
        append_utf8(s, cp);
        add_text(s);
    }

    TextRun run_for(const CharFormat& c) const {
        TextRun r;
        const int font = c.font >= 0 ? c.font : m_default_font;
        if (auto it = m_fonts.find(font); it != m_fonts.end() && !it->second.name.empty())
            r.font = it->second.name;
        // Half-points to points: \fs21 gives 10.5.
        r.size = c.half_points / 2.0;
        r.bold = c.bold;
        r.italic = c.italic;
        r.underline = c.underline;
        r.strike = c.strike;
        // Colour 0 and indices past the table leave the run's colour at its default. Red goes to
        // the low byte and blue to bits 16..23: \red255\green128\blue0 gives 0x0080FF.
        if (c.colour > 0 && static_cast<size_t>(c.colour) < m_colours.size()) {
            const auto& rgb = m_colours[static_cast<size_t>(c.colour)];
            r.colour = static_cast<uint32_t>(rgb[0] & 0xFF) |
                       static_cast<uint32_t>(rgb[1] & 0xFF) << 8 |
                       static_cast<uint32_t>(rgb[2] & 0xFF) << 16;
        }
        return r;
    }

    void add_text(std::string_view s) {
        if (g().dest != Dest::Text) return;
        m_para_open = true;
        // A paragraph is closed with the paragraph format in force at its latest text or \par.
        m_para = g().para;
        TextRun style = run_for(g().chr);
        auto& runs = m_current.runs;
        // Runs are compared with their text blanked, so text in one style becomes one run. A
        // changed font, size, flag or colour starts a new run.
        if (!runs.empty()) {
            TextRun last = runs.back();
            last.text.clear();
            if (last == style) {
                runs.back().text += s;
                return;
            }
        }
        style.text = std::string(s);
        runs.push_back(std::move(style));
    }

    void new_paragraph() {
        // \par inside a table or skipped group closes nothing. Elsewhere the paragraph closes even
        // when empty, so blank lines survive.
        if (g().dest != Dest::Text) return;
        m_para = g().para;
        end_paragraph(true);
    }

    void end_paragraph(bool always) {
        if (!always && !m_para_open && m_current.runs.empty()) return;
        m_current.align = m_para.align;
        // Twips become pixels by integer division: \li720 gives 48, and anything under 15 twips
        // gives 0.
        m_current.left_indent = m_para.left / kTwipsPerPixel;
        m_current.first_indent = m_para.first / kTwipsPerPixel;
        m_current.right_indent = m_para.right / kTwipsPerPixel;
        m_current.space_before = m_para.before / kTwipsPerPixel;
        m_current.space_after = m_para.after / kTwipsPerPixel;
        m_out.paragraphs.push_back(std::move(m_current));
        m_current = TextParagraph{};
        m_para_open = false;
    }

    std::string_view m_d;
    size_t m_pos = 0;
    std::vector<Group> m_stack;
    int m_flat = 0;
    bool m_starred = false;
    int m_skip_chars = 0;
    int m_code_page = 1252;
    int m_default_font = 0;
    std::map<int, FontInfo> m_fonts;
    int m_font_index = -1;
    std::string m_font_name;
    std::vector<std::array<int, 3>> m_colours;
    std::array<int, 3> m_colour{};
    std::map<int, std::array<uint32_t, 256>> m_tables;
    RichText m_out;
    TextParagraph m_current;
    ParaFormat m_para;
    bool m_para_open = false;
};

// Each CR, LF or CR LF ends a paragraph, and empty lines give paragraphs with no runs. A last line
// without a line end is kept only if it has text. Bytes are read as code page 1252.
RichText plain_lines(std::string_view d) {
    RichText t;
    const auto table = code_page_table(1252);
    TextParagraph p;
    std::string line;
    auto flush = [&] {
        TextRun r;
        r.text = line;
        if (!line.empty()) p.runs.push_back(r);
        t.paragraphs.push_back(std::move(p));
        p = TextParagraph{};
        line.clear();
    };
    for (size_t i = 0; i < d.size(); ++i) {
        const char c = d[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < d.size() && d[i + 1] == '\n') ++i;
            flush();
        } else {
            append_utf8(line, table[static_cast<uint8_t>(c)]);
        }
    }
    if (!line.empty()) flush();
    return t;
}

}  // namespace

RichText read_rtf(std::string_view data) {
    size_t i = 0;
    while (i < data.size() && std::isspace(static_cast<unsigned char>(data[i]))) ++i;
    // Leading whitespace is skipped before looking for "{\rtf". Anything else, empty input
    // included, goes to plain_lines.
    if (data.substr(i, 5) != "{\\rtf") return plain_lines(data);
    return Reader(data).run();
}

}  // namespace kx
