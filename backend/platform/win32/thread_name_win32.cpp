/*
 * Names the calling thread through SetThreadDescription, looked up at run time, and does nothing
 * where that function is absent.
 */
#include <windows.h>

#include <string>

#include "backend/platform/thread_name.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {

void set_current_thread_name(std::string_view name) noexcept {
  // Absent before Windows 10 1607.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Being static, the lookup runs once, on the first call.
  static const auto describe = reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (describe == nullptr) return;
  try {
    describe(GetCurrentThread(), win32::widen(name).c_str());
  } catch (...) {
  }
}

}  // namespace hvk::platform
