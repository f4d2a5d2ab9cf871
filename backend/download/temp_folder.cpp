#include "backend/download/temp_folder.hpp"

namespace hvk {

std::filesystem::path download_temp_folder(const std::filesystem::path& install_dir) {
  std::filesystem::path dir = install_dir;
  // "D:/Games/RW/" names the same folder as "D:/Games/RW".
  while (!dir.has_filename() && dir.has_relative_path())
    dir = dir.parent_path();
  const std::filesystem::path folder = dir.parent_path() / "_rw_tmp";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace hvk
