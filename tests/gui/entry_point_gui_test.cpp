#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "backend/bridge/bridge.hpp"
#include "host/entry/entry_point.hpp"
#include "host/loopback_host.hpp"
#include "host/window/host_window.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

// Asks the page for the version it shows; the page answers through a bridge call.
constexpr const char* kProbe =
    "window.hvk && hvk.ready.then(() => {"
    "  const shown = document.querySelector('[data-app-version]').textContent;"
    "  if (shown) hvk.api.update_config({gui_probe: shown});"
    "});";

TEST(EntryPointGui, OpensTheWindowAndThePageCompletesACall) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
    GTEST_SKIP() << "no display";
  test::TempDir dir;
  // GTK, WebKit and the graphics driver keep their caches under these; not in the real home.
  std::filesystem::create_directories(dir / "home");
  for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
    ::setenv(name, (dir / "home").c_str(), 1);
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  // The program's own files in a temporary folder, the real page from the source tree.
  AppPaths paths = AppPaths::under(dir / "app", dir / "home");
  paths.resource_dir = HALVIK_SOURCE_ROOT;
  test::LogCapture log;

  EntryPoint entry(paths, {"gtk"}, make_window_backend);
  std::atomic<bool> finished{false};
  std::atomic<bool> answered{false};
  std::thread driver([&] {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      if (entry.bridge().config().get("gui_probe").is_string()) {
        answered = true;
        break;
      }
      entry.bridge().run_script(kProbe);
      std::this_thread::sleep_for(250ms);
    }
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
  EXPECT_TRUE(answered) << log.text();
  EXPECT_EQ(entry.bridge().config().get("gui_probe"), "v2.3.1");
  EXPECT_TRUE(entry.host().signals().loaded.is_set());
  EXPECT_FALSE(log.contains("[WARNING]")) << log.text();
  reset_logging();
}

}  // namespace
}  // namespace hvk
