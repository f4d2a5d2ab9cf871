#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "backend/download/download_manager.hpp"
#include "backend/tunnel/frp_manager.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/fake_game_world.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/stand_in_frpc.hpp"
#include "tests/support/wait.hpp"

namespace hvk {
namespace {

const GameProcess GAME{"RustedWarfare.exe", 812};

// The names of this process's threads (the system keeps 15 bytes of each).
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    if (std::getline(in, name)) names.insert(name);
  }
  return names;
}

// Closing the program while every area has work under way: a transfer, the game monitor, a backup
// after a game waiting for the account service, and the tunnel client's output reader.
class ClosingTest : public test::BridgeFixture {
 protected:
  ClosingTest() {
    // Neither the file nor the service ever finish on their own; they are let go after the test.
    server_.server().Get("/game.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](std::size_t, httplib::DataSink& sink) {
                                         if (released_) return false;
                                         std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                         return sink.write("x", 1);
                                       });
    });
    const auto hold_service = [this](const httplib::Request&, httplib::Response& res) {
      ++service_asked_;
      while (!released_)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content(R"({"ok": true})", "application/json");
    };
    server_.server().Get("/api/profile", hold_service);
    server_.server().Put("/api/profile", hold_service);
    server_.start();
  }

  ~ClosingTest() override {
    bridge_.reset();
    released_ = true;
    manager_->stop();
  }

  BridgeOptions options() override {
    BridgeOptions options = BridgeFixture::options();
    options.monitor_environment = world_.environment(dir_ / "home");
    options.frp_manager = manager_;
    return options;
  }

  json call(const std::string& name, json args = json::array()) {
    return bridge().call(name, args);
  }

  test::LocalHttpServer server_;
  std::atomic<bool> released_ = false;
  std::atomic<int> service_asked_ = 0;
  test::FakeGameWorld world_;
  std::shared_ptr<FrpManager> manager_ = std::make_shared<FrpManager>(paths());
};

TEST_F(ClosingTest, ClosingEndsEveryAreasBackgroundWorkAndLeavesNoThread) {
  bridge();
  config_->set("account", json{{"base_url", server_.url()}, {"token", "t"}, {"timeout", 600}});

  test::write_stand_in_frpc(paths().app_dir / "binaries" / "frpc" / "frpc");
  ASSERT_EQ(call("set_frp_config", json::array({{{"server_addr", "127.0.0.1"}}}))["ok"], true);
  ASSERT_EQ(call("start_frp")["ok"], true);
  ASSERT_TRUE(test::wait_until([&] {
    const json lines = call("get_frp_status")["status"]["last_log_lines"];
    return !lines.empty() && lines.back() == "ready";
  }));

  const auto task =
      bridge().downloader().submit("game_install", server_.url("/game.zip"), dir_ / "game.zip");
  ASSERT_TRUE(test::wait_until([&] { return task->downloaded() > 0; }));

  // A game that came and went starts the backup after it; the next launch is being watched.
  world_.set_procs({GAME});
  bridge().game().monitor()->begin();
  ASSERT_TRUE(world_.await_polls(1));
  world_.set_procs({});
  ASSERT_TRUE(world_.step_to(40));
  ASSERT_TRUE(test::wait_until([&] { return service_asked_ > 0; }));
  bridge().game().monitor()->begin();
  ASSERT_TRUE(bridge().game().monitor()->running());

  // Each area's thread is seen running...
  const std::multiset<std::string> ours = {"auto-backup", "dl-game_install", "frpc-stdout-tai",
                                           "game-monitor"};
  ASSERT_TRUE(test::wait_until([&] {
    const auto running = thread_names();
    return std::ranges::all_of(ours, [&](const auto& name) { return running.contains(name); });
  }));

  bridge_.reset();
  // ...and none is left once the program has closed.
  for (const auto& name : thread_names())
    EXPECT_FALSE(ours.contains(name)) << name;
  EXPECT_EQ(task->status(), TaskStatus::DOWNLOADING);
}

}  // namespace
}  // namespace hvk
