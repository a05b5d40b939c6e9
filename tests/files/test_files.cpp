// Files and the system from scripts: files written and read back, the file
// system with its attributes and searches, file names, programs, the
// registry and INI files, and what secure mode refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/files_main.h"
#include "files/ini_file.h"
#include "files/number_text.h"
#include "platform/registry_store.h"
#include "script/script_state.h"
#include "support/test_runtime.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CR LF line ends and zero bytes come back as they are on
// disk.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// One script run: its code, the result as eval formats it, and the last message expected.
struct Case {
    const char* code;
    const char* result;
    const char* message;  // "" none
};

// Each test gets its own folder, named by process id and test name, with a game subfolder as the
// runtime's working folder; the folder is removed before and after.
class Files : public ::testing::Test {
protected:
    Files() {
        dir = fs::temp_directory_path() /
              ("kx_files_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that stopped before its destructor.
        fs::remove_all(dir);
        fs::create_directories(dir / "game");
        t.runtime().options.working_dir = (dir / "game").string();
    }
    ~Files() override { fs::remove_all(dir); }

    // The program's result as text ("s:" for strings) and the message it
    // reported last (empty when none).
    std::string eval(const std::string& code, std::string* message = nullptr) {
        ScriptState& st = t.script();
        // Cleared so that only messages from this code are seen.
        st.errors.last.clear();
        RValue v;
        const std::string failure = t.run(code, &v);
        EXPECT_EQ(failure, "") << code;
        const std::string& last = st.errors.last;
        // A reported error can span several lines of frame text. Only the part after the last line
        // feed, the message itself, is compared.
        const size_t nl = last.rfind('\n');
        const std::string msg = nl == std::string::npos ? last : last.substr(nl + 1);
        // When the caller gives no place for the message, any message at all fails the check.
        if (message)
            *message = msg;
        else
            EXPECT_EQ(msg, "") << code;
        // The s: prefix keeps the string 1 apart from the number 1.
        if (v.is_string()) return "s:" + std::string(v.str.view());
        std::ostringstream o;
        // Default stream formatting prints whole numbers without decimals and 12.5 as 12.5, which
        // is how the expected results are spelled.
        o << v.real;
        return o.str();
    }
    // Each code's result and message.
    void cases(std::initializer_list<Case> list) {
        // All cases run in one runtime, so open files, slots and settings carry over from one case
        // to the next.
        for (const Case& c : list) {
            std::string message;
            EXPECT_EQ(eval(c.code, &message), c.result) << c.code;
            EXPECT_EQ(message, c.message) << c.code;
        }
    }
    // Path of a file inside the game folder, for checks made directly on disk.
    fs::path game(const std::string& rel) const { return dir / "game" / rel; }

    fs::path dir;
    test::TestRuntime t;
};

TEST(NumberText, WrittenAndReadAsTheFunctionsDo) {
    // file_text_write_real: 4 decimals after rounding to 10 significant digits.
    EXPECT_EQ(fixed_text(3.5), "3.5000");
    EXPECT_EQ(fixed_text(-2), "-2.0000");
    // 1234567.891 has exactly 10 significant digits, so none are lost and the fourth decimal is a
    // trailing 0.
    EXPECT_EQ(fixed_text(1234567.891), "1234567.8910");
    // 0.123456789 rounds to four decimals as 0.1235.
    EXPECT_EQ(fixed_text(0.123456789), "0.1235");
    // 123456789012 has 12 significant digits; rounded to 10, it is written in exponent form.
    EXPECT_EQ(fixed_text(123456789012.0), "1.23456789E11");
    // ini_write_real: up to 15 significant digits, shortest form.
    EXPECT_EQ(general_text(0.1), "0.1");
    EXPECT_EQ(general_text(100), "100");
    EXPECT_EQ(general_text(-3.25), "-3.25");
    EXPECT_EQ(general_text(1e20), "1E20");
    EXPECT_EQ(general_text(0.0001), "0.0001");
    // 0.0001 keeps the plain form, while 0.00001 is shortest as 1E-5.
    EXPECT_EQ(general_text(0.00001), "1E-5");
    // One third is cut at 15 significant digits.
    EXPECT_EQ(general_text(1.0 / 3), "0.333333333333333");
    // ini_read_real's tolerant rule.
    const std::pair<const char*, double> tolerant[] = {
        {"1,5e2", 150},  {"-2-", 2},     {"+5", 0},
        {"", 0},         {"abc", 0},     {"12abc", 12},
        {"3.", 3},       {".5", 0.5},    {"1.2.3", 1.2},
        {"1e3e4", 1000}, {"2e-2", 0.02}, {"-1,5", -1.5},
        {"1e--2", 100},  {"7 8", 7},     {"1e5.5", 1e5},
        {"-", 0},        {"0.1E1", 1},   {"1e999999999", HUGE_VAL},
    };
    // Each pair is a text and the value tolerant_real must give. For example, 1,5e2 gives 150 with
    // the comma as the decimal point, 12abc gives 12, and 1e999999999 overflows to HUGE_VAL.
    for (const auto& [text, want] : tolerant) EXPECT_EQ(tolerant_real(text), want) << text;
    // A number read from a text file is one whole token.
    double x = 0;
    // parse_real_token reports success and writes the number into x.
    EXPECT_TRUE(parse_real_token("-1.5e3", x));
    EXPECT_EQ(x, -1500);
    EXPECT_TRUE(parse_real_token("+2", x));
    EXPECT_EQ(x, 2);
    // The whole token must be a number: a comma, trailing letters, the words inf and nan, an empty
    // text and a lone sign all fail, although tolerant_real makes a number of a comma.
    for (const char* bad : {"1,5", "abc", "1.5x", "inf", "nan", "", "+"})
        EXPECT_FALSE(parse_real_token(bad, x)) << bad;
}

TEST(IniFile, WindowsProfileSemantics) {
    // CR LF line ends throughout; each case below names the line it exercises.
    const IniFile ini(
        "top=before any section\r\n"
        "; a comment=not a key\r\n"
        "[Main]\r\n"
        "  Name  =  Ann  \r\n"
        "quoted=\"  spaced  \"\r\n"
        "single='x'\r\n"
        "half=\"open\r\n"
        "eq=a=b\r\n"
        "name=second\r\n"
        "bare line\r\n"
        "empty=\r\n"
        "  ;indented=comment\r\n"
        "[ main ]\r\n"
        "late=in the second Main\r\n"
        "[Broken\r\n"
        "k=v\r\n"
        "[]\r\n"
        "nameless=1\r\n");
    // A section, a key and the wanted value; nullptr means the key must not be found.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"main", "NAME"}, "Ann"},           // case and blanks do not matter
        {{"Main", "name"}, "Ann"},           // the first match wins
        {{"Main", "quoted"}, "  spaced  "},  // one pair of quotes goes, blanks inside stay
        {{"Main", "single"}, "x"},
        {{"Main", "half"}, "\"open"},  // unmatched quote stays
        {{"Main", "eq"}, "a=b"},       // the first = splits
        {{"Main", "bare line"}, ""},   // a line without = is a key with no value
        {{"Main", "empty"}, ""},
        {{"Main", "late"}, nullptr},       // only the first [Main] counts
        {{"Main", ";indented"}, nullptr},  // comments are no keys
        {{"", "top"}, nullptr},            // lines before any section belong to none
        {{"Broken", "k"}, "v"},            // a header missing its ] names to the end
        {{"", "nameless"}, "1"},
        {{"Missing", "x"}, nullptr},
    };
    for (const auto& [where, want] : cases) {
        const auto got = ini.read(where.first, where.second);
        if (!want) {
            // The text after << is only evaluated when the check fails, that is, when got holds a
            // value.
            EXPECT_FALSE(got) << where.first << "/" << where.second << " = " << *got;
        } else {
            ASSERT_TRUE(got) << where.first << "/" << where.second;
            EXPECT_EQ(*got, want) << where.first << "/" << where.second;
        }
    }
    // A key with an empty value still exists.
    EXPECT_TRUE(ini.key_exists("MAIN", "empty"));
    EXPECT_FALSE(ini.key_exists("Main", "; a comment"));
    // Section names match without regard to case, also for the header that is missing its ].
    EXPECT_TRUE(ini.section_exists("broken"));
    EXPECT_FALSE(ini.section_exists("Missing"));
}

TEST(IniFile, ChangesKeepEveryOtherLine) {
    // LF line ends, a comment and a blank line, all of which must survive the edits.
    IniFile ini("; settings\n[A]\nx=1\n\n[B]\ny=2\n");
    // X matches x, and the line keeps the file's own lowercase x.
    EXPECT_TRUE(ini.write("a", "X", "10"));   // in place, the file's spelling
    EXPECT_TRUE(ini.write("A", "z", "3"));    // after the section's last line
    EXPECT_TRUE(ini.write("C", "w", "4"));    // a new section at the end
    // Writing the value already there changes nothing and returns false.
    EXPECT_FALSE(ini.write("a", "x", "10"));  // no change, nothing to write
    // z goes in after x=10 and before the blank line; section C starts after a new blank line.
    EXPECT_EQ(ini.text(), "; settings\n[A]\nx=10\nz=3\n\n[B]\ny=2\n\n[C]\nw=4\n");
    EXPECT_TRUE(ini.delete_key("b", "Y"));
    // The key is already gone, so a second delete returns false.
    EXPECT_FALSE(ini.delete_key("b", "y"));
    EXPECT_TRUE(ini.delete_section("a"));
    EXPECT_FALSE(ini.delete_section("nothing"));
    // Deleting A removed its header, both keys and the blank line after them, up to [B].
    EXPECT_EQ(ini.text(), "; settings\n[B]\n\n[C]\nw=4\n");
    IniFile fresh;
    fresh.write("S", "k", "v");
    // With no lines of its own to copy from, a new file gets CR LF.
    EXPECT_EQ(fresh.text(), "[S]\r\nk=v\r\n");  // a new file has Windows line ends
}

TEST_F(Files, TextFilesRoundTrip) {
    // The first file opened takes slot 1.
    EXPECT_EQ(eval("f = file_text_open_write('notes.txt'); file_text_write_string(f, 'Hi there');"
                   "file_text_write_real(f, 3.5); file_text_writeln(f); "
                   "file_text_write_real(f, -2); file_text_write_real(f, 0.001); "
                   "file_text_writeln(f); file_text_write_string(f, 'last'); return f"),
              "1");
    // Each write reaches the file at once, before the close.
    EXPECT_EQ(slurp(game("notes.txt")), "Hi there 3.5000\r\n -2.0000 0.0010\r\nlast");
    // NOTES.TXT opens notes.txt. read_string takes the rest of the line, " 3.5000" included, since
    // each real was written with a space before it. b and c are -2 and 0.001, shown times 1000 as
    // 1. eof is 0 before the last line and 1 after it, and a real read at the end gives 0.
    EXPECT_EQ(eval("file_text_close(1); f = file_text_open_read('NOTES.TXT');"
                   "a = file_text_read_string(f); file_text_readln(f);"
                   "b = file_text_read_real(f); c = file_text_read_real(f); file_text_readln(f);"
                   "d = file_text_eof(f); e = file_text_read_string(f); g = file_text_eof(f);"
                   "file_text_readln(f); h = file_text_read_real(f); file_text_close(f);"
                   "return a + '|' + string(b) + '|' + string(c * 1000) + '|' + string(d) + '|' +"
                   "e + '|' + string(g) + '|' + string(h)"),
              "s:Hi there 3.5000|-2|1|0|last|1|0");
    // Line ends of any system; a real that is no number is an error.
    std::ofstream(game("mixed.txt"), std::ios::binary) << "one\ntwo\rthree\r\n4x\n";
    std::string message;
    EXPECT_EQ(eval("f = file_text_open_read('mixed.txt'); s = '';"
                   "repeat (3) { s += file_text_read_string(f) + ','; file_text_readln(f); }"
                   "file_text_read_real(f); return s",
                   &message),
              "s:one,two,three,");
    EXPECT_EQ(message, "Error reading real.");
    // Append adds to the end; a missing file is made.
    EXPECT_EQ(eval("f = file_text_open_append('notes.txt'); file_text_write_string(f, '+');"
                   "file_text_close(f); g = file_text_open_append('new.txt'); "
                   "file_text_close(g); return f"),
              "2");
    // The + follows last with no line end between them.
    EXPECT_EQ(slurp(game("notes.txt")), "Hi there 3.5000\r\n -2.0000 0.0010\r\nlast+");
    EXPECT_TRUE(fs::exists(game("new.txt")));
}

TEST_F(Files, TextFileSlotsAndTheirMessages) {
    // A missing file opens nothing and gives no number.
    EXPECT_EQ(eval("return file_text_open_read('none.txt')"), "0");
    // Fills the 32 text slots, 1 to 32, and keeps them open through the cases below.
    std::string code = "for (i = 0; i < 32; i += 1) file_text_open_write('f' + string(i));";
    EXPECT_EQ(eval(code + "return 0"), "0");
    // Slot 5 holds a file opened for writing, so reading from it fails, and slots 0 and 40 hold no
    // open file. The double close frees slot 3, and the next open reuses it.
    cases({
        {"return file_text_open_write('extra')", "0",
         "Cannot open another file (maximum exceeded)."},
        // Binary files count apart: 32 of those may still open.
        {"return file_bin_open('f0', 0)", "1", ""},
        {"file_text_write_string(33, 'x')", "0", "File not opened for writing."},
        {"file_text_read_string(5)", "0", "File is not opened for reading."},
        {"file_text_close(0)", "0", "Trying to close unexisting text file."},
        {"file_text_close(40)", "0", "Trying to close unexisting text file."},
        {"file_text_close(3); file_text_close(3); return file_text_open_write('g')", "3", ""},
    });
    // Closes every numbered slot, including the file g that took slot 3.
    EXPECT_EQ(eval("for (i = 1; i <= 32; i += 1) file_text_close(i); return 0"), "0");
}

TEST_F(Files, BinaryFilesRoundTrip) {
    // The first open fails, yet slot 1 stays taken, so later cases use slot 1 directly. 322 is
    // written as 66 (322 - 256). Reading at position 1 leaves the position at 2, where the 0
    // overwrites the third byte, giving 65 + 66 * 1000 = 66065. Mode 0 reads but refuses writes,
    // and DATA.BIN finds data.bin.
    cases({
        // The file must exist; the slot is taken and its uses fail.
        {"return file_bin_open('data.bin', 1)", "1", "Error opening binary file."},
        {"return file_bin_read_byte(1)", "0", "Error reading byte."},
        // Rewriting makes it.
        {"file_bin_rewrite(1); file_bin_write_byte(1, 65); file_bin_write_byte(1, 322);"
         "file_bin_write_byte(1, -1); return file_bin_size(1)",
         "3", ""},
        {"return file_bin_position(1)", "3", ""},
        {"file_bin_seek(1, 1); return file_bin_read_byte(1)", "66", ""},
        {"file_bin_write_byte(1, 0); file_bin_seek(1, 0);"
         "return file_bin_read_byte(1) + file_bin_read_byte(1) * 1000",
         "66065", ""},
        {"return file_bin_read_byte(1)", "0", ""},
        {"file_bin_seek(1, -1)", "0", "Error seeking."},
        {"file_bin_close(1); return file_bin_size(1)", "0", "File is not opened."},
        {"file_bin_close(1)", "0", "Trying to close unopened file."},
        {"file_bin_rewrite(7)", "0", "Trying to rewrite unopened file."},
        {"f = file_bin_open('DATA.BIN', 0); n = file_bin_size(f); file_bin_close(f);"
         "return n",
         "3", ""},
        {"f = file_bin_open('data.bin', 0); file_bin_write_byte(f, 1); "
         "file_bin_close(f)",
         "0", "Error writing byte."},
    });
    // The file ends as 65, 66 and 0: the third byte first written was overwritten.
    EXPECT_EQ(slurp(game("data.bin")), std::string("AB\0", 3));
}

TEST_F(Files, SingleFileFunctions) {
    // Without an open file each call reports and returns 0. The file written next holds a, 2 and b
    // on three lines, read back as a2b1 with eof reached.
    cases({
        {"file_read_string()", "0", "File not opened for reading."},
        {"file_eof()", "0", "File is not opened for reading."},
        {"file_write_string('x')", "0", "File not opened for writing."},
        {"file_open_write('one.txt'); file_write_string('a'); file_writeln(); file_write_real(2);"
         "file_writeln(); file_write_string('b'); file_close()",
         "0", ""},
        // Opening again closes what slot 0 held.
        {"file_open_read('one.txt'); file_open_read('one.txt'); s = file_read_string();"
         "file_readln(); v = file_read_real(); file_readln(); w = file_read_string();"
         "e = file_eof(); file_close(); return s + string(v) + w + string(e)",
         "s:a2b1", ""},
        {"file_open_write('bad.txt'); file_write_string('zz'); file_open_read('bad.txt');"
         "return file_read_real()",
         "0", "Error reading read."},
        {"file_open_read('gone.txt'); file_read_string()", "0", "File not opened for reading."},
    });
    // Slot 0 is apart from the numbered slots.
    EXPECT_EQ(eval("file_open_read('one.txt'); return file_text_open_read('one.txt')"), "1");
}

TEST_F(Files, FileSystemFunctions) {
    // Backslashes separate folders and names match without regard to case, so saves\SLOT1 finds
    // the folder created as Saves\Slot1.
    cases({
        {"directory_create('Saves\\Slot1'); return directory_exists('saves\\SLOT1')", "1", ""},
        {"f = file_text_open_write('saves/slot1/a.sav'); file_text_close(f);"
         "return file_exists('SAVES\\SLOT1\\A.SAV')",
         "1", ""},
        {"return file_exists('Saves')", "0", ""},  // a folder is no file
        {"file_copy('saves\\slot1\\a.sav', 'b.sav'); return file_exists('b.sav')", "1", ""},
        {"file_rename('b.sav', 'c.sav'); return file_exists('b.sav') * 10 + "
         "file_exists('c.sav')",
         "1", ""},
        {"file_copy('saves\\slot1\\a.sav', 'd.sav'); file_rename('c.sav', 'd.sav'); "
         "return file_exists('c.sav')",
         "1", ""},  // renaming onto an existing file fails
        {"file_delete('C.SAV'); file_delete('nothing'); return file_exists('c.sav')", "0", ""},
    });
    // On disk, the folders keep the spelling they were created with.
    EXPECT_TRUE(fs::is_regular_file(game("Saves/Slot1/a.sav")));
}

TEST_F(Files, AttributesAsLinuxHasThem) {
    // .cache is hidden by its leading dot, as .hidden.lvl is.
    fs::create_directories(game("Levels/.cache"));
    std::ofstream(game("Levels/one.LVL")) << "1";
    std::ofstream(game("Levels/Two.lvl")) << "2";
    std::ofstream(game("Levels/.hidden.lvl")) << "h";
    std::ofstream(game("Levels/locked.lvl")) << "l";
    std::ofstream(game("Levels/notes.txt")) << "n";
    std::ofstream(game("Levels/README")) << "r";
    // Without any write permission, locked.lvl counts as read-only.
    fs::permissions(game("Levels/locked.lvl"), fs::perms::owner_read | fs::perms::group_read);
    // A missing file gives -1, a plain file has the archive attribute, and the folder is neither
    // hidden nor read-only.
    cases({
        {"return file_attributes('nothing', fa_readonly)", "-1", ""},
        {"return file_attributes('levels\\locked.lvl', fa_readonly)", "1", ""},
        {"return file_attributes('levels\\one.lvl', fa_readonly)", "0", ""},
        {"return file_attributes('levels\\one.lvl', fa_archive)", "1", ""},
        {"return file_attributes('levels\\.hidden.lvl', fa_hidden)", "1", ""},
        {"return file_attributes('levels', fa_directory)", "1", ""},
        {"return file_attributes('levels', fa_hidden | fa_readonly)", "0", ""},
    });
    // Builds a script that collects every name returned by file_find_first and file_find_next,
    // each followed by a comma, until the empty string.
    const auto list = [&](const std::string& mask, const std::string& attr) {
        return eval("r = ''; s = file_find_first('" + mask + "', " + attr +
                    "); while (s != '') { r += s + ','; s = file_find_next() } return r");
    };
    // Sorted without regard to case; hidden entries and folders only when asked.
    EXPECT_EQ(list("levels\\*.lvl", "0"), "s:locked.lvl,one.LVL,Two.lvl,");
    EXPECT_EQ(list("LEVELS/*.LVL", "fa_hidden"), "s:.hidden.lvl,locked.lvl,one.LVL,Two.lvl,");
    // *.* also matches README, which has no dot.
    EXPECT_EQ(list("levels\\*.*", "0"), "s:locked.lvl,notes.txt,one.LVL,README,Two.lvl,");
    // Asking for folders adds . and .., but .cache still needs fa_hidden.
    EXPECT_EQ(list("levels\\*", "fa_directory"),
              "s:.,..,locked.lvl,notes.txt,one.LVL,README,Two.lvl,");
    EXPECT_EQ(list("levels\\*", "fa_directory | fa_hidden"),
              "s:.,..,.cache,.hidden.lvl,locked.lvl,notes.txt,one.LVL,README,Two.lvl,");
    // ? matches exactly one character.
    EXPECT_EQ(list("levels\\t?o.*", "0"), "s:Two.lvl,");
    // A bare * searches the game folder itself.
    EXPECT_EQ(list("*", "fa_directory"), "s:.,..,Levels,");
    EXPECT_EQ(list("nowhere\\*", "0"), "s:");
    // After file_find_close, there is nothing left to continue.
    EXPECT_EQ(eval("file_find_close(); return file_find_next()"), "s:");
}

TEST_F(Files, FileNamesAreText) {
    const std::pair<const char*, const char*> cases[] = {
        {"filename_name('C:\\Games\\x.ini')", "x.ini"},
        {"filename_name('a/b.txt')", "a/b.txt"},  // a forward slash is a character
        {"filename_name('C:x.ini')", "x.ini"},
        {"filename_path('C:\\Games\\x.ini')", "C:\\Games\\"},
        {"filename_path('x.ini')", ""},
        {"filename_dir('C:\\Games\\x.ini')", "C:\\Games"},
        {"filename_dir('C:\\x.ini')", "C:\\"},  // a drive root keeps its backslash
        {"filename_dir('C:x.ini')", "C:"},
        {"filename_dir('\\\\srv\\share\\x')", "\\\\srv\\share"},
        {"filename_drive('C:\\Games\\x.ini')", "C:"},
        {"filename_drive('\\\\srv\\share\\dir\\x')", "\\\\srv\\share"},
        {"filename_drive('\\\\srv')", "\\\\srv"},
        {"filename_drive('Games\\x')", ""},
        {"filename_ext('a.tar.gz')", ".gz"},
        {"filename_ext('dir.d\\file')", ""},
        {"filename_ext('.profile')", ".profile"},
        {"filename_change_ext('C:\\a.b\\c.txt', '.ini')", "C:\\a.b\\c.ini"},
        {"filename_change_ext('C:\\a.b\\c', '.ini')", "C:\\a.b\\c.ini"},
        {"filename_change_ext('c.txt', '')", "c"},
    };
    // The language has no escapes: a backslash in its strings is itself.
    for (const auto& [code, want] : cases) {
        // Each case is wrapped in a return, and its result must be the string given.
        const std::string c = code, w = want;
        EXPECT_EQ(eval("return " + c), "s:" + w) << c;
    }
}

TEST_F(Files, ProgramsRunHereAndWindowsProgramsAreRefused) {
    {
        // The script waits 0.1 seconds and then writes its two arguments to Note.txt in the folder
        // it runs in. With true as the third argument, the check right after the call must already
        // see that file.
        std::ofstream s(game("Make Note.sh"));
        s << "#!/bin/sh\nsleep 0.1\nprintf '%s|%s' \"$1\" \"$2\" > \"Note.txt\"\n";
    }
    // A script without its execute permission still runs through the shell,
    // with the arguments split as Windows splits them, in the game's folder.
    EXPECT_EQ(eval("execute_program('make note.sh', '\"two words\" x', true);"
                   "return file_exists('note.txt')"),
              "1");
    // The quoted argument stayed one word.
    EXPECT_EQ(slurp(game("Note.txt")), "two words|x");
    // A program on the PATH.
    EXPECT_EQ(eval("execute_program('touch', 'made.txt', true); return file_exists('made.txt')"),
              "1");
    // A file with a Windows program's name, for which no Linux program named setup exists.
    std::ofstream(game("setup.exe"), std::ios::binary) << "MZ\x90";
    // Drops earlier stderr lines so that only those from the cases below are counted.
    t.take_err();
    cases({
        {"execute_program('setup.exe', '', false)", "0", "Cannot execute setup.exe"},
        {"execute_program('no_such_program_kx', '', true)", "0",
         "Cannot execute no_such_program_kx"},
        {"execute_shell('missing.txt', '')", "0", "Cannot execute missing.txt"},
        // A Windows name for a program Linux has.
        {"execute_program('TOUCH.EXE', 'exe.txt', true); return file_exists('exe.txt')", "1", ""},
        // Documents open in the desktop's handler (told on stderr headless).
        {"execute_shell('note.txt', '')", "0", ""},
    });
    // Our own lines, apart from the error boxes' copies.
    std::vector<std::string> err;
    // rfind from position 0 tests only for the prefix.
    for (const std::string& line : t.take_err())
        if (line.rfind("kxrun: ", 0) == 0) err.push_back(line);
    // Only setup.exe and the headless open of note.txt print a line of ours; the other failures
    // give only their script messages.
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0],
              "kxrun: setup.exe is a Windows program, and no Linux program named setup "
              "was found");
    // The note is named by its full path with its on-disk spelling, Note.txt.
    EXPECT_EQ(err[1], "kxrun: headless: not opening " + game("Note.txt").string());
}

TEST_F(Files, SecureModeRefusesWritesOutsideTheFolderAndPrograms) {
    t.runtime().options.secure_mode = true;
    fs::create_directories(game("sub"));
    // Each refusal names the path as the script wrote it. The capitalisation of secure differs
    // between functions and is matched exactly.
    cases({
        {"return file_text_open_write('sub\\a.txt')", "0",
         "In secure mode you cannot write file sub\\a.txt"},
        {"return file_text_open_append('sub/a.txt')", "0",
         "In secure mode you cannot append to file sub/a.txt"},
        {"file_open_write('sub\\a.txt')", "0", "In secure mode you cannot write file sub\\a.txt"},
        {"file_delete('sub\\a.txt')", "0", "In Secure mode you cannot delete file sub\\a.txt"},
        {"file_rename('a', 'sub\\b')", "0", "In Secure mode you cannot rename file a into sub\\b"},
        {"file_copy('sub\\a', 'b')", "0", "In Secure mode you cannot copy file sub\\a to b"},
        {"directory_create('sub\\x')", "0", "In Secure mode you cannot create directory sub\\x"},
        {"execute_program('touch', 'x', true)", "0",
         "In Secure mode you cannot execute program touch"},
        {"execute_shell('touch', 'x')", "0", "In Secure mode you cannot execute program touch"},
        {"external_define0('lib.dll', 'f', 0)", "0", "In secure mode you cannot use DLLs"},
        // A plain name stays in the folder: allowed, and binary files never refused.
        {"f = file_text_open_write('plain.txt'); file_text_close(f); return f", "1", ""},
        {"return file_bin_open('sub\\b.bin', 2)", "1", "Error opening binary file."},
        {"return secure_mode", "1", ""},
    });
    // Only plain.txt was made: the refused touch left no x, and sub stayed empty because
    // file_bin_open failed on a missing file.
    EXPECT_TRUE(fs::exists(game("plain.txt")));
    EXPECT_FALSE(fs::exists(game("x")));
    EXPECT_TRUE(fs::is_empty(game("sub")));
}

TEST_F(Files, ParametersAndTheEnvironment) {
    // Parameters count from 1, so 3 is number 2, and number 0 is the game file.
    t.runtime().options.parameters = {"-level", "3"};
    t.runtime().options.game_file = game("my.kx").string();
    ::setenv("KX_FILES_TEST", "value", 1);
    cases({
        {"return parameter_count()", "2", ""},
        {"return parameter_string(2)", "s:3", ""},
        {"return parameter_string(3)", "s:", ""},
        {"return parameter_string(-1)", "s:", ""},
        {"return environment_get_variable('KX_FILES_TEST')", "s:value", ""},
        {"return environment_get_variable('KX_FILES_TEST_UNSET')", "s:", ""},
    });
    // Parameter 0 is the game file's full path.
    EXPECT_EQ(eval("return parameter_string(0)"), "s:" + game("my.kx").string());
}

TEST_F(Files, RegistryValuesOfTheGameAndOfAnyKey) {
    const std::string db = (dir / "registry.db").string();
    // The store lives in the test's folder and is owned here; the files state only points at it,
    // so it must stay alive while the scripts run.
    auto store = create_registry_store(db, nullptr);
    t.state<FilesState>().registry = store.get();
    // Value names match without regard to case. Reading reals as strings gives nothing, and
    // string(12.5) prints 12.50.
    cases({
        {"return registry_read_string('name')", "s:", ""},
        {"return registry_read_real('name')", "0", ""},
        {"registry_write_string('Name', 'Ann'); registry_write_real('Best', 12.5);"
         "return registry_read_string('NAME') + string(registry_read_real('best'))",
         "s:Ann12.50", ""},
        // A value of the other kind reads as missing.
        {"return registry_read_real('Name')", "0", ""},
        {"return registry_read_string('Best')", "s:", ""},
        {"return registry_exists('best') * 10 + registry_exists('worst')", "10", ""},
        {"registry_write_string_ext('\\Software\\Other', 'k', 'v');"
         "return registry_read_string_ext('\\software\\other', 'K')",
         "s:v", ""},
        // Another root is another tree; any other number is the user's.
        {"registry_set_root(1); registry_write_real_ext('\\Software\\Other', 'k', 2);"
         "return registry_read_real_ext('\\Software\\Other', 'k')",
         "2", ""},
        {"registry_set_root(7); return registry_read_string_ext('\\Software\\Other', 'k')", "s:v",
         ""},
    });
    // The game's key is its id under the company's key; the real is 8 bytes.
    const auto best = store->read(RegistryRoot::CurrentUser, "\\Software\\Korvax\\0", "Best");
    // The game's own functions wrote under the current-user root.
    ASSERT_TRUE(best);
    EXPECT_EQ(best->kind, RegistryValue::Kind::Binary);
    EXPECT_EQ(best->data.size(), 8u);
    // registry_exists_ext makes the key it asks about.
    EXPECT_EQ(eval("return registry_exists_ext('\\New\\Key', 'v')"), "0");
    // Asking about the key made it, even though the answer was 0.
    EXPECT_TRUE(store->key_exists(RegistryRoot::CurrentUser, "\\New\\Key"));

    // Secure mode refuses writes through the _ext functions only; reads, and writes under the
    // game's own key, still work.
    t.runtime().options.secure_mode = true;
    cases({
        {"registry_write_string_ext('\\Software\\Other', 'k', 'w')", "0",
         "In Secure mode you cannot write registry entries in \\Software\\Other"},
        {"registry_write_real_ext('\\X', 'k', 1)", "0",
         "In Secure mode you cannot write registry entries in \\X"},
        {"return registry_read_string_ext('\\Software\\Other', 'k')", "s:v", ""},
        {"registry_write_string('Name', 'Bo'); return registry_read_string('Name')", "s:Bo", ""},
    });
}

TEST(SecurePreference, ReadFromTheStore) {
    const fs::path db =
        fs::temp_directory_path() / ("kx_secure_pref_" + std::to_string(::getpid()) + ".db");
    fs::remove(db);
    auto store = create_registry_store(db.string(), nullptr);
    const char* key = "\\Software\\Korvax\\Version 6\\Preferences";
    using K = RegistryValue::Kind;
    // With no store, there is no preference.
    EXPECT_FALSE(secure_mode_preference(nullptr));
    EXPECT_FALSE(secure_mode_preference(store.get()));
    store->create_key(RegistryRoot::CurrentUser, key);
    EXPECT_FALSE(secure_mode_preference(store.get()));  // no Warning
    store->write(RegistryRoot::CurrentUser, key, "Warning", {K::Number, "1"});
    // A Warning of 1 turns the preference on when nothing else is set.
    EXPECT_TRUE(secure_mode_preference(store.get()));
    store->write(RegistryRoot::CurrentUser, key, "KorvaxRunning", {K::Number, "0"});
    // A running value of 0 turns it off and 1 turns it back on; with Warning at 0 it is off.
    EXPECT_FALSE(secure_mode_preference(store.get()));
    store->write(RegistryRoot::CurrentUser, key, "KorvaxRunning", {K::Number, "1"});
    EXPECT_TRUE(secure_mode_preference(store.get()));
    store->write(RegistryRoot::CurrentUser, key, "Warning", {K::Number, "0"});
    EXPECT_FALSE(secure_mode_preference(store.get()));
    // The store is closed before its file is removed.
    store.reset();
    fs::remove(db);
}

TEST_F(Files, IniFilesThroughTheFunctions) {
    // LF line ends. Scale holds 1,5e2 and Odd holds -2-, both read with the tolerant rule as 150
    // and 2.
    std::ofstream(game("Options.ini"), std::ios::binary)
        << "[Video]\nScale = 1,5e2\nName=\"Player One\"\nOdd=-2-\n";
    // Before ini_open every INI function reports an error, and a path into a subfolder is refused.
    // Once the file is open, names match without regard to case and missing keys give the default.
    // After ini_close, reads report again.
    cases({
        {"ini_read_string('a', 'b', 'c')", "0", "Trying to read from undefined INI file"},
        {"ini_write_real('a', 'b', 1)", "0", "Trying to write to undefined INI file"},
        {"ini_section_delete('a')", "0", "Trying to change undefined INI file"},
        {"ini_open('cfg\\options.ini')", "0",
         "INI files must be located in the same directory as the program"},
        {"ini_open('options.ini'); return ini_read_real('video', 'scale', 0)", "150", ""},
        {"return ini_read_real('video', 'odd', 0)", "2", ""},
        {"return ini_read_string('VIDEO', 'name', '')", "s:Player One", ""},
        {"return ini_read_real('video', 'missing', -0.25)", "-0.25", ""},
        {"return ini_read_string('video', 'missing', 'dflt')", "s:dflt", ""},
        {"ini_write_real('Audio', 'Volume', 0.1); ini_write_string('video', 'odd', 'x');"
         "return ini_key_exists('audio', 'VOLUME') + ini_section_exists('Nothing')",
         "1", ""},
        {"ini_key_delete('video', 'name'); ini_close(); return 0", "0", ""},
        {"ini_key_exists('audio', 'volume')", "0", "Trying to read from undefined INI file"},
    });
    // Written back whole, the file's own line ends kept.
    EXPECT_EQ(slurp(game("Options.ini")), "[Video]\nScale = 1,5e2\nOdd=x\n\n[Audio]\nVolume=0.1\n");
    // Another writer's change is seen by the next call.
    EXPECT_EQ(eval("ini_open('options.ini'); return ini_read_string('audio', 'volume', '')"),
              "s:0.1");
    // Another writer replaces the file, with CR LF lines, while it is open.
    std::ofstream(game("Options.ini"), std::ios::binary) << "[Audio]\r\nVolume=0.75\r\n";
    // The next read sees 0.75, so the file is read again instead of kept from ini_open.
    EXPECT_EQ(eval("return ini_read_string('audio', 'volume', '')"), "s:0.75");
    EXPECT_EQ(eval("ini_section_delete('AUDIO'); return ini_section_exists('audio')"), "0");
    // Deleting the only section leaves an empty file.
    EXPECT_EQ(slurp(game("Options.ini")), "");
    // No temporary file is left behind.
    int entries = 0;
    // Counts what is left in the game folder, which must be Options.ini alone.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "game")) ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace kx
