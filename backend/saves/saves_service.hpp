#pragma once

// What the page may do with the game's saves and their backups, over the places as they are at
// each call (the game folder follows the settings).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/core/outcome.hpp"
#include "backend/game/game_location.hpp"
#include "backend/saves/backup_folders.hpp"
#include "backend/saves/save_backup.hpp"
#include "backend/saves/save_listing.hpp"
#include "backend/saves/save_places.hpp"

namespace hvk {

class SavesService {
 public:
  // Hands a folder to the desktop; throws when it cannot.
  using FolderOpener = std::function<void(const std::string&)>;

  // The game's saves are looked for where it is at each call and in the Documents folders below
  // `home`; the backups live below `app_dir`.
  SavesService(GameLocationSource game, std::filesystem::path home, std::filesystem::path app_dir,
               FolderOpener open_folder)
      : game_(std::move(game)),
        home_(std::move(home)),
        app_dir_(std::move(app_dir)),
        open_folder_(std::move(open_folder)) {}

  SaveListing list() const { return list_saves(places()); }
  Outcome<BackupMade> back_up(const std::optional<std::vector<std::string>>& paths) const {
    return backup_saves(places(), paths);
  }
  std::vector<SaveBackup> backups() const { return list_save_backups(places()); }
  // With `missing_into_game`, saves whose Documents folder this machine lacks go into the game
  // root's own saves folder.
  Outcome<FileBatch> restore(const std::string& backup_name, bool missing_into_game) const;
  Outcome<FileBatch> remove_saves(const std::vector<std::string>& paths) const {
    return delete_saves(places(), paths);
  }
  Outcome<> remove_backup(const std::string& backup_name) const {
    return delete_save_backup(places(), backup_name);
  }
  // Opens the first saves folder the listing shows; its path text.
  Outcome<std::string> open_saves_folder() const;

 private:
  SavePlaces places() const {
    return SavePlaces{.game_root = game_().root, .home = home_, .app_dir = app_dir_};
  }

  GameLocationSource game_;
  std::filesystem::path home_;
  std::filesystem::path app_dir_;
  FolderOpener open_folder_;
};

}  // namespace hvk
