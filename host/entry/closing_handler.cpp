/*
 * Turns the close setting into an answer for the window and, when the player exits, starts a
 * thread that ends the game. The request comes through on_closing before the window closes or
 * through on_window_gone afterwards, and both lead to start_exit_cleanup. The mutex guards the
 * thread object, whose joinable state is the record that a clean-up was started.
 */
#include "host/entry/closing_handler.hpp"

#include "backend/bridge/bridge.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/platform/thread_name.hpp"

namespace hvk {

ClosingHandler::ClosingHandler(Bridge& bridge)
    : bridge_(bridge), log_(get_logger(logger_names::ENTRY)) {}

ClosingHandler::~ClosingHandler() {
  wait_for_exit_cleanup();
}

CloseChoice ClosingHandler::close_behavior() const {
  try {
    return read_window_settings(bridge_.config()).on_close;
  } catch (...) {
    // Unreadable counts as absent: the page is asked.
    return CloseChoice::ASK;
  }
}

bool ClosingHandler::on_closing() {
  const CloseChoice behavior = close_behavior();
  if (behavior == CloseChoice::EXIT) {
    start_exit_cleanup();
    return true;
  }
  const auto window = bridge_.window();
  if (behavior == CloseChoice::MINIMIZE) {
    try {
      if (window) window->minimize();
    } catch (...) {
      // The close is refused all the same.
    }
    return false;
  }
  try {
    if (window) window->run_script(std::string(CLOSE_ATTEMPT_SCRIPT));
  } catch (...) {
    // The page decides, or nothing happens.
  }
  return false;
}

void ClosingHandler::start_exit_cleanup() {
  std::lock_guard lock(mutex_);
  // joinable() stays true after the thread's work is done, until the join, so with EXIT the call
  // from on_window_gone finds the thread on_closing started and adds no second one.
  if (exit_kill_.joinable()) return;
  try {
    exit_kill_ = std::thread([this] {
      platform::set_current_thread_name("exit-kill");
      exit_kill_game(bridge_.operations(), log_);
    });
  } catch (const std::exception& e) {
    log_->warn("启动退出善后线程失败：{}", e.what());
  }
}

void ClosingHandler::on_window_gone() {
  // The close question promises that exiting ends the game, whether or not the choice is kept.
  if (close_behavior() == CloseChoice::EXIT || bridge_.window_closed_by_page())
    start_exit_cleanup();
}

bool ClosingHandler::exit_cleanup_started() const {
  std::lock_guard lock(mutex_);
  return exit_kill_.joinable();
}

void ClosingHandler::wait_for_exit_cleanup() {
  std::lock_guard lock(mutex_);
  // The join runs with the mutex held, so the clean-up thread must not call a method that locks
  // it.
  if (exit_kill_.joinable()) exit_kill_.join();
}

void exit_kill_game(const OperationTable& operations, const Logger& log) {
  if (!operations.contains("kill_game")) return;
  // An exception that left the thread's function would terminate the process, so a failed call
  // ends as a log line.
  try {
    const json result = operations.call("kill_game", json::array());
    if (truthy(member(result, "killed"))) log->info("启动器退出，已自动结束游戏进程");
  } catch (const std::exception& e) {
    log->warn("退出时结束游戏进程失败：{}", e.what());
  }
}

}  // namespace hvk
