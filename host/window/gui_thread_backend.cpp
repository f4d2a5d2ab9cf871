#include "host/window/gui_thread_backend.hpp"

namespace hvk {

void GuiThreadBackend::loop_started(std::uintptr_t native) {
  // Running first: whoever sees the handle may ask for work at once.
  running_ = true;
  handle_ = native;
}

void GuiThreadBackend::loop_ended() {
  running_ = false;
  handle_ = 0;
}

void GuiThreadBackend::dispatch(std::function<void()> work) {
  if (!running_) return;
  post(std::move(work));
}

void GuiThreadBackend::run_script(const std::string& line) noexcept {
  try {
    dispatch([this, line] { gui_run_script(line); });
  } catch (...) {
    // A script that cannot be handed over is lost, as the page events allow.
  }
}

void GuiThreadBackend::minimize() {
  dispatch([this] { gui_minimize(); });
}

void GuiThreadBackend::maximize() {
  dispatch([this] { gui_maximize(); });
}

void GuiThreadBackend::restore() {
  dispatch([this] { gui_restore(); });
}

void GuiThreadBackend::destroy() {
  dispatch([this] { gui_destroy(); });
}

std::vector<std::string> GuiThreadBackend::open_file_dialog(
    const std::vector<std::string>& filters) {
  return ask<std::vector<std::string>>([this, filters] { return gui_open_file_dialog(filters); });
}

std::optional<std::string> GuiThreadBackend::open_folder_dialog(const std::string& start) {
  return ask<std::optional<std::string>>([this, start] { return gui_open_folder_dialog(start); });
}

bool GuiThreadBackend::enable_edge_resize(std::uintptr_t native) {
  if (!running_) return false;
  try {
    return ask<bool>([this, native] { return gui_enable_edge_resize(native); });
  } catch (const std::exception&) {
    // The window went first, or the bands could not be put in place.
    return false;
  }
}

std::optional<std::uintptr_t> GuiThreadBackend::native_handle() const {
  const std::uintptr_t native = handle_;
  if (native == 0) return std::nullopt;
  return native;
}

}  // namespace hvk
