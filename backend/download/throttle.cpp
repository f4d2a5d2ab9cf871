/*
 * Paces a transfer: after_piece() turns the window's bytes into a sleep, then settle() may open a
 * new window.
 */
#include "backend/download/throttle.hpp"

#include <algorithm>

namespace hvk {

std::size_t piece_size(double limit_bps) {
  if (!(limit_bps > 0)) return CHUNK_SIZE;
  const double quarter = limit_bps / 4;
  if (quarter >= static_cast<double>(CHUNK_SIZE)) return CHUNK_SIZE;
  return std::max<std::size_t>(8192, static_cast<std::size_t>(quarter));
}

double Throttle::after_piece(std::size_t bytes, double now) {
  bytes_ += static_cast<std::int64_t>(bytes);
  if (!(limit_ > 0)) return 0.0;
  const double w = now - start_;
  const auto sent = static_cast<double>(bytes_);
  // At a limit of 100000, 65536 bytes after 0.1 s are due at 0.655 s, so it sleeps about 0.555 s.
  if (w < 1.0 && sent > limit_ * w) return std::max(0.0, sent / limit_ - w);
  return 0.0;
}

void Throttle::settle(double now) {
  if (now - start_ > 1.0) {
    start_ = now;
    bytes_ = 0;
  }
}

}  // namespace hvk
