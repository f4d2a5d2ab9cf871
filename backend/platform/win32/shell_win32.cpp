/*
 * Opens a target with its default action through the Windows shell and throws SystemError, with
 * the target as context, when that fails.
 */
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <system_error>

#include "backend/platform/error_text.hpp"
#include "backend/platform/shell.hpp"
#include "backend/platform/win32/last_error.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {

void open_with_default_app(const std::string& target) {
  // Shell extensions may use COM on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = win32::widen(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC finishes the launch before the call returns and COM is closed; NO_UI leaves error
  // reporting to the exception.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;  // the default action, as a double click
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL opened = ShellExecuteExW(&info);
  // Saved at once, because CoUninitialize may change the last error.
  const std::error_code error = opened ? std::error_code() : win32::last_error();
  // Only a successful initialisation, including S_FALSE for a repeated one, needs its matching
  // call.
  if (SUCCEEDED(com)) CoUninitialize();
  if (!opened) throw SystemError(error, target);
}

}  // namespace hvk::platform
