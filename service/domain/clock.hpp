#pragma once

// The service's time: seconds since the epoch, injectable so that expiry is testable.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace hvk::service {

using Clock = std::function<std::int64_t()>;

inline std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Local time, "%Y-%m-%d %H:%M:%S", the form Halvik shows and keeps; empty for 0.
std::string time_text(std::int64_t seconds);

}  // namespace hvk::service
