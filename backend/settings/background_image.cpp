/*
 * Copies a chosen picture into the application folder and turns pictures into data URIs for the
 * page. set_background_image() copies first and reads the copy back, while background_image_data()
 * reads whatever path the settings hold. A failed copy is returned as a Failure, but a failed read
 * is logged and gives empty text. Storing the new path in the settings is left to the caller.
 */
#include "backend/settings/background_image.hpp"

#include "backend/core/data_uri.hpp"
#include "backend/core/json.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/file_copy.hpp"

namespace hvk {
namespace {

// The lines are the bridge's, where the page's choice arrives.
Logger appearance_log() {
  return get_logger(logger_names::BRIDGE);
}

}  // namespace

std::filesystem::path background_file(const AppPaths& paths, const std::filesystem::path& chosen) {
  std::string extension = ascii_lower(path_text(chosen.extension()));
  // Photo.JPG becomes bg.jpg. A later choice overwrites only a copy with the same extension, so
  // bg.jpg stays beside a new bg.png.
  if (extension.empty()) extension = ".png";
  return paths.app_dir / "backgrounds" / ("bg" + extension);
}

Outcome<BackgroundSet> set_background_image(const AppPaths& paths,
                                            const std::filesystem::path& chosen) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(chosen, ec))
    return Failure{FailureKind::NOT_FOUND, "所选文件不存在"};

  BackgroundSet set{.path = background_file(paths, chosen), .data_uri = ""};
  try {
    // The folder may not exist before the first choice, and the copy needs it.
    std::filesystem::create_directories(set.path.parent_path());
    platform::copy_file_with_times(chosen, set.path);
  } catch (const std::filesystem::filesystem_error& e) {
    const std::string text = platform::error_text(e);
    appearance_log()->error("复制背景图失败：{}", text);
    return Failure{platform::failure_kind_of(e.code()), "复制背景图失败：" + text};
  }
  appearance_log()->info("已设置背景图：{}", path_text(set.path));
  try {
    // The copy is already in place, so a failed read here still returns the set, with its path and
    // an empty data URI.
    set.data_uri = image_data_uri(set.path);
  } catch (const std::filesystem::filesystem_error& e) {
    appearance_log()->error("读取背景图失败：{}", platform::error_text(e));
  }
  return set;
}

std::string background_image_data(const Config& config) {
  std::string stored;
  // Settings whose shape makes the lookup throw count as having no picture.
  try {
    stored = as_text(member(config.get("appearance"), "background_image"));
  } catch (const std::exception&) {
    return "";
  }
  if (stored.empty()) return "";
  const std::filesystem::path file = text_path(stored);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    appearance_log()->warn("背景图文件不存在：{}", stored);
    return "";
  }
  try {
    return image_data_uri(file);
  } catch (const std::filesystem::filesystem_error& e) {
    appearance_log()->error("读取背景图失败：{}", platform::error_text(e));
    return "";
  }
}

}  // namespace hvk
