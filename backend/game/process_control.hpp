#pragma once

// Telling whether the game runs and ending it, by the image names of its processes (a launched
// game is detached, so its process ids are never known). POSIX ends each with what it started.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "backend/game/game_processes.hpp"
#include "backend/platform/processes.hpp"

namespace hvk {

inline constexpr std::chrono::milliseconds GAME_KILL_TIMEOUT{4000};

// The image names of the game's processes in listing order, once per process. A `tasklist` line
// without a comma counts as a name of its own; no process id is read. Of POSIX processes only
// those that no other game process started are named: ending them ends the rest.
std::vector<std::string> find_game_processes(const platform::ProcessTable& table,
                                             const GameProgram& game);

// Ends every process of one image name; throws when that cannot be attempted.
using ImageEnder = std::function<platform::CommandResult(const std::string& image)>;

// The real ender: the platform's forced end with its time-out, for the game's processes in a
// table read afresh from `processes` at each call.
ImageEnder game_image_ender(ProcessTableSource processes, GameProgram game);

// What ending the game came to: the image names that ended and those that could not be ended, each
// once and in name order. Nothing in either when no game process ran.
struct GameEnding {
  std::vector<std::string> ended;
  std::vector<std::string> failed;

  bool killed() const { return !ended.empty(); }
  bool operator==(const GameEnding&) const = default;
};

// Ends each distinct name once, logging each outcome.
GameEnding end_game_processes(const std::vector<std::string>& names, const ImageEnder& end);

}  // namespace hvk
