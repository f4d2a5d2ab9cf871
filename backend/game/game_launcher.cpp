/*
 * Starts the game from wherever the disk shows its executable at that moment. Each launch looks
 * the location up again, makes the path absolute, checks that the file is there, and then hands it
 * over together with the arguments in two forms: split words and one command interpreter line.
 */
#include "backend/game/game_launcher.hpp"

#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/game/command_line.hpp"
#include "backend/platform/detached_launch.hpp"

namespace hvk {
namespace {

bool is_regular_file_here(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

GameLauncher::GameLauncher(std::string_view install_path, std::string exe_name)
    : game_dir_(GameLocation::install_dir_of(install_path)),
      exe_name_(std::move(exe_name)),
      log_(get_logger(logger_names::LAUNCHER)) {}

bool GameLauncher::exists() const {
  return is_regular_file_here(location().executable);
}

void GameLauncher::launch(std::string_view raw_args) const {
  // In full: the command interpreter starts inside the game folder and would read a relative
  // path from there.
  std::error_code ec;
  const std::filesystem::path found = location().executable;
  std::filesystem::path exe = std::filesystem::absolute(found, ec);
  // Falls back to the path as found; the file check below still decides.
  if (ec) exe = found;
  if (!is_regular_file_here(exe)) throw GameNotFound("游戏可执行文件未找到：" + path_text(exe));
  // Taken from the executable, so it may be a subfolder of the install directory.
  const std::filesystem::path folder = exe.parent_path();
  log_->info("启动命令：{}（cwd={}）", path_text(exe), path_text(folder));
  platform::launch_detached({
      .executable = exe,
      .arguments = split_shell_words(raw_args),
      .command_line = start_command_line(path_text(exe), raw_args),
      .working_dir = folder,
  });
}

}  // namespace hvk
