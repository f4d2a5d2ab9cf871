#pragma once

#include "backend/core/json.hpp"

namespace hvk::test {

// A download history entry as the history file holds it.
inline json history_entry(const char* kind, const char* folder, const char* title) {
  return json{{"kind", kind},
              {"title", title},
              {"folder", folder},
              {"url", "https://h.example/x"},
              {"time", "2026-01-02 03:04:05"}};
}

}  // namespace hvk::test
