#pragma once

// The running game's processes and whether they still respond. Windows names them by image
// (`tasklist`); POSIX by where their programs lie and what their command lines run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/game/game_launcher.hpp"
#include "backend/platform/processes.hpp"

namespace hvk {

struct GameProcess {
  std::string image;
  std::int64_t pid = 0;

  bool operator==(const GameProcess&) const = default;
};

// Where the process table comes from.
using ProcessTableSource = std::function<platform::ProcessTable()>;

// The game as POSIX processes show it, where image names tell nothing (the game may run as a shell
// script or in a JVM). A process is the game's when its executable lies in `folder` or below it,
// or when its command line runs `executable`: argv[0] or a later argument names that file (a
// relative name read from the process's working folder). Programs in an `excluded` folder are
// never the game's. With no executable, no process is.
struct GameProgram {
  std::filesystem::path folder;
  std::filesystem::path executable;
  std::vector<std::filesystem::path> excluded;
};

// The launcher's game root and executable; empty when the executable is not on disk.
GameProgram game_program(const GameLauncher& launcher,
                         std::vector<std::filesystem::path> excluded = {});

// The game's processes among POSIX entries, in table order. Each is named by its executable's file
// name, or by the game executable's when it runs that through another program.
std::vector<platform::ProcessEntry> game_entries(const std::vector<platform::ProcessEntry>& all,
                                                 const GameProgram& game);

// Of the game's processes, those that no other game process started: ending these with what they
// started ends them all.
std::vector<platform::ProcessEntry> outermost_game_entries(
    const std::vector<platform::ProcessEntry>& all, const GameProgram& game);

// A field of a `tasklist` line: white space, then double quotes, removed from both ends.
std::string clean_tasklist_field(std::string_view field);

// The game's images are those whose name, lower-cased and without blanks, begins with
// "rustedwarfare".
bool is_game_image(std::string_view image);

// A game process from one `tasklist` CSV line; nothing for other processes and for lines that
// have fewer than two fields or no numeric process id.
std::optional<GameProcess> parse_tasklist_line(std::string_view line);

// The game's processes in listing order: `tasklist` lines by image name, POSIX entries by `game`.
// Empty when none runs or the query failed.
std::vector<GameProcess> game_procs(const platform::ProcessTable& table, const GameProgram& game);

// A process with windows is hung when none of them responds; one without windows is not.
bool windows_hung(const std::vector<std::uintptr_t>& windows,
                  const std::function<bool(std::uintptr_t)>& responding);
bool process_hung(std::int64_t pid);

// The processes as the log shows them: [('RustedWarfare.exe', 812), ...].
std::string describe_processes(const std::vector<GameProcess>& processes);

}  // namespace hvk
