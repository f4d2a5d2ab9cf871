#pragma once

// Fans lines of page script out to every connected event stream. Publishing never blocks; a
// line published while no page listens is lost, as page events are.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hvk {

class EventHub {
 public:
  // One connected page: its own queue of lines not yet written to it.
  class Subscription {
   public:
    // The lines queued so far, waiting up to `timeout` for the first. Empty after a quiet wait;
    // nothing once the hub has closed.
    std::optional<std::vector<std::string>> next(std::chrono::milliseconds timeout);

   private:
    friend class EventHub;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> lines_;
    bool closed_ = false;
  };

  // A page that stops reading keeps at most this many lines; older ones are dropped.
  static constexpr std::size_t QUEUE_LIMIT = 4096;

  EventHub();

  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);

  void publish(const std::string& line);

  // Wakes every waiting subscription for good; later subscriptions start closed.
  void close();

  std::size_t connected() const;
  // When the last page left (or the hub was made, if none ever came).
  std::chrono::steady_clock::time_point idle_since() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::shared_ptr<Subscription>> subscriptions_;
  std::chrono::steady_clock::time_point idle_since_;
  bool closed_ = false;
};

}  // namespace hvk
