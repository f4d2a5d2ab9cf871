/*
 * Passes the page's requests to whatever window is attached at that moment and feeds the window's
 * maximized state back. Window events go through set_maximized(), which stores the state before
 * telling the page; toggle_maximize() later goes by that stored state instead of asking the
 * window. Each operation first takes its own shared pointer, so a window detached meanwhile stays
 * alive until the call ends.
 */
#include "backend/bridge/window_control.hpp"

#include "backend/core/logger_names.hpp"
#include "backend/core/page_events.hpp"

namespace hvk {

WindowControl::WindowControl(Opener open_with_default_app)
    : open_(std::move(open_with_default_app)), log_(get_logger(logger_names::BRIDGE)) {}

std::string WindowControl::maximize_state_line(bool maximized) {
  return "window.dispatchEvent(new CustomEvent('" + std::string(EVT_WINDOW_MAXSTATE) +
         "', {detail: {maximized: " + (maximized ? "true" : "false") + "}}));";
}

// Attach the window first: without one this returns with no handlers registered and does not try
// again. The handlers capture `this`, so the object must outlive their use.
void WindowControl::bind_events() {
  const auto w = window();
  if (!w) return;
  try {
    w->on_maximized([this] { set_maximized(true); });
    w->on_restored([this] { set_maximized(false); });
  } catch (const std::exception& e) {
    log_->warn("绑定窗口最大化事件失败：{}", e.what());
  }
}

void WindowControl::set_maximized(bool maximized) noexcept {
  maximized_ = maximized;
  try {
    run_script(maximize_state_line(maximized));
  } catch (...) {
    // Like every page event: lost when it cannot be sent.
  }
}

void WindowControl::minimize() const {
  if (const auto w = window()) w->minimize();
}

void WindowControl::toggle_maximize() const {
  const auto w = window();
  if (!w) return;
  try {
    if (maximized_)
      w->restore();
    else
      w->maximize();
  } catch (const std::exception& e) {
    log_->warn("切换窗口最大化失败：{}", e.what());
  }
}

void WindowControl::close() {
  const auto w = window();
  if (!w) return;
  // Set first: the loop may end, and the entry point ask, before destroy() returns.
  closed_by_page_ = true;
  try {
    w->destroy();
  } catch (...) {
    // Taken back so that closed_by_page() does not report an exit that failed; the caller still
    // gets the exception.
    closed_by_page_ = false;
    throw;
  }
}

void WindowControl::run_script(const std::string& line) const noexcept {
  if (const auto w = window()) w->run_script(line);
}

std::optional<std::vector<std::string>> WindowControl::pick_file(
    const std::vector<std::string>& filters) const {
  const auto w = window();
  if (!w || !w->has_file_dialog()) return std::nullopt;
  return w->open_file_dialog(filters);
}

}  // namespace hvk
