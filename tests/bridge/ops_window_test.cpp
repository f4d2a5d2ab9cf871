/*
 * Covers the operations around the application window: start-up notices, close behaviour, opening
 * web addresses, the window frame and the background image. The fixture's window and opener record
 * what they are asked to do and can be told to fail, so tests check those records next to the
 * replies. Settings are read back in two ways, from the bridge's live config and from a second
 * Config loaded from the same file, which tells a remembered value from a saved one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "backend/bridge/bridge.hpp"
#include "backend/core/digest.hpp"
#include "backend/core/path_text.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

class WindowOperationsTest : public test::BridgeFixture {
 protected:
  json call(const std::string& name, json args = json::array()) {
    return bridge().call(name, args);
  }
  json stored(std::string_view key) { return bridge().config().get(key); }
  // What a fresh start reads from config.json.
  json saved(std::string_view key) {
    // A value that was changed only in the bridge's memory would not show up in this second
    // Config.
    Config reloaded(paths().config_file(), test::test_cipher(dir_ / "home" / "secret.key"),
                    paths().home);
    return reloaded.get(key);
  }
};

TEST_F(WindowOperationsTest, PurchaseTipShowsOnTheThirdToFifthStart) {
  // On a fresh config the first call raises the count from 0 to 1 and draws a threshold. With 3 as
  // the lowest threshold, the tip cannot show yet.
  const json first = call("get_purchase_tip");
  EXPECT_EQ(first, (json{{"show", false}, {"total", 1}, {"url", STEAM_PURCHASE_URL}}));
  EXPECT_EQ(saved("purchase_tip_count"), 1);
  EXPECT_GE(saved("purchase_tip_threshold"), 3);
  EXPECT_LE(saved("purchase_tip_threshold"), 5);

  // The call raises the count from 2 to 3, which reaches the threshold, so the tip shows. The
  // count then returns to 0 and a new threshold is drawn, while the total goes on from 1 to 2.
  bridge().config().update({{"purchase_tip_count", 2}, {"purchase_tip_threshold", 3}});
  EXPECT_EQ(call("get_purchase_tip")["show"], true);
  EXPECT_EQ(stored("purchase_tip_count"), 0);
  EXPECT_EQ(stored("purchase_tip_total"), 2);
  EXPECT_GE(stored("purchase_tip_threshold"), 3);
  EXPECT_LE(stored("purchase_tip_threshold"), 5);

  // A threshold out of range is drawn again before the comparison: never shown at count 1.
  bridge().config().update({{"purchase_tip_count", 0}, {"purchase_tip_threshold", 9}});
  // 9 lies outside 3 to 5. After the redraw the count goes from 0 to 1, below any threshold that
  // can be drawn, so the result does not depend on chance.
  EXPECT_EQ(call("get_purchase_tip")["show"], false);
  EXPECT_GE(stored("purchase_tip_threshold"), 3);
  EXPECT_LE(stored("purchase_tip_threshold"), 5);
  EXPECT_EQ(stored("purchase_tip_count"), 1);
}

TEST_F(WindowOperationsTest, AnUnreadableCounterFailsTheCallAndStoresNothing) {
  // The total is readable, so a call that saved its values one by one could raise it to 8 before
  // failing on the count. It has to stay at 7.
  bridge().config().update({{"purchase_tip_count", "lots"}, {"purchase_tip_total", 7}});
  EXPECT_ANY_THROW(call("get_purchase_tip"));
  EXPECT_EQ(stored("purchase_tip_count"), "lots");
  EXPECT_EQ(stored("purchase_tip_total"), 7);
}

TEST_F(WindowOperationsTest, DisclaimerAndCloseBehaviourAreRememberedAcrossStarts) {
  EXPECT_EQ(call("get_disclaimer_required"), true);
  call("ack_disclaimer");
  EXPECT_EQ(call("get_disclaimer_required"), false);
  EXPECT_EQ(saved("disclaimer_seen"), true);

  // Only the exact texts are kept. Different capitals, an extra space or a value that is not text
  // are all stored as "ask".
  const std::vector<std::pair<json, json>> cases{
      {"minimize", "minimize"}, {"exit", "exit"}, {"ask", "ask"},   {"Minimize", "ask"},
      {" exit", "ask"},         {5, "ask"},       {nullptr, "ask"},
  };
  for (const auto& [given, kept] : cases) {
    call("set_close_behavior", json::array({given}));
    EXPECT_EQ(call("get_close_behavior"), kept) << given;
    EXPECT_EQ(saved("close_behavior"), kept) << given;
  }
  // Read as stored; only an empty value means "ask".
  bridge().config().set("close_behavior", "");
  EXPECT_EQ(call("get_close_behavior"), "ask");
  // Written straight to the config, "tray" skips the check made by set_close_behavior, and reading
  // does not repeat that check.
  bridge().config().set("close_behavior", "tray");
  EXPECT_EQ(call("get_close_behavior"), "tray");
}

TEST_F(WindowOperationsTest, OpenUrlHandsOnlyWebAddressesToTheBrowser) {
  const std::vector<std::pair<json, bool>> cases{
      {"  https://example.com/a b \t", true},
      {"http://127.0.0.1:8/", true},
      {"HTTPS://example.com", false},
      {"Http://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"--help https://example.com", false},
      {"", false},
      {"   ", false},
      {42, false},
      {nullptr, false},
  };
  for (const auto& [url, accepted] : cases)
    EXPECT_EQ(call("open_url", json::array({url})), accepted) << url;
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.com/a b", "http://127.0.0.1:8/"}));

  // The address is acceptable, so false here reports that the opener failed.
  opener_fails_ = true;
  EXPECT_EQ(call("open_url", json::array({"https://example.com"})), false);
}

TEST_F(WindowOperationsTest, TheFrameFollowsTheWindowsOwnEvents) {
  bridge().bind_window_events();
  // The test calls both handlers itself below, so it must stop here if either was not set.
  ASSERT_TRUE(window_->maximized_handler && window_->restored_handler);
  EXPECT_EQ(call("get_window_state"), (json{{"maximized", false}}));

  // This window has no toggle of its own: the last event decides.
  call("toggle_maximize");
  // A toggle only asks the window to change; the event is what updates the state. So the first
  // toggle asks for maximize, the second, after this event, for restore, and the third, after the
  // restored event, for maximize again.
  window_->maximized_handler();
  call("toggle_maximize");
  window_->restored_handler();
  call("toggle_maximize");
  call("minimize_window");
  EXPECT_EQ(call("begin_window_drag"), true);
  call("close_window");
  EXPECT_EQ(window_->actions(),
            (std::vector<std::string>{"maximize", "restore", "maximize", "minimize", "destroy"}));
  // One script line is sent for each event and none for a toggle.
  EXPECT_EQ(window_->scripts(), (std::vector<std::string>{Bridge::maximize_state_line(true),
                                                          Bridge::maximize_state_line(false)}));
  // The last toggle asked for maximize, but no event followed, so the state still reads false.
  EXPECT_EQ(call("get_window_state"), (json{{"maximized", false}}));
}

TEST_F(WindowOperationsTest, WithoutAWindowTheFrameOperationsDoNothing) {
  // The fixture keeps its own hold on the window, so its record can still be checked after the
  // bridge has let go of it.
  bridge().attach_window(nullptr);
  for (const char* name : {"minimize_window", "toggle_maximize", "close_window"})
    EXPECT_EQ(call(name), json()) << name;
  EXPECT_EQ(call("pick_background_image"),
            (json{{"ok", false}, {"error", "窗口未就绪"}, {"kind", "unknown"}}));
  EXPECT_TRUE(window_->actions().empty());
}

TEST_F(WindowOperationsTest, ChosenBackgroundIsCopiedWithItsTimesAndShownAsADataUri) {
  // The capital extension is deliberate: the copy is named bg.jpg and its type is still recognised
  // as image/jpeg.
  const auto photo = dir_ / "pics" / "Photo.JPG";
  test::write_file(photo, "jpeg bytes");
  // Fifty hours back is far enough that a copy stamped with the current time could not match by
  // accident.
  std::filesystem::last_write_time(
      photo, std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
  // As the file system kept it: some keep whole seconds only.
  const auto when = std::filesystem::last_write_time(photo);
  window_->dialog_result = {path_text(photo)};

  const json picked = call("pick_background_image");
  const auto copy = paths().app_dir / "backgrounds" / "bg.jpg";
  EXPECT_EQ(picked, (json{{"ok", true},
                          {"path", path_text(copy)},
                          {"data_uri", "data:image/jpeg;base64," + base64_encode("jpeg bytes")}}));
  EXPECT_EQ(
      window_->last_filters,
      (std::vector<std::string>{"图片文件 (*.png;*.jpg;*.jpeg;*.bmp;*.webp)", "所有文件 (*.*)"}));
  EXPECT_EQ(std::filesystem::last_write_time(copy), when);

  // The page stores the path; the image comes back from it.
  call("update_config",
       json::array({json{{"appearance", {{"background_image", picked["path"]}}}}}));
  EXPECT_EQ(call("background_image_data")["data"], picked["data_uri"]);

  // The current background chosen again: a copy onto itself is refused.
  window_->dialog_result = {path_text(copy)};
  const json again = call("pick_background_image");
  EXPECT_EQ(again["ok"], false);
  EXPECT_TRUE(again["error"].get<std::string>().starts_with("复制背景图失败：")) << again;
  // Opening the target for writing before noticing that it is also the source would have emptied
  // it.
  EXPECT_EQ(test::read_file(copy), "jpeg bytes");
}

TEST_F(WindowOperationsTest, BackgroundChoicesThatGoWrong) {
  // Without an extension the file is treated as a PNG, both in the copy's name and in the data
  // URI. The content is not examined, as "png?" is no image.
  const auto plain = dir_ / "noext";
  test::write_file(plain, "png?");
  window_->dialog_result = {path_text(plain)};
  const json picked = call("pick_background_image");
  EXPECT_EQ(picked["path"], path_text(paths().app_dir / "backgrounds" / "bg.png"));
  EXPECT_EQ(picked["data_uri"], "data:image/png;base64," + base64_encode("png?"));

  // An empty result means the user closed the dialog, which is marked as canceled and carries no
  // error text.
  window_->dialog_result = {};
  EXPECT_EQ(call("pick_background_image"), (json{{"ok", false}, {"canceled", true}}));
  window_->dialog_result = {path_text(dir_ / "gone.png")};
  EXPECT_EQ(call("pick_background_image"),
            (json{{"ok", false}, {"error", "所选文件不存在"}, {"kind", "not_found"}}));
  // A folder exists but is not a file, so it gets the same answer as a path that is gone.
  window_->dialog_result = {path_text(dir_.path())};
  EXPECT_EQ(call("pick_background_image"),
            (json{{"ok", false}, {"error", "所选文件不存在"}, {"kind", "not_found"}}));

  // The capture must exist before the call that logs. The same message is expected in the reply
  // and in the log.
  test::LogCapture log;
  window_->dialog_error = "no portal";
  EXPECT_EQ(call("pick_background_image"),
            (json{{"ok", false}, {"error", "打开文件选择框失败：no portal"}, {"kind", "unknown"}}));
  EXPECT_TRUE(log.contains("[WARNING] backend.bridge: 打开文件选择框失败：no portal"));
}

TEST_F(WindowOperationsTest, StoredBackgroundThatIsMissingGivesNoImage) {
  // A background that is unset, stored in the wrong shape or deleted from disk is no failure to
  // the page: ok stays true and data is empty.
  const json none{{"ok", true}, {"data", ""}};
  EXPECT_EQ(call("background_image_data"), none);
  bridge().config().set("appearance", "not an object");
  EXPECT_EQ(call("background_image_data"), none);

  test::LogCapture log;
  const auto deleted = path_text(dir_ / "deleted.png");
  bridge().config().set("appearance", {{"background_image", deleted}});
  EXPECT_EQ(call("background_image_data"), none);
  EXPECT_TRUE(log.contains("[WARNING] backend.bridge: 背景图文件不存在：" + deleted)) << log.text();
}

}  // namespace
}  // namespace hvk
