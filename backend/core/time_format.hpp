#pragma once

#include <chrono>
#include <string>

namespace hvk {

// Time stamp forms shown to the user and written to files, all in local time.
inline constexpr const char* RECORD_TIME_FORMAT = "%Y-%m-%d %H:%M:%S";
inline constexpr const char* BACKUP_TIME_FORMAT = "%Y%m%d-%H%M%S";
inline constexpr const char* LOG_DATE_FORMAT = "%Y%m%d";

std::string format_local_time(std::chrono::system_clock::time_point when, const char* format);

inline std::string local_now(const char* format = RECORD_TIME_FORMAT) {
  return format_local_time(std::chrono::system_clock::now(), format);
}

}  // namespace hvk
