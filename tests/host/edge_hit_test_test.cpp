/*
 * Checks the arithmetic that tells which edge or corner of a window a screen point lies on: the
 * border width for a DPI value, the bands inside a rectangle, and the coordinates unpacked from a
 * message parameter.
 */
#include "host/window/edge_hit_test.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

TEST(EdgeHitTest, BorderScalesWithDpiRoundingHalvesToEven) {
  // The width is 8 * dpi / 96 and at least 6: 102 gives 8.5 and rounds to 8, 114 gives 9.5 and
  // rounds to 10, 48 gives 4 and is raised to 6.
  const std::vector<std::pair<unsigned, int>> cases{
      {96, 8}, {120, 10}, {144, 12}, {192, 16}, {72, 6}, {48, 6}, {102, 8}, {114, 10}, {0, 6},
  };
  for (const auto& [dpi, border] : cases)
    EXPECT_EQ(resize_border(dpi), border) << dpi;
}

TEST(EdgeHitTest, BandsAlongEdgesAndCorners) {
  const WindowRect rect{100, 100, 900, 700};
  struct Case {
    std::int64_t x, y;
    EdgeHit hit;
  };
  // With a border of 8 the left band is 100 to 107 and the right one 892 to 899, as the right
  // edge, 900, is itself outside.
  const std::vector<Case> cases{
      {100, 400, EdgeHit::LEFT},        {107, 400, EdgeHit::LEFT},
      {108, 400, EdgeHit::CLIENT},      {891, 400, EdgeHit::CLIENT},
      {892, 400, EdgeHit::RIGHT},       {899, 400, EdgeHit::RIGHT},
      {500, 100, EdgeHit::TOP},         {500, 107, EdgeHit::TOP},
      {500, 692, EdgeHit::BOTTOM},      {500, 699, EdgeHit::BOTTOM},
      {103, 103, EdgeHit::TOP_LEFT},    {895, 103, EdgeHit::TOP_RIGHT},
      {103, 695, EdgeHit::BOTTOM_LEFT}, {895, 695, EdgeHit::BOTTOM_RIGHT},
      {500, 400, EdgeHit::CLIENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edge_hit_test(rect, c.x, c.y, false, 96), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(edge_hit_test(rect, c.x, c.y, true, 96), EdgeHit::CLIENT) << c.x << "," << c.y;
  }
}

TEST(EdgeHitTest, WindowsLeftOfThePrimaryMonitorHaveNegativeCoordinates) {
  const WindowRect rect{-800, -50, -10, 550};
  // x = -5 packed as the hit-test message carries it.
  const std::int64_t lparam = (static_cast<std::int64_t>(300) << 16) | 0xFFFB;
  const ScreenPoint point = point_from_lparam(lparam);
  EXPECT_EQ(point.x, -5);
  EXPECT_EQ(point.y, 300);
  // -5 is already beyond the right edge at -10, but still counts as RIGHT because the band starts
  // at -18 and has no outer limit.
  EXPECT_EQ(edge_hit_test(rect, point.x, point.y, false, 96), EdgeHit::RIGHT);
  EXPECT_EQ(edge_hit_test(rect, -795, -45, false, 96), EdgeHit::TOP_LEFT);

  // Both halves are signed 16-bit values: 0xFFF6 is 65526 - 65536 = -10.
  const ScreenPoint above = point_from_lparam(0xFFF6'0010);
  EXPECT_EQ(above.x, 16);
  EXPECT_EQ(above.y, -10);
}

}  // namespace
}  // namespace hvk
