#pragma once
// Where a game's own files live. A game names files the Windows way: "\" or
// "/" between folders, perhaps a drive letter (the root), in any case; these
// two calls make that a path here (core/folder_index.h), matching each
// component without regard to case when its exact case does not exist.
// Relative names resolve against the game's folder (RunOptions::working_dir;
// the process's folder when unset). When that folder cannot be written,
// writes go to the game's writable folder (RunOptions::write_dir) and reads
// find a file there before the game's folder, so the game sees one folder;
// a full name inside the game's folder is redirected the same way. Saves,
// INI files, high scores, the file functions and the resource files a game
// loads or saves all resolve through these two calls.
#include <string>
#include <string_view>

namespace kx {

struct RunOptions;

std::string game_read_path(const RunOptions& o, std::string_view name);
std::string game_write_path(const RunOptions& o, std::string_view name);

}  // namespace kx
