/*
 * Turns COM failures into readable text and enters the calling thread's single-threaded apartment.
 */
#include "host/window/win32_webview2_com.hpp"

#include <cstdio>
#include <system_error>

#include "backend/platform/error_text.hpp"
#include "host/window/window_backend.hpp"

namespace hvk::webview2 {

std::string hresult_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(code) + " " +
         platform::error_text(std::error_code(static_cast<int>(result), std::system_category()));
}

ComApartment::ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {
  // A throwing constructor never reaches the destructor, so CoUninitialize balances successful
  // entries only, S_FALSE (already entered) among them.
  if (FAILED(result_)) throw BackendError("WebView2 无法进入单线程套间：" + hresult_text(result_));
}

}  // namespace hvk::webview2
