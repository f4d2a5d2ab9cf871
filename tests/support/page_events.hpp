/*
 * Turns script lines that dispatch browser events back into name and JSON payload pairs, in the
 * order sent, so tests can compare them as data.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backend/core/json.hpp"

namespace hvk::test {

struct PageEvent {
  std::string name;
  json detail;
};

// Reads back the event lines a bridge sent: "window.dispatchEvent(new CustomEvent('NAME',
// {detail:PAYLOAD}));". Other lines are skipped.
inline std::vector<PageEvent> page_events(const std::vector<std::string>& lines) {
  const std::string head = "window.dispatchEvent(new CustomEvent('";
  const std::string middle = "', {detail:";
  const std::string tail = "}));";
  std::vector<PageEvent> events;
  for (const std::string& line : lines) {
    if (!line.starts_with(head) || !line.ends_with(tail)) continue;
    // The first match after the head ends the name, so the same text inside a payload does no
    // harm.
    const auto name_end = line.find(middle, head.size());
    if (name_end == std::string::npos) continue;
    const auto payload_at = name_end + middle.size();
    // The tail's first brace closes the detail wrapper, not the payload: "{detail:{"a":1}}));"
    // leaves {"a":1}.
    events.push_back(
        {line.substr(head.size(), name_end - head.size()),
         json::parse(line.substr(payload_at, line.size() - tail.size() - payload_at))});
  }
  return events;
}

// Keeps order and duplicates, so a repeated event shows up twice.
inline std::vector<std::string> event_names(const std::vector<PageEvent>& events) {
  std::vector<std::string> names;
  for (const auto& e : events)
    names.push_back(e.name);
  return names;
}

}  // namespace hvk::test
