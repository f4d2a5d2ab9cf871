#pragma once

// The game's saved files across all of its saves folders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/core/json.hpp"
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

  json to_json() const;
};

struct SaveListing {
  std::vector<std::filesystem::path> dirs;
  std::vector<SaveItem> items;

  // {"dirs", "items"}.
  json to_json() const;
  // The same, written directly in the page's wire form (dump_line) without a JSON tree.
  std::string to_wire_text() const;
};

// The label of a saves folder: the game root's own, or a Documents one.
std::string save_location_label(const std::filesystem::path& saves_dir,
                                const std::filesystem::path& game_root);

// Every saved file in folder order, then the saves order of each folder, each file looked at once;
// links and files whose size or time cannot be read are left out.
SaveListing list_saves(const SavePlaces& places);

// Deletes the given saves, but only those the listing shows at this moment. {"ok", "error",
// "removed"}, or {"ok": false, "error"} when nothing is selected.
json delete_saves(const SavePlaces& places, const json& paths);

}  // namespace hvk
