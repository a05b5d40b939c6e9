#pragma once
// The high-score table (TScoreForm): ten entries kept per user in the
// registry store under the game's id, the ranking rule, the window in which a
// player who reaches the table types a name, and the highscore_* functions.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

struct Runtime;
class FunctionTable;

struct ScoreSettings {
    int32_t background = -1;
    uint32_t window_colour = 15793151;
    uint32_t new_colour = 255, other_colour = 0;
    std::string font = "Times New Roman";
    int32_t size = 12;
    int32_t style = 0;  // 1 bold, 2 italic, 3 both
    bool border = true;
    std::string caption = "Top Ten Players";
    std::string nobody = "<nobody>";
    std::string escape = "press <Escape> to close";
};

struct ScoreEntry {
    std::string name;
    int32_t value = 0;
    bool operator==(const ScoreEntry&) const = default;
};
using ScoreTable = std::array<ScoreEntry, 10>;

// An entry as the stored text, and back (names are the game's 8-bit text).
std::string encode_score(const ScoreEntry& e, int32_t game_id);
ScoreEntry decode_score(std::string_view text, int32_t game_id);

// The registry key of a game's table.
std::string score_key(int32_t game_id);
// Every rank as stored; a missing value reads as (nobody, 0).
ScoreTable read_scores(Runtime& r);
// Rank 1..10 as stored (any other rank reads as missing).
ScoreEntry read_score(Runtime& r, int32_t rank);
void write_score(Runtime& r, int32_t rank, const ScoreEntry& e);

// Puts (name, value) at the first rank whose value is below it, the ranks
// after moving down; answers the rank, or -1 when it does not rank.
int insert_score(ScoreTable& t, const ScoreEntry& e);
// The same on the stored table.
int insert_stored_score(Runtime& r, const ScoreEntry& e);

// Backspace removes the last character; a code of 32 or more is appended.
void edit_typed_name(std::string& name, int code);

// highscore_show: the window with value placed when it ranks; the keyboard
// and mouse states are cleared afterwards.
void show_highscore(Runtime& r, int32_t value);

void register_function_highscore(FunctionTable& table);

}  // namespace kx
