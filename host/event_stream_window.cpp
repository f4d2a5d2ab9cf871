/*
 * Scripts go to the hub and both dialogs throw; run_script() swallows what publish() throws, such
 * as a failed allocation, because an exception leaving a noexcept function ends the program.
 */
#include "host/event_stream_window.hpp"

#include <stdexcept>

#include "host/event_hub.hpp"

namespace hvk {

void EventStreamWindow::run_script(const std::string& line) noexcept {
  try {
    events_.publish(line);
  } catch (...) {
    // Lost like any page event without a page.
  }
}

std::vector<std::string> EventStreamWindow::open_file_dialog(const std::vector<std::string>&) {
  throw std::runtime_error("没有窗口，无法打开文件选择框");
}

std::optional<std::string> EventStreamWindow::open_folder_dialog(const std::string&) {
  throw std::runtime_error("没有窗口，无法打开文件夹选择框");
}

}  // namespace hvk
