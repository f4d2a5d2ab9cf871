#pragma once

// The window's settings: its size (the `window` record) and what closing it does
// (close_behavior).

#include "backend/core/json.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

struct WindowSize {
  int width = 1280;
  int height = 800;

  bool operator==(const WindowSize&) const = default;
};

// What closing the window does: the stored "exit" or "minimize", anything else asks the page.
enum class CloseChoice { ASK, MINIMIZE, EXIT };

struct WindowSettings {
  WindowSize size;
  CloseChoice on_close = CloseChoice::ASK;
};

WindowSettings read_window_settings(const Config& config);

// The window size from the `window` record. A width or height that is absent, null, 0, false or
// empty takes its default; one that is no whole number makes both fall back.
WindowSize window_size_from(const json& record);
CloseChoice close_choice_from(const json& stored);

}  // namespace hvk
