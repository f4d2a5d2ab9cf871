#pragma once

// Windows: a frameless top-level window whose whole content is the page, shown by the Evergreen
// WebView2 runtime (found through its registration, no loader DLL). run() fails with BackendError
// when the runtime is missing or its environment is not up within the start limit (a failed
// environment is tried once more), so the caller can fall back to another back end; what the
// runtime started by then is ended. A renderer that ends is reloaded, a browser process that ends
// is replaced, and a page that cannot be opened gives way to a plain page with a retry. Everything
// that touches the window runs on the thread that called run(), reached through the window's
// message queue.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "host/window/gui_thread_backend.hpp"

namespace hvk {

struct WebView2Options {
  // The web view's own data (cache, storage); kept beside the program.
  std::filesystem::path user_data_folder;
  std::chrono::milliseconds start_limit = std::chrono::seconds(8);
  // The first start, when the data folder is not there yet: the runtime sets up its profile and
  // a virus scanner reads it all.
  std::chrono::milliseconds first_start_limit = std::chrono::seconds(30);
  // The page's address with a new ticket: a web view made anew has lost the token its first page
  // was given, and the first ticket is spent.
  std::function<std::string()> renewed_page_address;
};

class WebView2Backend final : public GuiThreadBackend {
 public:
  explicit WebView2Backend(WebView2Options options);
  ~WebView2Backend() override;

  void run(const WindowOptions& options, const std::string& url, WindowEvents& events) override;

  // The window and the web view; lives on the GUI thread only.
  struct Gui;

  // Runs the queued requests; called on the GUI thread.
  void run_queued();

 private:
  void post(std::function<void()> work) override;
  void gui_run_script(const std::string& line) override;
  void gui_minimize() override;
  void gui_maximize() override;
  void gui_restore() override;
  void gui_destroy() override;
  std::vector<std::string> gui_open_file_dialog(const std::vector<std::string>& filters) override;
  std::optional<std::string> gui_open_folder_dialog(const std::string& start) override;
  bool gui_enable_edge_resize(std::uintptr_t native) override;

  WebView2Options options_;
  std::unique_ptr<Gui> gui_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace hvk
