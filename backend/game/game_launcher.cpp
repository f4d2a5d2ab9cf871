#include "backend/game/game_launcher.hpp"

#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/game/command_line.hpp"
#include "backend/game/game_search.hpp"
#include "backend/platform/detached_launch.hpp"

namespace hvk {
namespace {

std::filesystem::path install_dir(std::string_view configured) {
  const std::string cleaned = clean_install_path(configured);
  // An empty path is the current folder.
  std::filesystem::path dir = text_path(cleaned.empty() ? "." : cleaned);
  while (dir.has_relative_path() && !dir.has_filename())
    dir = dir.parent_path();
  dir.make_preferred();
  return dir;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

GameLauncher::GameLauncher(std::string_view install_path, std::string exe_name)
    : game_dir_(install_dir(install_path)),
      exe_name_(std::move(exe_name)),
      log_(get_logger(logger_names::LAUNCHER)) {}

std::filesystem::path GameLauncher::game_root() const {
  return resolve_real_root(game_dir_, exe_name_).value_or(game_dir_);
}

std::filesystem::path GameLauncher::exe_path() const {
  const std::filesystem::path root = game_root();
  // Through the file system, so on Windows any case of the name matches.
  const std::filesystem::path direct = root / text_path(exe_name_);
  if (is_file(direct)) return direct;
  std::error_code ec;
  const std::filesystem::directory_entry native(root / text_path(exe_name_).stem(), ec);
  if (!ec && is_native_game_file(native, exe_name_)) return native.path();
  // Never simply the first program listed: that may be the uninstaller.
  if (const auto found = resolve_real_root(game_dir_, exe_name_)) {
    if (auto best = best_game_file(*found, exe_name_)) return std::move(*best);
  }
  return direct;
}

bool GameLauncher::exists() const {
  return is_file(exe_path());
}

void GameLauncher::launch(std::string_view raw_args) const {
  // In full: the command interpreter starts inside the game folder and would read a relative
  // path from there.
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::absolute(exe_path(), ec);
  if (ec) exe = exe_path();
  if (!is_file(exe)) throw GameNotFound("游戏可执行文件未找到：" + path_text(exe));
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
