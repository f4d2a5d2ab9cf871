/*
 * Checks how window requests made on other threads are carried to the GUI thread and how their
 * answers or failures come back. LoopBackend supplies the native half: run() serves a queue that
 * post() fills, and the gui_ methods note what was asked and on which thread. loop_started() has
 * to come before requests and loop_ended() after the last one, because outside that span requests
 * have no window to go to. Tests can hold the queue to catch requests that are still unanswered
 * when the window goes.
 */
#include "host/window/gui_thread_backend.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/wait.hpp"

namespace hvk {
namespace {

class NoEvents final : public WindowEvents {
 public:
  bool closing() override { return true; }
  void maximized() override {}
  void restored() override {}
};

// A window whose GUI thread is a plain loop over a queue, as the native back ends run their main
// loops, without a display. While held, the loop takes no work, as when the window is busy.
class LoopBackend final : public GuiThreadBackend {
 public:
  void run(const WindowOptions&, const std::string&, WindowEvents&) override {
    std::unique_lock lock(mutex_);
    // Noted before the loop takes any work, since record() compares against it.
    gui_thread_ = std::this_thread::get_id();
    // The value 7 stands in as the native window handle; native_handle() returns it and
    // gui_enable_edge_resize() accepts no other.
    loop_started(7);
    while (open_) {
      // Wakes for a close even while held; otherwise close() on a held window would leave the
      // thread waiting.
      wake_.wait(lock, [&] { return !open_ || (!held_ && !queue_.empty()); });
      // The conditions are read again after each piece of work, because the work itself may have
      // closed the window or the test may have held it meanwhile.
      while (open_ && !held_ && !queue_.empty()) {
        auto work = std::move(queue_.front());
        queue_.pop_front();
        // The work runs unlocked: record() and close() take the same mutex, which is not
        // recursive, and would deadlock.
        lock.unlock();
        work();
        lock.lock();
      }
    }
    // Work still queued here is not run. Callers waiting for its answer have to be released by
    // this call.
    loop_ended();
  }

  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    wake_.notify_all();
  }
  // Ends the loop without serving what is queued, as a window closed by the user.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    wake_.notify_all();
  }
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  std::vector<std::string> done() {
    std::lock_guard lock(mutex_);
    return done_;
  }

  // Makes gui_open_file_dialog() throw when not empty. It is read without the mutex, so set it
  // only while no dialog request is pending.
  std::string dialog_error;

 private:
  // Called on the requesting thread, so it only queues the work and wakes the loop.
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    wake_.notify_all();
  }
  // Each request notes whether it ran on the GUI thread.
  void record(const std::string& action) {
    std::lock_guard lock(mutex_);
    done_.push_back(action + (std::this_thread::get_id() == gui_thread_ ? "" : " elsewhere"));
  }
  void gui_run_script(const std::string& line) override { record("script " + line); }
  void gui_minimize() override { record("minimize"); }
  void gui_maximize() override { record("maximize"); }
  void gui_restore() override { record("restore"); }
  // Closing from inside the work ends the loop as soon as this work returns; requests queued
  // behind it are left unserved.
  void gui_destroy() override {
    record("destroy");
    close();
  }
  std::vector<std::string> gui_open_file_dialog(const std::vector<std::string>& filters) override {
    record("file dialog");
    // Thrown on the GUI thread after the request was recorded, so a failing dialog still appears
    // in done().
    if (!dialog_error.empty()) throw std::runtime_error(dialog_error);
    return filters;
  }
  std::optional<std::string> gui_open_folder_dialog(const std::string& start) override {
    record("folder dialog");
    return start + "/chosen";
  }
  bool gui_enable_edge_resize(std::uintptr_t native) override {
    record("edge bands");
    return native == 7;
  }

  // Guards the queue, the flags, the thread id and the record, which the GUI thread and the test
  // threads share.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::thread::id gui_thread_;
  bool open_ = true;
  bool held_ = false;
  std::vector<std::string> done_;
};

// The GUI thread running `backend` until its window is gone.
std::thread start(LoopBackend& backend) {
  // The thread refers to the caller's backend, which therefore has to outlive it: close or destroy
  // the window, then join.
  std::thread gui([&backend] {
    NoEvents events;
    backend.run(WindowOptions{}, "http://127.0.0.1:1/", events);
  });
  // Without this wait a test's first request could come before the window runs and be ignored.
  // EXPECT is used because ASSERT cannot return from a function with a result.
  EXPECT_TRUE(test::wait_until([&] { return backend.native_handle().has_value(); }));
  return gui;
}

TEST(GuiThreadBackend, WithoutARunningWindowRequestsDoNothingAndDialogsRefuse) {
  LoopBackend backend;
  backend.minimize();
  backend.run_script("x()");
  EXPECT_EQ(backend.native_handle(), std::nullopt);
  EXPECT_FALSE(backend.enable_edge_resize(7));
  // A dialog has to give its caller an answer, so it throws where minimize() and run_script()
  // simply do nothing.
  try {
    backend.open_file_dialog({});
    FAIL() << "a dialog without a window";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "窗口未就绪");
  }
  EXPECT_EQ(backend.queued(), 0u);
  EXPECT_TRUE(backend.done().empty());
}

TEST(GuiThreadBackend, RequestsRunOnTheGuiThreadAndAnswersComeBack) {
  LoopBackend backend;
  std::thread gui = start(backend);
  EXPECT_EQ(backend.native_handle(), std::uintptr_t{7});
  backend.run_script("x()");
  backend.minimize();
  backend.maximize();
  backend.restore();
  EXPECT_EQ(backend.open_file_dialog({"图片文件 (*.png)"}),
            std::vector<std::string>{"图片文件 (*.png)"});
  EXPECT_EQ(backend.open_folder_dialog("/start"), "/start/chosen");
  EXPECT_TRUE(backend.enable_edge_resize(7));
  backend.dialog_error = "文件选择框失败";
  try {
    backend.open_file_dialog({});
    FAIL() << "the dialog's failure is lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "文件选择框失败");
  }
  backend.destroy();
  gui.join();
  // The queue is served first in, first out, so the record follows the order of the calls. An
  // entry made on another thread would end in " elsewhere" and fail the comparison. The second
  // "file dialog" is the one that threw.
  EXPECT_EQ(backend.done(), (std::vector<std::string>{"script x()", "minimize", "maximize",
                                                      "restore", "file dialog", "folder dialog",
                                                      "edge bands", "file dialog", "destroy"}));
  EXPECT_EQ(backend.native_handle(), std::nullopt);
}

TEST(GuiThreadBackend, AWindowThatGoesBeforeAnsweringEndsTheWait) {
  LoopBackend backend;
  std::thread gui = start(backend);
  // Held before the requests are made, so they are certain to be queued and unanswered when the
  // window closes.
  backend.hold(true);
  // Both calls block until they are answered, so they need threads of their own.
  auto dialog = std::async(std::launch::async, [&] { return backend.open_file_dialog({}); });
  auto bands = std::async(std::launch::async, [&] { return backend.enable_edge_resize(7); });
  // Closing earlier could let a request arrive after the window had gone, which tests a different
  // refusal from the one expected here.
  ASSERT_TRUE(test::wait_until([&] { return backend.queued() == 2; }));
  backend.close();
  gui.join();
  try {
    dialog.get();
    FAIL() << "a dialog answered by a window that is gone";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "窗口已关闭");
  }
  // Edge resizing reports a lost window as false, whereas the dialog throws.
  EXPECT_FALSE(bands.get());
  EXPECT_TRUE(backend.done().empty());
}

}  // namespace
}  // namespace hvk
