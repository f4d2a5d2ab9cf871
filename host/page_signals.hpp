#pragma once

// The page's load sequence as the host sees it: the page document was asked for (before-load),
// the bridge script reached it (ready), the operation list reached it (loaded). A reload starts
// the sequence again.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hvk {

class Signal {
 public:
  void set();
  void clear();
  bool is_set() const;
  // True when the signal was set within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

struct PageSignals {
  Signal before_load;
  Signal ready;
  Signal loaded;
  // Held while the operation list is built and handed over.
  std::mutex expose_lock;
};

}  // namespace hvk
