#pragma once

// The one way a mod or map download starts, whichever catalog offers it: the folder name from
// the title, the refusal of what is installed or already on its way, the task id, the pending
// history entry and the store-mode task; and what its end changes: the history and the installed
// names of its kind.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "backend/core/json.hpp"
#include "backend/core/logging.hpp"
#include "backend/core/outcome.hpp"
#include "backend/download/task_kind.hpp"
#include "backend/game/game_location.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

class DownloadManager;
class InstalledIndex;
class ResourceHistory;

// A resource-site entry: fetched from its download link.
struct SiteResource {
  std::string url;
};

// A mod-platform entry: fetched by its id from the platform at `base_url`.
struct PlatformResource {
  std::int64_t mod_id = 0;
  std::string base_url;
};

struct ResourceRequest {
  TaskKind kind = TaskKind::MOD;  // MOD or MAP
  std::string title;
  std::variant<SiteResource, PlatformResource> source;
};

struct ResourceStart {
  enum class Outcome {
    STARTED,
    // A file or folder of that name is installed already.
    INSTALLED,
    // Another running task stores into the same file (a title that gives the same folder name).
    BUSY,
    // There is no folder for the partial file; `error` says why.
    NO_TEMP_FOLDER
  };
  Outcome outcome = Outcome::STARTED;
  std::string folder;
  // The request's task id, whatever the outcome.
  std::string task_id;
  std::string error{};
  FailureKind error_kind = FailureKind::UNKNOWN;
};

class ResourceDownloads {
 public:
  // Downloads land by the game that is set when each one starts: in its resource folders, with
  // the partial file in the download folder beside it.
  ResourceDownloads(DownloadManager& downloader, ResourceHistory& history,
                    InstalledIndex& installed, const Config& config, GameLocationSource game);
  ResourceDownloads(const ResourceDownloads&) = delete;
  ResourceDownloads& operator=(const ResourceDownloads&) = delete;

  // Logs the start, reads the speed limit, records the pending history entry, then submits the
  // store-mode task (a running task under the same id keeps running and only takes the new
  // limit). Throws, leaving no entry, when the limit cannot be read.
  ResourceStart start(const ResourceRequest& request);

  // A resource task of `kind` completed: its pending history entry is kept for good and the
  // installed names of its kind are listed afresh.
  void completed(const std::string& task_id, TaskKind kind);
  // The history entry of a task still on its way, if it has one.
  std::optional<json> pending(const std::string& task_id) const;

  // The task id of `request`: it stands for one kind, catalog, title and link.
  static std::string task_id_of(const ResourceRequest& request);
  // The partial file of the resource task `task_id` in the temporary folder.
  static std::filesystem::path temp_file(const std::filesystem::path& temp_folder,
                                         const std::string& task_id);

 private:
  bool target_busy(const std::string& task_id, const std::filesystem::path& target) const;

  DownloadManager& downloader_;
  ResourceHistory& history_;
  InstalledIndex& installed_;
  const Config& config_;
  GameLocationSource game_;
  Logger log_;
  // From the check to the submit: two starts at once must not both find the target free.
  std::mutex starts_;
};

}  // namespace hvk
