/*
 * Passes window requests to the back end that is running and relays that back end's events to the
 * registered handlers. One mutex guards the back end pointer and the three handlers, and it is
 * held only to copy or replace them. The calls themselves run unlocked, so a handler or a back end
 * may call into this object again without a deadlock.
 */
#include "host/window/host_window.hpp"

#include "host/loopback_host.hpp"

namespace hvk {

HostWindow::HostWindow(WindowOptions options, LoopbackHost& host)
    : options_(std::move(options)), host_(host) {}

void HostWindow::start(std::shared_ptr<WindowBackend> backend) {
  {
    std::lock_guard lock(mutex_);
    backend_ = backend;
  }
  // Clears the pointer when run returns and also when it throws, so a failed back end gets no more
  // requests and another can be started.
  struct Detach {
    HostWindow& window;
    ~Detach() {
      std::lock_guard lock(window.mutex_);
      window.backend_.reset();
    }
  } detach{*this};
  backend->run(options_, host_.page_url(), *this);
}

std::shared_ptr<WindowBackend> HostWindow::current() const {
  // The returned copy shares ownership, so the back end outlives a call in progress even if start
  // drops its own pointer meanwhile.
  std::lock_guard lock(mutex_);
  return backend_;
}

void HostWindow::run_script(const std::string& line) noexcept {
  if (const auto backend = current()) backend->run_script(line);
}

void HostWindow::minimize() {
  if (const auto backend = current()) backend->minimize();
}

void HostWindow::maximize() {
  if (const auto backend = current()) backend->maximize();
}

void HostWindow::restore() {
  if (const auto backend = current()) backend->restore();
}

void HostWindow::destroy() {
  if (const auto backend = current()) backend->destroy();
}

std::vector<std::string> HostWindow::open_file_dialog(const std::vector<std::string>& filters) {
  const auto backend = current();
  // A dialog owes its caller an answer, so a missing back end is an error here, where the plain
  // requests above just return.
  if (!backend) throw std::runtime_error("窗口未就绪");
  return backend->open_file_dialog(filters);
}

std::optional<std::string> HostWindow::open_folder_dialog(const std::string& start) {
  const auto backend = current();
  if (!backend) throw std::runtime_error("窗口未就绪");
  return backend->open_folder_dialog(start);
}

std::optional<std::uintptr_t> HostWindow::native_handle() const {
  const auto backend = current();
  return backend ? backend->native_handle() : std::nullopt;
}

bool HostWindow::enable_edge_resize(std::uintptr_t native) {
  const auto backend = current();
  return backend && backend->enable_edge_resize(native);
}

void HostWindow::on_maximized(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  maximized_handler_ = std::move(handler);
}

void HostWindow::on_restored(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  restored_handler_ = std::move(handler);
}

void HostWindow::on_closing(std::function<bool()> handler) {
  std::lock_guard lock(mutex_);
  closing_handler_ = std::move(handler);
}

bool HostWindow::closing() {
  std::function<bool()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = closing_handler_;
  }
  // With no handler set the window may close.
  return handler ? handler() : true;
}

void HostWindow::maximized() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = maximized_handler_;
  }
  if (handler) handler();
}

void HostWindow::restored() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = restored_handler_;
  }
  if (handler) handler();
}

}  // namespace hvk
