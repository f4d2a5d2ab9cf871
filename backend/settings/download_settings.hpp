#pragma once

// Where the game's own download comes from: the stored primary link and its backup, each read as
// text (empty when absent).

#include <string>

#include "backend/settings/config.hpp"

namespace hvk {

struct DownloadSettings {
  // game_download_primary.
  std::string game_primary_url;
  // game_download_backup.
  std::string game_backup_url;
};

DownloadSettings read_download_settings(const Config& config);

}  // namespace hvk
