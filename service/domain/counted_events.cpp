/*
 * Writes one event per limit, then tallies the subjects in order until one is over. On a refusal
 * or an exception the written events are removed, so a caller holds event ids only after an
 * admission.
 */
#include "service/domain/counted_events.hpp"

namespace hvk::service {

Admission admit_events(Storage& storage, const std::vector<EventLimit>& limits, std::int64_t now,
                       std::int64_t window_seconds) {
  Admission admission;
  try {
    for (const EventLimit& limit : limits)
      admission.events.push_back(storage.add_event(limit.subject, now, 1));
    // The tally includes the event just added: a limit of 5 admits the fifth and refuses the
    // sixth.
    for (std::size_t i = 0; i < limits.size() && admission.admitted(); ++i)
      if (storage.tally_events(limits[i].subject, now - window_seconds).count > limits[i].limit)
        admission.refused_by = i;
  } catch (...) {
    try {
      take_back_events(storage, admission.events);
    } catch (...) {  // the first failure is the one worth reporting
    }
    throw;
  }
  if (!admission.admitted()) {
    take_back_events(storage, admission.events);
    admission.events.clear();
  }
  return admission;
}

void take_back_events(Storage& storage, const std::vector<std::int64_t>& events) {
  for (const std::int64_t id : events)
    storage.remove_event(id);
}

}  // namespace hvk::service
