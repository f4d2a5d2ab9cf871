/*
 * Finds a folder for partial downloads by trying to create one beside the install directory, then
 * one inside it.
 */
#include "backend/download/temp_folder.hpp"

#include "backend/download/task_errors.hpp"
#include "backend/platform/failure_kinds.hpp"

namespace hvk {
namespace {

constexpr const char* NAME = "_rw_tmp";

bool made(const std::filesystem::path& folder, std::error_code& ec) {
  std::filesystem::create_directories(folder, ec);
  return !ec && std::filesystem::is_directory(folder, ec);
}

}  // namespace

Outcome<std::filesystem::path> download_temp_folder(const std::filesystem::path& install_dir) {
  // With the slash left on, parent_path() would only drop the slash, and "beside" would land
  // inside.
  std::filesystem::path dir = install_dir;
  // "D:/Games/RW/" names the same folder as "D:/Games/RW".
  while (!dir.has_filename() && dir.has_relative_path())
    dir = dir.parent_path();
  std::error_code ec;
  for (const std::filesystem::path& folder : {dir.parent_path() / NAME, dir / NAME})
    if (made(folder, ec)) return folder;
  // ec holds the second attempt's error, so the text names the inner folder.
  return Failure{platform::failure_kind_of(ec),
                 "无法创建下载用的临时文件夹（游戏目录旁和游戏目录内都不行）：" +
                     file_error_text(ec, dir / NAME)};
}

}  // namespace hvk
