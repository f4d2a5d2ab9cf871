#pragma once

// Copying a selection of saves into a new time-stamped backup folder with a meta.json that
// records where each file came from.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "backend/core/outcome.hpp"
#include "backend/saves/save_listing.hpp"
#include "backend/saves/save_places.hpp"

namespace hvk {

// Why the selection cannot go into one backup folder, which holds one file per relative path
// beside its meta.json: two saves of one relative path (compared without regard to case, as the
// backup may lie on a volume that ignores case), or a save that would take meta.json's place.
std::optional<std::string> backup_clash(const std::vector<SaveItem>& selected);

struct BackupMade {
  std::string created;  // the new folder's name
  std::size_t count = 0;
  std::filesystem::path path;
};

// `paths`: full path texts of listed saves, nothing for all of them. `now` names the folder, so
// two backups in one second clash.
Outcome<BackupMade> backup_saves(
    const SavePlaces& places, const std::optional<std::vector<std::string>>& paths,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace hvk
