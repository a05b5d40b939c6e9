// Unit tests for the parts of the language that case tables cannot reach:
// stream records, token positions, scripts, instances, reporting, constants.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "gamedata/cstream.h"
#include "gamedata/game_settings.h"
#include "gamedata/gamedata_state.h"
#include "platform/platform.h"
#include "script/code_constant.h"
#include "script/code_error.h"
#include "script/code_exec.h"
#include "script/code_main.h"
#include "script/lexer.h"
#include "script/script_main.h"
#include "script/script_state.h"
#include "support/test_runtime.h"
#include "support/world_support.h"
#include "world/instance.h"
#include "world/instance_main.h"
#include "world/world_state.h"

using namespace kx;

namespace {

// Each dialog the recording double receives, in order: its caption, its text, and the button
// captions, which stay empty for a plain message.
struct Shown {
    std::string caption, text;
    std::vector<std::string> buttons;
};

// Stands in for the platform dialogs so tests can read what would have been shown and choose
// answers. Messages and button dialogs are appended to shown. Questions are neither recorded nor
// answered yes, so any code that asks one always gets false.
class RecordingDialogs : public IDialogs {
public:
    void message(std::string_view caption, std::string_view text) override {
        shown.push_back({std::string(caption), std::string(text), {}});
    }
    bool question(std::string_view, std::string_view) override { return false; }
    // Takes the next queued answer, if there is one, and returns the index of the first caption
    // equal to it. With no answer left, or one matching no caption, it returns the last index. For
    // {"&Abort", "&Ignore"} that default is 1, Ignore, which is why reported errors below let the
    // game go on unless a test queues "&Abort". With no captions it returns -1.
    int buttons(std::string_view caption, std::string_view text,
                const std::vector<std::string>& captions) override {
        shown.push_back({std::string(caption), std::string(text), captions});
        if (!answers.empty()) {
            // Copied by value, because the erase on the next step would leave a reference to the
            // front element dangling.
            const std::string a = answers.front();
            answers.erase(answers.begin());
            for (size_t i = 0; i < captions.size(); ++i)
                if (captions[i] == a) return static_cast<int>(i);
        }
        return static_cast<int>(captions.size()) - 1;
    }
    // Every message and button dialog, in the order shown; tests clear it when they reuse the
    // fixture.
    std::vector<Shown> shown;
    // Answers to consume, front first, one per button dialog; a message dialog consumes none.
    std::vector<std::string> answers;
};

// The runtime of the program, its dialogs recorded in place of the headless ones.
class ScriptTest : public ::testing::Test {
protected:
    // The pointer is taken before the move, because the unique_ptr is empty afterwards. The
    // platform then owns the recorder and the fixture keeps only the raw pointer. The built-in
    // table is given the same recorder, so reports from either path land in one list.
    void SetUp() override {
        auto d = std::make_unique<RecordingDialogs>();
        dialogs = d.get();
        t.cp.platform->m_dialogs = std::move(d);
        st().builtins.set_dialogs(dialogs);
    }
    Runtime& r() { return t.runtime(); }
    ScriptState& st() { return t.script(); }
    GameSettings& settings() { return t.state<GameDataState>().settings; }
    std::string pending() { return pending_message(st()); }

    // Compiles and runs a program with self (the fixture's instance when null)
    // and other; the pending message on failure.
    std::string run(const std::string& text, RValue* result_out = nullptr,
                    CInstance* self = nullptr, CInstance* other = nullptr) {
        // Only self falls back to temp; other is passed on as given, even when null, and the
        // runtime helper decides what it means.
        return t.run(text, result_out, self ? self : &temp, other);
    }
    // A failure is recorded with EXPECT rather than ASSERT, so the test goes on. In that case the
    // returned real is whatever the RValue holds.
    double real_of(const std::string& text, CInstance* self = nullptr) {
        RValue v;
        const std::string err = run(text, &v, self);
        EXPECT_EQ(err, "") << text;
        EXPECT_TRUE(v.is_real()) << text;
        return v.real;
    }
    void add_script(const std::string& name, const std::string& text) {
        st().scripts.add(name, text);
    }

    // The runtime under test; the accessors above all reach into it.
    test::TestRuntime t;
    RecordingDialogs* dialogs = nullptr;
    // Default self for run and real_of. Because it lives as long as the fixture, variables written
    // to it by one run can be read by the next run in the same test.
    CInstance temp{0, -1};
};

// ------------------------------------------------------------ variable lists

TEST_F(ScriptTest, VariableListRoundTripsThroughItsStreamRecord) {
    CVariableList a;
    a.set(100000, 0, RValue(1.5));
    a.set(100001, 0, RValue("text"));
    a.set(100001, 3, RValue(7.0));
    // The flat index packs row and column as row * kArrayDim + column, so this cell is row 2,
    // column 1. The checks below show that the load rebuilds three rows and leaves row 1 empty.
    a.set(100002, 2 * kArrayDim + 1, RValue("cell"));
    CStream s;
    a.save(s);
    s.seek(0);
    CVariableList b;
    // Variable 5 is missing after the load, which shows that a load replaces the list's contents
    // rather than merging into them.
    b.set(5, 0, RValue(9.0));  // replaced by the load
    b.load(s);
    // Shows that the load reads exactly the bytes the save wrote and stops there.
    EXPECT_TRUE(s.at_end());
    ASSERT_EQ(b.count(), 3);
    EXPECT_EQ(b.get(5, 0), nullptr);
    EXPECT_EQ(b.get(100000, 0)->real, 1.5);
    EXPECT_EQ(b.get(100001, 0)->str.view(), "text");
    EXPECT_EQ(b.get(100001, 3)->real, 7.0);
    EXPECT_EQ(b.get(100001, 4), nullptr);
    EXPECT_EQ(b.get(100002, 2 * kArrayDim + 1)->str.view(), "cell");
    EXPECT_EQ(b.find(100002)->rows.size(), 3u);
    EXPECT_TRUE(b.find(100002)->rows[1].empty());
    EXPECT_EQ(b.get(100002, kArrayDim), nullptr);  // row 1 exists but is empty
}

// A record starts with a format number; 440 is accepted and 441 is not. On the wrong format the
// list is emptied, and only the four-byte header is consumed.
TEST_F(ScriptTest, VariableListLoadRejectsWrongFormatAndCorruptCounts) {
    CStream wrong;
    wrong.write_int(441);
    wrong.write_int(1);
    wrong.seek(0);
    CVariableList l;
    l.set(100000, 0, RValue(1.0));
    l.load(wrong);
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(wrong.position(), 4u);  // nothing more is read

    CStream huge;
    huge.write_int(440);
    // The load fails with StreamError when the count is larger than the stream could hold. This
    // happens without allocating for the count. The list stays empty after the throw.
    huge.write_int(0x7fffffff);  // far more variables than bytes
    huge.seek(0);
    EXPECT_THROW(l.load(huge), StreamError);
    EXPECT_EQ(l.count(), 0);
}

// The table takes exactly kMaxBuiltinVariables entries, numbered from 0. The next add shows one
// internal-error dialog and returns -1; further checks show the index 500 is past the end.
TEST_F(ScriptTest, BuiltinVariableTableStopsAtFiveHundred) {
    BuiltinVariableTable table;
    table.set_dialogs(dialogs);
    auto getter = [](CInstance*, int32_t, RValue&) { return true; };
    for (int i = 0; i < kMaxBuiltinVariables; ++i)
        ASSERT_EQ(table.add(BuiltinVarDef{"v", getter, nullptr, false}), i);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(table.add(BuiltinVarDef{"extra", getter, nullptr, false}), -1);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, "INTERNAL ERROR: Adding too many variables");
    // All kMaxBuiltinVariables entries share the name "v", and find returns the lowest index, 0.
    EXPECT_EQ(table.find("v"), 0);  // first match
    EXPECT_EQ(table.find("extra"), -1);
    EXPECT_EQ(table.name(500), "<unknown built-in variable>");
    // User variable names are numbered from 100000, so 100000 + count is one past the last name.
    // It reads as unknown rather than failing.
    EXPECT_EQ(st().user_names.name(100000 + st().user_names.count()), "<unknown variable>");
}

// ------------------------------------------------------------------- lexer

TEST_F(ScriptTest, TokensCarryKindTextAndPosition) {
    // Positions are 1-based byte offsets into the whole text. They count comments and both bytes
    // of CR LF. The string token is placed at its opening quote, 12, while its text drops the
    // quotes. End sits one past the last byte: 48 for 47 bytes. Lower-case begin is a keyword, but
    // Begin stays an identifier. "-1" becomes Minus then Number, and "1.2.3" is a single number
    // token.
    CCode code("a<>b /*c*/ 'x y'\r\n$1F 1.2.3 begin Begin x=-1 .5", false);
    std::vector<Token> t;
    ASSERT_TRUE(tokenize(st(), code, t));
    struct Want {
        int32_t kind;
        const char* text;
        int32_t position;
    };
    const Want want[] = {
        {tok::Ident, "a", 1},      {tok::NotEqual, "<>", 2},  {tok::Ident, "b", 4},
        {tok::String, "x y", 12},  {tok::Number, "$1F", 19},  {tok::Number, "1.2.3", 23},
        {tok::Begin, "begin", 29}, {tok::Ident, "Begin", 35}, {tok::Ident, "x", 41},
        {tok::Assign, "=", 42},    {tok::Minus, "-", 43},     {tok::Number, "1", 44},
        {tok::Number, ".5", 46},   {tok::End, "", 48},
    };
    ASSERT_EQ(t.size(), std::size(want));
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].kind, want[i].kind) << i;
        EXPECT_EQ(t[i].text, want[i].text) << i;
        EXPECT_EQ(t[i].position, want[i].position) << i;
    }
    // "$1F" reads as hexadecimal, giving 31. In "1.2.3" the later dot is skipped while its digit
    // is kept, giving 1.23. A lone "$" gives 0.
    EXPECT_EQ(number_value("$1F"), 31);
    EXPECT_EQ(number_value("1.2.3"), 1.23);
    EXPECT_EQ(number_value("$"), 0);
}

// A byte above 0x7F is accepted inside quotes but fails outside them. The message places it at
// byte 5 of "s = \xe9".
TEST_F(ScriptTest, NonAsciiOutsideStringsIsAnError) {
    CCode ok("s = '\xe9'", false);
    std::vector<Token> t;
    EXPECT_TRUE(tokenize(st(), ok, t));
    CCode bad("s = \xe9", false);
    EXPECT_FALSE(tokenize(st(), bad, t));
    EXPECT_EQ(pending(),
              "Error in code at line 1:\r   s = \xe9\r\rat position 5: Unexpected symbol.");
}

// ---------------------------------------------------------- error positions

TEST_F(ScriptTest, ErrorLinesCountCarriageReturnsAndTheLineFeedIsAColumn) {
    // Lines are split on CR alone, so the LF becomes the first column of the next line. That puts
    // z at position 6, not 5. The unknown variable is found only when the code runs, and that
    // message has no "compile: " prefix. The missing assignment operator fails while compiling.
    EXPECT_EQ(run("x = 1;\r\ny = z;"),
              "Error in code at line 2:\r   \ny = z;\r\rat position 6: Unknown variable z");
    EXPECT_EQ(run("a = 1;\r\nb = 2;\r\nc"),
              "compile: Error in code at line 3:\r   \nc\r\rat position 2: Assignment operator "
              "expected.");
}

// The second constructor argument selects expression mode. There one expression is parsed and
// later tokens are ignored, so "1 2" compiles to the constant 1. Expression errors use their own
// shorter frame, "Error in expression:" followed by the text, rather than the code frame with a
// line.
TEST_F(ScriptTest, ExpressionCodeHasItsOwnFrameAndIgnoresTrailingTokens) {
    CCode c("1 2", true);
    ASSERT_TRUE(c.compile(st()));
    EXPECT_EQ(c.kind(), CodeKind::Constant);
    EXPECT_EQ(c.constant_value().real, 1);
    RValue v;
    EXPECT_TRUE(execute(st(), nullptr, nullptr, c, v));  // a constant needs no instance
    EXPECT_EQ(v.real, 1);

    // An empty expression still compiles, to the constant 0.
    CCode e("", true);
    ASSERT_TRUE(e.compile(st()));
    EXPECT_EQ(e.kind(), CodeKind::Constant);
    EXPECT_EQ(e.constant_value().real, 0);

    CCode x("3 + q", true);
    ASSERT_TRUE(x.compile(st()));
    EXPECT_EQ(x.kind(), CodeKind::Expression);
    EXPECT_FALSE(execute(st(), &temp, &temp, x, v));
    EXPECT_EQ(pending(), "Error in expression:3 + q\r position 5: Unknown variable q");
    // While that error is pending, compiling again fails and leaves the first message as it was.
    // After clearing it, recompiling already compiled code is itself an internal error, reported
    // at position 1.
    EXPECT_FALSE(x.compile(st()));  // the first error still counts
    EXPECT_EQ(pending(), "Error in expression:3 + q\r position 5: Unknown variable q");
    clear_pending_error(st());
    EXPECT_FALSE(x.compile(st()));
    EXPECT_EQ(pending(),
              "Error in expression:3 + q\r position 1: Internal Error: Recompiling compiled code.");
}

// Execute checks its code and its self before running anything. Uncompiled code and a null self
// each fail with their own internal error. With both valid, the run succeeds and leaves nothing
// pending.
TEST_F(ScriptTest, ExecuteChecksItsCodeAndInstances) {
    CCode c("x = 1", false);
    RValue v;
    EXPECT_FALSE(execute(st(), &temp, &temp, c, v));
    EXPECT_NE(pending().find("Internal Error: Executing non-compiled code."), std::string::npos);
    ASSERT_TRUE(c.compile(st()));
    EXPECT_FALSE(execute(st(), nullptr, &temp, c, v));
    EXPECT_NE(pending().find("Internal Error: Executing code for nil instance."),
              std::string::npos);
    EXPECT_TRUE(execute(st(), &temp, &temp, c, v));
    EXPECT_FALSE(error_pending(st()));
}

// Each input is far deeper than any real program, and each must fail to compile with a message
// rather than exhaust the stack. Parentheses and braces hit the nesting limit, and a flat chain of
// 100001 operands hits the complexity limit. The 501-term sum, 1 + 500 × 1 = 501, shows ordinary
// long expressions stay under it.
TEST_F(ScriptTest, DeepNestingFailsToCompileInsteadOfOverflowing) {
    const std::string parens = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_NE(run("x = " + parens).find("Code nested too deeply."), std::string::npos);
    std::string chain = "x = a";
    for (int i = 0; i < 100000; ++i) chain += "+a";
    EXPECT_NE(run(chain).find("Expression too complex."), std::string::npos);
    EXPECT_NE(run(std::string(100000, '{')).find("Code nested too deeply."), std::string::npos);
    std::string fine = "x = 1";
    for (int i = 0; i < 500; ++i) fine += "+1";
    EXPECT_EQ(real_of(fine + "; return x"), 501);
}

// Token soup and raw bytes: every text compiles or fails with a message, and
// what compiles as an expression runs (expressions cannot loop).
TEST_F(ScriptTest, ArbitraryTextNeverBreaksTheCompiler) {
    // The pieces mix keywords, operators and half-finished tokens. They include an unclosed double
    // quote, an opening bracket, the comment markers, CR LF and a non-ASCII byte, so most
    // combinations are malformed.
    static const char* const pieces[] = {
        "x",         "a[",         "]",
        "(",         ")",          "{",
        "}",         "begin",      "end",
        "if",        "then",       "else",
        "while",     "do",         "until",
        "for",       "repeat",     "with",
        "switch",    "case",       "default",
        ":",         ";",          ",",
        ".",         "var",        "return",
        "exit",      "break",      "continue",
        "=",         "+=",         "-",
        "*",         "/",          "div",
        "mod",       "&&",         "^^",
        "<<",        ">>",         "~",
        "!",         "1",          "0.5",
        "$F",        "'s'",        "\"t",
        "self",      "other",      "all",
        "noone",     "global",     "local",
        "argument0", "argument[",  "script_execute(",
        "/*",        "*/",         "//",
        "\r\n",      "#",          "\xff",
        "c_red",     "error_last",
    };
    // A fixed seed makes all 3000 texts the same on every run, and each failing check prints its
    // text, so a failure can be replayed.
    std::mt19937 gen(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Between 0 and 23 elements per text.
        const int n = static_cast<int>(gen() % 24);
        for (int i = 0; i < n; ++i) {
            // About one element in eight is a raw byte from 0 to 255, which can be NUL or
            // non-ASCII. Pieces are followed by a space so that neighbours do not fuse into one
            // token.
            if (gen() % 8 == 0) {
                text += static_cast<char>(gen() % 256);
            } else {
                text += pieces[gen() % std::size(pieces)];
                text += ' ';
            }
        }
        // The program form is only compiled, never run, because statements can loop forever. The
        // expression form is also run.
        CCode program(text, false);
        if (!program.compile(st())) {
            EXPECT_TRUE(error_pending(st())) << text;
        }
        CCode expr(text, true);
        if (!expr.compile(st())) {
            EXPECT_TRUE(error_pending(st())) << text;
            continue;
        }
        RValue v;
        // A run that fails must leave a message, not just a false result.
        if (!execute(st(), &temp, &temp, expr, v)) {
            EXPECT_FALSE(pending().empty()) << text;
        }
    }
}

// With the setting on, each missing value below reads as 0: an unset instance variable, an unset
// array cell, a field through noone, an unset global and an unset 2-D cell. The += starts an unset
// c from 0.
TEST_F(ScriptTest, UninitializedAsZeroReadsMissingValuesAsZero) {
    settings().UninitializedAsZero = true;
    EXPECT_EQ(real_of("a[5] = 1; return w + a[9] + noone.z + global.q + b[1,1]"), 0);
    EXPECT_EQ(real_of("c += 2; return c"), 2);
}

// ----------------------------------------------------------------- scripts

TEST_F(ScriptTest, ScriptsReturnTheirLastValueAndRestoreTheArgumentSlots) {
    // Scripts are numbered in the order added: scr_last 0, scr_args 1, scr_outer 2. The checks on
    // indices below depend on that order.
    add_script("scr_last", "x = 4");
    add_script(
        "scr_args",
        "return string(argument0) + string(argument1) + string(argument2) + string(argument3)");
    add_script("scr_outer",
               "a = argument0; b = scr_args(1, 2, 3); return b + string(argument0) + string(a)");
    // scr_last has no return, so its result is the value of its last assignment, 4.
    ASSERT_TRUE(compile_scripts(r()));
    EXPECT_EQ(real_of("return scr_last()"), 4);
    RValue v;
    // scr_args(1, 2, 3) gives "1230", because the unpassed argument3 reads 0. scr_outer then
    // appends argument0 and a, both 9, giving "123099". So argument0 is the caller's again after
    // the nested call.
    EXPECT_EQ(run("return scr_outer(9)", &v), "");
    EXPECT_EQ(v.str.view(), "123099");
    EXPECT_EQ(real_of("argument0 = 5; scr_args(1); return argument0"), 5);
    // A call statement hands its own result slot to the script.
    EXPECT_EQ(run("s = 'before'; scr_args(7)", &v), "");
    EXPECT_EQ(v.str.view(), "7000");
    // A script name without ( is its index.
    EXPECT_EQ(real_of("return scr_outer"), 2);
    // Index 1 exists and 3 does not, so the sum is 1 + 0.
    EXPECT_EQ(real_of("return script_exists(1) + script_exists(3)"), 1);
    EXPECT_EQ(run("return script_get_name(2) + script_get_text(0)", &v), "");
    EXPECT_EQ(v.str.view(), "scr_outerx = 4");
    // script_execute passes the arguments after the index to script 1. The two unpassed slots read
    // 0, giving "ab00".
    EXPECT_EQ(run("return script_execute(1, 'a', 'b')", &v), "");
    EXPECT_EQ(v.str.view(), "ab00");
}

TEST_F(ScriptTest, ArgumentSlotsFollowTheRunningScriptAcrossNestedCalls) {
    // Indices: scr_inner 0, scr_caller 1, scr_sum 2, scr_with 3, scr_bad 4.
    add_script("scr_inner", "return argument[0] * 10 + argument1");
    // After the nested call, reads by index (through the variable table,
    // not the register) see the caller's slots again.
    add_script("scr_caller",
               "v = scr_inner(argument0 + 1, 5); return string(v) + ':' + string(argument[0]) + "
               "string(argument[1])");
    add_script("scr_sum", "return scr_caller(argument0) + string(argument0 + argument1)");
    add_script("scr_with", "with (other) { return argument0 + 1 } return -1");
    add_script("scr_bad", "return argument0 + 'a'");
    ASSERT_TRUE(compile_scripts(r()));
    RValue v;
    // scr_caller(3) calls scr_inner(4, 5), which returns 4 × 10 + 5 = 45. It then reads its own
    // argument[0], 3, and argument[1], which was never passed and gives 0. scr_sum adds string(3 +
    // 4): "45" + ":" + "30" + "7".
    EXPECT_EQ(run("return scr_sum(3, 4)", &v), "");
    EXPECT_EQ(v.str.view(), "45:307");
    // The return inside the with leaves the whole script, and argument0 in the with body is still
    // the script's. So 2 + 1 plus 5 + 1 gives 9.
    EXPECT_EQ(real_of("return scr_with(2) + scr_with(5)"), 9);
    // An operator that ends the script fails at its own place.
    EXPECT_EQ(run("x = scr_bad(1); return 0", &v),
              "In script scr_bad:\rError in code at line 1:\r   return argument0 + 'a'\r\r"
              "at position 18: Wrong type of arguments to +.");
}

TEST_F(ScriptTest, ScriptErrorsNestFromTheOutermostAndGetTheEventFrame) {
    // inner is script 0 and outer script 1; script_execute(1) below runs outer.
    add_script("inner", "return zz");
    add_script("outer", "return inner()");
    ASSERT_TRUE(compile_scripts(r()));
    // The fourth field appears in the text as action number 1 when it is 0, as the next test shows
    // 3 for 2.
    st().event = EventContext{3, 0, 0, 0, false};
    st().names.object_name = [](int32_t i) {
        return i == 3 ? std::string("obj_player") : std::string();
    };
    st().names.event_name = [](int32_t type, int32_t) {
        return type == 0 ? std::string("Create Event") : std::string("<Unknown Event>");
    };
    CCode code("x = outer()", false);
    ASSERT_TRUE(code.compile(st()));
    RValue v;
    // The error is turned into a dialog and cleared. Each enclosing script adds an "In script"
    // line, outermost first. The recorder's default answer, Ignore, leaves no transition, so the
    // game would go on.
    EXPECT_FALSE(execute_reporting(r(), &temp, &temp, code, v));
    EXPECT_FALSE(error_pending(st()));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    const Shown& d = dialogs->shown[0];
    EXPECT_EQ(d.caption, "Error");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"&Abort", "&Ignore"}));
    EXPECT_EQ(d.text,
              "ERROR in\r\naction number 1\r\nof Create Event\r\nfor object obj_player:\r\n\r\n"
              "In script outer:\rIn script inner:\r"
              "Error in code at line 1:\r   return zz\r\rat position 8: Unknown variable zz");
    EXPECT_EQ(st().errors.last, d.text);
    EXPECT_TRUE(st().errors.occurred);
    EXPECT_EQ(st().transition.code(), TransitionRequest::None);

    // Through script_execute the caller goes on with "ERROR".
    EXPECT_EQ(run("s = script_execute(1); return s + '!'", &v), "");
    EXPECT_EQ(v.str.view(), "ERROR!");
    EXPECT_EQ(dialogs->shown.size(), 2u);
}

TEST_F(ScriptTest, TimeLineContextAndMissingNames) {
    st().event = EventContext{7, kTimeLineEventType, 30, 2, false};
    report_with_context(r(), "m", true);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text,
              "FATAL ERROR in\r\naction number 3\r\nat time step 30\r\nof time line "
              "<undefined>:\r\n\r\nm");
    EXPECT_EQ(dialogs->shown[0].buttons, std::vector<std::string>{"&Abort"});
}

TEST_F(ScriptTest, RunawayRecursionEndsWithAnError) {
    // rec calls itself with no base case. rec2, index 1, calls itself through script_execute.
    add_script("rec", "return rec(argument0 + 1)");
    add_script("rec2", "script_execute(1)");
    ASSERT_TRUE(compile_scripts(r()));
    const std::string err = run("x = rec(0)");
    // The message starts with the outermost script's name, and after the failure the call depth is
    // back to 0.
    EXPECT_EQ(err.rfind("In script rec:\r", 0), 0u);
    EXPECT_NE(err.find("Script calls nested too deeply."), std::string::npos);
    EXPECT_EQ(st().call_depth, 0);
    // Through script_execute every level reports and goes on; nothing overflows.
    settings().DisplayErrors = false;
    EXPECT_EQ(run("script_execute(1)"), "");
    EXPECT_NE(st().errors.last.find("Script calls nested too deeply."), std::string::npos);
}

// Runs code that calls this function again, as handlers that run code do.
void test_reenter(CInstance* self, CInstance* other, int, RValue& r, const RValue*) {
    ScriptState& st = rt().get<ScriptState>();
    CCode code("depth += 1; test_reenter()", false);
    if (!code.compile(st)) return;
    RValue result;
    if (!execute_quiet(st, self, other, code, result)) {
        const int32_t var = variable_index(st, "reenter_error");
        if (!st.globals.get(var, 0))
            st.globals.set(var, 0, RValue(std::string_view(pending_message(st))));
    }
    r.set_real(1);
}

// More than 100 levels run before the execution depth limit stops the innermost one. The counter
// is back to 0 afterwards.
TEST_F(ScriptTest, NestedExecutionsThroughHandlersEndWithAnError) {
    st().functions.add(BuiltinDef{"test_reenter", test_reenter, 0});
    RValue v;
    EXPECT_EQ(run("depth = 0; test_reenter(); return depth", &v), "");
    EXPECT_GT(v.real, 100);
    const RValue* e = st().globals.get(variable_index(st(), "reenter_error"), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->str.view(),
              "Error in code at line 1:\r   depth += 1; test_reenter()\r\rat position 1: Code "
              "executions nested too deeply.");
    EXPECT_EQ(st().exec_depth, 0);
}

// A script that fails to compile is reported as a compilation error naming the script. Abort is
// requested and errors.ending is set, with no choice offered to go on.
TEST_F(ScriptTest, CompileErrorInAScriptIsFatal) {
    add_script("good", "x = 1");
    add_script("bad", "x = ");
    EXPECT_FALSE(compile_scripts(r()));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(
        dialogs->shown[0].text,
        "COMPILATION ERROR in Script: bad\rError in code at line 1:\r   x = \r\rat position 4: "
        "Unexpected symbol in expression.");
    EXPECT_EQ(st().transition.code(), TransitionRequest::Abort);
    EXPECT_TRUE(st().errors.ending);
}

// Slot 1 is saved empty and loads as a missing script named <undefined>. The texts keep their CR
// LF.
TEST_F(ScriptTest, ScriptSectionRoundTripsScrambled) {
    ScriptList list;
    list.add("first", "return 1");
    list.add(std::nullopt);
    list.add("third", "a = 'x';\r\nreturn a");
    CStream s;
    save_scripts(s, list);
    const std::string raw(reinterpret_cast<const char*>(s.bytes().data()), s.size());
    s.seek(0);
    ASSERT_TRUE(load_scripts(st().scripts, s));
    EXPECT_EQ(st().scripts.count(), 3);
    EXPECT_FALSE(st().scripts.exists(1));
    EXPECT_EQ(st().scripts.name(1), "<undefined>");
    EXPECT_EQ(st().scripts.text(2), "a = 'x';\r\nreturn a");
    EXPECT_EQ(st().scripts.find("third"), 2);

    // Format 401 is rejected with false. 400 is accepted, but a count of a billion throws
    // StreamError rather than being allocated.
    CStream wrong;
    wrong.write_int(401);
    wrong.seek(0);
    EXPECT_FALSE(load_scripts(st().scripts, wrong));

    CStream corrupt;
    corrupt.write_int(400);
    corrupt.write_int(1000000000);
    corrupt.seek(0);
    EXPECT_THROW(load_scripts(st().scripts, corrupt), StreamError);
}

// --------------------------------------------------------------- instances

// Objects 0 and 1 with three instances, in no room.
class WorldTest : public ScriptTest {
protected:
    // Instances get ids from 100001 in creation order, and rooms keep that order. The first
    // instance of object 0 is therefore a1.
    void SetUp() override {
        ScriptTest::SetUp();
        test::add_object(r(), "obj_a");
        test::add_object(r(), "obj_b");
        a1 = create_in_room(r(), 0, 0, 0);  // 100001
        b1 = create_in_room(r(), 1, 0, 0);  // 100002
        a2 = create_in_room(r(), 0, 0, 0);  // 100003
    }
    CInstance *a1, *b1, *a2;
};

TEST_F(WorldTest, ScopesRouteToInstancesObjectsAndAll) {
    // Writes to an id with no instance (100009) and to an object with none (5) are dropped without
    // an error.
    EXPECT_EQ(run("all.v = 1; (0).w = 2; (100002).w = 3; (100009).w = 4; (5).w = 5"), "");
    for (CInstance* i : {a1, b1, a2})
        EXPECT_EQ(i->vars().get(variable_index(st(), "v"), 0)->real, 1);
    EXPECT_EQ(a1->vars().get(variable_index(st(), "w"), 0)->real, 2);
    EXPECT_EQ(a2->vars().get(variable_index(st(), "w"), 0)->real, 2);
    EXPECT_EQ(b1->vars().get(variable_index(st(), "w"), 0)->real, 3);
    a1->vars().set(variable_index(st(), "u"), 0, RValue(10.0));
    a2->vars().set(variable_index(st(), "u"), 0, RValue(20.0));
    // Reading through an object or all gives the first matching instance's value: a1's 10, not
    // a2's 20.
    EXPECT_EQ(real_of("return (0).u"), 10);
    EXPECT_EQ(real_of("return all.u"), 10);
    a1->mark_destroyed();
    // Once a1 is marked destroyed it is skipped. (0).u now reaches a2, giving 20 + 20 = 40, and
    // reading through a1's id fails.
    EXPECT_EQ(real_of("return (0).u + (100003).u"), 40);
    EXPECT_NE(run("return (100001).u").find("Unknown variable u"), std::string::npos);
    EXPECT_NE(run("return (1).u").find("Unknown variable u"), std::string::npos);
    EXPECT_EQ(real_of("return (100002).w"), 3);
    EXPECT_EQ(real_of("i = 100002; return i.w"), 3);
}

TEST_F(WorldTest, InstanceLookupUsesTheTwoPositionCache) {
    // Checks the found instance and then both cache slots, which hold positions in the instance
    // list, not ids.
    auto expect = [&](int32_t id, CInstance* want, int last, int previous) {
        EXPECT_EQ(find_instance_by_id(st(), id), want) << id;
        EXPECT_EQ(st().id_cache_last, last) << id;
        EXPECT_EQ(st().id_cache_previous, previous) << id;
    };
    expect(100003, a2, 2, 0);  // scanned from the end
    expect(100002, b1, 1, 2);  // scanned; the old last becomes previous
    expect(100003, a2, 1, 2);  // found at previous: no change
    expect(100001, a1, 0, 1);
    // The miss finds nothing, leaves last at 0 and also leaves previous reading 0.
    expect(100050, nullptr, 0, 0);  // a miss keeps last
}

// Creates an instance of the object given as its argument at (0, 0) and returns the new id.
void test_create(CInstance*, CInstance*, int, RValue& r, const RValue* a) {
    r.set_real(create_in_room(rt(), static_cast<int32_t>(a[0].real), 0, 0)->id());
}
// Only marks self; it is not removed here, which the with test below relies on.
void test_destroy(CInstance* self, CInstance*, int, RValue&, const RValue*) {
    self->mark_destroyed();
}

TEST_F(WorldTest, WithVisitsTheInstancesThatExistedAndSwapsOther) {
    st().functions.add(BuiltinDef{"test_create", test_create, 1});
    st().functions.add(BuiltinDef{"test_destroy", test_destroy, 0});
    temp.vars().set(variable_index(st(), "n"), 0, RValue(0.0));
    // Only the three instances present when the with started are visited, so n is 3, although
    // three more were created.
    EXPECT_EQ(real_of("with (all) { other.n += 1; test_create(0) } return n"), 3);
    EXPECT_EQ(room_instances(t.state<WorldState>()).count(), 6);
    // Object 0 now has a1, a2 and the three new instances: five visits, and five more created, for
    // eleven in the room.
    EXPECT_EQ(real_of("n = 0; with (0) { other.n += 1; test_create(0) } return n"), 5);
    // Destroyed during the loop: only marked, skipped when reached.
    EXPECT_EQ(real_of("n = 0; with (all) { other.n += 1; with (100003) test_destroy() } return n"),
              10);
    EXPECT_EQ(real_of("n = 0; with (100003) n = 1; return n"), 0);
    // self inside, the runner outside as other; restored afterwards.
    EXPECT_EQ(real_of("k = 1; with (100002) { k = 2; other.k += 10 } return k"), 11);
    EXPECT_EQ(b1->vars().get(variable_index(st(), "k"), 0)->real, 2);
}

TEST_F(WorldTest, InstanceVariablesAreFoundWhereverEachInstanceHasThem) {
    // The same instructions run over instances whose lists hold q at
    // different places, and p in some of them only.
    a1->vars().set(variable_index(st(), "q"), 0, RValue(1.0));
    b1->vars().set(variable_index(st(), "p"), 0, RValue(5.0));
    b1->vars().set(variable_index(st(), "q"), 0, RValue(20.0));
    a2->vars().set(variable_index(st(), "r"), 0, RValue(7.0));
    a2->vars().set(variable_index(st(), "p"), 0, RValue(6.0));
    a2->vars().set(variable_index(st(), "q"), 0, RValue(300.0));
    // q starts at 1, 20 and 300. The first round makes them 2, 21 and 301, which sum to 324. The
    // second makes 3, 22 and 302, which sum to 327. Together that is 651, so each instance's own q
    // is found whatever else its list holds.
    EXPECT_EQ(real_of("t = 0; repeat (2) with (all) { q += 1; other.t += q } return t"), 651);
    // a1, first in the room, has no p: the code fails there.
    const std::string err = run("with (all) p += 1");
    EXPECT_NE(err.find("Unknown variable p"), std::string::npos) << err;
    // The error at a1 ends the with, so b1 is never reached and keeps 5.
    EXPECT_EQ(b1->vars().get(variable_index(st(), "p"), 0)->real, 5);
}

TEST_F(WorldTest, BreakInWithAllEndsOnlyTheWith) {
    // n × 10 + m = 33 means n = 3 and m = 3. Each break left the with after one instance while the
    // repeat ran all three times.
    EXPECT_EQ(real_of("n = 0; m = 0; repeat (3) { m += 1; with (all) { other.n += 1; break } } "
                      "return n * 10 + m"),
              33);
}

// --------------------------------------------------------------- reporting

TEST_F(ScriptTest, ReportHonoursTheGameSettings) {
    namespace fs = std::filesystem;
    // The seed makes the folder name differ between test runs. The current directory is changed
    // for the whole process, so it is restored before the folder is removed.
    const fs::path dir =
        fs::temp_directory_path() /
        ("kx_report_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    {
        std::ofstream pre("game_errors.log");
        pre << "old run";
    }
    settings().DisplayErrors = false;
    settings().WriteErrorLog = true;
    report(r(), "first\rline", false);
    report(r(), "second", false);
    EXPECT_TRUE(dialogs->shown.empty());
    std::ifstream f("game_errors.log", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    // The earlier "old run" is gone, so the log is started afresh. Each CR in a report becomes CR
    // LF, and each report is followed by three CR LF.
    EXPECT_EQ(ss.str(), "first\r\nline\r\n\r\n\r\nsecond\r\n\r\n\r\n");
    EXPECT_EQ(st().errors.last, "second");
    EXPECT_EQ(st().transition.code(), TransitionRequest::None);
    fs::current_path(old);
    fs::remove_all(dir);

    // Abort in the dialog makes the report fatal; later reports are dropped.
    settings().WriteErrorLog = false;
    settings().DisplayErrors = true;
    // The queued answer picks Abort for the next button dialog.
    dialogs->answers = {"&Abort"};
    report(r(), "third", false);
    EXPECT_EQ(st().transition.code(), TransitionRequest::Abort);
    EXPECT_TRUE(st().errors.ending);
    // Once the game is ending, later reports are dropped: no dialog, and errors.last keeps
    // "third".
    report(r(), "fourth", false);
    EXPECT_EQ(st().errors.last, "third");
    EXPECT_EQ(dialogs->shown.size(), 1u);
}

// With dialogs off and AbortOnError on, the error ends the game with no dialog at all.
TEST_F(ScriptTest, AbortOnErrorEndsTheGameWithoutADialog) {
    settings().DisplayErrors = false;
    settings().AbortOnError = true;
    CCode code("x = q", false);
    ASSERT_TRUE(code.compile(st()));
    RValue v;
    EXPECT_FALSE(execute_reporting(r(), &temp, &temp, code, v));
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(st().transition.code(), TransitionRequest::Abort);
    // The frame was written before the setting made the report fatal.
    EXPECT_EQ(st().errors.last.rfind("ERROR in\r\n", 0), 0u);
}

// --------------------------------------------------------------- constants

TEST_F(ScriptTest, GameConstantsAreDefinedInOrder) {
    // Values are compiled in list order, so twice can use left3 (111 × 2 = 222). An empty value
    // gives 0, and a value can be a string. The constants count grows by exactly five, yet c_red
    // below still reads 255, not the 1 given here.
    settings().constants = {{" c_red ", "1"},
                            {"left3", "3*vk_left"},
                            {"empty", ""},
                            {"twice", "left3 * 2"},
                            {"txt", "'a' + 'b'"}};
    ASSERT_TRUE(define_game_constants(r()));
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(st().constants.count(), 285 + 5);
    RValue v;
    EXPECT_EQ(run("return string(c_red) + ' ' + string(left3) + ' ' + string(empty) + ' ' + "
                  "string(twice) + ' ' + txt",
                  &v),
              "");
    EXPECT_EQ(v.str.view(), "255 111 0 222 ab");
}

// Each bad entry sits between two good ones. The dialog text keeps the double space before "is".
TEST_F(ScriptTest, GameConstantMessages) {
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"2x", "1", "Constant name 2x  is not valid."},
        {"a b", "1", "Constant name a b  is not valid."},
        {"", "1", "Constant name   is not valid."},
        {"v", "1 +", "Value for constant v  is not valid."},
        {"w", "nothere", "Value for constant w  is not valid."},
    };
    for (const Case& c : cases) {
        dialogs->shown.clear();
        settings().constants = {{"ok1", "1"}, {c.name, c.value}, {"ok2", "2"}};
        const int before = st().constants.count();
        EXPECT_FALSE(define_game_constants(r())) << c.name;
        ASSERT_EQ(dialogs->shown.size(), 1u) << c.name;
        EXPECT_EQ(dialogs->shown[0].text, c.message);
        // ok1 is defined, the bad entry stops the run, and ok2 never is. The error goes out as a
        // dialog and nothing is left pending.
        EXPECT_EQ(st().constants.count(), before + 1);  // stops at the bad one
        EXPECT_FALSE(error_pending(st()));
    }
}

// ------------------------------------------------------------ compiled form

TEST_F(ScriptTest, RecursionReachesTheDepthLimitWithItsLocalsIntact) {
    // Each level keeps its own var-locals and argument slots while deeper
    // levels run.
    add_script("down",
               "var k, r; k = argument0; if (k <= 0) return 0; r = down(k - 1); return r + k");
    ASSERT_TRUE(compile_scripts(r()));
    // down(deepest) nests exactly kMaxScriptDepth calls, so down(deepest + 1) is the first call
    // past the limit.
    const int deepest = kMaxScriptDepth - 1;  // down(n) nests n + 1 calls
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented frames are larger: the stack budget, with the same
    // message, may come first.
    const int reached = deepest / 4;
#else
    const int reached = deepest;
#endif
    EXPECT_EQ(real_of("return down(" + std::to_string(reached) + ")"),
              double(reached) * (reached + 1) / 2);
    const std::string err = run("return down(" + std::to_string(deepest + 1) + ")");
    EXPECT_EQ(err.rfind("In script down:\r", 0), 0u) << err;
    EXPECT_NE(err.find("Script calls nested too deeply."), std::string::npos) << err;
    // After the failure every depth counter and the argument stack are back to 0, and a fresh call
    // gives 55.
    EXPECT_EQ(st().call_depth, 0);
    EXPECT_EQ(st().arg_top, 0);
    EXPECT_EQ(st().exec_depth, 0);
    EXPECT_EQ(real_of("return down(10)"), 55);  // nothing left behind by the failure
}

TEST_F(ScriptTest, AHundredThousandStatementsRunAndReportTheirLine) {
    std::string text = "x = 0";
    for (int i = 0; i < 100000; ++i) text += "\rx += 1";
    EXPECT_EQ(real_of(text + "\rreturn x"), 100000);
    EXPECT_EQ(run(text + "\rreturn x + zz"),
              "Error in code at line 100002:\r   return x + zz\r\rat position 12: Unknown "
              "variable zz");
}

TEST_F(ScriptTest, VarLocalsThroughAComputedScope) {
    const struct {
        const char* code;
        // Each case passes when the result text, or the error message, ends with this.
        const char* result;  // or the end of the message
    } cases[] = {
        {"var a; a = 4; s = -7; return s.a", "4"},
        {"var a; s = -7; s.a = 5; return a", "5"},
        {"s = -7; s.b = 6; return local.b + s.b", "12"},  // never declared
        {"var a; a[3] = 2; return a[3] + a[1] + a", "2"},
        {"var a; a[0, 2] = 'x'; return local.a[2]", "x"},
        {"var a; return a", "Unknown variable a"},
        {"var a; a += 1", "Unknown variable a"},
        {"var a; a[2] = 1; return a[3]", "Unknown variable a or array index out of bounds"},
        {"s = -7; return s.c", "Unknown variable c"},
    };
    for (const auto& c : cases) {
        RValue v;
        const std::string err = run(c.code, &v);
        // An error wins. A real is shown as its integer part, and anything else as its string.
        const std::string got = !err.empty()  ? err
                                : v.is_real() ? std::to_string(int(v.real))
                                              : v.str.str();
        EXPECT_TRUE(got.size() >= strlen(c.result) &&
                    got.compare(got.size() - strlen(c.result), std::string::npos, c.result) == 0)
            << c.code << " gave " << got;
    }
    settings().UninitializedAsZero = true;
    // With the setting, += on an unset var-local starts from 0, and the unset local.q adds 0.
    EXPECT_EQ(real_of("var a; a += 3; return a + local.q"), 3);
}

TEST_F(WorldTest, WithInsideACallInsideAWith) {
    // Inside the script self is the outer with's instance and other the
    // program's self; its own with makes that instance other and gives both
    // back afterwards, and the script's var-local is seen from every body.
    add_script("probe", "var s; s = 0; with (all) s += other.id; return s * 10 + other.id");
    ASSERT_TRUE(compile_scripts(r()));
    EXPECT_EQ(run("with (0) { got = probe(); mine = id; back = other.id }"), "");
    for (CInstance* i : {a1, a2}) {
        const double id = i->id();
        EXPECT_EQ(i->vars().get(variable_index(st(), "got"), 0)->real, 3 * id * 10) << id;
        EXPECT_EQ(i->vars().get(variable_index(st(), "mine"), 0)->real, id);
        EXPECT_EQ(i->vars().get(variable_index(st(), "back"), 0)->real, 0);
    }
    // b1 is not an instance of object 0, so the outer with never ran the script for it.
    EXPECT_EQ(b1->vars().get(variable_index(st(), "got"), 0), nullptr);
}

// Each tail gives the byte of the first variable read in evaluation order. For a + zz that is a,
// at 12; for zz + a it is zz.
TEST_F(ScriptTest, VarLocalsNeverSetAreReportedWhereTheyAreRead) {
    // Var-locals are read where the code names them, whatever instruction
    // uses the value; the first error of the evaluation order counts.
    const struct {
        const char* code;
        const char* tail;
    } cases[] = {
        {"var a; x = a + 1", "at position 12: Unknown variable a"},
        {"var a; x = 1 + a", "at position 16: Unknown variable a"},
        {"var a, b; b = 1; x = b < a", "at position 26: Unknown variable a"},
        {"var a; x = a + zz", "at position 12: Unknown variable a"},
        {"var a; x = zz + a", "at position 12: Unknown variable zz"},
        {"var a; x = -a", "at position 13: Unknown variable a"},
        {"var a; x = a", "at position 12: Unknown variable a"},
        {"var a, b; a = b", "at position 15: Unknown variable b"},
        {"var a; a += 1", "at position 8: Unknown variable a"},
        {"var a; x += a", "at position 13: Unknown variable a"},
        {"var a; if (a < 2) x = 1", "at position 12: Unknown variable a"},
        {"var a; if (a) x = 1", "at position 12: Unknown variable a"},
        {"var a; while (a) {}", "at position 15: Unknown variable a"},
        {"var a; do {} until (a)", "at position 21: Unknown variable a"},
        {"var a; for (x = 0; a; x += 1) {}", "at position 20: Unknown variable a"},
        {"var a; with (a) x = 1", "at position 14: Unknown variable a"},
        {"var a; x[a] = 1", "at position 10: Unknown variable a"},
        {"var a; y = x[a]", "at position 14: Unknown variable a"},
        {"var a, b; b[2] = 1; a = b[a]", "at position 27: Unknown variable a"},
        {"var a; y = a.x", "at position 12: Unknown variable a"},
    };
    for (const auto& c : cases) {
        const std::string err = run(c.code);
        EXPECT_TRUE(err.size() >= strlen(c.tail) &&
                    err.compare(err.size() - strlen(c.tail), std::string::npos, c.tail) == 0)
            << c.code << " gave " << err;
    }
    settings().UninitializedAsZero = true;
    // Unset var-locals read 0: x = 1, y = −0 = 0, b = (0 < 1) = 1, for a total of 2.
    EXPECT_EQ(real_of("var a, b; x = a + 1; y = -b; b = a < 1; return x + y + b"), 2);
}

// With no return, the result is the last value written to the result slot. Assignments write it,
// var-locals included, but a for's init and step do not. The last case shows that the return in
// the init ends the code without changing the result.
TEST_F(ScriptTest, AssignmentsWriteTheResultSlotButForInitAndStepDoNot) {
    const struct {
        const char* code;
        double result;
    } cases[] = {
        {"var a; a = 2 * 3", 6},
        {"x = 1; var a; a = x; a += 2", 3},
        {"x = 7; repeat (2) { var a; a = x + 1 }", 8},
        {"x = 7; for (i = 0; i < 3; i += 1) {}", 7},
        {"var i; x = 7; for (i = 0; i < 3; i += 1) {}", 7},
        {"var a; a = 3; for (a = 0; a < 2; a += 1) {}", 3},
        // A return in the init writes a temporary, and the code ends.
        {"x = 7; for (return 5; 1; x = 1) {}", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(real_of(c.code), c.result) << c.code;
}

// Reads the argument register at the given index straight from the script state, bypassing
// variable lookup.
void test_slot(CInstance*, CInstance*, int, RValue& r, const RValue* a) {
    r = rt().get<ScriptState>().args[static_cast<int>(a[0].real)];
}

// big leaves 5 in slot 4. reads4, readsi and viaslot, each called with one argument, all see 0
// there, so b × 100 + c × 10 + d is 0. So the unpassed slots are zeroed in the registers
// themselves, not only hidden by reads.
TEST_F(ScriptTest, ArgumentSlotsPastTheCallsArgumentsReadZero) {
    // Each call below reuses the registers where big's five arguments were.
    st().functions.add(BuiltinDef{"test_slot", test_slot, 1});
    add_script("big", "return argument0 + argument1 + argument2 + argument3 + argument4");
    add_script("reads4", "return argument4");
    add_script("readsi", "return argument[4]");
    add_script("viaslot", "return test_slot(4)");
    add_script("writes", "argument5 = 9; return argument[5] + argument6 + argument0");
    ASSERT_TRUE(compile_scripts(r()));
    EXPECT_EQ(real_of("a = big(1, 2, 3, 4, 5); b = reads4(1); a = big(1, 2, 3, 4, 5); "
                      "c = readsi(1); a = big(1, 2, 3, 4, 5); d = viaslot(1); "
                      "return b * 100 + c * 10 + d"),
              0);
    // writes(1): argument5 set to 9, plus the unpassed argument6 read as 0, plus argument0 = 1,
    // gives 10.
    EXPECT_EQ(real_of("a = big(1, 2, 3, 4, 5); return writes(1)"), 10);
}

// Compiles and runs its text as code built at run time does.
void test_eval(CInstance* self, CInstance* other, int, RValue& r, const RValue* a) {
    ScriptState& st = rt().get<ScriptState>();
    CCode code(a[0].str.str(), false);
    if (code.compile(st)) execute_quiet(st, self, other, code, r);
}

TEST_F(ScriptTest, CodeCompiledAtRunTimeSeesTheScriptsArgumentSlots) {
    st().functions.add(BuiltinDef{"test_eval", test_eval, 1});
    add_script("evals",
               "argument2 = 3; test_eval('argument1 = argument0 * 10'); "
               "return argument1 + test_eval('return argument2 + argument5')");
    ASSERT_TRUE(compile_scripts(r()));
    // The evaluated code writes argument1 = 4 × 10 = 40 into the script's slots. The second
    // evaluation reads argument2 = 3 and the unpassed argument5 = 0. That makes 40 + 3; the
    // program's own argument1 reads 0.
    EXPECT_EQ(real_of("return evals(4) + argument1"), 43);
}

// Throws a C++ exception from inside a built-in, not a script error.
void test_throw(CInstance*, CInstance*, int, RValue&, const RValue*) {
    throw std::runtime_error("fault");
}

TEST_F(WorldTest, CodeRunByAFunctionInsideAScriptKeepsTheScriptsFrame) {
    add_script("inner", "var p, q, r; p = 1; q = 2; r = 3; return p + q + r + argument0 * 2");
    add_script("outer", "var a, b; a = 10; b = script_execute(0, 4); return a * 100 + b");
    add_script("count", "var k; k = 0; with (all) k += 1; return k");
    add_script("around", "var n; n = 0; with (all) { n += script_execute(2) * 10 + 1 } return n");
    ASSERT_TRUE(compile_scripts(r()));
    // inner returns 1 + 2 + 3 + 4 × 2 = 14. outer's a is still 10 afterwards, giving 1000 + 14 =
    // 1014.
    EXPECT_EQ(real_of("return outer()"), 1014);
    // Each of the three instances adds count() × 10 + 1 = 31, giving 93. The script called inside
    // the with keeps around's n.
    EXPECT_EQ(real_of("return around()"), 93);
}

TEST_F(ScriptTest, CallsThroughScriptExecuteAndDirectCountTogether) {
    settings().DisplayErrors = false;
    // Odd arguments recurse through script_execute and even ones by a direct call, so both kinds
    // of call add to one depth.
    add_script("mix",
               "if (argument0 mod 2) return script_execute(0, argument0 + 1); "
               "return mix(argument0 + 1)");
    ASSERT_TRUE(compile_scripts(r()));
    RValue v;
    EXPECT_EQ(run("return mix(0)", &v), "");
    EXPECT_EQ(v.str.view(), "ERROR");  // the innermost script_execute's result
    EXPECT_NE(st().errors.last.find("Script calls nested too deeply."), std::string::npos);
    EXPECT_EQ(st().call_depth, 0);
    EXPECT_EQ(st().vm.ncalls, 0);
}

TEST_F(WorldTest, AFaultInAFunctionLeavesTheExecutorReady) {
    st().functions.add(BuiltinDef{"test_throw", test_throw, 0});
    add_script("thrower", "var a; a = argument0; with (all) test_throw(); return a");
    add_script("fine", "var a; a = argument0; return a + argument1");
    ASSERT_TRUE(compile_scripts(r()));
    // The exception from thrower leaves run while fine's arguments are still being evaluated. The
    // checks after it show every counter and the argument pointer restored, and the next calls
    // give 2 + 3 + 4 + 0 = 9.
    EXPECT_THROW(run("x = fine(1, thrower(5))"), std::runtime_error);
    EXPECT_EQ(st().call_depth, 0);
    EXPECT_EQ(st().vm.ncalls, 0);
    EXPECT_EQ(st().exec_depth, 0);
    EXPECT_EQ(st().args, st().outer_args->data());
    EXPECT_EQ(real_of("return fine(2, 3) + fine(4, 0)"), 9);
}

TEST_F(WorldTest, AnErrorInNestedCallsReportsTheInnermostPosition) {
    add_script("inner", "x = 1\ry = x + 'a'");
    add_script("middle", "var m; with (other) m = inner(); return m");
    add_script("outer", "return 1 + middle()");
    ASSERT_TRUE(compile_scripts(r()));
    // The scripts are split on CR, so the failing statement is on the second line of inner. The +
    // is at byte 7 of "y = x + 'a'", and each enclosing script adds its prefix.
    EXPECT_EQ(run("with (100002) v = outer()"),
              "In script outer:\rIn script middle:\rIn script inner:\rError in code at line "
              "2:\r   y = x + 'a'\r\rat position 7: Wrong type of arguments to +.");
    // An argument that fails stops the call before the script runs.
    add_script("never", "ran = 1");
    ASSERT_TRUE(compile_scripts(r()));
    // zz is at byte 14. The failing argument stops the call before never runs, so ran stays unset
    // and the argument stack is empty.
    EXPECT_EQ(run("never(1, 2 + zz)"),
              "Error in code at line 1:\r   never(1, 2 + zz)\r\rat position 14: Unknown "
              "variable zz");
    EXPECT_EQ(st().arg_top, 0);
    EXPECT_EQ(temp.vars().get(variable_index(st(), "ran"), 0), nullptr);
}

}  // namespace
