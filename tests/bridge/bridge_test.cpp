#include "backend/bridge/bridge.hpp"

#include <gtest/gtest.h>

#include "tests/support/bridge_fixture.hpp"

namespace hvk {
namespace {

class BridgeTest : public test::BridgeFixture {};

TEST_F(BridgeTest, OperationListOffersNothingPrivate) {
  const json list = bridge().operations().operation_list();
  ASSERT_FALSE(list.empty());
  std::string previous;
  for (const json& entry : list) {
    const std::string name = entry["func"];
    EXPECT_NE(name.front(), '_');
    EXPECT_LT(previous, name);
    EXPECT_TRUE(entry["params"].is_array());
    previous = name;
  }
}

TEST_F(BridgeTest, AppInfoAndConfig) {
  EXPECT_EQ(bridge().call("get_app_info", json::array()),
            (json{{"version", "2.3.1"}, {"build_date", "2026-08-05"}}));
  EXPECT_EQ(bridge().call("get_config", json::array()), config_->all());
}

TEST_F(BridgeTest, UpdateConfigMergesWindowAndAppearanceOneLevel) {
  bridge().call(
      "update_config",
      json::array({json{{"window", {{"width", 1600}}},
                        {"appearance", {{"theme", "dark"}, {"home_modules", {{"launch", false}}}}},
                        {"frp", {{"server_port", 7001}}},
                        {"close_behavior", "exit"}}}));
  EXPECT_EQ(config_->get("window"), (json{{"width", 1600}, {"height", 800}}));
  const json appearance = config_->get("appearance");
  EXPECT_EQ(appearance["theme"], "dark");
  EXPECT_EQ(appearance["density"], "comfortable");
  EXPECT_EQ(appearance["home_modules"], (json{{"launch", false}}));
  EXPECT_EQ(config_->get("frp"), (json{{"server_port", 7001}}));
  // Saved at once.
  EXPECT_EQ(json::parse(test::read_file(paths().config_file()))["close_behavior"], "exit");
}

TEST_F(BridgeTest, UpdateConfigIgnoresNonObjectsAndTakesWindowAloneOverNonObject) {
  bridge();
  config_->set("window", "broken");
  for (const json& bad : {json("x"), json(3), json::array({1}), json()})
    bridge().call("update_config", json::array({bad}));
  EXPECT_FALSE(std::filesystem::exists(paths().config_file()));
  bridge().call("update_config", json::array({json{{"window", {{"width", 900}}}}}));
  EXPECT_EQ(config_->get("window"), (json{{"width", 900}}));
}

TEST_F(BridgeTest, EventsAreOneLineOfScriptWithUnescapedPayload) {
  bridge().send_event(EVT_TOAST, json{{"message", "下载完成：坦克"}, {"kind", "success"}});
  EXPECT_EQ(window_->scripts(),
            std::vector<std::string>{
                "window.dispatchEvent(new CustomEvent('rw:toast', {detail:{\"message\": "
                "\"下载完成：坦克\", \"kind\": \"success\"}}));"});
}

TEST_F(BridgeTest, MaximizeStateHasItsOwnLineForm) {
  EXPECT_EQ(Bridge::maximize_state_line(true),
            "window.dispatchEvent(new CustomEvent('rw:window:maxstate', {detail: {maximized: "
            "true}}));");
  EXPECT_EQ(Bridge::maximize_state_line(false),
            "window.dispatchEvent(new CustomEvent('rw:window:maxstate', {detail: {maximized: "
            "false}}));");
}

TEST_F(BridgeTest, NoWindowNoEvent) {
  bridge().attach_window(nullptr);
  bridge().send_event(EVT_STATUS, json{{"task_id", "x"}});
  bridge().run_script("alert(1);");
  EXPECT_TRUE(window_->scripts().empty());
}

}  // namespace
}  // namespace hvk
