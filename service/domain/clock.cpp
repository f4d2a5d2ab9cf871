/*
 * Turns epoch seconds into local-time text through the shared formatter, with 0 standing for no
 * time.
 */
#include "service/domain/clock.hpp"

#include "backend/core/time_format.hpp"

namespace hvk::service {

std::string time_text(std::int64_t seconds) {
  if (seconds == 0) return "";
  return format_local_time(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)),
                           RECORD_TIME_FORMAT);
}

}  // namespace hvk::service
