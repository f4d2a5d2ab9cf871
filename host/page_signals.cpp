/*
 * A signal stays set until clear(), so a wait that begins after set() returns true at once, and a
 * wake-up without it goes back to waiting.
 */
#include "host/page_signals.hpp"

namespace hvk {

void Signal::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void Signal::clear() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Signal::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Signal::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return set_; });
}

}  // namespace hvk
