#pragma once

// GTK 3 + WebKitGTK 4.1: an undecorated window whose whole content is the page. Everything that
// touches GTK runs on the thread that called run(); other threads hand their requests over
// without waiting (the dialogs wait for their answers).

#include <atomic>
#include <functional>
#include <memory>

#include "host/window/window_backend.hpp"

namespace hvk {

class GtkBackend final : public WindowBackend, public std::enable_shared_from_this<GtkBackend> {
 public:
  GtkBackend();
  ~GtkBackend() override;

  void run(const WindowOptions& options, const std::string& url, WindowEvents& events) override;
  void run_script(const std::string& line) noexcept override;
  void minimize() override;
  void maximize() override;
  void restore() override;
  void destroy() override;
  std::vector<std::string> open_file_dialog(const std::vector<std::string>& filters) override;
  std::optional<std::string> open_folder_dialog(const std::string& start) override;
  std::optional<std::uintptr_t> native_handle() const override;
  bool enable_edge_resize(std::uintptr_t native) override;

  // The widgets and signal handlers; lives on the GUI thread only.
  struct Gui;

 private:
  void on_gui_thread(std::function<void(Gui&)> task);
  // Runs a dialog on the GUI thread and waits for its answer; throws when the window goes first.
  template <typename Answer>
  Answer ask_gui(std::function<Answer(Gui&)> dialog);

  std::unique_ptr<Gui> gui_;
  std::atomic<bool> running_{false};
  std::atomic<std::uintptr_t> handle_{0};
};

}  // namespace hvk
