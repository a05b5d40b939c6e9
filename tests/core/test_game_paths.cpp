// Windows file names of games on a case-sensitive file system: separators,
// drive letters, components matched without regard to case, and the folder
// index that spares repeated lookups a rescan yet sees a folder change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/folder_index.h"
#include "core/game_paths.h"
#include "core/run_options.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

TEST(WindowsName, SeparatorsAndDrives) {
    struct Case {
        const char* name;
        bool absolute;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"save.txt", false, {"save.txt"}},
        {"data\\levels\\one.lvl", false, {"data", "levels", "one.lvl"}},
        {"data/levels\\one.lvl", false, {"data", "levels", "one.lvl"}},
        {"C:\\Games\\x.ini", true, {"Games", "x.ini"}},
        {"d:/Games//x.ini", true, {"Games", "x.ini"}},
        {"C:x.ini", false, {"x.ini"}},  // the drive's current folder: the game's
        {"\\root.txt", true, {"root.txt"}},
        {"/usr/share", true, {"usr", "share"}},
        {"dir\\", false, {"dir"}},
        {"..\\up.txt", false, {"..", "up.txt"}},
        {"1:x", false, {"1:x"}},  // not a drive letter
    };
    for (const Case& c : cases) {
        const WindowsName w = parse_windows_name(c.name);
        EXPECT_EQ(w.absolute, c.absolute) << c.name;
        EXPECT_EQ(w.parts, c.parts) << c.name;
    }
}

class GamePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kx_paths_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "game" / "Data" / "Levels");
        std::ofstream(root / "game" / "Data" / "Levels" / "Level1.TXT") << "1";
        std::ofstream(root / "game" / "Options.INI") << "o";
        o.working_dir = (root / "game").string();
    }
    void TearDown() override { fs::remove_all(root); }
    std::string game(const std::string& rel) const { return (root / "game" / rel).string(); }
    static std::string windows(const fs::path& p) {
        std::string s = "C:" + p.string();
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }

    fs::path root;
    RunOptions o;
};

TEST_F(GamePathsTest, ComponentsMatchWithoutRegardToCase) {
    EXPECT_EQ(game_read_path(o, "data\\levels\\level1.txt"), game("Data/Levels/Level1.TXT"));
    EXPECT_EQ(game_read_path(o, "DATA/LEVELS/LEVEL1.TXT"), game("Data/Levels/Level1.TXT"));
    EXPECT_EQ(game_read_path(o, windows(root / "GAME" / "options.ini")), game("Options.INI"));
    // A new file in an existing folder takes the folder's case and its own.
    EXPECT_EQ(game_write_path(o, "data\\levels\\New.txt"), game("Data/Levels/New.txt"));
    // An existing file is written where it is, whatever case the game uses.
    EXPECT_EQ(game_write_path(o, "options.ini"), game("Options.INI"));
    // Below a missing folder the rest stays as written.
    EXPECT_EQ(game_read_path(o, "Nothing\\Here.txt"), game("Nothing/Here.txt"));
    // The exact case wins over another entry that differs only in case.
    std::ofstream(root / "game" / "options.ini") << "lower";
    EXPECT_EQ(game_read_path(o, "options.ini"), game("options.ini"));
    EXPECT_EQ(game_read_path(o, "OPTIONS.ini"), game("Options.INI"));  // first in byte order
}

TEST_F(GamePathsTest, TheIndexReadsAFolderOnceUntilItChanges) {
    FolderIndex& index = *o.folders;
    const std::string level = game("Data/Levels/Level1.TXT");
    EXPECT_EQ(game_read_path(o, "data\\levels\\level1.txt"), level);
    const size_t after_first = index.scans();
    EXPECT_EQ(after_first, 3u);  // game/, Data/ and Levels/ each read once
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(game_read_path(o, "data\\levels\\level1.txt"), level);
        EXPECT_EQ(game_read_path(o, "data\\levels\\level9.txt"), game("Data/Levels/level9.txt"));
    }
    EXPECT_EQ(index.scans(), after_first);

    // A file added since is found: the folder's time moved.
    std::ofstream(root / "game" / "Data" / "Levels" / "LEVEL9.TXT") << "9";
    EXPECT_EQ(game_read_path(o, "data\\levels\\level9.txt"), game("Data/Levels/LEVEL9.TXT"));
    // And one renamed away is no longer offered.
    fs::rename(root / "game" / "Data" / "Levels" / "Level1.TXT",
               root / "game" / "Data" / "Levels" / "Old1.TXT");
    EXPECT_EQ(game_read_path(o, "data\\levels\\level1.txt"), game("Data/Levels/level1.txt"));
}

TEST_F(GamePathsTest, AReadOnlyGameFolderRedirectsFullNamesInsideItToo) {
    o.write_dir = (root / "mine").string();
    fs::create_directories(o.write_dir);
    const std::string inside = windows(root / "game" / "data" / "Save.dat");
    // The game folder's spelling of the folder carries over.
    EXPECT_EQ(game_write_path(o, inside), (root / "mine" / "Data" / "Save.dat").string());
    EXPECT_EQ(game_read_path(o, inside), game("Data/Save.dat"));  // none written yet
    fs::create_directories(root / "mine" / "Data");
    std::ofstream(root / "mine" / "Data" / "Save.dat") << "s";
    EXPECT_EQ(game_read_path(o, inside), (root / "mine" / "Data" / "Save.dat").string());
    EXPECT_EQ(game_read_path(o, "data\\save.dat"), (root / "mine" / "Data" / "Save.dat").string());
    // A name outside the game's folder is left where it is.
    EXPECT_EQ(game_write_path(o, windows(root / "elsewhere.txt")),
              (root / "elsewhere.txt").string());
}

}  // namespace
}  // namespace kx
