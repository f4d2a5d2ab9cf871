#include "backend/download/throttle.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

TEST(ThrottleTest, PieceSizeFollowsTheLimit) {
  const std::pair<double, std::size_t> cases[] = {
      {0.0, 65536},     {-5.0, 65536},     {1000.0, 8192},    {32768.0, 8192},
      {40000.0, 10000}, {100001.0, 25000}, {262144.0, 65536}, {1e9, 65536},
  };
  for (const auto& [limit, size] : cases) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(piece_size(limit), size);
  }
}

TEST(ThrottleTest, SleepsUntilTheWindowIsBackUnderTheLimit) {
  Throttle throttle(1000.0, 100.0);
  // 8192 bytes at once under 1000 B/s: wait until 8.192 s into the window.
  EXPECT_DOUBLE_EQ(throttle.after_piece(8192, 100.0), 8.192);
  throttle.settle(108.2);
  // A new window: 500 bytes 0.5 s in are within the limit.
  EXPECT_DOUBLE_EQ(throttle.after_piece(500, 108.7), 0.0);
  EXPECT_DOUBLE_EQ(throttle.after_piece(500, 108.7), 0.5);
}

TEST(ThrottleTest, NoLimitNeverSleeps) {
  Throttle throttle(0.0, 0.0);
  EXPECT_EQ(throttle.after_piece(1 << 20, 0.0), 0.0);
}

}  // namespace
}  // namespace hvk
