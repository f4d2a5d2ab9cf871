/*
 * Answers DPI and metric questions through user32 functions looked up at run time, with older
 * calls or 96 as the fallback. Importing the functions directly would keep the program from
 * loading where user32 lacks them.
 */
#include "host/window/win32_dpi.hpp"

namespace hvk {
namespace {

template <typename Function>
Function user32_function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

unsigned window_dpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Static, so the lookup happens once; a null result is kept too.
  static const auto get_dpi = user32_function<GetDpiForWindowFn>("GetDpiForWindow");
  const UINT dpi = get_dpi != nullptr ? get_dpi(window) : 0;
  return dpi != 0 ? dpi : system_dpi();
}

unsigned system_dpi() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  static const auto get_dpi = user32_function<GetDpiForSystemFn>("GetDpiForSystem");
  const UINT dpi = get_dpi != nullptr ? get_dpi() : 0;
  return dpi != 0 ? dpi : 96;
}

int system_metric_for_dpi(int index, unsigned dpi) {
  using GetMetricForDpiFn = int(WINAPI*)(int, UINT);
  static const auto get_metric = user32_function<GetMetricForDpiFn>("GetSystemMetricsForDpi");
  return get_metric != nullptr ? get_metric(index, dpi) : GetSystemMetrics(index);
}

FrameInset maximized_frame_inset(unsigned dpi) {
  // There is no vertical padded border: the one value pads both axes.
  const int padding = system_metric_for_dpi(SM_CXPADDEDBORDER, dpi);
  // A frame of 4 and a padding of 4 give an inset of 8 on that axis.
  return {system_metric_for_dpi(SM_CXFRAME, dpi) + padding,
          system_metric_for_dpi(SM_CYFRAME, dpi) + padding};
}

}  // namespace hvk
