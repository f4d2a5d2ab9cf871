/*
 * Checks how the bridge finds, starts, watches and kills the game, using small real programs
 * copied into a test folder under the game's name. Launching and killing act on real processes,
 * while tests that need the monitor set fake_world_ and feed it a scripted process list and time.
 * The settings tie the parts together: they name the folder and program, hold the last arguments,
 * and rebuild launcher and monitor when a game path changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sstream>

#include "backend/bridge/bridge.hpp"
#include "backend/core/path_text.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/fake_game_world.hpp"
#include "tests/support/game_processes.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/log_capture.hpp"

namespace hvk {
namespace {

class GameOperationsTest : public test::BridgeFixture {
 protected:
  // The monitor's loop may wait on the world: the bridge must go first.
  ~GameOperationsTest() override { bridge_.reset(); }

  BridgeOptions options() override {
    BridgeOptions options = BridgeFixture::options();
    // Read when the bridge is built, so a test must set fake_world_ before its first call to
    // bridge(), which install_game already makes.
    if (fake_world_) options.monitor_environment = world_.environment(dir_ / "home");
    return options;
  }

  std::filesystem::path install() const { return dir_ / "RW"; }

  // Installs a copy of a real program as the game, under a name no one else uses, and points the
  // settings at it.
  std::filesystem::path install_game(const std::filesystem::path& program = "/bin/sleep") {
    image_ = test::unique_game_image();
    // The name is put under watch before anything can run under it.
    reaper_.watch(image_);
    const auto exe = test::install_program(install() / "Rusted", image_, program);
    // The path is stored inside quotation marks, as a pasted path may be. The status test shows
    // that they are dropped when the folder is used.
    bridge().call("update_config",
                  json::array({json{{"game_install_path", "\"" + path_text(install()) + "\""},
                                    {"game_exe_name", image_}}}));
    return exe;
  }

  json call(const std::string& name, json args = json::array()) {
    return bridge().call(name, args);
  }
  bool running() { return call("game_running")["running"].get<bool>(); }

  bool fake_world_ = false;
  test::FakeGameWorld world_;
  test::ProcessReaper reaper_;
  std::string image_;
};

TEST_F(GameOperationsTest, StatusFollowsTheConfiguredFolder) {
  // Without a program name in the settings and without a game on disk, the status still names the
  // path where RustedWarfare.exe would be expected.
  bridge().call("update_config", json::array({json{{"game_install_path", path_text(install())}}}));
  EXPECT_EQ(call("get_game_status"), (json{{"exists", false},
                                           {"path", path_text(install() / "RustedWarfare.exe")},
                                           {"game_dir", path_text(install())},
                                           {"game_root", path_text(install())}}));
  // The program now lies in the subfolder Rusted, so game_root moves there while game_dir stays at
  // the configured folder.
  const auto exe = install_game();
  EXPECT_EQ(call("get_game_status"), (json{{"exists", true},
                                           {"path", path_text(exe)},
                                           {"game_dir", path_text(install())},
                                           {"game_root", path_text(exe.parent_path())}}));
}

TEST_F(GameOperationsTest, LaunchRunKillARealGame) {
  install_game();
  // With diagnosis off the launch leaves the monitor idle, so this test depends on real processes
  // alone.
  config_->set("fault_diagnose_enabled", false);
  EXPECT_EQ(call("kill_game"), (json{{"ok", true}, {"killed", false}}));
  EXPECT_FALSE(running());

  test::LogCapture log;
  // The program is a copy of sleep, so the argument "60" keeps it alive for a minute, long enough
  // to be seen and killed.
  EXPECT_EQ(call("launch_game", json::array({"60"})), (json{{"ok", true}}));
  EXPECT_TRUE(log.contains("[INFO] backend.bridge: 启动游戏：" +
                           path_text(install() / "Rusted" / image_) + " 参数='60'"));
  EXPECT_EQ(json::parse(test::read_file(paths().config_file()))["last_launch_args"], "60");
  EXPECT_EQ(window_->actions(), std::vector<std::string>{"minimize"});
  EXPECT_FALSE(bridge().game().monitor()->running());
  // The launch returns before the process is sure to show up under its name, hence the polling.
  ASSERT_TRUE(test::eventually([&] { return running(); }));

  EXPECT_EQ(call("kill_game"), (json{{"ok", true}, {"killed", true}}));
  EXPECT_TRUE(log.contains("[INFO] backend.bridge: 已结束游戏进程：" + image_));
  EXPECT_TRUE(test::eventually([&] { return !running(); }));
}

TEST_F(GameOperationsTest, AGameThatIsAShellScriptRunsUntilKilledWithWhatItStarted) {
  const auto script = install() / "Rusted" / "RustedWarfare.exe";
  // The script starts a child and waits for it, so both stay alive. The pids go to a temporary
  // file that is then renamed, so a reader that sees "pids" finds both numbers in it.
  test::write_file(script,
                   "#!/bin/sh\n"
                   "sleep 60 &\n"
                   "echo \"$$ $!\" > pids.tmp && mv pids.tmp pids\n"
                   "wait\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  bridge().call("update_config", json::array({json{{"game_install_path", path_text(install())}}}));
  reaper_.watch(bridge().game().program());
  config_->set("fault_diagnose_enabled", false);
  EXPECT_FALSE(running());

  ASSERT_EQ(call("launch_game"), (json{{"ok", true}}));
  ASSERT_TRUE(
      test::eventually([&] { return std::filesystem::exists(script.parent_path() / "pids"); }));
  std::int64_t shell = 0;
  std::int64_t child = 0;
  std::istringstream(test::read_file(script.parent_path() / "pids")) >> shell >> child;
  // The child's pid is read last, so a positive value means the shell's was read too.
  ASSERT_GT(child, 0);
  EXPECT_TRUE(running());

  test::LogCapture log;
  EXPECT_EQ(call("kill_game"), (json{{"ok", true}, {"killed", true}}));
  EXPECT_TRUE(log.contains("[INFO] backend.bridge: 已结束游戏进程：RustedWarfare.exe"));
  // Both must end: killing only the shell would leave its sleep running for the rest of the
  // minute.
  EXPECT_TRUE(test::eventually([&] { return test::has_ended(shell) && test::has_ended(child); }));
  EXPECT_FALSE(running());
}

TEST_F(GameOperationsTest, ArgumentsAreSavedOnlyWhenChangedAndBeforeTheLaunch) {
  const auto exe = install_game("/bin/true");
  config_->set("fault_diagnose_enabled", false);
  ASSERT_EQ(call("launch_game", json::array({"-a"})), (json{{"ok", true}}));
  // With the file deleted, its absence after the next launch proves that unchanged arguments cause
  // no write.
  std::filesystem::remove(paths().config_file());
  ASSERT_EQ(call("launch_game", json::array({"-a"})), (json{{"ok", true}}));
  EXPECT_FALSE(std::filesystem::exists(paths().config_file()));

  // A launch that fails still keeps the new text.
  std::filesystem::permissions(exe, std::filesystem::perms::all,
                               std::filesystem::perm_options::remove);
  // Readable but not executable, the program is still found, so the failure comes from starting it
  // and not from the check that it exists.
  std::filesystem::permissions(exe, std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::add);
  const json failed = call("launch_game", json::array({json()}));
  EXPECT_EQ(failed["ok"], false);
  EXPECT_TRUE(failed["error"].is_string());
  // A null argument counts as empty text. It differs from the earlier "-a", so it is saved even
  // though the launch then fails.
  EXPECT_EQ(json::parse(test::read_file(paths().config_file()))["last_launch_args"], "");
}

TEST_F(GameOperationsTest, AMissingGameIsReportedAndNothingIsStored) {
  bridge().call("update_config", json::array({json{{"game_install_path", path_text(install())}}}));
  // Deleted after the settings are in memory, so any write by the refused launch would bring the
  // file back.
  std::filesystem::remove(paths().config_file());
  EXPECT_EQ(call("launch_game", json::array({"-x"})),
            (json{{"ok", false},
                  {"error", "游戏可执行文件未找到：" + path_text(install() / "RustedWarfare.exe")},
                  {"kind", "not_found"}}));
  EXPECT_EQ(config_->get("last_launch_args"), "");
  EXPECT_FALSE(std::filesystem::exists(paths().config_file()));
  EXPECT_TRUE(window_->actions().empty());
  install_game();
  // The game exists now and would run with "42" as text, so it is the number that makes the call
  // fail.
  EXPECT_EQ(call("launch_game", json::array({42}))["ok"], false);
}

TEST_F(GameOperationsTest, WithDiagnosisOnAnEarlyExitReachesThePage) {
  fake_world_ = true;
  install_game("/bin/true");
  ASSERT_EQ(call("launch_game"), (json{{"ok", true}}));
  EXPECT_TRUE(bridge().game().monitor()->running());
  ASSERT_TRUE(world_.await_polls(1));
  // The real program ends at once and plays no part here. The monitor sees only this made-up
  // process, present at 3 and gone at 5, which gives the 5 seconds in the message.
  world_.set_procs({{image_, 4242}});
  ASSERT_TRUE(world_.step_to(3));
  world_.set_procs({});
  ASSERT_TRUE(world_.step_to(5));

  const auto scripts = window_->scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(
      scripts[0],
      Bridge::event_line(
          EVT_DIAGNOSE_ALERT,
          json{{"kind", "crash"},
               {"title", "游戏异常退出"},
               {"message", "游戏启动仅 5 秒便退出了，可能是闪退或启动即崩溃。"},
               {"detail", "建议到「设置 → 故障诊断」运行完整诊断，并检查游戏目录是否完整。"}}));
  // After the game's exit the monitor ends by itself; nobody stopped it.
  EXPECT_FALSE(bridge().game().monitor()->running());
}

TEST_F(GameOperationsTest, KillingStopsTheMonitorFirst) {
  fake_world_ = true;
  install_game("/bin/true");
  ASSERT_EQ(call("launch_game"), (json{{"ok", true}}));
  ASSERT_TRUE(world_.await_polls(1));
  // killed is false because the copied /bin/true has long ended, yet the monitor is stopped all
  // the same.
  EXPECT_EQ(call("kill_game"), (json{{"ok", true}, {"killed", false}}));
  EXPECT_FALSE(bridge().game().monitor()->running());
  // No alert may follow, as a kill the user asked for is not a crash.
  EXPECT_TRUE(window_->scripts().empty());
}

TEST_F(GameOperationsTest, ClosingDoesNotWaitForAnAfterGameBackupStuckOnTheService) {
  // The account service takes the backup and answers only when the test lets it.
  std::promise<void> answer;
  // A shared future can be waited on more than once, so the handler may serve further requests
  // without throwing.
  const std::shared_future<void> may_answer = answer.get_future().share();
  std::atomic<bool> asked = false;
  test::LocalHttpServer service;
  service.server().Put("/api/profile", [&](const httplib::Request&, httplib::Response& res) {
    asked = true;
    may_answer.wait();
    res.set_content(R"({"ok": false, "error": "late"})", "application/json");
  });
  service.start();
  fake_world_ = true;
  // With an identity file the backup goes to the service in one request.
  test::write_file(install_game("/bin/true").parent_path() / "preferences.xml", "<map/>");
  json account = config_->get("account");
  account["base_url"] = service.url("");
  account["token"] = "tok";
  // Far longer than the 30 seconds allowed for closing, so the request's own timeout cannot end
  // the wait and hide a bridge that blocks.
  account["timeout"] = 600;
  config_->set("account", account);

  ASSERT_EQ(call("launch_game"), (json{{"ok", true}}));
  ASSERT_TRUE(world_.await_polls(1));
  world_.set_procs({{image_, 4242}});
  ASSERT_TRUE(world_.step_to(3));
  world_.set_procs({});
  // The game is seen at 3 and gone at 40. Its exit starts the backup, which then hangs in the
  // handler.
  ASSERT_TRUE(world_.step_to(40));
  ASSERT_TRUE(test::eventually([&] { return asked.load(); }));

  // Closing runs on its own thread so that the test can still release the handler if it blocks.
  auto closing = std::async(std::launch::async, [&] { bridge_.reset(); });
  const bool closed = closing.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Must come before the wait below: a bridge that waits for the backup would otherwise never
  // finish closing, and the test would hang.
  answer.set_value();
  closing.wait();
  EXPECT_TRUE(closed) << "closing waited for the account service";
  // Answered after the bridge has gone, the backup ends without falling back to the local file.
  ASSERT_TRUE(test::eventually([&] { return config_.use_count() == 1; }));
  // The service answered with ok false, which is the case where a local file could have been
  // written.
  EXPECT_FALSE(std::filesystem::exists(paths().data_dir() / "local_backup.json"));
}

TEST_F(GameOperationsTest, GamePathSettingsRebuildLauncherAndMonitorWhileOldHoldersGoOn) {
  fake_world_ = true;
  install_game("/bin/true");
  // These shared pointers keep the old objects alive across the rebuild, as an operation still in
  // progress would.
  const auto old_launcher = bridge().game().launcher();
  const auto old_monitor = bridge().game().monitor();
  old_monitor->begin();
  ASSERT_TRUE(world_.await_polls(1));

  // The same value still rebuilds both; the new monitor waits for the next launch.
  bridge().call("update_config",
                json::array({json{{"game_install_path", config_->get("game_install_path")}}}));
  EXPECT_NE(bridge().game().launcher(), old_launcher);
  EXPECT_NE(bridge().game().monitor(), old_monitor);
  // The replaced monitor is stopped even though the test still holds it; otherwise two could watch
  // the same game.
  EXPECT_FALSE(old_monitor->running());
  EXPECT_FALSE(bridge().game().monitor()->running());
  EXPECT_EQ(old_launcher->location().root, bridge().game().location().root);

  bridge().call("update_config", json::array({json{{"game_exe_name", "Other.exe"}}}));
  EXPECT_EQ(bridge().game().launcher()->exe_name(), "Other.exe");
  // A launcher keeps the name it was built with, so old holders are unaffected by later settings.
  EXPECT_EQ(old_launcher->exe_name(), image_);
  // A setting unrelated to the game must leave the launcher's program name as it was.
  bridge().call("update_config", json::array({json{{"close_behavior", "exit"}}}));
  EXPECT_EQ(bridge().game().launcher()->exe_name(), "Other.exe");
}

}  // namespace
}  // namespace hvk
