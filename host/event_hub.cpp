/*
 * Each subscriber has its own locked queue, which publish() fills and next() empties in one batch.
 * Where both locks are needed the hub's is taken before the subscription's; next() takes only its
 * own, so a page waiting for lines does not hold up publishers.
 */
#include "host/event_hub.hpp"

namespace hvk {

std::optional<std::vector<std::string>> EventHub::Subscription::next(
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, timeout, [this] { return closed_ || !lines_.empty(); });
  // Closing wins over queued lines: those not yet taken are not handed out.
  if (closed_) return std::nullopt;
  std::vector<std::string> lines(std::make_move_iterator(lines_.begin()),
                                 std::make_move_iterator(lines_.end()));
  lines_.clear();
  return lines;
}

EventHub::EventHub() : idle_since_(std::chrono::steady_clock::now()) {}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard lock(mutex_);
  // Nothing else has this pointer yet, so its flag is set without its lock, and its first next()
  // returns at once.
  if (closed_) {
    subscription->closed_ = true;
    return subscription;
  }
  subscriptions_.insert(subscription);
  return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard lock(mutex_);
  // A repeated unsubscribe erases nothing and so leaves the idle time alone.
  if (subscriptions_.erase(subscription) > 0 && subscriptions_.empty())
    idle_since_ = std::chrono::steady_clock::now();
}

void EventHub::publish(const std::string& line) {
  std::lock_guard lock(mutex_);
  for (const auto& subscription : subscriptions_) {
    {
      std::lock_guard queue_lock(subscription->mutex_);
      // At 4096 queued lines the oldest goes before the new one is added.
      if (subscription->lines_.size() >= QUEUE_LIMIT) subscription->lines_.pop_front();
      subscription->lines_.push_back(line);
    }
    subscription->wake_.notify_one();
  }
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& subscription : subscriptions_) {
    {
      std::lock_guard queue_lock(subscription->mutex_);
      subscription->closed_ = true;
    }
    subscription->wake_.notify_all();
  }
}

std::size_t EventHub::connected() const {
  std::lock_guard lock(mutex_);
  return subscriptions_.size();
}

std::chrono::steady_clock::time_point EventHub::idle_since() const {
  std::lock_guard lock(mutex_);
  return idle_since_;
}

}  // namespace hvk
