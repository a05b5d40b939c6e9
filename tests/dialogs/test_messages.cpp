// The message window's rules and every dialog function driven by scripted
// answers, with the keyboard and mouse states cleared afterwards.
#include <gtest/gtest.h>

#include "dialogs/dialogs_main.h"
#include "gamedata/gamedata_state.h"
#include "support/test_runtime.h"
#include "world/world_state.h"

namespace kx {
namespace {

using test::TestRuntime;

TEST(MessageText, HashBreaksLinesUnlessEscaped) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"one#two", "one\ntwo"},
        {"one\\#two", "one#two"},
        {"a\r\nb\rc", "a\nb\nc"},
        {"##", "\n\n"},
        {"\\\\#", "\\#"},
    };
    // The last case fixes the result of a doubled backslash before #: a backslash followed by a
    // literal #, with no line break.
    for (const Case& c : cases) EXPECT_EQ(message_text(c.in), c.out) << c.in;
}

TEST(MessageKeys, EscapeEnterSpaceAndShortcuts) {
    // A single & marks the following letter as the shortcut, read as uppercase. A doubled && is a
    // literal ampersand, so "No&&&w" gives W.
    const std::array<char, 3> keys{button_shortcut("&Yes"), button_shortcut("&Retry"),
                                   button_shortcut("No&&&w")};
    EXPECT_EQ(keys[1], 'R');
    EXPECT_EQ(keys[2], 'W');
    struct Case {
        bool edit;
        int vk;
        bool alt;
        int want;
    } cases[] = {
        {false, 27, false, 0},  {false, 13, false, 1}, {false, 32, false, 1},
        {true, 32, false, -1},  {false, 'R', false, 2}, {true, 'R', false, -1},
        {true, 'R', true, 2},   {false, 'Y', false, 1}, {false, 'W', false, 3},
        {false, 'Q', false, -1}, {true, 13, false, 1},
    };
    // Escape gives 0, and Enter or Space gives 1 (the first button). Shortcut letters give their
    // button number. With an edit field, Space and bare letters are left to the field (-1) unless
    // Alt is held, but Enter still answers 1.
    for (const Case& c : cases)
        EXPECT_EQ(message_key_result(keys, c.edit, c.vk, c.alt), c.want)
            << c.vk << " edit " << c.edit << " alt " << c.alt;
}

TEST(MessageLayout, AutomaticAndSetSizes) {
    MessageSettings s;  // the built-in 320 x 140 picture, 80 x 25 buttons
    // The later sums show the 30 counted with the text and the 21 with the edit box. 48 and 16 are
    // fixed margins.
    MessageLayout l = message_layout(s, false, 30, 21);
    EXPECT_EQ(l.client_w, 320);
    EXPECT_EQ(l.client_h, 30 + 25 + 48);
    EXPECT_EQ(l.label.w, 272);
    // Three 80-wide buttons are spaced 96 apart across 320: 24, 120, 216. The middle one is
    // centred at 160.
    EXPECT_EQ(l.buttons[0].x, 24);
    EXPECT_EQ(l.buttons[1].x, 120);
    EXPECT_EQ(l.buttons[2].x, 216);
    // Buttons sit 16 above the bottom edge: 103 - 25 - 16 = 62.
    EXPECT_EQ(l.buttons[0].y, 103 - 25 - 16);
    l = message_layout(s, true, 30, 21);
    EXPECT_EQ(l.client_h, 30 + 25 + 48 + 21 + 16);
    EXPECT_EQ(l.edit.y, l.buttons[0].y - 21 - 16);
    // A set width and height replace the computed size outright, even when the content adds up to
    // more.
    s.width = 401;
    s.height = 150;
    l = message_layout(s, true, 30, 21);
    EXPECT_EQ(l.client_w, 401);
    EXPECT_EQ(l.client_h, 150);
    EXPECT_EQ(l.buttons[1].x, 160);  // (401 - 80) / 2, truncated
}

struct DialogCase {
    const char* code;
    std::vector<std::string> answers;
    const char* want;  // the value as string(): text, or a number
};

TEST(DialogFunctions, AnswersGiveResults) {
    // Cases with no answers act as a cancel: a question gives 0, and get_string, get_integer and
    // show_menu_pos return their defaults. get_integer defaults of 7.5 and 6.5 give 8 and 6 (ties
    // go to even), and input that fails to parse or overflows also falls back. "#00FF80" gives
    // 0x80FF00 = 8453888, with red in the low byte. Menu indexes skip the separator.
    const DialogCase cases[] = {
        {"show_question('Go?')", {"Yes"}, "1"},
        {"show_question('Go?')", {"no"}, "0"},
        {"show_question('Go?')", {"enter"}, "1"},
        {"show_question('Go?')", {"escape"}, "0"},
        {"show_question('Go?')", {}, "0"},
        {"show_message_ext('Pick', 'One', '&Retry', 'Three')", {"retry"}, "2"},
        {"show_message_ext('Pick', 'One', '', 'Three')", {"3"}, "3"},
        {"show_message_ext('Pick', 'One', '', 'Three')", {"2"}, "0"},
        {"show_message_ext('Pick', 'One', 'Two', 'Three')", {}, "0"},
        {"get_string('Name?', 'player')", {"Ann Lee"}, "Ann Lee"},
        {"get_string('Name?', 'player')", {}, "player"},
        {"get_string('Name?', 'player')", {""}, ""},
        {"get_integer('N?', 7.5)", {"42"}, "42"},
        {"get_integer('N?', 7.5)", {" -12"}, "-12"},
        {"get_integer('N?', 7.5)", {"abc"}, "8"},
        {"get_integer('N?', 6.5)", {"12x"}, "6"},
        {"get_integer('N?', 3)", {"99999999999"}, "3"},
        {"get_integer('N?', 3)", {}, "3"},
        {"show_menu('New|-|Quit', -1)", {"Quit"}, "1"},
        {"show_menu('New|-|Quit', -1)", {"0"}, "0"},
        {"show_menu('New|-|Quit', -1)", {"1"}, "1"},
        {"show_menu('New|-|Quit', -1)", {"-"}, "-1"},
        {"show_menu_pos(10, 10, 'a|b', 7)", {}, "7"},
        {"get_color(255)", {"#00FF80"}, "8453888"},
        {"get_color(255)", {"65280"}, "65280"},
        {"get_color(255)", {"cancel"}, "-1"},
        {"get_color(255)", {}, "-1"},
        {"get_save_filename('Text|*.txt', 'a.txt')", {"/tmp/b.txt"}, "/tmp/b.txt"},
        {"get_open_filename('Text|*.txt', '')", {""}, ""},
        {"get_directory('/tmp')", {"/srv"}, "/srv"},
        {"get_directory_alt('Where', '')", {}, ""},
    };
    // Each case runs in a fresh runtime with keys, typed text and a mouse button set beforehand.
    // All of them must be cleared afterwards, whatever the answer was.
    for (const DialogCase& c : cases) {
        TestRuntime t(c.answers);
        WorldState& w = t.state<WorldState>();
        w.game.input.keyboard_string = "typed";
        w.game.input.keyboard_lastkey = 65;
        w.game.input.key_held[65] = true;
        w.game.input.button_held[1] = true;
        RValue out;
        ASSERT_EQ(t.run("return string(" + std::string(c.code) + ")", &out), "") << c.code;
        EXPECT_EQ(out.str.str(), c.want) << c.code;
        EXPECT_EQ(w.game.input.keyboard_string, "") << c.code;
        EXPECT_EQ(w.game.input.keyboard_lastkey, 0) << c.code;
        EXPECT_FALSE(w.game.input.key_held[65]) << c.code;
        EXPECT_FALSE(w.game.input.button_held[1]) << c.code;
    }
}

}  // namespace
}  // namespace kx
