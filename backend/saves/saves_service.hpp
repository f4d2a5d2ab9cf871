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
#include "backend/saves/backup_folders.hpp"
#include "backend/saves/save_backup.hpp"
#include "backend/saves/save_listing.hpp"
#include "backend/saves/save_places.hpp"

namespace hvk {

class SavesService {
 public:
  using PlacesSource = std::function<SavePlaces()>;
  // Hands a folder to the desktop; throws when it cannot.
  using FolderOpener = std::function<void(const std::string&)>;

  SavesService(PlacesSource places, FolderOpener open_folder)
      : places_(std::move(places)), open_folder_(std::move(open_folder)) {}

  SaveListing list() const { return list_saves(places_()); }
  Outcome<BackupMade> back_up(const std::optional<std::vector<std::string>>& paths) const {
    return backup_saves(places_(), paths);
  }
  std::vector<SaveBackup> backups() const { return list_save_backups(places_()); }
  // With `missing_into_game`, saves whose Documents folder this machine lacks go into the game
  // root's own saves folder.
  Outcome<FileBatch> restore(const std::string& backup_name, bool missing_into_game) const;
  Outcome<FileBatch> remove_saves(const std::vector<std::string>& paths) const {
    return delete_saves(places_(), paths);
  }
  Outcome<> remove_backup(const std::string& backup_name) const {
    return delete_save_backup(places_(), backup_name);
  }
  // Opens the first saves folder the listing shows; its path text.
  Outcome<std::string> open_saves_folder() const;

 private:
  PlacesSource places_;
  FolderOpener open_folder_;
};

}  // namespace hvk
