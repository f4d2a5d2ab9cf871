#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "backend/bridge/bridge.hpp"
#include "host/entry/entry_point.hpp"
#include "host/loopback_host.hpp"
#include "host/window/host_window.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

// Asks the page for the version it shows; the page answers through a bridge call.
constexpr const char* PROBE =
    "window.hvk && hvk.ready.then(() => {"
    "  const shown = document.querySelector('[data-app-version]').textContent;"
    "  if (shown) hvk.api.update_config({gui_probe: shown});"
    "});";

// A real window on the display, with the program's files in a temporary folder and the real page
// from the source tree.
class EntryPointGui : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
      GTEST_SKIP() << "no display";
    // GTK, WebKit and the graphics driver keep their caches under these; not in the real home.
    std::filesystem::create_directories(dir_ / "home");
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
      ::setenv(name, (dir_ / "home").c_str(), 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    paths_ = AppPaths::under(dir_ / "app", dir_ / "home");
    paths_.resource_dir = HALVIK_SOURCE_ROOT;
  }
  void TearDown() override { reset_logging(); }

  // Runs the program's loop while `drive` works the window from another thread; `drive` returns
  // whether it saw what it waited for. The window is closed afterwards in any case.
  bool run_driven(EntryPoint& entry, const std::function<bool()>& drive) {
    std::atomic<bool> finished{false};
    std::atomic<bool> seen{false};
    std::thread driver([&] {
      seen = drive();
      // The window may still be coming up; ask until the loop has ended.
      while (!finished) {
        entry.window().destroy();
        std::this_thread::sleep_for(100ms);
      }
    });
    int status = -1;
    try {
      status = entry.run();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    finished = true;
    driver.join();
    EXPECT_EQ(status, 0);
    return seen;
  }

  // Asks until `answered` holds, for at most 90 seconds.
  static bool keep_asking(const std::function<bool()>& answered, const std::function<void()>& ask) {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (answered()) return true;
      ask();
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }

  test::TempDir dir_;
  AppPaths paths_;
  test::LogCapture log_;
};

TEST_F(EntryPointGui, OpensTheWindowAndThePageCompletesACall) {
  EntryPoint entry(paths_, {"gtk"}, make_window_backend);
  const bool answered = run_driven(entry, [&] {
    return keep_asking([&] { return entry.bridge().config().get("gui_probe").is_string(); },
                       [&] { entry.bridge().run_script(PROBE); });
  });
  EXPECT_TRUE(answered) << log_.text();
  EXPECT_EQ(entry.bridge().config().get("gui_probe"), "v2.3.1");
  EXPECT_TRUE(entry.host().signals().loaded.is_set());
  EXPECT_TRUE(log_.contains("已启用窗口边缘拖拽调整大小")) << log_.text();
  EXPECT_FALSE(log_.contains("[WARNING]")) << log_.text();
}

// The page listens for the window's maximized state and writes down what it hears.
constexpr const char* STATE_PROBE =
    "window.hvk && !window.__stateProbe && hvk.ready.then(() => {"
    "  window.__stateProbe = true;"
    "  window.addEventListener('rw:window:maxstate',"
    "      (e) => hvk.api.update_config({gui_maxstate: e.detail.maximized}));"
    "  hvk.api.update_config({gui_listening: true});"
    "});";

TEST_F(EntryPointGui, MaximizingTheWindowReachesThePage) {
  // Maximizing is the window manager's work.
  constexpr const char* WINDOW_MANAGER = "/usr/bin/openbox";
  ASSERT_TRUE(std::filesystem::exists(WINDOW_MANAGER)) << "scripts/setup installs openbox";
  test::ChildProcess window_manager(WINDOW_MANAGER, {"--sm-disable"});

  EntryPoint entry(paths_, {"gtk"}, make_window_backend);
  Bridge& bridge = entry.bridge();
  bool listening = false;
  const bool maximized = run_driven(entry, [&] {
    listening = keep_asking([&] { return bridge.config().get("gui_listening") == true; },
                            [&] { bridge.run_script(STATE_PROBE); });
    // A request made before the window manager was up is lost; it is made again.
    return listening && keep_asking([&] { return bridge.config().get("gui_maxstate") == true; },
                                    [&] {
                                      if (!bridge.window_maximized())
                                        bridge.call("toggle_maximize", json::array());
                                    });
  });
  EXPECT_TRUE(listening) << "the page never answered\n" << log_.text();
  EXPECT_TRUE(maximized) << log_.text();
  EXPECT_TRUE(bridge.window_maximized());
  EXPECT_EQ(bridge.call("get_window_state", json::array()), (json{{"maximized", true}}));
}

}  // namespace
}  // namespace hvk
