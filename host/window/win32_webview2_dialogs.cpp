/*
 * Shows the two modal Windows pickers and returns the chosen path as narrow text. The file picker
 * goes through GetOpenFileNameW with a filter list built beforehand; the folder picker drives the
 * shell's IFileOpenDialog over COM, so its thread must have entered a COM apartment first.
 * Cancelling gives an empty result in both.
 */
#include "host/window/win32_webview2_dialogs.hpp"

// After windows.h.
#include <commdlg.h>
#include <shobjidl.h>

#include <stdexcept>

#include "backend/platform/win32/wide_text.hpp"
#include "host/window/file_filter.hpp"
#include "host/window/win32_webview2_com.hpp"

namespace hvk::webview2 {

using platform::win32::narrow;
using platform::win32::widen;

namespace {

// The open dialog's filter list: each entry the bridge's text as its label, then its patterns.
std::wstring dialog_filter(const std::vector<std::string>& filters) {
  std::wstring list;
  for (const std::string& text : filters) {
    const FileFilter parsed = parse_file_filter(text);
    std::string patterns;
    for (const std::string& pattern : parsed.patterns)
      patterns += (patterns.empty() ? "" : ";") + pattern;
    // An empty pattern string would put two nulls together and end the list early, so such an
    // entry matches all files.
    if (patterns.empty()) patterns = "*.*";
    list += widen(text);
    list += L'\0';
    list += widen(patterns);
    list += L'\0';
  }
  // The extra null closes the list: label, null, "*.png;*.jpg", null, null.
  list += L'\0';
  return list;
}

}  // namespace

std::vector<std::string> run_file_dialog(HWND owner, const std::vector<std::string>& filters) {
  const std::wstring filter = dialog_filter(filters);
  std::wstring file(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = L"选择文件";
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  std::vector<std::string> paths;
  // False means cancelled or failed alike; both leave the list empty.
  if (GetOpenFileNameW(&dialog)) paths.push_back(narrow(file.c_str()));
  return paths;
}

// The dialog Explorer itself uses.
std::optional<std::string> run_folder_dialog(HWND owner, const std::string& start) {
  ComRef<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put()));
  if (FAILED(hr)) throw std::runtime_error("无法创建文件夹选择框：" + hresult_text(hr));
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // FOS_FORCEFILESYSTEM limits the choice to items with a file system path, which
  // SIGDN_FILESYSPATH needs below.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(L"选择文件夹");
  // A start folder the shell cannot parse is ignored, and the dialog picks its own.
  if (!start.empty()) {
    ComRef<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(widen(start).c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.put()))))
      dialog->SetFolder(folder.get());
  }
  hr = dialog->Show(owner);
  // Cancelling is itself a failing HRESULT, so it is tested before FAILED.
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(hr)) throw std::runtime_error("文件夹选择框失败：" + hresult_text(hr));
  ComRef<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.put()))) return std::nullopt;
  PWSTR name = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr)
    return std::nullopt;
  std::string path = narrow(name);
  CoTaskMemFree(name);
  return path;
}

}  // namespace hvk::webview2
