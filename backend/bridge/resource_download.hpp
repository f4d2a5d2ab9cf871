#pragma once

// What every mod or map download shares, whichever catalogue it comes from: the speed limit
// setting, the pending history entry and the store-mode task.

#include <filesystem>
#include <string>

#include "backend/core/json.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

class Bridge;

// The download speed limit in bytes per second (0 for none), from download_speed_limit_kbps.
double speed_limit_bps(const Config& config);

struct ResourceDownload {
  std::string task_id;
  std::string kind;
  std::string title;
  std::string folder;
  std::string url;
  std::filesystem::path target;
  std::string accept_ext;
  // Put before the kind in the log line: "" for the resource site, "平台" for the mod platform.
  std::string source_label;
};

// The partial file of the resource task `task_id` in the temporary folder.
std::filesystem::path resource_temp_file(const std::filesystem::path& tmp_dir,
                                         const std::string& task_id);

// Logs the start, reads the speed limit, records the pending history entry, then submits the
// store-mode task (a running task under the same id keeps running and only takes the new limit).
// False, and nothing started, while another running task stores into the same target (a title
// that gives the same folder name). Throws, leaving no entry, when the limit cannot be read.
bool start_resource_download(Bridge& bridge, const ResourceDownload& download);

}  // namespace hvk
