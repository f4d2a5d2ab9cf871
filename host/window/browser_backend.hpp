#pragma once

// The page in the user's default browser. The browser tab cannot be minimized or closed from
// here; the loop ends when the page asks to close or when no page has been connected for a while.
// The browser is sent to a private forwarding file (ForwardingPage), which is removed as soon as
// a page has connected.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "host/window/window_backend.hpp"

namespace hvk {

class EventHub;

struct BrowserBackendOptions {
  // Opens the address in the default browser; true when it was handed over. The address it is
  // given names a private forwarding file, never the page's ticket.
  std::function<bool(const std::string&)> open_url;
  std::chrono::milliseconds idle_limit = std::chrono::seconds(30);
  // Where the forwarding file's private folder is made; the system's temporary folder if empty.
  std::filesystem::path forward_folder = {};
};

class BrowserBackend final : public WindowBackend {
 public:
  BrowserBackend(EventHub& events, BrowserBackendOptions options);

  void run(const WindowOptions& options, const std::string& url, WindowEvents& events) override;
  void run_script(const std::string& line) noexcept override;
  void minimize() override {}
  void maximize() override {}
  void restore() override {}
  void destroy() override;
  std::vector<std::string> open_file_dialog(const std::vector<std::string>& filters) override;
  std::optional<std::string> open_folder_dialog(const std::string& start) override;

 private:
  EventHub& events_;
  BrowserBackendOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool closed_ = false;
};

}  // namespace hvk
