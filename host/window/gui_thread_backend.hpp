#pragma once

// A back end whose window lives on one GUI thread, the thread that called run(). Requests from
// any thread are handed over to it here; those that need an answer wait for it here. A back end
// says only how a request reaches its GUI thread and what each request does there.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/window/window_backend.hpp"

namespace hvk {

class GuiThreadBackend : public WindowBackend {
 public:
  void run_script(const std::string& line) noexcept final;
  void minimize() final;
  void maximize() final;
  void restore() final;
  void destroy() final;
  std::vector<std::string> open_file_dialog(const std::vector<std::string>& filters) final;
  std::optional<std::string> open_folder_dialog(const std::string& start) final;
  std::optional<std::uintptr_t> native_handle() const final;
  bool enable_edge_resize(std::uintptr_t native) final;

 protected:
  // Called by run() on the GUI thread: requests are taken from the first call until the second.
  void loop_started(std::uintptr_t native);
  void loop_ended();
  bool running() const { return running_; }
  std::uintptr_t handle() const { return handle_; }

  // Runs `work` on the GUI thread: at once when called there, otherwise queued for its loop.
  // Does nothing while no window runs.
  void dispatch(std::function<void()> work);

  // Runs `work` on the GUI thread and waits for its answer. Throws when no window runs, when the
  // window goes before answering, or what `work` threw.
  template <typename Answer>
  Answer ask(std::function<Answer()> work);

 private:
  // Hands `work` to the GUI thread's loop, or runs it at once when called on that thread. Work
  // that finds the window gone is dropped.
  virtual void post(std::function<void()> work) = 0;

  // What each request does, on the GUI thread while the window exists.
  virtual void gui_run_script(const std::string& line) = 0;
  virtual void gui_minimize() = 0;
  virtual void gui_maximize() = 0;
  virtual void gui_restore() = 0;
  virtual void gui_destroy() = 0;
  virtual std::vector<std::string> gui_open_file_dialog(
      const std::vector<std::string>& filters) = 0;
  virtual std::optional<std::string> gui_open_folder_dialog(const std::string& start) = 0;
  // True when the bands are in place.
  virtual bool gui_enable_edge_resize(std::uintptr_t native) = 0;

  std::atomic<bool> running_{false};
  std::atomic<std::uintptr_t> handle_{0};
};

template <typename Answer>
Answer GuiThreadBackend::ask(std::function<Answer()> work) {
  if (!running_) throw std::runtime_error("窗口未就绪");
  auto answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> chosen = answer->get_future();
  dispatch([answer, work = std::move(work)] {
    try {
      answer->set_value(work());
    } catch (...) {
      answer->set_exception(std::current_exception());
    }
  });
  // The window may go away before the request is served; then no answer ever comes.
  while (chosen.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (!running_) throw std::runtime_error("窗口已关闭");
  }
  return chosen.get();
}

}  // namespace hvk
