// Code read from files, variables by name under UninitializedAsZero, the
// clipboard as scripts see it and the desktop's text, and the priority
// levels as nice values.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "gamedata/game_settings.h"
#include "platform/clipboard.h"
#include "platform/process_priority.h"
#include "script/script_state.h"
#include "support/test_runtime.h"

using namespace kx;
namespace fs = std::filesystem;

namespace {

// A runtime whose game runs in a fresh folder.
class Misc : public ::testing::Test {
protected:
    Misc() : dir(fs::temp_directory_path() / ("kx_misc_" + std::to_string(getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir / "w");
        t.runtime().options.working_dir = dir.string();
    }
    ~Misc() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // The program's result as text, and error_last with its line ends as '|'.
    std::string eval(const std::string& code, std::string* last = nullptr) {
        t.script().errors.last.clear();
        RValue v;
        EXPECT_EQ(t.run(code, &v), "") << code;
        if (last) {
            std::string m = t.script().errors.last, out;
            for (size_t i = 0; i < m.size(); ++i) {
                if (m[i] == '\r' && i + 1 < m.size() && m[i + 1] == '\n') ++i;
                out += m[i] == '\r' || m[i] == '\n' ? '|' : m[i];
            }
            *last = out;
        }
        return v.is_string() ? std::string(v.str.view()) : std::to_string(v.real);
    }

    fs::path dir;
    test::TestRuntime t;
};

TEST_F(Misc, ExecuteFileRunsEveryLineWhateverEndsIt) {
    // CR LF, LF and CR line ends, and a last line without one.
    write("mixed.txt", "a = 1\r\nb = a + 1\nc = b * 10\rreturn c + a");
    EXPECT_EQ(eval("return execute_file('mixed.txt')"), "21.000000");
    write("empty.txt", "");
    EXPECT_EQ(eval("return execute_file('empty.txt')"), "0.000000");
}

TEST_F(Misc, ExecuteFileCompileErrorsNameTheLineAfterLineFeedsBecameCRs) {
    write("bad.txt", "a = 1\nb = ;\n");
    std::string last;
    EXPECT_EQ(eval("return execute_file('bad.txt')", &last), "0.000000");
    EXPECT_EQ(last,
              "COMPILATION ERROR in file to be executed|Error in code at line 2:|   b = ;||"
              "at position 5: Unexpected symbol in expression.");
}

TEST_F(Misc, ExecuteFileRefusesWhatIsNoFile) {
    const std::string frame = "ERROR in|action number 1|of Create Event|for object <undefined>:||";
    for (const char* name : {"missing.txt", "w", ""}) {
        std::string last;
        EXPECT_EQ(eval(std::string("return execute_file('") + name + "')", &last), "0.000000");
        EXPECT_EQ(last, frame + "Trying to execute non-existing file.") << name;
    }
}

TEST_F(Misc, ExecuteFileFindsTheGamesWritableFolderFirst) {
    t.runtime().options.write_dir = (dir / "w").string();
    std::ofstream(dir / "w" / "code.txt") << "return 'mine'";
    write("code.txt", "return 'game'");
    EXPECT_EQ(eval("return execute_file('code.txt')"), "mine");
}

TEST_F(Misc, UninitializedAsZeroMakesEveryVariableExist) {
    GameSettings gs;
    gs.UninitializedAsZero = true;
    t.script().settings = &gs;
    EXPECT_EQ(eval("return string(variable_global_exists('nope')) + string(variable_local_exists("
                   "'nope')) + string(variable_global_get('nope')) + string(error_occurred)"),
              "1100");
    t.script().settings = nullptr;
}

TEST_F(Misc, ClipboardHoldsTheLastTextSet) {
    EXPECT_EQ(eval("return string(clipboard_has_text()) + clipboard_get_text()"), "0");
    EXPECT_EQ(eval("clipboard_set_text('one' + chr(13) + chr(10) + 'two'); "
                   "return string(clipboard_has_text()) + clipboard_get_text()"),
              "1one\r\ntwo");
    // A clipboard text ends at its first NUL; an empty one is no text.
    EXPECT_EQ(eval("clipboard_set_text('ab' + chr(0) + 'cd'); return clipboard_get_text()"), "ab");
    EXPECT_EQ(eval("clipboard_set_text(''); return string(clipboard_has_text())"), "0");
}

TEST_F(Misc, NoWindowHasNoHandle) {
    EXPECT_EQ(eval("return window_handle()"), "0.000000");
}

TEST(DesktopText, WesternCodePageAndLineEndsBothWays) {
    struct Case {
        const char* game;
        const char* desktop;
    };
    const Case to_desktop[] = {
        {"caf\xe9 \x80 \x9f", "caf\xc3\xa9 \xe2\x82\xac \xc5\xb8"},
        {"a\r\nb\rc\nd", "a\nb\rc\nd"},
        {"\x81\x8d", "\xc2\x81\xc2\x8d"},  // the code page's holes pass as themselves
    };
    for (const Case& c : to_desktop) EXPECT_EQ(desktop_text_from_game(c.game), c.desktop);
    const Case from_desktop[] = {
        {"caf\xe9 \x80 \x9f", "caf\xc3\xa9 \xe2\x82\xac \xc5\xb8"},
        {"a\r\nb\r\nc", "a\nb\r\nc"},
        {"snow ? and ?", "snow \xe2\x98\x83 and \xf0\x9f\x98\x80"},
        {"xy", "x\xc3y\x80"},  // malformed bytes are dropped
    };
    for (const Case& c : from_desktop) EXPECT_EQ(game_text_from_desktop(c.desktop), c.game);
}

int nice_of(long tid) {
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0 ? n : 99;
}

// In a child process (nice values cannot be taken back): sets a level with a
// second thread running, which stands for the sound and window threads;
// 0 when the game's thread and the other one got the nice values wanted. The
// children leave by _exit: no exit-time checks of the parent's run in them.
int child_sets_level(int level, int base, int want_thread, int want_others) {
    std::mutex m;
    std::condition_variable cv;
    long other = 0;
    bool done = false;
    std::thread th([&] {
        std::unique_lock<std::mutex> l(m);
        other = syscall(SYS_gettid);
        cv.notify_all();
        cv.wait(l, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return other != 0; });
    }
    set_process_priority(level, base);
    const bool ok = nice_of(0) == want_thread && nice_of(other) == want_others;
    {
        std::lock_guard<std::mutex> l(m);
        done = true;
    }
    cv.notify_all();
    th.join();
    return ok ? 0 : 1;
}

TEST(ProcessPriority, LevelsSetTheGameThreadAndTheRest) {
    const int base = nice_of(0);
    rlimit lim{};
    getrlimit(RLIMIT_NICE, &lim);
    const bool may_lower = geteuid() == 0 || lim.rlim_cur >= static_cast<rlim_t>(20 - (base - 5));
    struct Case {
        int level;
        int thread, others;  // nice values counted from the start value
    };
    const Case cases[] = {{-3, 19, 19}, {-2, 10, 0}, {-1, 5, 0}, {0, 0, 0}, {7, 0, 0}, {1, -5, 0}};
    for (const Case& c : cases) {
        if (c.thread < 0 && !may_lower) continue;  // out of this user's reach
        const int want_thread = std::clamp(base + c.thread, -20, 19);
        const int want_others = std::clamp(base + c.others, -20, 19);
        EXPECT_EXIT(_exit(child_sets_level(c.level, base, want_thread, want_others)),
                    ::testing::ExitedWithCode(0), "")
            << "level " << c.level;
    }
}

// Unprivileged, a lower nice value than the process has is out of reach: the
// request leaves it where it is instead of failing half-way. (Root plays a
// user without privileges in the child.)
int child_raises_unprivileged(int base) {
    if (geteuid() == 0 && setuid(65534) != 0) return 2;
    rlimit lim{};
    if (getrlimit(RLIMIT_NICE, &lim) != 0 || lim.rlim_cur != 0) return 0;  // nothing to show
    set_process_priority(-1, base);                                        // base + 5
    set_process_priority(0, base);  // back to base: not allowed
    return nice_of(0) == std::min(base + 5, 19) ? 0 : 1;
}

TEST(ProcessPriority, RaisingWithoutPrivilegeKeepsTheCurrentValue) {
    EXPECT_EXIT(_exit(child_raises_unprivileged(nice_of(0))), ::testing::ExitedWithCode(0), "");
}

}  // namespace
