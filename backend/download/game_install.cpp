#include "backend/download/game_install.hpp"

#include "backend/core/logger_names.hpp"
#include "backend/core/text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/remote_size.hpp"
#include "backend/settings/speed_limit.hpp"

namespace hvk {

GameInstall::GameInstall(DownloadManager& downloader, const Config& config, Places places,
                         std::chrono::milliseconds size_wait)
    : downloader_(downloader),
      config_(config),
      places_(std::move(places)),
      size_wait_(size_wait),
      // The start is the bridge's log line.
      log_(get_logger(logger_names::BRIDGE)) {}

Outcome<std::string> GameInstall::start() {
  const std::string primary = as_text(config_.get("game_download_primary"));
  log_->info("开始下载游戏本体：{}", primary);
  const auto temp_folder = places_.temp_folder();
  if (!temp_folder) {
    log_->warn("{}", temp_folder.failure().error);
    return temp_folder.failure();
  }
  const std::filesystem::path dest = *temp_folder / "rw.zip";

  SubmitOptions options;
  options.kind = TaskKind::GAME;
  options.fallback_urls = {as_text(config_.get("game_download_backup"))};
  options.extract_to = places_.game_dir();
  options.speed_limit_bps = speed_limit_bps(config_);
  downloader_.submit(GAME_TASK_ID, primary, dest, std::move(options));
  return std::string(GAME_TASK_ID);
}

Outcome<std::optional<std::int64_t>> GameInstall::archive_size() const {
  const HttpSession session;
  const RemoteSize size = remote_file_size(
      session,
      {as_text(config_.get("game_download_primary")), as_text(config_.get("game_download_backup"))},
      size_wait_);
  if (size.bytes) return size.bytes;
  if (size.answers == 0 && !size.failures.empty()) {
    std::string error = "无法获取游戏安装包大小：";
    for (std::size_t i = 0; i < size.failures.size(); ++i)
      error += (i > 0 ? "；" : "") + size.failures[i];
    return Failure{size.failure_kind, std::move(error)};
  }
  return std::optional<std::int64_t>();
}

}  // namespace hvk
