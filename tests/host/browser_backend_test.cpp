#include "host/window/browser_backend.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "host/event_hub.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

class NoEvents final : public WindowEvents {
 public:
  bool closing() override { return true; }
  void maximized() override {}
  void restored() override {}
};

TEST(BrowserBackend, OpensThePageAndEndsWhenNoPageIsConnected) {
  EventHub hub;
  std::vector<std::string> opened;
  BrowserBackend backend(hub, {[&](const std::string& url) {
                                 opened.push_back(url);
                                 return true;
                               },
                               50ms});
  NoEvents events;
  backend.run(WindowOptions{}, "http://127.0.0.1:1/#token=t", events);
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:1/#token=t"});
}

TEST(BrowserBackend, ACloseRequestEndsTheLoopWhileAPageIsConnected) {
  EventHub hub;
  const auto page = hub.subscribe();
  BrowserBackend backend(hub, {[](const std::string&) { return true; }, std::chrono::hours(1)});
  std::thread closer([&] {
    // Scripts reach the connected page through the event stream.
    backend.run_script("hello();");
    ASSERT_EQ(page->next(std::chrono::hours(1)), std::vector<std::string>{"hello();"});
    backend.destroy();
  });
  NoEvents events;
  backend.run(WindowOptions{}, "http://127.0.0.1:1/", events);
  closer.join();
  EXPECT_THROW(backend.open_file_dialog({"所有文件 (*.*)"}), std::runtime_error);
}

TEST(BrowserBackend, NoBrowserNoStart) {
  EventHub hub;
  BrowserBackend backend(hub, {[](const std::string&) { return false; }, 50ms});
  NoEvents events;
  EXPECT_THROW(backend.run(WindowOptions{}, "http://127.0.0.1:1/", events), BackendError);
}

}  // namespace
}  // namespace hvk
