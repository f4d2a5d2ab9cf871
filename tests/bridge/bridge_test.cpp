/*
 * Checks what the page gets from the bridge: the table of operations it may call, the effect of
 * calls on the configuration, and the script lines that carry events back. Calls go in by name
 * with a JSON array of arguments, and their effect is read from config_ or from the saved file.
 * Events run the other way and are read from the scripts the fake window collected. The expected
 * lines are compared character by character, so a change of spacing or key order fails here.
 */
#include "backend/bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/bridge_fixture.hpp"

namespace hvk {
namespace {

class BridgeTest : public test::BridgeFixture {};

// Starting from the empty string, each name has to be strictly greater than the one before, which
// rules out duplicates as well as disorder. A leading underscore marks a name the page must not
// see.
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

// The whole operation table as the page sees it: names in code-point order, each with its
// parameters. A change here is a change of the page's contract.
TEST_F(BridgeTest, OperationListIsExactlyTheTable) {
  // A new operation goes in at its sorted place with its parameters in the order of the call,
  // because the comparison below is between arrays and position counts.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"account_backup_now", {}},
      {"account_backup_status", {}},
      {"account_captcha", {}},
      {"account_health", {}},
      {"account_login", {"username", "password", "captcha_id", "captcha_answer"}},
      {"account_logout", {}},
      {"account_me", {}},
      {"account_profile_pull", {}},
      {"account_profile_upload", {"preferences_xml", "mods"}},
      {"account_register",
       {"username", "password", "captcha_id", "captcha_answer", "phone", "email"}},
      {"account_restore", {}},
      {"ack_disclaimer", {}},
      {"background_image_data", {}},
      {"backup_saves", {"paths"}},
      {"begin_window_drag", {}},
      {"cancel_download", {"task_id"}},
      {"clear_finished_downloads", {}},
      {"clear_game_cache", {"targets"}},
      {"close_window", {}},
      {"confirm_resource", {"task_id", "action"}},
      {"delete_save_backup", {"name"}},
      {"delete_saves", {"paths"}},
      {"download_resource", {"kind", "title", "downurl"}},
      {"game_running", {}},
      {"get_account_status", {}},
      {"get_app_info", {}},
      {"get_close_behavior", {}},
      {"get_config", {}},
      {"get_diagnose_status", {}},
      {"get_disclaimer_required", {}},
      {"get_downloads", {}},
      {"get_frp_config", {}},
      {"get_frp_status", {}},
      {"get_game_archive_size", {}},
      {"get_game_status", {}},
      {"get_game_version", {}},
      {"get_platform_status", {}},
      {"get_purchase_tip", {}},
      {"get_window_state", {}},
      {"install_game", {}},
      {"kill_game", {}},
      {"launch_game", {"raw_args"}},
      {"list_installed", {"kind"}},
      {"list_save_backups", {}},
      {"list_saves", {}},
      {"minimize_window", {}},
      {"open_game_folder", {"which"}},
      {"open_saves_dir", {}},
      {"open_url", {"url"}},
      {"pause_download", {"task_id"}},
      {"pick_background_image", {}},
      {"pick_game_folder", {}},
      {"platform_mod_detail", {"mod_id"}},
      {"platform_mod_download", {"mod_id", "title", "kind"}},
      {"platform_mod_feedback", {"mod_id", "content"}},
      {"platform_mod_feedbacks", {"mod_id"}},
      {"platform_mod_upload", {"title", "kind", "version", "description"}},
      {"restore_save_backup", {"name", "missing_into_game"}},
      {"resume_download", {"task_id"}},
      {"run_diagnosis", {}},
      {"search_maps", {"keyword", "page", "pages"}},
      {"search_mods", {"keyword", "page", "pages"}},
      {"search_platform_mods", {"keyword", "kind", "page"}},
      {"set_account_config", {}},
      {"set_close_behavior", {"behavior"}},
      {"set_diagnose_enabled", {"enabled"}},
      {"set_frp_config", {"updates"}},
      {"start_frp", {}},
      {"stop_frp", {}},
      {"toggle_maximize", {}},
      {"update_config", {"updates"}},
  };
  // An operation without parameters is expected with an empty array, not null, since an empty
  // vector converts to [].
  json golden = json::array();
  for (const auto& [name, params] : expected)
    golden.push_back({{"func", name}, {"params", params}});
  EXPECT_EQ(bridge().operations().operation_list(), golden);
}

TEST_F(BridgeTest, AppInfoAndConfig) {
  EXPECT_EQ(bridge().call("get_app_info", json::array()),
            (json{{"version", "2.3.1"}, {"build_date", "2026-08-05"}}));
  EXPECT_EQ(bridge().call("get_config", json::array()), config_->all());
}

// Sections are treated differently: window and appearance are merged key by key, the others are
// replaced. The merge stops after one level, so an object inside appearance is replaced whole.
TEST_F(BridgeTest, UpdateConfigMergesWindowAndAppearanceOneLevel) {
  bridge().call(
      "update_config",
      json::array({json{{"window", {{"width", 1600}}},
                        {"appearance", {{"theme", "dark"}, {"home_modules", {{"launch", false}}}}},
                        {"frp", {{"server_port", 7001}}},
                        {"close_behavior", "exit"}}}));
  // Only the width was sent; the height of 800 was there before and survives.
  EXPECT_EQ(config_->get("window"), (json{{"width", 1600}, {"height", 800}}));
  const json appearance = config_->get("appearance");
  EXPECT_EQ(appearance["theme"], "dark");
  EXPECT_EQ(appearance["density"], "comfortable");
  // One level down there is no merge: "launch" is the only module left.
  EXPECT_EQ(appearance["home_modules"], (json{{"launch", false}}));
  // frp is not a merged section, so the port is now its only key.
  EXPECT_EQ(config_->get("frp"), (json{{"server_port", 7001}}));
  // Saved at once.
  EXPECT_EQ(json::parse(test::read_file(paths().config_file()))["close_behavior"], "exit");
}

// An argument that is no object changes nothing and does not even cause a save, which is why the
// configuration file must still be missing after the loop.
TEST_F(BridgeTest, UpdateConfigIgnoresNonObjectsAndTakesWindowAloneOverNonObject) {
  // Called only for its effect, ahead of the first use of config_.
  bridge();
  config_->set("window", "broken");
  for (const json& bad : {json("x"), json(3), json::array({1}), json()})
    bridge().call("update_config", json::array({bad}));
  EXPECT_FALSE(std::filesystem::exists(paths().config_file()));
  // The stored window is a string here, so there is nothing to merge into: the new object stands
  // alone, without a height.
  bridge().call("update_config", json::array({json{{"window", {{"width", 900}}}}}));
  EXPECT_EQ(config_->get("window"), (json{{"width", 900}}));
}

// The payload goes into the script as JSON with a blank after colons and commas, its keys in the
// order they were given and Chinese text left as it is.
TEST_F(BridgeTest, EventsAreOneLineOfScriptWithUnescapedPayload) {
  bridge().send_event(EVT_TOAST, json{{"message", "下载完成：坦克"}, {"kind", "success"}});
  EXPECT_EQ(window_->scripts(),
            std::vector<std::string>{
                "window.dispatchEvent(new CustomEvent('rw:toast', {detail:{\"message\": "
                "\"下载完成：坦克\", \"kind\": \"success\"}}));"});
}

// This line differs from that of other events: there is a blank after "detail:" and the key
// maximized has no quotes. It is made without a bridge, so both values can be checked directly.
TEST_F(BridgeTest, MaximizeStateHasItsOwnLineForm) {
  EXPECT_EQ(Bridge::maximize_state_line(true),
            "window.dispatchEvent(new CustomEvent('rw:window:maxstate', {detail: {maximized: "
            "true}}));");
  EXPECT_EQ(Bridge::maximize_state_line(false),
            "window.dispatchEvent(new CustomEvent('rw:window:maxstate', {detail: {maximized: "
            "false}}));");
}

// Detaching leaves the fixture's window_ alive, so its script list can show that neither an event
// nor a plain script reached it.
TEST_F(BridgeTest, NoWindowNoEvent) {
  bridge().attach_window(nullptr);
  bridge().send_event(EVT_STATUS, json{{"task_id", "x"}});
  bridge().run_script("alert(1);");
  EXPECT_TRUE(window_->scripts().empty());
}

}  // namespace
}  // namespace hvk
