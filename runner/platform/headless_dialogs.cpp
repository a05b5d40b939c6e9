// The game's windows without a screen: each prints what it shows on stderr
// and takes its answer from the answers list, so that tests and scripted runs
// drive them. Without an answer a window closes as Escape closes it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/dialog_windows.h"
#include "platform/headless.h"

namespace kx {

namespace {

// Lower-cases and drops '&' so that an answer "yes" matches the caption "&Yes".
std::string lower_plain(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != '&') r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The whole string must parse as a base-10 number: "12x" and "" fail, while strtol accepts a sign.
bool whole_number(const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return end && *end == 0;
}

// Every window prints through the shared HeadlessDialogs and takes at most one answer from its
// queue. Answers are therefore used in the order in which windows open, and a window that takes
// none leaves the next answer for the next window.
class HeadlessDialogWindows : public IDialogWindows {
public:
    explicit HeadlessDialogWindows(HeadlessDialogs& d) : m_d(d) {}

    MessageResult message_window(const MessageWindowSpec& desc) override {
        m_d.print(desc.text);
        MessageResult r{0, desc.edit_text};
        // A window with one button and nothing to type has nothing to answer.
        int shown = 0;
        for (const std::string& c : desc.captions) shown += c.empty() ? 0 : 1;
        // Such a window takes no answer, which keeps the answers list lined up with the windows
        // that need one.
        if (!desc.edit && shown <= 1) return r;
        std::string a;
        if (!m_d.next_answer(a)) return r;
        if (desc.edit) {
            // The answer is what is typed; the window closes as Enter closes it.
            r.edit_text = a;
            // 13 is Enter's virtual key. A negative result from key_result becomes 0, and without
            // the callback the first button is taken.
            r.button = desc.key_result ? std::max(desc.key_result(13, false), 0) : 1;
            return r;
        }
        // Matching goes in this order: a caption by name, then a number 0 to 3 naming a shown
        // button, then the Escape and Enter words. With the captions "&Yes", "&No" and "", the
        // answer "no" gives 2, while "3" matches nothing and closes as Escape.
        const std::string l = lower_plain(a);
        for (int k = 0; k < 3; ++k)
            if (!desc.captions[k].empty() && lower_plain(desc.captions[k]) == l) {
                r.button = k + 1;
                return r;
            }
        long n = 0;
        if (whole_number(l, n) && n >= 0 && n <= 3 && (n == 0 || !desc.captions[n - 1].empty())) {
            r.button = static_cast<int>(n);
        } else if (l == "escape" || l == "esc") {
            r.button = 0;
        } else if (l == "enter" || l == "return") {
            r.button = desc.key_result ? std::max(desc.key_result(13, false), 0) : 1;
        } else {
            m_d.print("answer \"" + a + "\" names no button; the window closes as by Escape");
        }
        return r;
    }

    int menu(const MenuSpec& desc) override {
        std::string shown;
        for (const auto& item : desc.items) shown += (shown.empty() ? "" : " | ") + item;
        m_d.print("menu: " + shown);
        std::string a;
        if (!m_d.next_answer(a)) return -1;
        const std::string l = lower_plain(a);
        // Names are tried first; separators are skipped so an answer "-" never picks one.
        for (size_t i = 0; i < desc.items.size(); ++i)
            if (desc.items[i] != "-" && lower_plain(desc.items[i]) == l) return static_cast<int>(i);
        long n = 0;
        if (whole_number(l, n)) {
            // For the items "Open", "-" and "Quit", the answer "1" reaches k == 1 at index 2 and
            // returns 2. An unmatched answer is still consumed and gives -1.
            long k = 0;  // items are numbered without the separators
            for (size_t i = 0; i < desc.items.size(); ++i) {
                if (desc.items[i] == "-") continue;
                if (k++ == n) return static_cast<int>(i);
            }
        }
        return -1;
    }

    std::optional<uint32_t> choose_colour(uint32_t start) override {
        m_d.print("colour: " + std::to_string(start));
        std::string a;
        if (!m_d.next_answer(a) || a.empty()) return std::nullopt;
        // "#RRGGBB" is read as RGB and its bytes are swapped into a game colour, so "#FF0000"
        // gives 0x0000FF. A plain decimal number is taken as a game colour already.
        if (a[0] == '#' && a.size() == 7) {
            char* end = nullptr;
            const unsigned long rgb = std::strtoul(a.c_str() + 1, &end, 16);
            if (end && *end == 0)
                return static_cast<uint32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) |
                                             ((rgb & 0xFF) << 16));
        }
        long n = 0;
        if (whole_number(a, n) && n >= 0 && n <= 0xFFFFFF) return static_cast<uint32_t>(n);
        return std::nullopt;
    }

    std::optional<std::string> choose_file(const FileChooserSpec& desc) override {
        m_d.print(std::string(desc.save ? "save file: " : "open file: ") + desc.name);
        return path_answer();
    }

    std::optional<std::string> choose_folder(const std::string& caption,
                                             const std::string& start) override {
        m_d.print("folder: " + (caption.empty() ? start : caption));
        return path_answer();
    }

    // Unlike the choosers, an empty answer here is a real empty reply rather than a cancel; the
    // start text is neither shown nor returned.
    std::optional<std::string> ask(const std::string& caption, const std::string& prompt,
                                   const std::string&) override {
        m_d.print(caption + "\n" + prompt);
        std::string a;
        if (!m_d.next_answer(a)) return std::nullopt;
        return a;
    }

    // Nothing is waited for and no answer is consumed; the splash closes as soon as its
    // description is printed.
    void splash(const SplashSpec& desc) override {
        switch (desc.kind) {
            case SplashSpec::Kind::Picture:
                m_d.print("picture " + std::to_string(desc.picture.width) + "x" +
                          std::to_string(desc.picture.height));
                break;
            case SplashSpec::Kind::Text:
                m_d.print(desc.text.plain());
                break;
            case SplashSpec::Kind::Video:
                m_d.print("video " + desc.video_file);
                break;
        }
    }

    std::string score_window(const ScoreWindowSpec& desc) override {
        std::string table = desc.caption;
        for (const ScoreRow& row : desc.rows)
            table += "\n" + row.rank + " " + (row.is_new ? "|" : row.name) + " " + row.value;
        m_d.print(table);
        std::string name;
        // Without a new rank no answer is consumed and the name stays empty.
        if (desc.new_rank < 1) return name;
        std::string a;
        if (!m_d.next_answer(a)) return name;
        // Typed character by character, as the window types it.
        for (unsigned char c : a)
            if (desc.edit_name) desc.edit_name(name, c);
        return name;
    }

    void info_window(const InfoWindowSpec& desc) override {
        m_d.print(desc.caption + "\n" + desc.text.plain());
    }

    // There is no screen, so there is no debug window.
    std::unique_ptr<IDebugWindow> create_debug_window() override { return nullptr; }

private:
    std::optional<std::string> path_answer() {
        std::string a;
        // An empty answer counts as a cancelled chooser, just as a missing answer does.
        if (!m_d.next_answer(a) || a.empty()) return std::nullopt;
        return a;
    }
    HeadlessDialogs& m_d;
};

}  // namespace

std::unique_ptr<IDialogWindows> create_headless_dialog_windows(HeadlessDialogs& dialogs) {
    return std::make_unique<HeadlessDialogWindows>(dialogs);
}

}  // namespace kx
