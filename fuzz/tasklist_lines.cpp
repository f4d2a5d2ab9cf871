// Lines of the Windows process listing: both readers (the monitor's, with process ids, and the
// launcher's, image names only) take any text, and agree on which lines are the game.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/game/game_processes.hpp"
#include "backend/game/process_control.hpp"
#include "fuzz/support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hvk::fuzz;
  const std::string_view text = bytes_text(data, size);
  hvk::platform::ProcessTable table;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    table.tasklist_lines.emplace_back(line);
    start = end + 1;
  }

  // Listing lines name the game by image alone; no game folder takes part.
  const hvk::GameProgram game;
  const auto processes = hvk::game_procs(table, game);
  const auto names = hvk::find_game_processes(table, game);
  require(processes.size() <= names.size(), "every game process is also a game name", text);

  // The processes' images are the names of the lines that had a process id, in the same order.
  std::size_t next = 0;
  for (const auto& process : processes) {
    require(hvk::is_game_image(process.image), "a game process has a game image", process.image);
    while (next < names.size() && names[next] != process.image)
      ++next;
    require(next < names.size(), "both readers list the game's lines in the same order", text);
    ++next;
  }
  for (const auto& name : names)
    require(hvk::is_game_image(name), "a game name is a game image", name);
  (void)hvk::describe_processes(processes);
  return 0;
}
