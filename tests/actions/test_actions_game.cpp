// The rooms, game and information actions and the question actions, called
// as objects' events call them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/function_actions_game.h"
#include "dialogs/dialogs_main.h"
#include "dialogs/memory_registry.h"
#include "gamedata/gamedata_state.h"
#include "graphics/graphics_state.h"
#include "image/bitmap32.h"
#include "image/picture_file.h"
#include "platform/platform.h"
#include "support/test_runtime.h"
#include "support/world_support.h"
#include "world/game_loop.h"
#include "world/instance_main.h"
#include "world/world_state.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::TestRuntime;

// Each case shows a splitting rule. Spaces and tabs around items are dropped, and a space outside
// quotes also splits, so Courier New becomes two items. Quotes group text, a doubled quote inside
// them is one quote mark, text right after a closing quote starts a new item, and an unclosed
// quote runs to the end. Empty items are kept between commas and at the start. A final comma keeps
// one empty item, but a comma followed only by a blank does not. Blank input gives no items, and a
// NUL ends the text.
TEST(CommaText, SplitsItems) {
    struct Case {
        std::string in;
        std::vector<std::string> want;
    } cases[] = {
        {"Arial,12,0", {"Arial", "12", "0"}},
        {"  a , b\t,c  ", {"a", "b", "c"}},
        {"Courier New,10", {"Courier", "New", "10"}},
        {"\"Courier New\",10", {"Courier New", "10"}},
        {"\"say \"\"hi\"\", now\"", {"say \"hi\", now"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"\"open", {"open"}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,", {"a", ""}},
        {"a, ", {"a"}},
        {"", {}},
        {"   ", {}},
        {std::string("a,b\0c,d", 7), {"a", "b"}},
    };
    // Each case's input is streamed after a failure, so the failing case can be seen. For the last
    // case the NUL and the text after it are streamed too.
    for (const Case& c : cases) EXPECT_EQ(split_comma_text(c.in), c.want) << c.in;
}

// Items are read in the order name, size, colour, bold, italic, underline, strikeout. A flag is on
// only for the item 1 after trimming, so 2 and true are off but 1 followed by a space is on. A
// size may carry a plus sign, as +9 gives 9. 2147483648 does not fit in 32 bits and gives no size,
// while -2147483648 fits as INT32_MIN.
TEST(FontDescriptionText, ItemsGiveTheFont) {
    struct Case {
        const char* in;
        const char* name;
        // Each of these is empty when its item is missing or is not a whole number that fits in 32
        // bits, as with big, 12.5 or 0x10.
        std::optional<int32_t> size, colour;
        bool bold, italic, underline, strikeout;
    } cases[] = {
        {"Arial,12,255,1,0,0,0", "Arial", 12, 255, true, false, false, false},
        {"\"Times New Roman\",14,-1,0,1,1,1", "Times New Roman", 14, -1, false, true, true, true},
        {"Arial,+9,16777215,2,true,1 ,1", "Arial", 9, 16777215, false, false, true, true},
        // Fewer than seven items: what is missing is off or empty.
        {"Arial , 12", "Arial", 12, std::nullopt, false, false, false, false},
        {"Arial", "Arial", std::nullopt, std::nullopt, false, false, false, false},
        {"", "", std::nullopt, std::nullopt, false, false, false, false},
        // Sizes and colours that are not whole numbers of 32 bits.
        {"Arial,big,red,1,1,0,0", "Arial", std::nullopt, std::nullopt, true, true, false, false},
        {"Arial,12.5,0x10,0,0,0,0", "Arial", std::nullopt, std::nullopt, false, false, false,
         false},
        {"Arial,2147483648,-2147483648", "Arial", std::nullopt, INT32_MIN, false, false, false,
         false},
    };
    for (const Case& c : cases) {
        const FontDescription f = parse_font_description(c.in);
        EXPECT_EQ(f.name, c.name) << c.in;
        EXPECT_EQ(f.size, c.size) << c.in;
        EXPECT_EQ(f.colour, c.colour) << c.in;
        EXPECT_EQ(f.bold, c.bold) << c.in;
        EXPECT_EQ(f.italic, c.italic) << c.in;
        EXPECT_EQ(f.underline, c.underline) << c.in;
        EXPECT_EQ(f.strikeout, c.strikeout) << c.in;
    }
}

// Files the actions read, in the build's own temporary folder.
struct Files {
    // The folder has a fixed name under the system temporary path, and create_directories does not
    // fail if it already exists.
    Files() : dir(fs::temp_directory_path() / "kx_actions_game") { fs::create_directories(dir); }
    ~Files() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string png(const std::string& name, int w, int h) {
        // Writes a solid single-colour PNG of w by h pixels and returns its full path, ready to
        // pass to the *_add and replace calls.
        const std::vector<uint8_t> bytes = encode_png(CBitmap32::solid(w, h, 0x3080F0));
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the path is returned. Binary mode keeps the bytes unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir;
};

// A runtime with a game of two objects and three rooms, started in the
// first room.
struct GameRuntime {
    // The answers go to the test runtime and are given to question dialogs in order. The dialogs
    // test shows yes gives 1, no gives 0, and running out gives 0. Everything is set up before
    // start_game: the registry, the header, the two objects and the rooms. That way the game
    // starts in room 0 with all of them in place.
    explicit GameRuntime(std::vector<std::string> answers = {}) : t(std::move(answers)) {
        Runtime& r = t.runtime();
        // The platform's registry is swapped for an in-memory one before the game starts.
        t.cp.platform->m_registry = std::make_unique<test::MemoryRegistry>();
        t.state<GameDataState>().header.game_id = 41;
        obj_a = test::add_object(r, "obj_a");
        obj_b = test::add_object(r, "obj_b");
        test::add_rooms(r, 3, 200, 100);
        start_game(r);
    }
    WorldState& world() { return t.state<WorldState>(); }
    GameState& game() { return world().game; }
    // The value of a piece of code as text, with self when given.
    std::string value(const std::string& code, CInstance* self = nullptr) {
        // The code runs inside string(), so results are compared as text, and a real like 0.5
        // comes back as 0.50.
        RValue v;
        const std::string err = t.run("return string(" + code + ")", &v, self);
        // Only a failure that run itself returns fails here. Errors an action reports are kept in
        // errors.last and read through take_error, which is why the Cannot compare checks can pass
        // through this helper.
        EXPECT_EQ(err, "") << code;
        return v.str.str();
    }
    // The last error's text, taken.
    std::string take_error() { return std::exchange(t.script().errors.last, {}); }
    // Sets exactly the four pieces of input that input_clear checks. Together they test the
    // actions that must clear the input after a dialog.
    void dirty_input() {
        InputState& in = game().input;
        in.keyboard_string = "typed";
        in.key_held[65] = true;
        in.button_held[1] = true;
        in.mouse_button = 1;
    }
    bool input_clear() {
        const InputState& in = game().input;
        return in.keyboard_string.empty() && !in.key_held[65] && !in.button_held[1] &&
               in.mouse_button == 0;
    }

    TestRuntime t;
    int32_t obj_a = -1, obj_b = -1;
};

// Op 0 tests equal, 1 tests the game value smaller than the given one, and 2 tests it larger. For
// example, score 5 with (6, 1) gives 1 because 5 < 6, and with (5, 2) it gives 0. Equality of
// reals is exact: 5.2 against 5 is 0, and 0.30000000000000004 against 0.3 is 0. Strings compare by
// bytes: ab is before abc, B is before a, and chr(200) is after z. action_if returns its argument
// as it is.
TEST(QuestionActions, ComparisonsByOp) {
    GameRuntime g;
    g.game().score = 5;
    g.game().lives = 2;
    g.game().health = 40.5;
    // One obj_a and two obj_b, which the action_if_number cases count. obj_b gives 2, so (2, 0)
    // and (3, 1) are 1. obj_a gives 1, so (1, 1) is 0.
    CInstance* a = create_in_room(g.t.runtime(), g.obj_a, 10, 10);
    create_in_room(g.t.runtime(), g.obj_b, 50, 10);
    create_in_room(g.t.runtime(), g.obj_b, 90, 10);
    struct Case {
        const char* code;
        const char* want;
    } cases[] = {
        {"action_if_score(5, 0)", "1"},
        {"action_if_score(5, 1)", "0"},
        {"action_if_score(6, 1)", "1"},
        {"action_if_score(4, 2)", "1"},
        {"action_if_score(5, 2)", "0"},
        {"action_if_score(5, 7)", "1"},
        {"action_if_score(5.2, 0)", "0"},
        {"action_if_life(3, 1)", "1"},
        {"action_if_life(2, 2)", "0"},
        {"action_if_life(2, -1)", "1"},
        {"action_if_health(40.5, 0)", "1"},
        {"action_if_health(40, 2)", "1"},
        {"action_if_health(41, 1)", "1"},
        {"action_if_number(obj_b, 2, 0)", "1"},
        {"action_if_number(obj_b, 3, 1)", "1"},
        {"action_if_number(obj_a, 0, 2)", "1"},
        {"action_if_number(obj_a, 1, 1)", "0"},
        {"action_if_variable('abc', 'abd', 1)", "1"},
        {"action_if_variable('abd', 'abc', 2)", "1"},
        {"action_if_variable('abc', 'abc', 0)", "1"},
        {"action_if_variable('ab', 'abc', 1)", "1"},
        {"action_if_variable('B', 'a', 1)", "1"},
        {"action_if_variable(chr(200), 'z', 2)", "1"},
        {"action_if_variable(2.5, 2.5, 0)", "1"},
        {"action_if_variable(0.30000000000000004, 0.3, 0)", "0"},
        {"action_if_variable(-1, 1, 1)", "1"},
        {"action_if('yes')", "yes"},
        {"action_if(0.5)", "0.50"},
    };
    for (const Case& c : cases) EXPECT_EQ(g.value(c.code, a), c.want) << c.code;
    EXPECT_EQ(g.take_error(), "");

    // Mixing a string and a real is refused with an error and gives 0, in either order of the
    // arguments.
    EXPECT_EQ(g.value("action_if_variable('1', 1, 0)"), "0");
    EXPECT_NE(g.take_error().find("Cannot compare arguments."), std::string::npos);
    EXPECT_EQ(g.value("action_if_variable(1, '1', 1)"), "0");
    EXPECT_NE(g.take_error().find("Cannot compare arguments."), std::string::npos);
}

TEST(QuestionActions, PlacesAreRelativeToTheCaller) {
    GameRuntime g;
    Runtime& r = g.t.runtime();
    Files f;
    // Both instances get the same 8 by 8 sprite, so a at (10,10) covers up to 18 and b at (50,10)
    // covers 50 to 58. A relative offset of (40, 0) puts a on b.
    g.t.run("global.spr = sprite_add('" + f.png("box.png", 8, 8) + "', 1, 0, 0, 0, 0, 0, 0)");
    CInstance* a = create_in_room(r, g.obj_a, 10, 10);
    CInstance* b = create_in_room(r, g.obj_b, 50, 10);
    g.t.run("sprite_index = global.spr", nullptr, a);
    g.t.run("sprite_index = global.spr", nullptr, b);
    struct Case {
        bool relative, solid;
        const char* code;
        const char* want;
    } cases[] = {
        {true, false, "action_if_empty(0, 0, 1)", "1"},
        {true, false, "action_if_empty(40, 0, 1)", "0"},
        {true, false, "action_if_empty(40, 0, 0)", "1"},  // b is not solid
        {true, true, "action_if_empty(40, 0, 0)", "0"},
        {true, true, "action_if_empty(40, 0, 0.4)", "0"},
        {false, false, "action_if_empty(40, 0, 1)", "1"},
        {false, false, "action_if_empty(46, 4, 1)", "0"},
        {true, false, "action_if_collision(40, 0, 1)", "1"},
        {true, false, "action_if_collision(40, 0, 0)", "0"},
        {true, true, "action_if_collision(40, 0, 0)", "1"},
        {true, false, "action_if_collision(0, 30, 1)", "0"},
        {true, false, "action_if_object(obj_b, 40, 0)", "1"},
        {true, false, "action_if_object(obj_b, 40, 9)", "0"},
        {false, false, "action_if_object(obj_b, 40, 0)", "0"},
        {false, false, "action_if_object(obj_b, 50, 10)", "1"},
        {true, false, "action_if_object(obj_a, 40, 0)", "0"},
    };
    for (const Case& c : cases) {
        // b's solidity is reset for every case, since the third argument of the empty and
        // collision checks decides whether only solid instances count.
        g.t.run(c.solid ? "solid = 1" : "solid = 0", nullptr, b);
        // The place actions read the relative flag from the current event. Relative cases add the
        // offset to a's position, and the others use it as the absolute place. For example,
        // absolute (46, 4) overlaps b while absolute (40, 0) does not.
        g.t.script().event.action_relative = c.relative;
        EXPECT_EQ(g.value(c.code, a), c.want)
            << c.code << (c.relative ? " relative" : "") << (c.solid ? " solid" : "");
    }
    // After all the trial positions, a is still at x 10: the place checks do not leave the caller
    // moved.
    EXPECT_EQ(a->x, 10);
}

TEST(QuestionActions, DiceOfOneSideOrLessAlwaysComeUp) {
    GameRuntime g;
    g.t.script().random.seed(7);
    // With seed 7, each of these side counts gives 1 on all 200 rolls, including 1.0004 and the
    // ones below 1.
    for (const char* sides : {"1", "0.5", "0", "-3", "1.0004"}) {
        std::string all;
        for (int k = 0; k < 200; ++k) all += g.value(std::string("action_if_dice(") + sides + ")");
        EXPECT_EQ(all, std::string(200, '1')) << sides;
    }
    int yes = 0;
    // A two-sided die must come up between 900 and 1100 times in 2000 rolls. A million-sided one
    // must come up fewer than 3 times.
    for (int k = 0; k < 2000; ++k) yes += g.value("action_if_dice(2)") == "1";
    EXPECT_GT(yes, 900);
    EXPECT_LT(yes, 1100);
    int rare = 0;
    for (int k = 0; k < 2000; ++k) rare += g.value("action_if_dice(1000000)") == "1";
    EXPECT_LT(rare, 3);
    // The die draws from the game's generator: the same seed, the same rolls.
    auto rolls = [&] {
        // Reseeding inside the lambda makes both calls draw the same 40 rolls, which shows the die
        // uses the seeded script generator.
        g.t.script().random.seed(99);
        std::string s;
        for (int k = 0; k < 40; ++k) s += g.value("action_if_dice(3)");
        return s;
    };
    EXPECT_EQ(rolls(), rolls());
}

TEST(QuestionActions, MouseButtonsAndAlignment) {
    GameRuntime g;
    InputState& in = g.game().input;
    struct Case {
        // For action_if_mouse, a held or a just released button both count. Asking 0 is true only
        // when no button is down. Asking -1 is true here with only button 2 released, and asking 4
        // is false with button 1 held.
        int held, released, current;  // button numbers, 0 for none
        const char* button;
        const char* want;
    } cases[] = {
        {1, 0, 1, "1", "1"}, {0, 1, 0, "1", "1"}, {2, 0, 2, "1", "0"},  {3, 0, 3, "3", "1"},
        {0, 0, 0, "0", "1"}, {2, 0, 2, "0", "0"}, {0, 2, 0, "-1", "1"}, {1, 0, 1, "4", "0"},
    };
    for (const Case& c : cases) {
        // Clearing first keeps the held and released flags of one case out of the next.
        in.clear();
        if (c.held) in.button_held[static_cast<size_t>(c.held)] = true;
        if (c.released) in.button_released[static_cast<size_t>(c.released)] = true;
        in.mouse_button = c.current;
        EXPECT_EQ(g.value(std::string("action_if_mouse(") + c.button + ")"), c.want)
            << "held " << c.held << " released " << c.released << " asking " << c.button;
    }

    // The y of 48.0005 is just off the 16 grid. The cases show it still counts as aligned, while
    // an offset of 0.002 does not. A grid size of 0, or a negative one, passes for that axis. A
    // fractional grid works too: 7.5 is three steps of 2.5.
    CInstance* a = create_in_room(g.t.runtime(), g.obj_a, 32, 48.0005);
    struct Snap {
        double x, y;
        const char* args;
        const char* want;
    } snaps[] = {
        {32, 48.0005, "16, 16", "1"}, {32, 48.0005, "0, 0", "1"},  {32, 48.0005, "5, 16", "0"},
        {32, 48.0005, "-1, 16", "1"}, {31.9995, 47, "16, 0", "1"}, {32, 47, "16, 16", "0"},
        {32, 48.002, "0, 16", "0"},   {7.5, 0, "2.5, 1", "1"},
    };
    for (const Snap& s : snaps) {
        a->x = s.x;
        a->y = s.y;
        EXPECT_EQ(g.value(std::string("action_if_aligned(") + s.args + ")", a), s.want)
            << s.x << "," << s.y << " snaps " << s.args;
    }
}

TEST(GameActions, DialogsBreakLinesAndClearTheInput) {
    GameRuntime g({"yes", "no"});
    g.dirty_input();
    // In the script text, # becomes a line break and \# stays a literal #. The dialog text lands
    // on the runtime's error output as one line.
    g.t.run("action_message('one#two\\#three')");
    EXPECT_TRUE(g.input_clear());
    EXPECT_EQ(g.t.take_err(), std::vector<std::string>{"one\ntwo#three"});

    g.dirty_input();
    // The first scripted answer, yes, gives 1. The next, no, gives 0. Once the answers run out the
    // question counts as No.
    EXPECT_EQ(g.value("action_if_question('Go#on?')"), "1");
    EXPECT_TRUE(g.input_clear());
    EXPECT_EQ(g.value("action_if_question('Really?')"), "0");
    EXPECT_EQ(g.value("action_if_question('Again?')"), "0") << "no answer left: No";
    EXPECT_EQ(g.t.take_err(), (std::vector<std::string>{"Go\non?", "Really?", "Again?"}));

    g.dirty_input();
    g.t.run("action_show_info()");
    EXPECT_TRUE(g.input_clear());
    g.dirty_input();
    // The input is cleared even though the video cannot be found, and the action reports its own
    // error.
    g.t.run("action_show_video('no such video.mpg', 0, 0)");
    EXPECT_TRUE(g.input_clear()) << "also when the video is missing";
    EXPECT_NE(g.take_error().find("Video file not found (or name too long)."), std::string::npos);
}

TEST(GameActions, SleepWaitsTheGivenTime) {
    GameRuntime g;
    IClock& clock = *g.t.runtime().platform->clock();
    for (const char* code : {"action_sleep(250, 0)", "action_sleep(250, 1)"}) {
        const int64_t before = clock.now_us();
        g.t.run(code);
        // The check is exact. 250 milliseconds must show as 250000 microseconds on the platform
        // clock, with either value of the second argument.
        EXPECT_EQ(clock.now_us() - before, 250000) << code;
    }
}

TEST(GameActions, HighscoreShowTakesTheFontDescription) {
    GameRuntime g({"Kim"});
    // Scores 30 and 10 are added before the game score of 20, so the new entry ranks second and
    // takes the scripted name Kim.
    g.t.run("highscore_add('A', 30); highscore_add('B', 10)");
    g.game().score = 20;
    g.dirty_input();
    g.t.run(
        "action_highscore_show(3, 0, 65280, 128 + 16777216, "
        "'\"Comic Sans\",16,255,1,1,0,0')");
    const ScoreSettings& s = g.t.state<DialogsState>().scores;
    EXPECT_EQ(s.background, 3);
    EXPECT_FALSE(s.border);
    EXPECT_EQ(s.new_colour, 65280u);
    // 128 + 16777216 is stored as 128, so bits above the low 24 of the other colour are dropped.
    EXPECT_EQ(s.other_colour, 128u);
    EXPECT_EQ(s.font, "Comic Sans");
    EXPECT_EQ(s.size, 16);
    // Bold and italic are both on and give style 3. The later cases give italic alone as 2, so
    // bold adds 1 and italic adds 2.
    EXPECT_EQ(s.style, 3);
    EXPECT_EQ(g.value("highscore_name(2) + '/' + string(highscore_value(2))"), "Kim/20");
    EXPECT_TRUE(g.input_clear());

    // A short or damaged description keeps the name and size it lacks.
    g.t.run("action_highscore_show(-1, 1, 0, 0, 'Arial')");
    EXPECT_EQ(s.font, "Arial");
    EXPECT_EQ(s.size, 16);
    EXPECT_EQ(s.style, 0);
    EXPECT_TRUE(s.border);
    // The name is empty and twelve is not a number, so Arial and 16 stay. The items after them are
    // colour 0, bold 0 and italic 1, which gives style 2.
    g.t.run("action_highscore_show(-1, 1, 0, 0, ',twelve,0,0,1')");
    EXPECT_EQ(s.font, "Arial");
    EXPECT_EQ(s.size, 16);
    EXPECT_EQ(s.style, 2);

    g.t.run("action_highscore_clear()");
    EXPECT_EQ(g.value("highscore_name(1)"), "<nobody>");
}

TEST(GameActions, RoomChangesCarryTheirKind) {
    GameRuntime g;
    TransitionRequest& tr = g.t.script().transition;
    struct Case {
        int32_t room;  // the current room
        const char* code;
        int32_t request;      // what is asked for
        int32_t kind;         // the transition kind afterwards
        const char* message;  // the fatal error, if any
    } cases[] = {
        {0, "action_another_room(2, 5)", 2, 5, ""},
        {1, "action_current_room(4)", 1, 4, ""},
        {1, "action_previous_room(6)", 0, 6, ""},
        {1, "action_next_room(7)", 2, 7, ""},
        {0, "action_previous_room(8)", TransitionRequest::Abort, 0,
         "Moving to previous room before the first room."},
        {2, "action_next_room(8)", TransitionRequest::Abort, 0,
         "Moving to next room after the last room."},
        {0, "action_another_room(99, 9)", TransitionRequest::Abort, 9,
         "Unexisting room number: 99"},
        {0, "action_end_game()", TransitionRequest::End, 0, ""},
        {0, "action_restart_game()", TransitionRequest::Restart, 0, ""},
        {0, "action_load_game('nothing.sav')", TransitionRequest::Load, 0, ""},
    };
    for (const Case& c : cases) {
        // The request is cleared, and then the current room and transition kind are set, so each
        // case starts from a known state.
        tr.clear();
        // A fatal error silences later ones; each case is a game of its own.
        g.t.script().errors.ending = false;
        g.world().room_index = c.room;
        g.game().transition_kind = 0;
        g.t.run(c.code);
        EXPECT_EQ(tr.code(), c.request) << c.code;
        // An unknown room still sets the kind to 9 before the abort. Moving past the first or last
        // room aborts and leaves the kind at 0.
        EXPECT_EQ(g.game().transition_kind, c.kind) << c.code;
        const std::string error = g.take_error();
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code;
        // Finding an empty message always succeeds, so this line is what makes sure the cases
        // without a message raise no error at all.
        EXPECT_EQ(error.empty(), *c.message == 0) << c.code << ": " << error;
    }
    // The last request is cleared so that none stays pending while the room questions run.
    tr.clear();

    struct Question {
        int32_t room;
        const char* code;
        const char* want;
    } questions[] = {
        {0, "action_if_previous_room()", "0"}, {0, "action_if_next_room()", "1"},
        {1, "action_if_previous_room()", "1"}, {1, "action_if_next_room()", "1"},
        {2, "action_if_previous_room()", "1"}, {2, "action_if_next_room()", "0"},
    };
    // A previous room exists everywhere except in room 0, and a next room everywhere except in
    // room 2.
    for (const Question& q : questions) {
        g.world().room_index = q.room;
        EXPECT_EQ(g.value(q.code), q.want) << q.code << " in room " << q.room;
    }
}

TEST(GameActions, ReplacingKeepsTheResourcesOtherProperties) {
    GameRuntime g;
    Files f;
    const std::string one = f.png("one.png", 4, 2), strip = f.png("strip.png", 12, 3);
    // The sprite starts from a 4 by 2 image with x offset 3 and y offset 2, which the test reads
    // back as 3 * 10 + 2 = 32.
    g.t.run("global.s = sprite_add('" + one + "', 1, 0, 0, 1, 0, 3, 2)");
    g.t.run("action_replace_sprite(global.s, '" + strip + "', 3)");
    // The 12 by 3 strip is cut into 3 frames of 4 by 3. The offsets and smoothing set when the
    // sprite was added stay the same.
    EXPECT_EQ(g.value("sprite_get_number(global.s)"), "3");
    EXPECT_EQ(g.value("sprite_get_width(global.s)"), "4");
    EXPECT_EQ(g.value("sprite_get_height(global.s)"), "3");
    EXPECT_EQ(g.value("sprite_get_xoffset(global.s) * 10 + sprite_get_yoffset(global.s)"), "32");
    EXPECT_EQ(g.value("sprite_get_smooth(global.s)"), "1");

    g.t.run("global.b = background_add('" + one + "', 0, 1, 0)");
    g.t.run("action_replace_background(global.b, '" + strip + "')");
    EXPECT_EQ(g.value("background_get_width(global.b)"), "12");
    EXPECT_EQ(g.value("background_get_smooth(global.b)"), "1");
    EXPECT_EQ(g.value("background_get_transparent(global.b)"), "0");

    // The sound files hold plain text rather than real audio, and replacing still raises no error.
    // The kind and preload given to sound_add are kept.
    const std::string a = f.write("a.wav", "first"), b = f.write("b.wav", "second sound");
    g.t.run("global.w = sound_add('" + a + "', 1, 0)");
    g.t.run("action_replace_sound(global.w, '" + b + "')");
    EXPECT_EQ(g.value("sound_get_kind(global.w)"), "1");
    EXPECT_EQ(g.value("sound_get_preload(global.w)"), "0");
    EXPECT_EQ(g.take_error(), "");

    struct Missing {
        std::string code;
        const char* message;
    } cases[] = {
        {"action_replace_sprite(99, '" + strip + "', 1)",
         "Trying to replace non-existing resource."},
        {"action_replace_background(-1, '" + strip + "')",
         "Trying to replace non-existing resource."},
        {"action_replace_sound(99, '" + b + "')", "Trying to replace non-existing resource."},
        {"action_replace_sprite(global.s, 'no such.png', 1)", "File does not exist."},
        {"action_replace_background(global.b, '')", "File does not exist."},
        {"action_replace_sound(global.w, 'no such.wav')", "File does not exist."},
    };
    for (const Missing& c : cases) {
        g.t.run(c.code);
        EXPECT_NE(g.take_error().find(c.message), std::string::npos) << c.code;
    }
    // A failed replace, whether the index is bad or the file is missing, leaves the resource as it
    // was.
    EXPECT_EQ(g.value("sprite_get_number(global.s)"), "3") << "a missing file changes nothing";
    EXPECT_EQ(g.value("sound_get_kind(global.w)"), "1");
}

TEST(GameActions, WebpagesAreRefusedInSecureMode) {
    GameRuntime g;
    g.t.runtime().options.secure_mode = true;
    g.t.run("action_webpage('https://example.org/')");
    EXPECT_NE(g.take_error().find("In secure mode you cannot open webpages."), std::string::npos);
    // In secure mode the refusal is an error, and nothing is written about opening the page.
    for (const std::string& line : g.t.take_err())
        EXPECT_EQ(line.find("not opening"), std::string::npos) << line;

    g.t.runtime().options.secure_mode = false;
    g.t.run("action_webpage('https://example.org/')");
    EXPECT_EQ(g.take_error(), "");
    // With headless output, opening a page only writes this line and raises no error.
    EXPECT_EQ(g.t.take_err(),
              std::vector<std::string>{"kxrun: headless: not opening https://example.org/"});
}

TEST(GameActions, CaptionCursorFullScreenAndSnapshot) {
    GameRuntime g;
    GameState& s = g.game();
    // Only a flag that rounds to 1 shows, so 0.6 shows and 2 does not. Setting the caption also
    // marks the score display as assigned.
    g.t.run("action_set_caption(1, 'S: ', 0.6, 'L: ', 2, 'H: ')");
    EXPECT_TRUE(s.show_score);
    EXPECT_TRUE(s.show_lives) << "0.6 rounds to 1";
    EXPECT_FALSE(s.show_health) << "only 1 shows";
    EXPECT_EQ(s.caption_score + s.caption_lives + s.caption_health, "S: L: H: ");
    EXPECT_TRUE(s.show_score_assigned);

    WindowState& w = g.t.state<GraphicsState>().window;
    // Hiding the cursor changes both the game settings and the window, and showing it with sprite
    // -1 turns both back on.
    g.t.run("action_set_cursor(4, 0)");
    EXPECT_EQ(s.cursor_sprite, 4);
    EXPECT_FALSE(g.t.state<GameDataState>().settings.ShowCursor);
    EXPECT_FALSE(w.cursor_shown());
    g.t.run("action_set_cursor(-1, 1)");
    EXPECT_EQ(s.cursor_sprite, -1);
    EXPECT_TRUE(g.t.state<GameDataState>().settings.ShowCursor);
    EXPECT_TRUE(w.cursor_shown());

    const struct {
        const char* mode;
        bool want;
    } modes[] = {{"2", true}, {"2", true}, {"0", false}, {"5", true}, {"1", false}, {"1", false}};
    for (const auto& m : modes) {
        g.t.run(std::string("action_fullscreen(") + m.mode + ")");
        EXPECT_EQ(w.fullscreen(), m.want) << m.mode;
    }

    // An empty file name is refused with an error.
    g.t.run("action_snapshot('')");
    EXPECT_NE(g.take_error().find("Trying to save screen to empty image file name."),
              std::string::npos);
}

}  // namespace
}  // namespace kx
