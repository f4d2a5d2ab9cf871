#pragma once

// Limits counted in the database, so that every instance sees them. An event is recorded for each
// subject first and only then counted with the others in its window, itself included: concurrent
// requests never pass a limit together (in a race they may all be refused, never all admitted).
// A refused request's events are taken back, so refusals use up nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/store/storage.hpp"

namespace hvk::service {

struct EventLimit {
  std::string subject;
  std::int64_t limit = 0;  // events allowed within the window
};

struct Admission {
  std::vector<std::int64_t> events;       // the events recorded, when admitted
  std::optional<std::size_t> refused_by;  // the first limit found used up, if any
  bool admitted() const { return !refused_by; }
};

// Records one event (of `amount`) for each limit's subject at `now` and counts those later than
// `now - window_seconds`; refuses when a count passes its limit.
Admission admit_events(Storage& storage, const std::vector<EventLimit>& limits, std::int64_t now,
                       std::int64_t window_seconds);

void take_back_events(Storage& storage, const std::vector<std::int64_t>& events);

}  // namespace hvk::service
