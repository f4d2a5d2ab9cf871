/*
 * Lets the page choose a background image through the window's file dialog and read the current
 * one back. Picking stores the choice through set_background_image and answers with its path and
 * data URI, so no second call is needed to show it.
 */
#include <string>

#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/bridge/window_control.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "backend/core/path_text.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/settings/background_image.hpp"

namespace hvk {
namespace {

json pick_background_image(const AppPaths& paths, const WindowControl& window) {
  std::optional<std::vector<std::string>> chosen;
  // A dialog that fails to open is logged and becomes a refusal with a kind, instead of an
  // exception leaving the handler.
  try {
    chosen = window.pick_file({"图片文件 (*.png;*.jpg;*.jpeg;*.bmp;*.webp)", "所有文件 (*.*)"});
  } catch (const std::exception& e) {
    get_logger(logger_names::BRIDGE)->warn("打开文件选择框失败：{}", e.what());
    return refusal_record(platform::failure_kind_of(e),
                          std::string("打开文件选择框失败：") + e.what());
  }
  // Three outcomes must stay apart: no value means the window is not ready, an empty list means
  // the user canceled, and otherwise the first file is used.
  if (!chosen) return refusal_record(FailureKind::UNKNOWN, "窗口未就绪");
  if (chosen->empty()) return canceled_record();
  return outcome_record(
      set_background_image(paths, text_path(chosen->front())), [](const BackgroundSet& set) {
        return json{{"ok", true}, {"path", path_text(set.path)}, {"data_uri", set.data_uri}};
      });
}

}  // namespace

void register_appearance_operations(OperationTable& table, const Config& config,
                                    const AppPaths& paths, const WindowControl& window) {
  table.add("pick_background_image", {},
            [&paths, &window](const CallArgs&) { return pick_background_image(paths, window); });
  table.add("background_image_data", {}, [&config](const CallArgs&) {
    return json{{"ok", true}, {"data", background_image_data(config)}};
  });
}

}  // namespace hvk
