#pragma once

#include <chrono>
#include <thread>

namespace hvk::test {

// Waits until `ready()` holds, for at most a generous time; the answer says whether it did.
// For work that other threads or processes finish, never for measuring them.
template <typename Ready>
bool wait_until(Ready ready, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace hvk::test
