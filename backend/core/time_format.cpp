/*
 * Formats a time point as local time with strftime; a result that does not fit the 64-byte buffer
 * with its terminator comes back empty.
 */
#include "backend/core/time_format.hpp"

#include <ctime>

namespace hvk {

std::string format_local_time(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

}  // namespace hvk
