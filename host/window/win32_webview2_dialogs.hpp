#pragma once

// The Windows file and folder dialogs, owned by the page's window. Run on the thread that owns it.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace hvk::webview2 {

// The open dialog with one selection; empty when cancelled. Each filter reads like
// "图片文件 (*.png;*.jpg)".
std::vector<std::string> run_file_dialog(HWND owner, const std::vector<std::string>& filters);

// The shell's folder picker, opening in `start`; nothing when cancelled. Throws when the dialog
// cannot be shown.
std::optional<std::string> run_folder_dialog(HWND owner, const std::string& start);

}  // namespace hvk::webview2
