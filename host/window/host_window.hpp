#pragma once

// The window object the bridge and the entry point hold: created once with its parameters, then
// run on one back end after another until one starts. Requests made while no back end runs do
// nothing.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "backend/bridge/page_window.hpp"
#include "host/window/window_backend.hpp"

namespace hvk {

class HostWindow final : public PageWindow, private WindowEvents {
 public:
  HostWindow(WindowOptions options, LoopbackHost& host);

  // Runs the loop on `backend` until the window is gone. Throws BackendError when the back end
  // cannot start; the window can then be started on another.
  void start(std::shared_ptr<WindowBackend> backend);

  const WindowOptions& options() const { return options_; }

  void run_script(const std::string& line) noexcept override;
  void minimize() override;
  void maximize() override;
  void restore() override;
  void destroy() override;
  std::vector<std::string> open_file_dialog(const std::vector<std::string>& filters) override;
  std::optional<std::string> open_folder_dialog(const std::string& start) override;
  std::optional<std::uintptr_t> native_handle() const override;
  bool enable_edge_resize(std::uintptr_t native);

  void on_maximized(std::function<void()> handler) override;
  void on_restored(std::function<void()> handler) override;
  void on_closing(std::function<bool()> handler) override;

 private:
  bool closing() override;
  void maximized() override;
  void restored() override;

  std::shared_ptr<WindowBackend> current() const;

  WindowOptions options_;
  LoopbackHost& host_;
  mutable std::mutex mutex_;
  std::shared_ptr<WindowBackend> backend_;
  std::function<void()> maximized_handler_;
  std::function<void()> restored_handler_;
  std::function<bool()> closing_handler_;
};

}  // namespace hvk
