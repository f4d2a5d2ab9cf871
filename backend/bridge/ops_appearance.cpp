#include <string>

#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/core/data_uri.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/file_copy.hpp"

namespace hvk {
namespace {

Logger appearance_log() {
  return get_logger("backend.bridge");
}

// backgrounds/bg<ext>: the chosen file's extension in lower case, ".png" without one.
std::filesystem::path background_file(const AppPaths& paths, const std::filesystem::path& chosen) {
  std::string extension = ascii_lower(path_text(chosen.extension()));
  if (extension.empty()) extension = ".png";
  return paths.app_dir / "backgrounds" / ("bg" + extension);
}

json pick_background_image(const Bridge& bridge) {
  const auto window = bridge.window();
  if (!window || !window->has_file_dialog()) return refusal_record("窗口未就绪");
  std::vector<std::string> chosen;
  try {
    chosen =
        window->open_file_dialog({"图片文件 (*.png;*.jpg;*.jpeg;*.bmp;*.webp)", "所有文件 (*.*)"});
  } catch (const std::exception& e) {
    appearance_log()->warn("打开文件选择框失败：{}", e.what());
    return refusal_record(std::string("打开文件选择框失败：") + e.what());
  }
  if (chosen.empty()) return json{{"ok", false}, {"canceled", true}};

  const std::filesystem::path source = text_path(chosen.front());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec)) return refusal_record("所选文件不存在");

  const std::filesystem::path target = background_file(bridge.paths(), source);
  try {
    std::filesystem::create_directories(target.parent_path());
    platform::copy_file_with_times(source, target);
  } catch (const std::filesystem::filesystem_error& e) {
    const std::string text = platform::error_text(e);
    appearance_log()->error("复制背景图失败：{}", text);
    return refusal_record("复制背景图失败：" + text);
  }
  appearance_log()->info("已设置背景图：{}", path_text(target));
  json result{{"ok", true}, {"path", path_text(target)}, {"data_uri", ""}};
  try {
    result["data_uri"] = image_data_uri(target);
  } catch (const std::filesystem::filesystem_error& e) {
    appearance_log()->error("读取背景图失败：{}", platform::error_text(e));
  }
  return result;
}

json background_image_data(const Config& config) {
  const json empty{{"ok", true}, {"data", ""}};
  std::string stored;
  try {
    stored = as_text(member(config.get("appearance"), "background_image"));
  } catch (const std::exception&) {
    return empty;
  }
  if (stored.empty()) return empty;
  const std::filesystem::path file = text_path(stored);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    appearance_log()->warn("背景图文件不存在：{}", stored);
    return empty;
  }
  try {
    return json{{"ok", true}, {"data", image_data_uri(file)}};
  } catch (const std::filesystem::filesystem_error& e) {
    appearance_log()->error("读取背景图失败：{}", platform::error_text(e));
    return empty;
  }
}

}  // namespace

void register_appearance_operations(Bridge& bridge, OperationTable& table) {
  table.add("pick_background_image", {},
            [&bridge](const CallArgs&) { return pick_background_image(bridge); });
  table.add("background_image_data", {},
            [&bridge](const CallArgs&) { return background_image_data(bridge.config()); });
}

}  // namespace hvk
