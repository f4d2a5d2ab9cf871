/*
 * Turns a pointer position into the resize band it falls in. edge_hit_test takes the band width
 * from resize_border and compares the point with the four sides of the rectangle; nothing is kept
 * between calls.
 */
#include "host/window/edge_hit_test.hpp"

#include <algorithm>

namespace hvk {

int resize_border(unsigned dpi) {
  // 8 × dpi / 96 in whole numbers, so that halves are seen exactly.
  const std::int64_t scaled = 8 * static_cast<std::int64_t>(dpi);
  std::int64_t border = scaled / 96;
  const std::int64_t twice_rest = 2 * (scaled % 96);
  // A tie goes to the even neighbour: 102 dpi gives 816, so 8 with rest 48, and stays 8; 114 dpi
  // gives 912, so 9 with rest 48, and becomes 10.
  if (twice_rest > 96 || (twice_rest == 96 && border % 2 == 1)) ++border;
  return static_cast<int>(std::max<std::int64_t>(6, border));
}

ScreenPoint point_from_lparam(std::int64_t lparam) {
  const auto packed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(lparam) & 0xFFFFFFFFu);
  // The narrowing to 16 signed bits restores the sign: 0xFFFF becomes -1.
  return {static_cast<std::int16_t>(packed & 0xFFFFu),
          static_cast<std::int16_t>((packed >> 16) & 0xFFFFu)};
}

EdgeHit edge_hit_test(const WindowRect& rect, std::int64_t x, std::int64_t y, bool maximized,
                      unsigned dpi) {
  if (maximized) return EdgeHit::CLIENT;
  const int border = resize_border(dpi);
  const bool left = x < rect.left + border;
  const bool right = x >= rect.right - border;
  const bool top = y < rect.top + border;
  const bool bottom = y >= rect.bottom - border;
  // Corners come before sides, because a corner point passes both side tests and would otherwise
  // count as a plain side.
  if (top && left) return EdgeHit::TOP_LEFT;
  if (top && right) return EdgeHit::TOP_RIGHT;
  if (bottom && left) return EdgeHit::BOTTOM_LEFT;
  if (bottom && right) return EdgeHit::BOTTOM_RIGHT;
  if (left) return EdgeHit::LEFT;
  if (right) return EdgeHit::RIGHT;
  if (top) return EdgeHit::TOP;
  if (bottom) return EdgeHit::BOTTOM;
  return EdgeHit::CLIENT;
}

}  // namespace hvk
