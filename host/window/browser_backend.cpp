#include "host/window/browser_backend.hpp"

#include <algorithm>
#include <iostream>
#include <optional>

#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "host/event_hub.hpp"
#include "host/window/forwarding_page.hpp"

namespace hvk {
namespace {

constexpr auto IDLE_CHECK = std::chrono::milliseconds(250);

}  // namespace

BrowserBackend::BrowserBackend(EventHub& events, BrowserBackendOptions options)
    : events_(events), options_(std::move(options)) {}

void BrowserBackend::run(const WindowOptions&, const std::string& url, WindowEvents&) {
  std::optional<ForwardingPage> forward;
  try {
    forward.emplace(options_.forward_folder.empty() ? std::filesystem::temp_directory_path()
                                                    : options_.forward_folder,
                    url);
  } catch (const std::filesystem::filesystem_error& e) {
    throw BackendError(std::string("无法为浏览器准备页面地址：") + e.what());
  }
  if (!options_.open_url || !options_.open_url(forward->address()))
    throw BackendError("无法打开默认浏览器");
  // For a manual open; the file is readable by this user only.
  std::cout << "Halvik 页面：" << forward->address() << std::endl;
  get_logger(logger_names::HOST)->info("已在默认浏览器中打开页面");

  const auto started = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!closed_) {
    // The page holds the token now; the ticket in the file is spent.
    if (events_.connected() > 0) forward->remove();
    const auto idle_since = std::max(started, events_.idle_since());
    if (events_.connected() == 0 &&
        std::chrono::steady_clock::now() - idle_since >= options_.idle_limit) {
      get_logger(logger_names::HOST)->info("浏览器页面已断开，结束运行");
      break;
    }
    wake_.wait_for(lock, IDLE_CHECK);
  }
}

void BrowserBackend::run_script(const std::string& line) noexcept {
  try {
    events_.publish(line);
  } catch (...) {
    // A line that cannot be queued is lost like any page event without a page.
  }
}

void BrowserBackend::destroy() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
}

std::vector<std::string> BrowserBackend::open_file_dialog(const std::vector<std::string>&) {
  throw std::runtime_error("浏览器页面无法打开文件选择框");
}

std::optional<std::string> BrowserBackend::open_folder_dialog(const std::string&) {
  throw std::runtime_error("浏览器页面无法打开文件夹选择框");
}

}  // namespace hvk
