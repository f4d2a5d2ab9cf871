/*
 * Reads both links under one hold of the store's lock, so the pair comes from the same state.
 */
#include "backend/settings/download_settings.hpp"

namespace hvk {

DownloadSettings read_download_settings(const Config& config) {
  const auto hold = config.hold();
  return DownloadSettings{.game_primary_url = as_text(config.get("game_download_primary")),
                          .game_backup_url = as_text(config.get("game_download_backup"))};
}

}  // namespace hvk
