#pragma once

// What other threads ask of a running task (cancel, pause, resume, the answer to a question) and
// the waits of the task's own thread on those requests. Every wait also ends when the task is
// cancelled or its owner stops, so that a cancel is honoured in every state.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace hvk {

class TaskControl {
 public:
  // How a wait for a resume ended.
  enum class Resume { RESUMED, CANCELED, STOPPED };

  // Set from other threads.
  void cancel();
  // Asks the transfer to stop where it is and wait; a resume given earlier is forgotten.
  void request_pause();
  // Lets a paused task go on, or takes back a pause not yet taken.
  void resume();
  // The answer to the current question: stored first, then signalled.
  void answer(std::string action);

  bool cancel_requested() const { return cancel_.load(); }
  bool pause_requested() const { return pause_.load(); }
  // Requested once the task is cancelled; for work that watches a stop token.
  std::stop_token cancel_token() const { return cancel_source_.get_token(); }

  // The task's own thread.
  // A new question: earlier answers are discarded.
  void begin_question();
  // Waits for the answer; nothing when none came in time, or the task was cancelled or stopped.
  std::optional<std::string> await_answer(std::chrono::milliseconds timeout, std::stop_token stop);
  // Takes the pause: the request is cleared and the task waits until resumed.
  Resume await_resume(std::stop_token stop);
  // The transfer is over: a pause asked for now has nothing left to pause.
  void drop_pause_request();
  // Sleeps up to `duration`, waking early on a cancel, a pause request or `stop`.
  void sleep(std::chrono::duration<double> duration, std::stop_token stop);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  // Written under the mutex (so no wake-up is lost), read without it by the transfer.
  std::atomic<bool> cancel_{false};
  std::atomic<bool> pause_{false};
  bool resume_ = false;
  std::optional<std::string> answer_;
  std::stop_source cancel_source_;
};

}  // namespace hvk
