#pragma once

// Putting a backup's files back into the saves folders they came from.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/core/outcome.hpp"
#include "backend/saves/save_listing.hpp"
#include "backend/saves/save_places.hpp"

namespace hvk {

struct RestoreDestination {
  std::filesystem::path path;  // target root / relpath, as the refusal message shows it
  bool safe = false;
};

// Where a backed-up file of `relpath` goes in `target_root`. It is safe only when `relpath` is
// relative (no root, no drive, no ".." whichever separator is used), the result lies strictly
// inside the target root, outside the backup root, and below a folder named exactly "saves" (the
// file's own name does not count).
RestoreDestination restore_destination(std::string_view relpath,
                                       const std::filesystem::path& target_root,
                                       const std::filesystem::path& backup_root);

// The files restored and why others were not; refused when the backup cannot be used at all.
// Files go only into the saves folders of RestoreTargets and never through a link; an entry
// recorded for any other folder is refused as unsafe. Files from a Documents saves folder that this
// machine lacks are counted as not restored because of it, or with `missing_into_game` go into
// the game root's own saves folder.
Outcome<FileBatch> restore_save_backup(const SavePlaces& places, const std::string& name,
                                       bool missing_into_game = false);

}  // namespace hvk
