#pragma once

// The running game's processes, recognised by image name, and whether they still respond.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/platform/processes.hpp"

namespace hvk {

struct GameProcess {
  std::string image;
  std::int64_t pid = 0;

  bool operator==(const GameProcess&) const = default;
};

// Where the process table comes from; tests narrow it to the processes they started.
using ProcessTableSource = std::function<platform::ProcessTable()>;

// A field of a `tasklist` line: white space, then double quotes, removed from both ends.
std::string clean_tasklist_field(std::string_view field);

// The game's images are those whose name, lower-cased and without blanks, begins with
// "rustedwarfare".
bool is_game_image(std::string_view image);

// A game process from one `tasklist` CSV line; nothing for other processes and for lines that
// have fewer than two fields or no numeric process id.
std::optional<GameProcess> parse_tasklist_line(std::string_view line);

// The game's processes in listing order; empty when none runs or the query failed.
std::vector<GameProcess> game_procs(const platform::ProcessTable& table);
std::vector<GameProcess> game_procs();

// A process with windows is hung when none of them responds; one without windows is not.
bool windows_hung(const std::vector<std::uintptr_t>& windows,
                  const std::function<bool(std::uintptr_t)>& responding);
bool process_hung(std::int64_t pid);

// The processes as the log shows them: [('RustedWarfare.exe', 812), ...].
std::string describe_processes(const std::vector<GameProcess>& processes);

}  // namespace hvk
