/*
 * Turns a request for a mod or map into a store-mode download task and settles its history entry
 * when the task completes. start() works out the link, target path and task id and refuses what is
 * installed; then, under one lock, it checks that no other running task stores to that target,
 * records a pending entry and submits. completed() later takes the entry out by the same task id
 * and saves it. The downloader, history, index and config are held by reference and must outlive
 * this object.
 */
#include "backend/download/resource_downloads.hpp"

#include "backend/catalog/installed_index.hpp"
#include "backend/catalog/resource_names.hpp"
#include "backend/core/digest.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/resource_history.hpp"
#include "backend/download/temp_folder.hpp"
#include "backend/settings/speed_limit.hpp"

namespace hvk {
namespace {

// What differs between the catalogs once a request is accepted.
struct Fetch {
  std::string url;
  Catalog catalog;
  // The file type stored: every mod-platform entry is one .rwmod file, maps included.
  std::string accept_ext;
  // Put before the kind in the log line.
  std::string log_label;
};

Fetch fetch_of(const ResourceRequest& request) {
  if (const auto* site = std::get_if<SiteResource>(&request.source))
    return {site->url, Catalog::RESOURCE_SITE, request.kind == TaskKind::MOD ? ".rwmod" : ".tmx",
            ""};
  const auto& platform = std::get<PlatformResource>(request.source);
  return {platform.base_url + "/api/modsDownload?mod_id=" + std::to_string(platform.mod_id),
          Catalog::MOD_PLATFORM, ".rwmod", "平台"};
}

// True for an entry of any type at the target, or for a folder of the same name without the
// extension. symlink_status() does not follow links, so a dangling link at the target counts as
// well. File-system errors go into `ec` instead of being thrown.
bool installed(const std::filesystem::path& root, const std::string& folder,
               const std::filesystem::path& target) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(target, ec)) ||
         std::filesystem::is_directory(root / text_path(folder), ec);
}

}  // namespace

ResourceDownloads::ResourceDownloads(DownloadManager& downloader, ResourceHistory& history,
                                     InstalledIndex& installed, const Config& config,
                                     GameLocationSource game)
    : downloader_(downloader),
      history_(history),
      installed_(installed),
      config_(config),
      game_(std::move(game)),
      // The start is the bridge's log line.
      log_(get_logger(logger_names::BRIDGE)) {}

// The id is built from the kind and the first 10 hex digits of an MD5, so the same request gives
// the same id each time. A site resource hashes its title and link; a platform resource hashes its
// mod id and not its title, so a retitled platform entry keeps its task id.
std::string ResourceDownloads::task_id_of(const ResourceRequest& request) {
  const std::string kind(to_string(request.kind));
  if (const auto* site = std::get_if<SiteResource>(&request.source))
    return kind + "_" + md5_hex(kind + ":" + request.title + ":" + site->url).substr(0, 10);
  const auto& platform = std::get<PlatformResource>(request.source);
  return "pl_" + kind + "_" +
         md5_hex("platform:" + kind + ":" + std::to_string(platform.mod_id)).substr(0, 10);
}

std::filesystem::path ResourceDownloads::temp_file(const std::filesystem::path& temp_folder,
                                                   const std::string& task_id) {
  // Named by the id, so a partial file is never picked up by another resource that happens to
  // share its folder name.
  return temp_folder / text_path(task_id + ".tmp");
}

ResourceStart ResourceDownloads::start(const ResourceRequest& request) {
  const Fetch fetch = fetch_of(request);
  const std::string folder = sanitize_folder_name(request.title);
  // One snapshot of the game location serves the whole call, so the target and the temporary
  // folder belong to the same game even if the setting changes meanwhile.
  const GameLocation game = game_();
  const std::filesystem::path root = game.resource_dir(to_string(request.kind));
  // The folder name doubles as the file name: folder "Foo" with ".tmx" gives Foo.tmx directly
  // under the root.
  const std::filesystem::path target = root / text_path(folder + fetch.accept_ext);
  const std::string task_id = task_id_of(request);
  if (installed(root, folder, target)) return {ResourceStart::Outcome::INSTALLED, folder, task_id};

  const auto temp_folder = download_temp_folder(game.install_dir);
  // Nothing has been recorded at this point, so returning here leaves no pending entry behind.
  if (!temp_folder) {
    log_->warn("{}", temp_folder.failure().error);
    return {ResourceStart::Outcome::NO_TEMP_FOLDER, folder, task_id, temp_folder.failure().error,
            temp_folder.failure().kind};
  }
  const std::filesystem::path dest = temp_file(*temp_folder, task_id);
  std::lock_guard lock(starts_);
  // A task with the same id does not count as busy, so asking again for a running download goes on
  // to submit().
  if (target_busy(task_id, target)) return {ResourceStart::Outcome::BUSY, folder, task_id};
  const std::string kind(to_string(request.kind));
  log_->info("开始下载{}{}：{} -> {}", fetch.log_label, kind, request.title, path_text(target));
  // Read before anything is recorded: an unreadable setting fails the call and leaves no entry.
  const double limit = speed_limit_bps(config_);
  // In place before the task starts, so even a task that ends at once finds it.
  history_.put_pending(task_id,
                       ResourceHistory::make_entry(kind, request.title, folder, fetch.url));
  SubmitOptions options;
  options.kind = request.kind;
  options.catalog = fetch.catalog;
  // This is the path target_busy() compares, so a later start finds the target taken for as long
  // as the task is listed as running.
  options.store_to = target;
  options.accept_ext = fetch.accept_ext;
  options.speed_limit_bps = limit;
  downloader_.submit(task_id, fetch.url, dest, std::move(options));
  return {ResourceStart::Outcome::STARTED, folder, task_id};
}

// The index is invalidated whether or not an entry is waiting. Taking the entry removes it, so a
// second call for the same task saves nothing more.
void ResourceDownloads::completed(const std::string& task_id, TaskKind kind) {
  installed_.invalidate(to_string(kind));
  if (const std::optional<json> entry = history_.take_pending(task_id)) history_.save(*entry);
}

std::optional<json> ResourceDownloads::pending(const std::string& task_id) const {
  return history_.pending(task_id);
}

// start() calls this with `starts_` held. Paths are compared as text, without asking the disk.
bool ResourceDownloads::target_busy(const std::string& task_id,
                                    const std::filesystem::path& target) const {
  for (const auto& task : downloader_.running_tasks())
    if (task->task_id() != task_id && task->options().store_to == target) return true;
  return false;
}

}  // namespace hvk
