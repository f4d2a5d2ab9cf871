/*
 * Drives enable_edge_resize() with fake steps: a look for the native window, an install for the
 * handle found, the limit for the whole wait and the pause between looks. The function blocks its
 * caller, looks until a handle turns up, installs once and logs the outcome. The durations are
 * chosen so that a wrong sleep or retry shows as a hang or a wrong count.
 */
#include "host/entry/edge_resize.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/support/log_capture.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

TEST(EdgeResizeTest, AWindowThereAtTheFirstLookIsEnabledAtOnce) {
  test::LogCapture log;
  int looks = 0;
  std::vector<std::uintptr_t> installed;
  // An hour between looks: a sleep before installing would hang the test.
  enable_edge_resize({[&] {
                        ++looks;
                        return std::optional<std::uintptr_t>(42);
                      },
                      [&](std::uintptr_t native) {
                        installed.push_back(native);
                        return true;
                      },
                      1h, 1h},
                     std::stop_token());
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(installed, std::vector<std::uintptr_t>{42});
  EXPECT_TRUE(log.contains("[INFO] host.edge_resize: 已启用窗口边缘拖拽调整大小")) << log.text();
}

TEST(EdgeResizeTest, WaitsThroughFailuresAndRefusalIsNotRetried) {
  test::LogCapture log;
  int looks = 0;
  int installs = 0;
  enable_edge_resize({[&]() -> std::optional<std::uintptr_t> {
                        // An exception and an empty result both mean "not yet"; the third look
                        // delivers the handle.
                        if (++looks == 1) throw std::runtime_error("no form yet");
                        if (looks == 2) return std::nullopt;
                        return 7;
                      },
                      [&](std::uintptr_t) {
                        ++installs;
                        // A refusal is final: installs stays at 1 although the limit of an hour
                        // leaves time for more.
                        return false;
                      },
                      1h, 1ms},
                     std::stop_token());
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(log.contains("[DEBUG] host.edge_resize: 等待窗口句柄中：no form yet")) << log.text();
  EXPECT_TRUE(log.contains(
      "[WARNING] host.edge_resize: 启用窗口边缘调整大小失败（SetWindowSubclass 返回 False）"));
}

TEST(EdgeResizeTest, GivesUpPastTheLimitOrWhenTheProgramCloses) {
  test::LogCapture log;
  // No look finds a window, so install must not be reached; it throws to make such a call
  // noticeable.
  const EdgeResizeSteps never{[] { return std::optional<std::uintptr_t>(); },
                              [](std::uintptr_t) -> bool { throw std::logic_error("no window"); },
                              50ms, 1ms};
  enable_edge_resize(never, std::stop_token());
  EXPECT_TRUE(log.contains("[WARNING] host.edge_resize: 等待窗口句柄超时，跳过边缘调整大小"));

  std::stop_source closing;
  std::jthread waiter([&] {
    // With an hour for both limit and pause, only the stop request can end this wait in time, so
    // the pause itself has to be interruptible.
    enable_edge_resize({never.native_window, never.install, 1h, 1h}, closing.get_token());
  });
  // The request may arrive before the waiter has started or during its pause, and either way
  // join() must return promptly.
  closing.request_stop();
  waiter.join();
}

}  // namespace
}  // namespace hvk
