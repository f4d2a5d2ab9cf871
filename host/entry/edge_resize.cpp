/*
 * Polls for the native window until a deadline and, once it appears, makes a single attempt to
 * install the resize bands.
 */
#include "host/entry/edge_resize.hpp"

#include <condition_variable>
#include <mutex>

#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"

namespace hvk {

void enable_edge_resize(const EdgeResizeSteps& steps, std::stop_token stop) {
  const Logger log = get_logger(logger_names::EDGE_RESIZE);
  const auto deadline = std::chrono::steady_clock::now() + steps.wait_limit;
  std::mutex mutex;
  std::condition_variable_any wake;
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (const auto native = steps.native_window()) {
        if (steps.install(*native))
          log->info("已启用窗口边缘拖拽调整大小");
        else
          log->warn("启用窗口边缘调整大小失败（SetWindowSubclass 返回 False）");
        return;
      }
    } catch (const std::exception& e) {
      log->debug("等待窗口句柄中：{}", e.what());
    }
    // The mutex guards no data; the wait merely needs a lock. The predicate is constantly false,
    // so wait_for returns false even on a stop, and stop_requested() is what leaves the loop.
    std::unique_lock lock(mutex);
    // Ends at once when the program is closing.
    if (wake.wait_for(lock, stop, steps.poll_interval, [] { return false; }) ||
        stop.stop_requested())
      return;
  }
  log->warn("等待窗口句柄超时，跳过边缘调整大小");
}

}  // namespace hvk
