/*
 * Puts a subclass procedure in front of the window's own, which answers hit tests near the edges
 * and passes everything else on.
 */
#include "host/window/win32_edge_resize.hpp"

#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include "host/window/edge_hit_test.hpp"
#include "host/window/win32_dpi.hpp"

namespace hvk {
namespace {

constexpr UINT_PTR SUBCLASS_ID = 21079;

EdgeHit hit_test(HWND hwnd, std::int64_t x, std::int64_t y) {
  // A maximized window has no edges to drag, so it gets no bands.
  if (::IsZoomed(hwnd)) return EdgeHit::CLIENT;
  RECT rect{};
  if (!::GetWindowRect(hwnd, &rect)) return EdgeHit::CLIENT;
  return edge_hit_test({rect.left, rect.top, rect.right, rect.bottom}, x, y, false,
                       window_dpi(hwnd));
}

LRESULT CALLBACK subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                               DWORD_PTR) {
  if (message == WM_NCHITTEST) {
    const ScreenPoint point = point_from_lparam(static_cast<std::int64_t>(lparam));
    const EdgeHit hit = hit_test(hwnd, point.x, point.y);
    // The value goes to Windows as it is, so the enumerators must equal the system's hit-test
    // codes.
    if (hit != EdgeHit::CLIENT) return static_cast<LRESULT>(hit);
  }
  return ::DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

bool install_edge_resize(std::uintptr_t hwnd) {
  return ::SetWindowSubclass(reinterpret_cast<HWND>(hwnd), subclass_proc, SUBCLASS_ID, 0) != FALSE;
}

}  // namespace hvk
