/*
 * Drives the diagnosis operations through the bridge while a scripted world supplies the processes
 * the monitor sees. A test sets the process list, begins the monitor and steps the world forward;
 * an alert then travels to the page as a script line, into the status record and into the report.
 * watch_game waits for a first poll, so later steps meet a monitor that is already looking.
 */
#include <gtest/gtest.h>

#include "backend/bridge/bridge.hpp"
#include "backend/core/path_text.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/fake_game_world.hpp"

namespace hvk {
namespace {

const GameProcess GAME{"RustedWarfare.exe", 812};

class DiagnoseOperationsTest : public test::BridgeFixture {
 protected:
  // The monitor's loop waits on the world: the bridge must go first.
  ~DiagnoseOperationsTest() override { bridge_.reset(); }

  BridgeOptions options() override {
    BridgeOptions options = BridgeFixture::options();
    // Only the monitor's view of the system is replaced; the rest of the fixture's options stay as
    // they are.
    options.monitor_environment = world_.environment(dir_ / "home");
    return options;
  }

  std::filesystem::path game() const { return dir_ / "RW"; }
  json call(const std::string& name, json args = json::array()) {
    return bridge().call(name, args);
  }
  // Reads the file, not the settings in memory, so a switch that was never written out would show.
  json stored_setting() const {
    return json::parse(test::read_file(paths().config_file()))["fault_diagnose_enabled"];
  }

  // Starts watching a game that has appeared.
  void watch_game() {
    world_.set_procs({GAME});
    bridge().game().monitor()->begin();
    ASSERT_TRUE(world_.await_polls(1));
    ASSERT_TRUE(bridge().game().monitor()->running());
  }

  test::FakeGameWorld world_;
};

TEST_F(DiagnoseOperationsTest, SwitchingOffStopsMonitoringAtOnceAndOnStartsNothing) {
  watch_game();
  EXPECT_EQ(call("get_diagnose_status"),
            (json{{"enabled", true}, {"monitoring", true}, {"last_alert", nullptr}}));

  EXPECT_EQ(call("set_diagnose_enabled", json::array({false})), json());
  EXPECT_FALSE(bridge().game().monitor()->running());
  EXPECT_EQ(stored_setting(), false);
  EXPECT_EQ(call("get_diagnose_status"),
            (json{{"enabled", false}, {"monitoring", false}, {"last_alert", nullptr}}));

  // A value that is not a boolean counts by its truth: "yes" stores true here and 0 stores false
  // below. Monitoring stays false because switching on only stores the setting.
  EXPECT_EQ(call("set_diagnose_enabled", json::array({"yes"})), json());
  EXPECT_EQ(stored_setting(), true);
  EXPECT_EQ(call("get_diagnose_status"),
            (json{{"enabled", true}, {"monitoring", false}, {"last_alert", nullptr}}));
  call("set_diagnose_enabled", json::array({0}));
  EXPECT_EQ(stored_setting(), false);
}

TEST_F(DiagnoseOperationsTest, AnAlertReachesThePageTheStatusAndTheReport) {
  call("update_config", json::array({json{{"game_install_path", path_text(game())}}}));
  // Two bytes are enough for the program to be found, and they round to the 0.0 MB in the report's
  // first item.
  test::write_file(game() / "RustedWarfare.exe", "MZ");
  watch_game();
  // The second list holds the pids that do not respond. 812 is GAME's, so the report counts 1
  // process and 1 hung.
  world_.set_procs({GAME}, {812});
  ASSERT_TRUE(world_.step_to(10));
  ASSERT_TRUE(world_.step_to(20));

  const auto alert = bridge().game().monitor()->last_alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(window_->scripts(), std::vector<std::string>{Bridge::event_line(
                                    EVT_DIAGNOSE_ALERT, json{{"kind", "hang"},
                                                             {"title", alert->title},
                                                             {"message", alert->message},
                                                             {"detail", *alert->detail}})});
  const json status = call("get_diagnose_status");
  // The status record also carries the time, which the event sent to the page leaves out.
  EXPECT_EQ(status["last_alert"], (json{{"kind", "hang"},
                                        {"title", alert->title},
                                        {"message", alert->message},
                                        {"detail", *alert->detail},
                                        {"time", alert->time}}));
  EXPECT_EQ(status["monitoring"], true);

  const json report = call("run_diagnosis");
  ASSERT_EQ(report["items"].size(), 7u) << report;
  EXPECT_EQ(report["items"][0]["message"], "已找到 RustedWarfare.exe（0.0 MB）");
  // The report sees the processes the monitor sees; Linux knows no hung windows, the fake world
  // does.
  EXPECT_EQ(report["items"][1]["message"], "检测到 1 个游戏进程，其中 1 个无响应");
  EXPECT_EQ(report["items"][6]["id"], "last_alert");
  EXPECT_EQ(report["summary"], "发现 2 项警告，未发现致命错误");
}

}  // namespace
}  // namespace hvk
