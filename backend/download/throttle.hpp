#pragma once

// The speed limit of a transfer: a one-second window of bytes, and sleeps that keep the window
// under the limit.

#include <cstddef>
#include <cstdint>

namespace hvk {

inline constexpr std::size_t CHUNK_SIZE = 65536;

// The largest piece taken from a body at a time: CHUNK_SIZE, or a quarter of the per-second limit
// (at least 8192 bytes) so each sleep stays short.
std::size_t piece_size(double limit_bps);

class Throttle {
 public:
  // `limit_bps` 0 or less: no limit. `now` in seconds.
  Throttle(double limit_bps, double now) : limit_(limit_bps), start_(now) {}

  // Counts a written piece; returns how long to sleep before the next one (0 for none).
  double after_piece(std::size_t bytes, double now);
  // Called with the time after any sleep: opens a new window once the current one is over.
  void settle(double now);

 private:
  double limit_;
  double start_;
  std::int64_t bytes_ = 0;
};

}  // namespace hvk
