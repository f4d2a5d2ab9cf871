#pragma once

// Which part of a frameless window a pointer is over: the page, or a band along an edge or corner
// that resizes the window. One answer for every back end; the codes are the Windows hit-test codes.

#include <cstdint>

namespace hvk {

enum class EdgeHit : int {
  CLIENT = 1,
  LEFT = 10,
  RIGHT = 11,
  TOP = 12,
  TOP_LEFT = 13,
  TOP_RIGHT = 14,
  BOTTOM = 15,
  BOTTOM_LEFT = 16,
  BOTTOM_RIGHT = 17,
};

// Screen coordinates; right and bottom are exclusive.
struct WindowRect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

// The band's width: 8 pixels at 96 dpi, scaled and rounded half to even, at least 6.
int resize_border(unsigned dpi);

// The point packed in a hit-test message's lparam: x in the low 16 bits, y in the next 16, each
// signed (monitors left of or above the primary one have negative coordinates).
struct ScreenPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
};
ScreenPoint point_from_lparam(std::int64_t lparam);

// A maximized window has no bands.
EdgeHit edge_hit_test(const WindowRect& rect, std::int64_t x, std::int64_t y, bool maximized,
                      unsigned dpi);

}  // namespace hvk
