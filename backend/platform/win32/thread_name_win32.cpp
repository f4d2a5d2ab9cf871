#include <windows.h>

#include "backend/platform/thread_name.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {

void set_current_thread_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607 on; older systems simply go without names.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set_description =
      reinterpret_cast<SetDescription>(GetProcAddress(kernel, "SetThreadDescription"));
  if (set_description == nullptr) return;
  set_description(GetCurrentThread(), win32::widen(name).c_str());
}

}  // namespace hvk::platform
