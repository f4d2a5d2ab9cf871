/*
 * Joins the backup root's path and tries to create it, returning the same path either way.
 */
#include "backend/saves/save_places.hpp"

namespace hvk {

std::filesystem::path SavePlaces::backup_root() const {
  const auto root = app_dir / SAVES_BACKUP_FOLDER;
  std::error_code ignored;
  std::filesystem::create_directories(root, ignored);
  return root;
}

}  // namespace hvk
