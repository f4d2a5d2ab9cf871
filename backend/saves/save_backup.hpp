#pragma once

// Copying a selection of saves into a new time-stamped backup folder with a meta.json that
// records where each file came from.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "backend/core/json.hpp"
#include "backend/saves/save_listing.hpp"
#include "backend/saves/save_places.hpp"

namespace hvk {

// Why the selection cannot go into one backup folder, which holds one file per relative path
// beside its meta.json: two saves of one relative path (compared without regard to case, as the
// backup may lie on a volume that ignores case), or a save that would take meta.json's place.
std::optional<std::string> backup_clash(const std::vector<SaveItem>& selected);

// `paths`: full path texts of listed saves, or null/empty for all. {"ok", "created", "count",
// "path"} or {"ok": false, "error"}. `now` names the folder, so two backups in one second clash.
json backup_saves(const SavePlaces& places, const json& paths,
                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace hvk
