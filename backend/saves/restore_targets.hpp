#pragma once

// The folders a restore may write into: the game root's own saves folder (made again when it is
// gone) and the saves folders the save listing shows. Whatever a backup records, nothing else on
// the disk is ever a target, however its folder is named.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/saves/save_places.hpp"

namespace hvk {

// A path component that leads upwards on Windows: ".." and the names Windows reduces to it, as it
// drops a name's trailing dots and blanks ("...", ".. ", ". .").
bool is_parent_step(std::string_view component);

class RestoreTargets {
 public:
  explicit RestoreTargets(const SavePlaces& places);

  // The target folder that `root` names, or nothing. A root names a target when it is that
  // folder's path, or reads the same as Windows compares paths ("/" or "\", case ignored, "."
  // steps dropped) without any step upwards.
  std::optional<std::filesystem::path> target_for(const std::filesystem::path& root) const;

 private:
  std::vector<std::filesystem::path> folders_;
  std::vector<std::optional<std::string>> keys_;
};

}  // namespace hvk
