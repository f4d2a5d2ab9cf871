#pragma once

// What closing the window does, as `close_behavior` says: "exit" lets it close and ends the
// game on the "exit-kill" thread, "minimize" minimizes instead, anything else asks the page.

#include <mutex>
#include <string_view>
#include <thread>

#include "backend/core/json.hpp"
#include "backend/core/logging.hpp"
#include "backend/settings/window_settings.hpp"

namespace hvk {

class Bridge;
class OperationTable;

inline constexpr std::string_view CLOSE_ATTEMPT_SCRIPT =
    "window.__rw && window.__rw.onCloseAttempt && window.__rw.onCloseAttempt();";

class ClosingHandler {
 public:
  explicit ClosingHandler(Bridge& bridge);
  // Waits for the exit clean-up.
  ~ClosingHandler();
  ClosingHandler(const ClosingHandler&) = delete;
  ClosingHandler& operator=(const ClosingHandler&) = delete;

  // The window's closing handler, on the GUI thread: true lets the window close. Returns at
  // once; the clean-up runs on its own thread.
  bool on_closing();

  // After the loop: a window the page closed (close_window) never asked the closing handler, yet
  // the player chose to exit, so the game ends as with "exit".
  void on_window_gone();

  // The process must not end before the exit clean-up has finished.
  void wait_for_exit_cleanup();
  bool exit_cleanup_started() const;

 private:
  void start_exit_cleanup();
  CloseChoice close_behavior() const;

  Bridge& bridge_;
  Logger log_;
  mutable std::mutex mutex_;
  std::thread exit_kill_;
};

// The exit clean-up: ends the game through the bridge's kill_game when the bridge offers it.
void exit_kill_game(const OperationTable& operations, const Logger& log);

}  // namespace hvk
