#pragma once

// GTK 3 + WebKitGTK 4.1: an undecorated window whose whole content is the page. Everything that
// touches GTK runs on the thread that called run(), reached through the GLib main loop.

#include <functional>
#include <memory>

#include "host/window/gui_thread_backend.hpp"

namespace hvk {

class GtkBackend final : public GuiThreadBackend, public std::enable_shared_from_this<GtkBackend> {
 public:
  GtkBackend();
  ~GtkBackend() override;

  void run(const WindowOptions& options, const std::string& url, WindowEvents& events) override;

  // The widgets and signal handlers; lives on the GUI thread only.
  struct Gui;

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

  std::unique_ptr<Gui> gui_;
};

}  // namespace hvk
