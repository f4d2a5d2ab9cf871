/*
 * Lets a press inside the client area move the window by handing it to Windows as a caption press.
 * A maximized window is first restored and placed under the pointer.
 */
#include "host/window/win32_window_drag.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hvk {
namespace {

// Each coordinate keeps its low 16 bits, sign included: (-5, 10) becomes 0x000AFFFB.
LPARAM point_lparam(POINT point) {
  const auto x = static_cast<std::uint16_t>(static_cast<std::int16_t>(point.x));
  const auto y = static_cast<std::uint16_t>(static_cast<std::int16_t>(point.y));
  return static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) | x);
}

// The part of the window on the screen: its client area (the frame of a maximized window lies
// off the screen).
RECT visible_rect(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void restore_under_pointer(HWND window, POINT pointer) {
  const RECT maximized = visible_rect(window);
  const double across = static_cast<double>(pointer.x - maximized.left) /
                        std::max<LONG>(1, maximized.right - maximized.left);
  const LONG down = pointer.y - maximized.top;
  ShowWindow(window, SW_RESTORE);
  RECT restored{};
  GetWindowRect(window, &restored);
  const LONG width = restored.right - restored.left;
  const LONG height = restored.bottom - restored.top;
  // Keeps the pointer at the same fraction of the width: 1440 across a 1920 screen from 0 is 0.75,
  // so an 800 wide window starts at 840.
  const auto left = pointer.x - static_cast<LONG>(std::lround(across * width));
  const LONG top = pointer.y - std::clamp<LONG>(down, 0, std::max<LONG>(0, height - 1));
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool primary_button_down() {
  // GetAsyncKeyState reads physical buttons, so swapped buttons need the other key.
  const int button = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  return (static_cast<unsigned short>(GetAsyncKeyState(button)) & 0x8000U) != 0;
}

void drag_window(HWND window) {
  if (window == nullptr || !primary_button_down()) return;
  POINT pointer{};
  GetCursorPos(&pointer);
  if (IsZoomed(window)) restore_under_pointer(window, pointer);
  // A capture still held would keep mouse input from the move loop.
  ReleaseCapture();
  SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, point_lparam(pointer));
}

}  // namespace hvk
