#pragma once

// The start-up step that gives the frameless window its resize bands: it waits, on a thread of its
// own, for the native window, then has the back end install the bands on its GUI thread once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace hvk {

struct EdgeResizeSteps {
  // The native window, once there is one; may throw while the window comes up.
  std::function<std::optional<std::uintptr_t>()> native_window;
  // Installs the bands; true when it worked. Never retried.
  std::function<bool(std::uintptr_t)> install;
  std::chrono::milliseconds wait_limit = std::chrono::seconds(15);
  std::chrono::milliseconds poll_interval = std::chrono::milliseconds(300);
};

// Returns once installed, refused, past the wait limit, or when `stop` is requested.
void enable_edge_resize(const EdgeResizeSteps& steps, std::stop_token stop);

}  // namespace hvk
