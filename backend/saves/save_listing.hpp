#pragma once

// The game's saved files across all of its saves folders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/core/outcome.hpp"
#include "backend/saves/save_places.hpp"

namespace hvk {

struct SaveItem {
  std::string name;
  std::string relpath;  // below its saves folder, "/"-separated
  std::string path;     // full path text
  std::uintmax_t size = 0;
  std::int64_t mtime = 0;  // whole seconds since the Unix epoch
  std::string location;    // the saves folder's label
  std::size_t folder = 0;  // its saves folder in SaveListing::dirs

  bool operator==(const SaveItem&) const = default;
};

struct SaveListing {
  std::vector<std::filesystem::path> dirs;
  std::vector<SaveItem> items;
};

// What a run over several files did: how many it handled, and why the others failed (joined by
// "；"), empty when none did.
struct FileBatch {
  std::int64_t done = 0;
  std::string errors;
  FailureKind error_kind = FailureKind::UNKNOWN;  // of the first failure
};

// The label of a saves folder: the game root's own, or a Documents one.
std::string save_location_label(const std::filesystem::path& saves_dir,
                                const std::filesystem::path& game_root);

// Every saved file in folder order, then the saves order of each folder, each file looked at once;
// links and files whose size or time cannot be read are left out.
SaveListing list_saves(const SavePlaces& places);

// Deletes the given saves (full path texts), but only those the listing shows at this moment.
// Refused when nothing is selected.
Outcome<FileBatch> delete_saves(const SavePlaces& places, const std::vector<std::string>& paths);

}  // namespace hvk
