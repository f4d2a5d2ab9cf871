#pragma once

#include <filesystem>

namespace hvk {

inline constexpr const char* SAVES_BACKUP_FOLDER = "saves_backup";

// Where the game keeps its saves and where the program keeps their backups. Everything is read
// from the disk at each use; nothing is remembered between operations.
struct SavePlaces {
  std::filesystem::path game_root;
  std::filesystem::path home;     // where the game's Documents saves folders are looked for
  std::filesystem::path app_dir;  // holds the backup root

  // app_dir/saves_backup, created with its parents at every lookup; a failure to create it is
  // left for the operation that uses it to meet.
  std::filesystem::path backup_root() const;
};

}  // namespace hvk
