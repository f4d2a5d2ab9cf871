/*
 * Starts the game's download as an ordinary download task and asks its links for the archive size
 * beforehand. Both paths read the stored links anew on each call, so a changed setting counts from
 * the next call. Starting only submits the task to the download manager; expected refusals come
 * back as a Failure in the Outcome.
 */
#include "backend/download/game_install.hpp"

#include "backend/core/logger_names.hpp"
#include "backend/core/text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/remote_size.hpp"
#include "backend/download/temp_folder.hpp"
#include "backend/settings/download_settings.hpp"
#include "backend/settings/speed_limit.hpp"

namespace hvk {

GameInstall::GameInstall(DownloadManager& downloader, const Config& config, GameLocationSource game,
                         std::chrono::milliseconds size_wait)
    : downloader_(downloader),
      config_(config),
      game_(std::move(game)),
      size_wait_(size_wait),
      // The start is the bridge's log line.
      log_(get_logger(logger_names::BRIDGE)) {}

Outcome<std::string> GameInstall::start() {
  const DownloadSettings links = read_download_settings(config_);
  log_->info("开始下载游戏本体：{}", links.game_primary_url);
  // Read once, so the partial file's folder and the unpack target come from the same directory
  // even if the setting changes meanwhile.
  const std::filesystem::path install_dir = game_().install_dir;
  const auto temp_folder = download_temp_folder(install_dir);
  if (!temp_folder) {
    log_->warn("{}", temp_folder.failure().error);
    return temp_folder.failure();
  }
  const std::filesystem::path dest = *temp_folder / "rw.zip";

  SubmitOptions options;
  options.kind = TaskKind::GAME;
  options.fallback_urls = {links.game_backup_url};
  options.extract_to = install_dir;
  options.speed_limit_bps = speed_limit_bps(config_);
  downloader_.submit(GAME_TASK_ID, links.game_primary_url, dest, std::move(options));
  return std::string(GAME_TASK_ID);
}

Outcome<std::optional<std::int64_t>> GameInstall::archive_size() const {
  const HttpSession session;
  const DownloadSettings links = read_download_settings(config_);
  const RemoteSize size =
      remote_file_size(session, {links.game_primary_url, links.game_backup_url}, size_wait_);
  // A size wins even if another link failed; the failures are then dropped.
  if (size.bytes) return size.bytes;
  // One answer without a size is enough to skip this branch, so the caller gets an empty optional,
  // not a refusal. With no answer, the texts are joined: failures "A" and "B" end the message as
  // "A；B".
  if (size.answers == 0 && !size.failures.empty()) {
    std::string error = "无法获取游戏安装包大小：";
    for (std::size_t i = 0; i < size.failures.size(); ++i)
      error += (i > 0 ? "；" : "") + size.failures[i];
    return Failure{size.failure_kind, std::move(error)};
  }
  return std::optional<std::int64_t>();
}

}  // namespace hvk
