#pragma once

#include "backend/core/json.hpp"

namespace hvk {

struct WindowSize {
  int width = 1280;
  int height = 800;

  bool operator==(const WindowSize&) const = default;
};

// The window size from the configuration's `window` record. A width or height that is absent,
// null, 0, false or empty takes its default; one that is no whole number makes both fall back.
WindowSize window_size_from(const json& record);

}  // namespace hvk
