#include "host/window/browser_backend.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "host/event_hub.hpp"
#include "host/window/forwarding_page.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

class NoEvents final : public WindowEvents {
 public:
  bool closing() override { return true; }
  void maximized() override {}
  void restored() override {}
};

// The permission bits of `path`.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  // The mask drops the file type bits. A missing file gives 0, which fails the comparison with
  // 0600 or 0700.
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777u : 0u;
}

TEST(BrowserBackend, TheBrowserIsHandedAPrivateFileThatForwardsWithoutTheTicket) {
  test::TempDir dir;
  EventHub hub;
  const std::string url = "http://127.0.0.1:1/#ticket=a1b2c3d4e5f6";
  std::vector<std::string> opened;
  std::filesystem::path file;
  std::string document;
  BrowserBackend backend(hub, {[&](const std::string& address) {
                                 opened.push_back(address);
                                 file = std::filesystem::path(address.substr(7));
                                 // The file has to be read inside the opener, because it is
                                 // deleted by the time run() returns.
                                 document = test::read_file(file);
                                 // Other users may read the command line, never the file.
                                 EXPECT_EQ(mode_of(file), 0600u);
                                 EXPECT_EQ(mode_of(file.parent_path()), 0700u);
                                 return true;
                               },
                               50ms, dir.path()});
  NoEvents events;
  backend.run(WindowOptions{}, url, events);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].starts_with("file://" + dir.path().string() + "/")) << opened[0];
  EXPECT_EQ(opened[0].find("a1b2c3d4e5f6"), std::string::npos);
  EXPECT_EQ(opened[0].find("127.0.0.1"), std::string::npos);
  // The page forwards in two ways, by script and by a refresh tag, and both must carry the full
  // address with its ticket.
  EXPECT_NE(document.find("location.replace(\"" + url + "\")"), std::string::npos) << document;
  EXPECT_NE(document.find("content=\"0;url=" + url + "\""), std::string::npos) << document;
  // Gone once the run is over.
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST(BrowserBackend, TheForwardingFileGoesOnceAPageHasConnected) {
  test::TempDir dir;
  EventHub hub;
  // Written by the opener on the backend's thread, read by the page's.
  std::mutex mutex;
  std::filesystem::path opened;
  BrowserBackend backend(hub, {[&](const std::string& address) {
                                 const std::lock_guard lock(mutex);
                                 opened = std::filesystem::path(address.substr(7));
                                 return true;
                               },
                               std::chrono::hours(1), dir.path()});
  std::thread page([&] {
    std::filesystem::path file;
    // An empty path means the opener has not been called yet. Subscribing only afterwards makes
    // sure the file existed before the page connected.
    ASSERT_TRUE(test::wait_until([&] {
      const std::lock_guard lock(mutex);
      file = opened;
      return !file.empty();
    }));
    const auto subscription = hub.subscribe();
    EXPECT_TRUE(test::wait_until([&] { return !std::filesystem::exists(file); }));
    // Comes after the file was seen to be gone, so the clean-up at the end of run() cannot be
    // mistaken for the removal on connecting.
    backend.destroy();
    hub.unsubscribe(subscription);
  });
  NoEvents events;
  backend.run(WindowOptions{}, "http://127.0.0.1:1/#ticket=t", events);
  page.join();
}

TEST(BrowserBackend, ForwardingPageEscapesTheAddress) {
  const std::string page = ForwardingPage::document("http://x/\"</script><b>&");
  EXPECT_EQ(page.find("</script><b>"), std::string::npos);
  EXPECT_NE(page.find("location.replace(\"http://x/\\\"\\u003c/script>\\u003cb>&\");"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("url=http://x/&quot;&lt;/script&gt;&lt;b&gt;&amp;\""), std::string::npos)
      << page;
}

TEST(BrowserBackend, ACloseRequestEndsTheLoopWhileAPageIsConnected) {
  EventHub hub;
  const auto page = hub.subscribe();
  test::TempDir dir;
  BrowserBackend backend(
      hub, {[](const std::string&) { return true; }, std::chrono::hours(1), dir.path()});
  std::thread closer([&] {
    // Scripts reach the connected page through the event stream.
    backend.run_script("hello();");
    // The script is received before the close request, which shows that the stream works while
    // run() is active or about to start.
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
  test::TempDir dir;
  BrowserBackend backend(hub, {[](const std::string&) { return false; }, 50ms, dir.path()});
  NoEvents events;
  // An opener that returns false must surface as an error at once instead of a wait for a page
  // that cannot come.
  EXPECT_THROW(backend.run(WindowOptions{}, "http://127.0.0.1:1/", events), BackendError);
}

}  // namespace
}  // namespace hvk
