#pragma once

// The page without a native window (the development server): scripts reach it through the event
// stream, window requests do nothing and there is no file dialog.

#include "backend/bridge/page_window.hpp"

namespace hvk {

class EventHub;

class EventStreamWindow final : public PageWindow {
 public:
  explicit EventStreamWindow(EventHub& events) : events_(events) {}

  void run_script(const std::string& line) noexcept override;
  void minimize() override {}
  void maximize() override {}
  void restore() override {}
  void destroy() override {}
  // Operations that need a dialog answer as without a window.
  bool has_file_dialog() const override { return false; }
  std::vector<std::string> open_file_dialog(const std::vector<std::string>& filters) override;
  std::optional<std::string> open_folder_dialog(const std::string& start) override;
  void on_maximized(std::function<void()>) override {}
  void on_restored(std::function<void()>) override {}
  void on_closing(std::function<bool()>) override {}

 private:
  EventHub& events_;
};

}  // namespace hvk
