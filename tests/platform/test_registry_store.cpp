// The per-user registry store: what games write comes back in a later run,
// keys and names match without regard to case, and a write stopped half-way
// or a damaged file never loses or invents a value.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/registry_store.h"
#include "support/capture_platform.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using Kind = RegistryValue::Kind;
constexpr RegistryRoot HKCU = RegistryRoot::CurrentUser;

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kx_registry_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        path = (dir / "kxrun" / "registry.db").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    std::unique_ptr<IRegistryStore> store(std::function<void()> hook = {}) {
        return create_registry_store(path, &console, std::move(hook));
    }
    std::string text(IRegistryStore& s, std::string_view key, std::string_view name) {
        auto v = s.read(HKCU, key, name);
        return v && v->kind == Kind::Text ? v->data : "<missing>";
    }

    fs::path dir;
    std::string path;
    test::CaptureConsole console;
};

TEST_F(RegistryStoreTest, ValuesPersistAndMatchWithoutRegardToCase) {
    {
        auto s = store();
        EXPECT_FALSE(s->key_exists(HKCU, "\\Software\\Korvax\\7"));
        EXPECT_FALSE(fs::exists(path)) << "a read made the store";
        ASSERT_TRUE(s->write(HKCU, "\\Software\\Korvax\\7", "Volume", {Kind::Text, "loud"}));
        std::string raw("\x00\x01\xff", 3);
        ASSERT_TRUE(s->write(HKCU, "Software\\Korvax\\7\\", "Blob", {Kind::Binary, raw}));
        ASSERT_TRUE(s->write(HKCU, "\\Software\\Korvax\\7", "Count", {Kind::Number, "42"}));
        // Another root is another tree.
        ASSERT_TRUE(s->write(RegistryRoot::LocalMachine, "\\Software\\Korvax\\7", "Volume",
                             {Kind::Text, "machine"}));
    }
    auto s = store();  // a later run
    EXPECT_EQ(text(*s, "\\SOFTWARE\\korvax\\7", "VOLUME"), "loud");
    EXPECT_EQ(text(*s, "\\\\Software\\\\Korvax\\7\\", "volume"), "loud") << "empty components";
    auto blob = s->read(HKCU, "\\Software\\Korvax\\7", "blob");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->kind, Kind::Binary);
    EXPECT_EQ(blob->data, std::string("\x00\x01\xff", 3));
    auto count = s->read(HKCU, "\\Software\\Korvax\\7", "Count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->kind, Kind::Number);
    EXPECT_EQ(count->data, "42");
    EXPECT_EQ(text(*s, "\\Software\\Korvax\\7", "Volume"), "loud");
    auto machine = s->read(RegistryRoot::LocalMachine, "\\software\\korvax\\7", "volume");
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->data, "machine");
    EXPECT_FALSE(s->read(RegistryRoot::Users, "\\Software\\Korvax\\7", "Volume"));
    // Parents exist once a child does; a sibling does not.
    EXPECT_TRUE(s->key_exists(HKCU, "\\software"));
    EXPECT_TRUE(s->key_exists(HKCU, "\\Software\\KORVAX"));
    EXPECT_FALSE(s->key_exists(HKCU, "\\Software\\Korvax\\8"));
    EXPECT_FALSE(s->read(HKCU, "\\Software\\Korvax\\7", "Missing"));

    // Rewriting changes the kind; removing leaves the key.
    ASSERT_TRUE(s->write(HKCU, "\\Software\\Korvax\\7", "VOLUME", {Kind::Binary, "12345678"}));
    EXPECT_EQ(s->read(HKCU, "\\Software\\Korvax\\7", "Volume")->kind, Kind::Binary);
    ASSERT_TRUE(s->remove_value(HKCU, "\\Software\\Korvax\\7", "volume"));
    EXPECT_FALSE(s->read(HKCU, "\\Software\\Korvax\\7", "Volume"));
    EXPECT_TRUE(s->key_exists(HKCU, "\\Software\\Korvax\\7"));
    // An empty key at create_key.
    ASSERT_TRUE(s->create_key(HKCU, "\\Software\\Empty\\Key"));
    EXPECT_TRUE(s->key_exists(HKCU, "\\software\\empty\\key"));
    EXPECT_TRUE(console.err.empty());
}

TEST_F(RegistryStoreTest, ProcessStoppedMidWriteLeavesTheOldValue) {
    ASSERT_TRUE(store()->write(HKCU, "\\Software\\Korvax\\1", "Name", {Kind::Text, "old"}));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stops inside the transaction, with the new value and a new key
        // written but not committed: as a crash or a power cut would.
        auto s = store([] { ::_exit(7); });
        s->write(HKCU, "\\Software\\Korvax\\1\\Sub", "Name", {Kind::Text, "new"});
        s->write(HKCU, "\\Software\\Korvax\\1", "Name", {Kind::Text, "new"});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7) << "the child did not stop inside its write";
    auto s = store();
    EXPECT_EQ(text(*s, "\\Software\\Korvax\\1", "Name"), "old");
    EXPECT_FALSE(s->key_exists(HKCU, "\\Software\\Korvax\\1\\Sub"));
    // And the store is whole: the next write goes through.
    ASSERT_TRUE(s->write(HKCU, "\\Software\\Korvax\\1", "Name", {Kind::Text, "newer"}));
    EXPECT_EQ(text(*s, "\\Software\\Korvax\\1", "Name"), "newer");
    EXPECT_TRUE(console.err.empty());
}

TEST_F(RegistryStoreTest, DamagedOrUnmakeableStoreWarnsOnceAndReadsAsEmpty) {
    fs::create_directories(fs::path(path).parent_path());
    {
        std::ofstream f(path, std::ios::binary);
        f << std::string(4096, 'x');
    }
    {
        auto s = store();
        EXPECT_FALSE(s->read(HKCU, "\\Software", "a"));
        EXPECT_FALSE(s->write(HKCU, "\\Software", "a", {Kind::Text, "b"}));
        EXPECT_FALSE(s->key_exists(HKCU, "\\Software"));
        EXPECT_FALSE(s->create_key(HKCU, "\\Software"));
        ASSERT_EQ(console.err.size(), 1u);
        EXPECT_NE(console.err[0].find(path), std::string::npos) << console.err[0];
        EXPECT_NE(console.err[0].find("not a database"), std::string::npos) << console.err[0];
    }
    // The damaged file is left for the user to look at, not overwritten.
    EXPECT_EQ(fs::file_size(path), 4096u);

    // A store whose folder cannot be made (a file stands in its way).
    console.err.clear();
    path = (dir / "kxrun" / "registry.db" / "inner" / "registry.db").string();
    auto s = store();
    EXPECT_FALSE(s->write(HKCU, "\\Software", "a", {Kind::Text, "b"}));
    EXPECT_FALSE(s->read(HKCU, "\\Software", "a"));
    EXPECT_EQ(console.err.size(), 1u);
}

TEST(RegistryStorePath, FollowsXdgDataHome) {
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const std::string saved = old_xdg ? old_xdg : "";
    ::setenv("XDG_DATA_HOME", "/data/me", 1);
    EXPECT_EQ(registry_store_path(), "/data/me/kxrun/registry.db");
    ::setenv("XDG_DATA_HOME", "relative", 1);  // ignored, as the base directories say
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(registry_store_path(),
                  (fs::path(home) / ".local/share/kxrun/registry.db").string());
    }
    if (old_xdg)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kx
