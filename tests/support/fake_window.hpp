/*
 * Stands in for the real window in bridge tests: calls are written down, dialogs answer with what
 * the test put in the public fields, and event handlers are kept for the test to call. Scripts and
 * actions are guarded by a mutex and read as copies; the public fields have no lock.
 */
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/bridge/page_window.hpp"

namespace hvk::test {

// A window that records what the bridge asks of it.
class FakeWindow : public PageWindow {
 public:
  void run_script(const std::string& line) noexcept override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(line);
  }
  // Only records the call; maximized_handler and restored_handler run when the test calls them,
  // not through maximize() or restore().
  void minimize() override { record("minimize"); }
  void maximize() override { record("maximize"); }
  void restore() override { record("restore"); }
  void destroy() override { record("destroy"); }
  std::vector<std::string> open_file_dialog(const std::vector<std::string>& filters) override {
    // The call and its filters are noted before the error is thrown, so a failing dialog can still
    // be checked.
    record("dialog");
    last_filters = filters;
    if (!dialog_error.empty()) throw std::runtime_error(dialog_error);
    return dialog_result;
  }
  bool has_file_dialog() const override { return file_dialog; }
  std::optional<std::string> open_folder_dialog(const std::string& start) override {
    record("folder dialog");
    last_folder_start = start;
    // The same dialog_error makes both kinds of dialog fail.
    if (!dialog_error.empty()) throw std::runtime_error(dialog_error);
    return folder_result;
  }
  void on_maximized(std::function<void()> handler) override {
    maximized_handler = std::move(handler);
  }
  void on_restored(std::function<void()> handler) override {
    restored_handler = std::move(handler);
  }
  void on_closing(std::function<bool()> handler) override { closing_handler = std::move(handler); }

  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  std::vector<std::string> actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
  }

  std::vector<std::string> dialog_result;
  // When set, the dialog fails with this text.
  std::string dialog_error;
  std::vector<std::string> last_filters;
  // False for a window that has no dialogs at all.
  bool file_dialog = true;
  // Stays empty unless set, so the folder dialog returns no folder by default.
  std::optional<std::string> folder_result;
  std::string last_folder_start;
  std::function<void()> maximized_handler;
  std::function<void()> restored_handler;
  std::function<bool()> closing_handler;

 private:
  void record(const std::string& action) {
    std::lock_guard lock(mutex_);
    actions_.push_back(action);
  }
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::vector<std::string> actions_;
};

}  // namespace hvk::test
