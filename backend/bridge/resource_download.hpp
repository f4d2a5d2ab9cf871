#pragma once

// What every mod or map download shares, whichever catalogue it comes from: the speed limit
// setting, the pending history entry and the store-mode task.

#include <filesystem>
#include <string>

#include "backend/core/config.hpp"
#include "backend/core/json.hpp"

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
};

// Records the pending history entry, then submits the store-mode task (a running task under the
// same id keeps running and only takes the new limit). False, and nothing started, while another
// running task downloads into the same temporary file (a title that gives the same folder name).
bool start_resource_download(Bridge& bridge, const ResourceDownload& download);

}  // namespace hvk
