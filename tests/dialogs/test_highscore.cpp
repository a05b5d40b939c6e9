// The high-score table: its stored text, the ranking rule, the functions on
// a registry store kept in memory, and the table surviving a second run.
#include <gtest/gtest.h>

#include "dialogs/dialogs_main.h"
#include "dialogs/memory_registry.h"
#include "gamedata/gamedata_state.h"
#include "platform/platform.h"
#include "support/test_runtime.h"
#include "world/world_state.h"

namespace kx {
namespace {

using test::MemoryRegistry;
using test::TestRuntime;

// The first check pins the exact stored text for one entry. The loop round-trips names through
// encode and decode with the same game number, covering an empty name, non-ASCII bytes, a 600-byte
// name and extreme game numbers.
TEST(ScoreEncoding, TheStoredText) {
    // Name "A", value 0, game 0: cells 0..15 become 1..16, the name's cell
    // 65 + 17 = 82 (5 * 16 + 2); two letters each from A.
    EXPECT_EQ(encode_score({"A", 0}, 0), "ABACADAEAFAGAHAIAJAKALAMANAOAPBAFC");
    // Value 258 = 2 + 1 * 256 with game 3: cells 2 + 1 + 3 = 6, 1 + 2 + 3 = 6, then j + 3.
    const std::string t = encode_score({"", 258}, 3);
    // Each cell is written as two letters counted from A (high sixteen, then low), so a cell of 6
    // reads "AG". The first three cells all come to 6.
    EXPECT_EQ(t.substr(0, 6), "AGAGAG");
    struct Case {
        std::string name;
        int32_t value, game;
    } cases[] = {{"player", 1234567, 60001},
                 {"", 0, 0},
                 {"\xe9t\xe9", 2147483647, -5},
                 {std::string(600, 'z'), 99, 2000000000},
                 {"x", -7, 12}};
    for (const Case& c : cases) {
        const ScoreEntry back = decode_score(encode_score({c.name, c.value}, c.game), c.game);
        EXPECT_EQ(back.name, c.name);
        // Negative values are left out of the value check, so for them only the name has to
        // survive the round trip.
        if (c.value >= 0) {
            EXPECT_EQ(back.value, c.value);
        }
    }
    // A name too long for the cells is cut, never written past them.
    EXPECT_EQ(decode_score(encode_score({std::string(5000, 'q'), 1}, 1), 1).name.size(), 1008u);
}

TEST(ScoreRanking, EqualValuesRankBelow) {
    ScoreTable t;
    // Indexes 0..9 hold 100, 90, ..., 10, so the value at rank r is 110 - 10r.
    for (int k = 0; k < 10; ++k) t[static_cast<size_t>(k)] = {"n" + std::to_string(k), 100 - 10 * k};
    // insert_score returns a 1-based rank, and a value equal to an existing one goes after it. 80
    // sits at index 2, so "new" lands at index 3 (rank 4) and everything below it moves down one.
    EXPECT_EQ(insert_score(t, {"new", 80}), 4);  // rank 3 holds 80
    EXPECT_EQ(t[3].name, "new");
    EXPECT_EQ(t[4].name, "n3");
    EXPECT_EQ(t[9].name, "n8");  // n9 fell off
    // After that shift, index 9 holds 20 (n8). An equal 20 would go after it, outside the ten
    // ranks, and -1 means it was not inserted.
    EXPECT_EQ(insert_score(t, {"low", 20}), -1);  // rank 10 holds 20
    EXPECT_EQ(insert_score(t, {"top", 101}), 1);
}

TEST(ScoreName, TypingAndBackspace) {
    std::string n;
    edit_typed_name(n, 8);
    EXPECT_EQ(n, "");
    // 31 and 7 leave the name unchanged, while 32 and 0xe9 are appended as single bytes. A
    // backspace (8) on an empty name is a no-op.
    for (int c : {65, 98, 31, 7, 32, 0xe9}) edit_typed_name(n, c);
    EXPECT_EQ(n, "Ab \xe9");
    edit_typed_name(n, 8);
    EXPECT_EQ(n, "Ab ");
}

// Wraps a TestRuntime fed with scripted dialog answers. It installs a fresh in-memory registry and
// sets the game id, so every test starts with no stored table under that id.
struct ScoreRuntime {
    explicit ScoreRuntime(std::vector<std::string> answers = {}, int32_t game_id = 77)
        : t(std::move(answers)) {
        t.cp.platform->m_registry = std::make_unique<MemoryRegistry>();
        t.state<GameDataState>().header.game_id = game_id;
    }
    MemoryRegistry& store() { return static_cast<MemoryRegistry&>(*t.cp.platform->registry()); }
    // Evaluates an expression through the script's string() and returns the text. A script error
    // fails the check, tagged with the expression.
    std::string text(const std::string& expr) {
        RValue v;
        EXPECT_EQ(t.run("return string(" + expr + ")", &v), "") << expr;
        return v.str.str();
    }
    TestRuntime t;
};

TEST(HighscoreFunctions, MissingTableAddClearAndNames) {
    ScoreRuntime s;
    EXPECT_EQ(s.text("highscore_name(1)"), "<nobody>");
    EXPECT_EQ(s.text("highscore_value(10)"), "0");
    // Reading a table that does not exist writes nothing to the store.
    EXPECT_EQ(s.store().writes, 0);
    s.t.run("highscore_add('Ann', 50); highscore_add('Bob', 70); highscore_add('Cy', 50)");
    // Cy ties Ann at 50 and ranks after her, following the same rule as insert_score.
    EXPECT_EQ(s.text("highscore_name(1) + highscore_name(2) + highscore_name(3)"), "BobAnnCy");
    EXPECT_EQ(s.text("highscore_value(2)"), "50");
    EXPECT_EQ(s.text("highscore_name(4)"), "<nobody>");
    EXPECT_EQ(s.text("highscore_name(0) + highscore_name(11)"), "<nobody><nobody>");
    // highscore_clear leaves rank 1 holding the second string given to highscore_set_strings with
    // value 0, and that entry is written to the store as well.
    s.t.run("highscore_set_strings('Best', '---', 'bye'); highscore_clear()");
    EXPECT_EQ(s.text("highscore_name(1) + string(highscore_value(1))"), "---0");
    // The values are stored under the game's key, one text value a rank.
    auto v = s.store().read(RegistryRoot::CurrentUser, "\\Software\\Korvax\\Scores\\77", "Rank1");
    ASSERT_TRUE(v);
    EXPECT_EQ(decode_score(v->data, 77), (ScoreEntry{"---", 0}));
}

TEST(HighscoreFunctions, AddCurrentAsksForANameOnlyWhenItCanRank) {
    ScoreRuntime s({"Zed", "Yan"});
    s.t.run("for (i = 1; i <= 10; i += 1) highscore_add('p' + string(i), 100 - i)");
    // The ten adds give 99 down to 90, so rank 10 holds 90.
    s.t.state<WorldState>().game.score = 90;  // rank 10 holds 90: asked, not added
    s.t.run("highscore_add_current()");
    EXPECT_EQ(s.text("highscore_name(10)"), "p10");
    // 95 ties rank 5 and goes after it, to rank 6. The name comes from the second scripted answer,
    // because the first was used by the earlier prompt.
    s.t.state<WorldState>().game.score = 95;
    s.t.run("highscore_add_current()");
    EXPECT_EQ(s.text("highscore_name(6)"), "Yan");
    const auto err = s.t.take_err();
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0], "You reached a place in the highscore table.\nPlease provide your name.");
    // 10 is below every stored value, so no prompt is shown.
    s.t.state<WorldState>().game.score = 10;
    s.t.run("highscore_add_current()");
    EXPECT_TRUE(s.t.take_err().empty());
}

TEST(HighscoreFunctions, ShowPlacesTheTypedName) {
    ScoreRuntime s({"Kim"});
    s.t.run("highscore_add('A', 30); highscore_add('B', 10)");
    WorldState& w = s.t.state<WorldState>();
    w.game.input.keyboard_string = "x";
    // 20 falls between A's 30 and B's 10. It takes rank 2 under the answered name, and B moves to
    // rank 3.
    s.t.run("highscore_show(20)");
    EXPECT_EQ(s.text("highscore_name(2) + '/' + string(highscore_value(2))"), "Kim/20");
    EXPECT_EQ(s.text("highscore_name(3)"), "B");
    EXPECT_EQ(w.game.input.keyboard_string, "");
    const auto err = s.t.take_err();
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err.back().find("2. | 20"), std::string::npos) << err.back();
    // A value that does not rank shows the table and asks nothing.
    s.t.run("highscore_show(-5)");
    EXPECT_EQ(s.text("highscore_name(4)"), "<nobody>");
}

TEST(HighscoreFunctions, TheTableOutlivesTheRuntime) {
    std::unique_ptr<IRegistryStore> store = std::make_unique<MemoryRegistry>();
    // A raw pointer to the store is kept so its write count can still be read after ownership has
    // passed between runtimes.
    auto* kept = static_cast<MemoryRegistry*>(store.get());
    {
        ScoreRuntime first;
        first.t.cp.platform->m_registry = std::move(store);
        first.t.run("highscore_add('Winner', 1234)");
        // The store is moved back out before the first runtime is destroyed, so the same entries
        // reach the second runtime.
        store = std::move(first.t.cp.platform->m_registry);
    }
    ScoreRuntime second;
    second.t.cp.platform->m_registry = std::move(store);
    EXPECT_EQ(second.text("highscore_name(1) + string(highscore_value(1))"), "Winner1234");
    // The single add counted ten writes, matching the ten stored ranks.
    EXPECT_EQ(kept->writes, 10);
    // Another game's table is another key.
    second.t.state<GameDataState>().header.game_id = 78;
    EXPECT_EQ(second.text("highscore_name(1)"), "<nobody>");
}

}  // namespace
}  // namespace kx
