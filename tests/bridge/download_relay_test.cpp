#include "backend/bridge/download_relay.hpp"

#include <gtest/gtest.h>

#include "backend/catalog/installed_index.hpp"
#include "backend/download/resource_history.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/history_entry.hpp"
#include "tests/support/page_events.hpp"

namespace hvk {
namespace {

using test::page_events;

using test::history_entry;

class DownloadRelayTest : public test::BridgeFixture {
 protected:
  DownloadRelay& relay() { return bridge().download_relay(); }
  ResourceHistory& history() { return bridge().resource_history(); }
  InstalledIndex& index() { return bridge().installed_index(); }
  // Builds both indexes, then installs one more of each kind behind their back.
  void build_both_indexes() {
    bridge().call("update_config",
                  json::array({json{{"game_install_path", (dir_ / "games" / "RW").string()}}}));
    index().names("mod");
    index().names("map");
    test::write_file(bridge().resource_root("mod") / "Later.rwmod", "x");
    test::write_file(bridge().resource_root("map") / "Later.tmx", "x");
  }
  // Whether the index of the kind was dropped (and so lists the late one).
  bool dropped(const char* kind) { return index().names(kind)->contains("Later"); }
  std::vector<test::PageEvent> events() { return page_events(window_->scripts()); }
  static json status_detail(const char* id, const char* status, json error = nullptr) {
    return json{{"task_id", id}, {"status", status}, {"error", std::move(error)}};
  }
};

TEST_F(DownloadRelayTest, CompletedModDropsItsIndexRecordsHistoryThenTellsThePage) {
  build_both_indexes();
  history().save(history_entry("mod", "Tank", "old Tank"));
  history().save(history_entry("map", "Hills", "Hills"));
  history().put_pending("mod_0123456789", history_entry("mod", "Tank", "坦克 v2"));

  relay().dispatch_status("mod_0123456789", "completed", std::nullopt);

  EXPECT_TRUE(dropped("mod"));
  EXPECT_FALSE(dropped("map"));
  EXPECT_FALSE(history().pending("mod_0123456789"));
  EXPECT_EQ(history().load(), (json::array({history_entry("map", "Hills", "Hills"),
                                            history_entry("mod", "Tank", "坦克 v2")})));
  const auto sent = events();
  ASSERT_EQ(test::event_names(sent),
            (std::vector<std::string>{"rw:installed:changed", "rw:toast", "rw:download:status"}));
  EXPECT_EQ(sent[0].detail, (json{{"kind", "mod"}, {"task_id", "mod_0123456789"}}));
  EXPECT_EQ(sent[1].detail, (json{{"message", "下载完成"}, {"kind", "success"}}));
  EXPECT_EQ(sent[2].detail, status_detail("mod_0123456789", "completed"));
}

TEST_F(DownloadRelayTest, CompletedPlatformMapCountsAsAMap) {
  build_both_indexes();
  history().put_pending("pl_map_0123456789", history_entry("map", "Hills", "Hills"));
  relay().dispatch_status("pl_map_0123456789", "completed", std::nullopt);
  EXPECT_FALSE(dropped("mod"));
  EXPECT_TRUE(dropped("map"));
  EXPECT_EQ(history().load(), json::array({history_entry("map", "Hills", "Hills")}));
  EXPECT_EQ(events().at(0).detail, (json{{"kind", "map"}, {"task_id", "pl_map_0123456789"}}));
}

TEST_F(DownloadRelayTest, CompletedResourceWithoutPendingEntryWritesNoHistory) {
  relay().dispatch_status("map_0123456789", "completed", std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(history().path()));
  EXPECT_EQ(test::event_names(events()),
            (std::vector<std::string>{"rw:installed:changed", "rw:toast", "rw:download:status"}));
}

TEST_F(DownloadRelayTest, CompletedGameIsOnlyAToastAndTheStatus) {
  build_both_indexes();
  relay().dispatch_status("game_install", "completed", std::nullopt);
  EXPECT_FALSE(dropped("mod"));
  EXPECT_FALSE(dropped("map"));
  EXPECT_FALSE(std::filesystem::exists(history().path()));
  EXPECT_EQ(test::event_names(events()),
            (std::vector<std::string>{"rw:toast", "rw:download:status"}));
}

TEST_F(DownloadRelayTest, FailuresBecomeADialogOrAToast) {
  const std::string reject = "REJECT:资源文件格式不正确（应为 .tmx），已拒绝下载";
  relay().dispatch_status("map_1", "failed", reject);
  relay().dispatch_status("mod_2", "failed", std::nullopt);
  relay().dispatch_status("mod_3", "failed", "");
  relay().dispatch_status("game_install", "failed", "HTTP 404 Not Found");
  relay().dispatch_status("mod_4", "failed", "REJECT:  spaced \u3000");
  const auto sent = events();
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent[0].name, "rw:blocked");
  EXPECT_EQ(sent[0].detail, (json{{"message", "资源文件格式不正确（应为 .tmx），已拒绝下载"}}));
  EXPECT_EQ(sent[1].detail, status_detail("map_1", "failed", reject));
  EXPECT_EQ(sent[2].detail, (json{{"message", "下载失败：未知错误"}, {"kind", "error"}}));
  EXPECT_EQ(sent[3].detail, status_detail("mod_2", "failed"));
  EXPECT_EQ(sent[4].detail, (json{{"message", "下载失败：未知错误"}, {"kind", "error"}}));
  EXPECT_EQ(sent[6].detail, (json{{"message", "下载失败：HTTP 404 Not Found"}, {"kind", "error"}}));
  EXPECT_EQ(sent[8].detail, (json{{"message", "spaced"}}));
}

TEST_F(DownloadRelayTest, OtherStatusesSendOnlyTheStatus) {
  for (const char* status : {"pending", "downloading", "extracting"})
    relay().dispatch_status("mod_1", status, std::nullopt);
  relay().dispatch_status("mod_1", "canceled", "用户取消");
  const auto sent = events();
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& event : sent)
    EXPECT_EQ(event.name, "rw:download:status");
  EXPECT_EQ(sent[3].detail, status_detail("mod_1", "canceled", "用户取消"));
}

TEST_F(DownloadRelayTest, ConfirmationCarriesKindTitleFolderAndTop) {
  history().put_pending("pl_mod_0123456789", history_entry("mod", "Tank", "坦克"));
  relay().dispatch_status("pl_mod_0123456789", "needs_confirm", std::nullopt);
  relay().dispatch_status("game_install", "needs_confirm", std::nullopt);
  const auto sent = events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].detail, (json{{"task_id", "pl_mod_0123456789"},
                                  {"status", "needs_confirm"},
                                  {"error", nullptr},
                                  {"kind", "mod"},
                                  {"title", "坦克"},
                                  {"folder", "Tank"},
                                  {"top", ""}}));
  EXPECT_EQ(sent[1].detail, (json{{"task_id", "game_install"},
                                  {"status", "needs_confirm"},
                                  {"error", nullptr},
                                  {"kind", "map"},
                                  {"title", ""},
                                  {"folder", ""},
                                  {"top", ""}}));
}

TEST_F(DownloadRelayTest, WithoutAWindowTheIndexAndHistoryStillChange) {
  build_both_indexes();
  bridge().attach_window(nullptr);
  history().put_pending("mod_1", history_entry("mod", "Tank", "Tank"));
  relay().dispatch_status("mod_1", "completed", std::nullopt);
  relay().dispatch_progress("mod_1", 5, 10);
  relay().toast("x");
  relay().dispatch_blocked("y");
  EXPECT_TRUE(dropped("mod"));
  EXPECT_EQ(history().load(), json::array({history_entry("mod", "Tank", "Tank")}));
  EXPECT_TRUE(window_->scripts().empty());
}

TEST_F(DownloadRelayTest, ProgressOfAnUnknownTaskHasSpeedZero) {
  relay().dispatch_progress("mod_1", 5, 10);
  const auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "rw:download:progress");
  EXPECT_EQ(sent[0].detail,
            (json{{"task_id", "mod_1"}, {"downloaded", 5}, {"total", 10}, {"speed", 0.0}}));
  EXPECT_NE(window_->scripts().at(0).find("\"speed\": 0.0"), std::string::npos);
}

TEST_F(DownloadRelayTest, GamePathChangeDropsBothIndexes) {
  build_both_indexes();
  bridge().call("update_config", json::array({json{{"game_exe_name", "RustedWarfare.exe"}}}));
  EXPECT_TRUE(dropped("mod"));
  EXPECT_TRUE(dropped("map"));
}

}  // namespace
}  // namespace hvk
