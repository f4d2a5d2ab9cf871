#pragma once

// One way of showing the page: a native window (WebKitGTK, WebView2), or the default browser. The
// host window runs one back end at a time and forwards the page's window requests to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backend/bridge/page_window.hpp"

namespace hvk {

class LoopbackHost;

// A back end that cannot start (no display, no engine, unknown name).
class BackendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The window parameters, given once when the window is created.
struct WindowOptions {
  std::string title;
  int width = 1280;
  int height = 800;
  bool resizable = true;
  bool frameless = true;
  // Only the page's marked drag region moves the window when off.
  bool easy_drag = false;
  // The host asks nothing itself before closing when off.
  bool confirm_close = false;
};

// What a back end reports about its window; called on the back end's GUI thread.
class WindowEvents {
 public:
  // The user asks to close the window; false keeps it open.
  virtual bool closing() = 0;
  virtual void maximized() = 0;
  virtual void restored() = 0;

 protected:
  ~WindowEvents() = default;
};

// The window's requests, answered while run() runs; outside it they do nothing, and the dialogs
// throw.
class WindowBackend : public WindowRequests {
 public:
  // Shows `url` and runs until the window is gone. Throws BackendError when it cannot start.
  virtual void run(const WindowOptions& options, const std::string& url, WindowEvents& events) = 0;

  // Gives the frameless window resize bands along its edges, on the GUI thread; waits for the
  // answer. False when the back end has no window of its own.
  virtual bool enable_edge_resize(std::uintptr_t /*native*/) { return false; }
};

// "gtk" (when built with the GUI), "webview2" (on Windows) or "browser". Throws BackendError for
// anything else.
std::shared_ptr<WindowBackend> make_window_backend(std::string_view name, LoopbackHost& host);

// The back ends to try, in order, on this system.
std::vector<std::string> default_window_backends();

}  // namespace hvk
