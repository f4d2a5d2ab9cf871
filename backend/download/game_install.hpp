#pragma once

// The game's own download: the archive from the stored links, unpacked into the game folder, and
// what the links announce as its size before the user agrees to it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "backend/core/logging.hpp"
#include "backend/core/outcome.hpp"
#include "backend/game/game_location.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

class DownloadManager;

// The one id the game's download runs under.
inline constexpr const char* GAME_TASK_ID = "game_install";

class GameInstall {
 public:
  // The archive is unpacked into the game's install directory as set when the download starts,
  // its partial file kept in the download folder beside it.
  GameInstall(DownloadManager& downloader, const Config& config, GameLocationSource game,
              std::chrono::milliseconds size_wait = DEFAULT_SIZE_WAIT);
  GameInstall(const GameInstall&) = delete;
  GameInstall& operator=(const GameInstall&) = delete;

  // Submits the download from the primary link (the backup as fallback) with the current speed
  // limit; the task id, or the refusal when there is no folder for the archive. Throws when the
  // limit cannot be read.
  Outcome<std::string> start();

  // The first size a link announces, nothing when none says; refused when no link answered at
  // all.
  Outcome<std::optional<std::int64_t>> archive_size() const;

  // The install question waits for the size; a slow mirror must not hold it long.
  static constexpr std::chrono::milliseconds DEFAULT_SIZE_WAIT{6000};

 private:
  DownloadManager& downloader_;
  const Config& config_;
  GameLocationSource game_;
  std::chrono::milliseconds size_wait_;
  Logger log_;
};

}  // namespace hvk
