/*
 * Hands a restore on whole to restore_save_backup() and opens the first saves folder found,
 * turning an empty search or a throwing opener into a Failure.
 */
#include "backend/saves/saves_service.hpp"

#include "backend/core/path_text.hpp"
#include "backend/game/game_folders.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/saves/save_restore.hpp"

namespace hvk {

Outcome<FileBatch> SavesService::restore(const std::string& backup_name,
                                         bool missing_into_game) const {
  return restore_save_backup(places(), backup_name, missing_into_game);
}

Outcome<std::string> SavesService::open_saves_folder() const {
  // One reading of the places serves the search, so game root and home belong to the same moment.
  const SavePlaces at = places();
  const auto dirs = find_saves_dirs(at.game_root, at.home);
  if (dirs.empty()) return Failure{FailureKind::NOT_FOUND, "未找到存档目录，请先运行一次游戏"};
  std::string folder = path_text(dirs.front());
  try {
    open_folder_(folder);
  } catch (const std::exception& e) {
    return Failure{platform::failure_kind_of(e), std::string("打开目录失败：") + e.what()};
  }
  return folder;
}

}  // namespace hvk
