#pragma once

// The page's window as the operations reach it: the slot the entry point fills, the maximized
// state its events tell, the file dialog, and the desktop's default application. Every call
// without a window does nothing.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/bridge/page_window.hpp"
#include "backend/core/logging.hpp"

namespace hvk {

class WindowControl {
 public:
  // Hands a folder or address to the desktop's default application; throws when it cannot.
  using Opener = std::function<void(const std::string&)>;

  explicit WindowControl(Opener open_with_default_app);
  WindowControl(const WindowControl&) = delete;
  WindowControl& operator=(const WindowControl&) = delete;

  // The window, once the entry point hands it over; null before and after.
  void attach(std::shared_ptr<PageWindow> window) { window_.store(std::move(window)); }
  std::shared_ptr<PageWindow> window() const { return window_.load(); }

  // Follows the window's maximized and restored events, pushing each state to the page. Called
  // once the window exists.
  void bind_events();
  // The maximized state as the window's last event told it.
  bool maximized() const { return maximized_; }

  void minimize() const;
  // Maximizes or restores, by the state the last event told; failures are logged.
  void toggle_maximize() const;
  // The page closes the window only when the player chose to exit the launcher.
  void close();
  // Whether the page closed the window: the exit the player chose, remembered or not.
  bool closed_by_page() const { return closed_by_page_; }

  // Runs a line of script in the page; never throws.
  void run_script(const std::string& line) const noexcept;

  // The open dialog with one selection: the chosen paths (empty when cancelled); nothing when
  // there is no window or it has no dialog. Throws when no dialog can be shown.
  std::optional<std::vector<std::string>> pick_file(const std::vector<std::string>& filters) const;

  // Throws when the desktop cannot open `target`.
  void open_with_default_app(const std::string& target) const { open_(target); }

  // The max state event has its own form: blanks, and a bare boolean instead of JSON text.
  static std::string maximize_state_line(bool maximized);

 private:
  void set_maximized(bool maximized) noexcept;

  Opener open_;
  std::atomic<std::shared_ptr<PageWindow>> window_;
  std::atomic<bool> maximized_{false};
  std::atomic<bool> closed_by_page_{false};
  Logger log_;
};

}  // namespace hvk
