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

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // Shows `url` and runs until the window is gone. Throws BackendError when it cannot start.
  virtual void run(const WindowOptions& options, const std::string& url, WindowEvents& events) = 0;

  // Never blocks, never throws.
  virtual void run_script(const std::string& line) noexcept = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void restore() = 0;
  // Closes the window without asking the closing handler.
  virtual void destroy() = 0;
  virtual std::vector<std::string> open_file_dialog(const std::vector<std::string>& filters) = 0;
  virtual std::optional<std::string> open_folder_dialog(const std::string& start) = 0;
  virtual std::optional<std::uintptr_t> native_handle() const { return std::nullopt; }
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
