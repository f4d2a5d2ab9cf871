#pragma once

// The folders a restore may write into: the game root's own saves folder (made again when it is
// gone) and the saves folders the save listing shows. Whatever a backup records, nothing else on
// the disk is ever a target, however its folder is named.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/core/json.hpp"
#include "backend/saves/save_places.hpp"

namespace hvk {

// A path component that leads upwards on Windows: ".." and the names Windows reduces to it, as it
// drops a name's trailing dots and blanks ("...", ".. ", ". .").
bool is_parent_step(std::string_view component);

// Where one backed-up file goes back to.
struct RestorePlace {
  enum class Kind {
    TARGET,          // `folder` is a target
    FOLDER_MISSING,  // it came from a Documents saves folder, and there is none here
    UNKNOWN,         // the record does not tell where it came from
    REFUSED,         // `folder` is the folder it records, which is no target
  };
  Kind kind = Kind::UNKNOWN;
  std::filesystem::path folder;
};

class RestoreTargets {
 public:
  explicit RestoreTargets(const SavePlaces& places);

  // The target folder that `root` names, or nothing. A root names a target when it is that
  // folder's path, or reads the same as Windows compares paths ("/" or "\", case ignored, "."
  // steps dropped) without any step upwards.
  std::optional<std::filesystem::path> target_for(const std::filesystem::path& root) const;

  // Where the file of one backup record (an object of meta.json) goes back to: the target its
  // recorded saves folder names. A file labelled as from a Documents saves folder when this
  // machine has none is FOLDER_MISSING, or with `missing_into_game` goes to the game root's own
  // saves folder.
  RestorePlace place_of(const json& entry, bool missing_into_game) const;

 private:
  std::filesystem::path game_root_;
  std::filesystem::path home_;
  bool has_documents_saves_ = false;
  std::vector<std::filesystem::path> folders_;  // the game root's saves folder first
  std::vector<std::optional<std::string>> keys_;
};

}  // namespace hvk
