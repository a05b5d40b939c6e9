/*
 * Keeps a clipboard in memory for runs without a desktop, and converts text between the game's
 * form and the desktop's. desktop_text_from_game turns line ends into LF before the code page
 * becomes UTF-8. game_text_from_desktop goes the other way: the code page comes first, then CR LF.
 */
#include "platform/clipboard.h"

#include "platform/western_text.h"

namespace kx {

namespace {

class MemoryClipboard final : public IClipboard {
public:
    bool has_text() override { return !m_text.empty(); }
    std::string text() override { return m_text; }
    void set_text(std::string_view text) override { m_text = std::string(text); }

private:
    std::string m_text;
};

}  // namespace

std::unique_ptr<IClipboard> create_memory_clipboard() {
    return std::make_unique<MemoryClipboard>();
}

std::string desktop_text_from_game(std::string_view text) {
    std::string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR that has an LF right after it is dropped, so "a\r\nb" becomes "a\nb" while a
        // lone CR in "a\rb" stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf += text[i];
    }
    return utf8_from_western(lf);
}

std::string game_text_from_desktop(std::string_view text) {
    const std::string western = western_from_utf8(text);
    std::string out;
    out.reserve(western.size() + 16);
    for (size_t i = 0; i < western.size(); ++i) {
        // The test looks at the converted text, so "a\nb\r\n" becomes "a\r\nb\r\n": an LF that
        // already has its CR gets no second one.
        if (western[i] == '\n' && (i == 0 || western[i - 1] != '\r')) out += '\r';
        out += western[i];
    }
    return out;
}

}  // namespace kx
