#pragma once

// Telling whether the game runs and ending it, by the image names of its processes (a launched
// game is detached, so its process ids are never known). POSIX ends each with what it started.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "backend/core/json.hpp"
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

// Ends each distinct name once and reports the result record of `kill_game`: `ok` and `killed`,
// with a `warning` when some names could not be ended and an `error` when none could.
json end_game_processes(const std::vector<std::string>& names, const ImageEnder& end);

}  // namespace hvk
