#pragma once

// Per-monitor sizes for the frameless window. The functions that take a DPI came with Windows 10
// 1607; on older systems the system's DPI and metrics stand in.

#include <windows.h>

namespace hvk {

// The DPI of the monitor the window is on; 96 when unknown.
unsigned window_dpi(HWND window);

// The DPI the system started with; 96 when unknown.
unsigned system_dpi();

// GetSystemMetrics as it would answer on a monitor of `dpi`.
int system_metric_for_dpi(int index, unsigned dpi);

// How far a maximized window reaches past its monitor on each side: its sizing frame and padding,
// which Windows keeps off the screen. Horizontal and vertical frames may differ.
struct FrameInset {
  int x = 0;
  int y = 0;
};
FrameInset maximized_frame_inset(unsigned dpi);

}  // namespace hvk
