#pragma once

// The page window's open dialog as the account service asks for files: nothing while there is no
// window, or when the window (the development server's) has no dialog.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/account/mod_platform.hpp"
#include "backend/bridge/page_window.hpp"

namespace hvk {

inline ModPlatform::FilePicker window_file_picker(
    std::function<std::shared_ptr<PageWindow>()> window) {
  return [window = std::move(window)](
             const std::vector<std::string>& filters) -> std::optional<std::vector<std::string>> {
    const auto w = window();
    if (!w || !w->has_file_dialog()) return std::nullopt;
    return w->open_file_dialog(filters);
  };
}

}  // namespace hvk
