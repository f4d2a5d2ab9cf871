/*
 * Names the running game's processes and ends them by name. find_game_processes gathers the names;
 * end_game_processes calls the given ender for each distinct one and sorts it by exit code into
 * ended or failed. game_image_ender builds an ender that hands the platform the outermost game
 * entries.
 */
#include "backend/game/process_control.hpp"

#include <set>

#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "backend/core/text.hpp"
#include "backend/game/game_processes.hpp"

namespace hvk {
namespace {

// The last line of what the command said: its errors if any, else its output.
std::string last_output_line(const platform::CommandResult& result) {
  // Trimmed before the last line is sought, as a closing line break would otherwise leave it
  // empty: "a\r\nb\r\n" gives "b".
  const std::string_view err = trim(result.err);
  const std::string_view said = err.empty() ? trim(result.out) : err;
  if (said.empty()) return "exit=" + std::to_string(result.exit_code);
  const auto newline = said.find_last_of("\r\n");
  return std::string(trim(newline == std::string_view::npos ? said : said.substr(newline + 1)));
}

}  // namespace

std::vector<std::string> find_game_processes(const platform::ProcessTable& table,
                                             const GameProgram& game) {
  std::vector<std::string> names;
  for (const auto& line : table.tasklist_lines) {
    const auto comma = line.find(',');
    std::string image =
        clean_tasklist_field(comma == std::string::npos ? std::string_view(line)
                                                        : std::string_view(line).substr(0, comma));
    if (is_game_image(image)) names.push_back(std::move(image));
  }
  for (auto& entry : outermost_game_entries(table.processes, game))
    names.push_back(std::move(entry.image));
  return names;
}

ImageEnder game_image_ender(ProcessTableSource processes, GameProgram game) {
  // Owns its table source and game description, so it can outlive this call. The table is read
  // anew because processes may have come or gone since the names were gathered.
  return [processes = std::move(processes), game = std::move(game)](const std::string& image) {
    return platform::end_processes_by_image(
        image, outermost_game_entries(processes().processes, game), GAME_KILL_TIMEOUT);
  };
}

GameEnding end_game_processes(const std::vector<std::string>& names, const ImageEnder& end) {
  const Logger log = get_logger(logger_names::BRIDGE);
  GameEnding ending;
  // Two processes of one image lead to a single call. An exception from `end` leaves the loop, and
  // later names are not tried.
  for (const auto& name : std::set<std::string>(names.begin(), names.end())) {
    const platform::CommandResult result = end(name);
    if (result.exit_code == 0) {
      ending.ended.push_back(name);
      log->info("已结束游戏进程：{}", name);
    } else {
      ending.failed.push_back(name);
      log->warn("结束游戏进程失败 {}：{}", name, last_output_line(result));
    }
  }
  return ending;
}

}  // namespace hvk
