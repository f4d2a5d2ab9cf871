/*
 * Checks what the relay does with reports from downloads: a status can drop an installed index,
 * move a pending entry into the history, and send the page events. The tests feed reports straight
 * to the relay, with no real transfer, and read the outcome from the index, the history and the
 * scripts of the fake window. The order of events is part of what is checked: the status event
 * comes last, after a notice of changed files, a toast or a dialog. The pending entry has to be
 * stored under the task's id before the report is dispatched.
 */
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

// The relay, history and index are those the bridge itself owns, so a test sees the same wiring as
// the program.
class DownloadRelayTest : public test::BridgeFixture {
 protected:
  DownloadRelay& relay() { return bridge().download_relay(); }
  ResourceHistory& history() { return bridge().resource_history(); }
  InstalledIndex& index() { return bridge().installed_index(); }
  // Builds both indexes, then installs one more of each kind behind their back.
  void build_both_indexes() {
    // The path is set first because a change of the game's settings drops the indexes; done later,
    // it would hide what a test wants to see.
    bridge().call("update_config",
                  json::array({json{{"game_install_path", (dir_ / "games" / "RW").string()}}}));
    // Asking for the names builds the index. The files written next are therefore unknown to it,
    // and "Later" shows up only if the index was dropped and built anew.
    index().names("mod");
    index().names("map");
    test::write_file(bridge().game().location().resource_dir("mod") / "Later.rwmod", "x");
    test::write_file(bridge().game().location().resource_dir("map") / "Later.tmx", "x");
  }
  // Whether the index of the kind was dropped (and so lists the late one).
  bool dropped(const char* kind) { return index().names(kind)->contains("Later"); }
  std::vector<test::PageEvent> events() { return page_events(window_->scripts()); }
  // Error and kind default to null because the page gets both keys even when nothing failed.
  static json status_detail(const char* id, const char* status, json error = nullptr,
                            json kind = nullptr) {
    return json{{"task_id", id},
                {"status", status},
                {"error", std::move(error)},
                {"error_kind", std::move(kind)}};
  }
  // The id and the kind are given separately, so a test can make them disagree.
  static StatusReport report(const char* id, TaskKind kind, TaskStatus status,
                             std::optional<TaskFailure> failure = std::nullopt) {
    return {id, kind, status, std::move(failure)};
  }
  // A failure of no particular kind, as opposed to a refusal, which the tests spell out with its
  // own kind.
  static TaskFailure error(std::string text) { return {FailureKind::UNKNOWN, std::move(text)}; }
};

// The new entry shares kind and folder with "old Tank" and takes its place, while the map entry
// stays. The result is Hills first and the new Tank at the end, since the replaced entry is
// removed and not edited where it stood.
TEST_F(DownloadRelayTest, CompletedModDropsItsIndexRecordsHistoryThenTellsThePage) {
  build_both_indexes();
  history().save(history_entry("mod", "Tank", "old Tank"));
  history().save(history_entry("map", "Hills", "Hills"));
  history().put_pending("mod_0123456789", history_entry("mod", "Tank", "坦克 v2"));

  relay().dispatch_status(report("mod_0123456789", TaskKind::MOD, TaskStatus::COMPLETED));

  EXPECT_TRUE(dropped("mod"));
  EXPECT_FALSE(dropped("map"));
  // The pending entry is used up, so a repeated report could not record it again.
  EXPECT_FALSE(history().pending("mod_0123456789"));
  EXPECT_EQ(history().load(), (json::array({history_entry("map", "Hills", "Hills"),
                                            history_entry("mod", "Tank", "坦克 v2")})));
  const auto sent = events();
  // The page hears of the changed files before the toast and the final status, by which time the
  // index and the history are already up to date.
  ASSERT_EQ(test::event_names(sent),
            (std::vector<std::string>{"rw:installed:changed", "rw:toast", "rw:download:status"}));
  EXPECT_EQ(sent[0].detail, (json{{"kind", "mod"}, {"task_id", "mod_0123456789"}}));
  EXPECT_EQ(sent[1].detail, (json{{"message", "下载完成"}, {"kind", "success"}}));
  EXPECT_EQ(sent[2].detail, status_detail("mod_0123456789", "completed"));
}

// An id with the platform's prefix leads to the same result as a plain one: only the map index is
// dropped and the event says "map".
TEST_F(DownloadRelayTest, CompletedPlatformMapCountsAsAMap) {
  build_both_indexes();
  history().put_pending("pl_map_0123456789", history_entry("map", "Hills", "Hills"));
  relay().dispatch_status(report("pl_map_0123456789", TaskKind::MAP, TaskStatus::COMPLETED));
  EXPECT_FALSE(dropped("mod"));
  EXPECT_TRUE(dropped("map"));
  EXPECT_EQ(history().load(), json::array({history_entry("map", "Hills", "Hills")}));
  EXPECT_EQ(events().at(0).detail, (json{{"kind", "map"}, {"task_id", "pl_map_0123456789"}}));
}

// With no pending entry there is nothing to record, and the history file is not even created. The
// page is still told as usual, because the files on disk did change.
TEST_F(DownloadRelayTest, CompletedResourceWithoutPendingEntryWritesNoHistory) {
  relay().dispatch_status(report("map_0123456789", TaskKind::MAP, TaskStatus::COMPLETED));
  EXPECT_FALSE(std::filesystem::exists(history().path()));
  EXPECT_EQ(test::event_names(events()),
            (std::vector<std::string>{"rw:installed:changed", "rw:toast", "rw:download:status"}));
}

// The game is neither a mod nor a map, so no index, history or "installed" event is involved.
TEST_F(DownloadRelayTest, CompletedGameIsOnlyAToastAndTheStatus) {
  build_both_indexes();
  relay().dispatch_status(report("game_install", TaskKind::GAME, TaskStatus::COMPLETED));
  EXPECT_FALSE(dropped("mod"));
  EXPECT_FALSE(dropped("map"));
  EXPECT_FALSE(std::filesystem::exists(history().path()));
  EXPECT_EQ(test::event_names(events()),
            (std::vector<std::string>{"rw:toast", "rw:download:status"}));
}

// Seven reports give two events each, fourteen in all: report n, counted from 0, sends its dialog
// or toast as sent[2n] and its status as sent[2n + 1]. The checks below rely on that numbering.
TEST_F(DownloadRelayTest, FailuresBecomeADialogOrAToast) {
  const std::string refusal = "资源文件格式不正确（应为 .tmx），已拒绝下载";
  const TaskFailure rejected{FailureKind::BLOCKED, refusal};
  relay().dispatch_status(report("map_1", TaskKind::MAP, TaskStatus::FAILED, rejected));
  // Without a failure, and likewise with an empty text in the next report, the toast falls back to
  // the words for an unknown error.
  relay().dispatch_status(report("mod_2", TaskKind::MOD, TaskStatus::FAILED));
  relay().dispatch_status(report("mod_3", TaskKind::MOD, TaskStatus::FAILED, error("")));
  relay().dispatch_status(
      report("game_install", TaskKind::GAME, TaskStatus::FAILED, error("HTTP 404 Not Found")));
  relay().dispatch_status(report("mod_4", TaskKind::MOD, TaskStatus::FAILED,
                                 TaskFailure{FailureKind::BLOCKED, "  spaced \u3000"}));
  // Only the kind makes a refusal: a failure's own text cannot pose as one.
  relay().dispatch_status(
      report("mod_5", TaskKind::MOD, TaskStatus::FAILED, error("REJECT:remote text")));
  // A link the server refused may work later: it is an ordinary failure.
  relay().dispatch_status(report("mod_6", TaskKind::MOD, TaskStatus::FAILED,
                                 TaskFailure{FailureKind::DENIED, "HTTP 403 Forbidden"}));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 14u);
  // A blocked file opens a dialog with the bare reason; the other kinds get a toast with a prefix.
  EXPECT_EQ(sent[0].name, "rw:blocked");
  EXPECT_EQ(sent[0].detail, (json{{"message", refusal}}));
  EXPECT_EQ(sent[1].detail, status_detail("map_1", "failed", refusal, "blocked"));
  EXPECT_EQ(sent[2].detail, (json{{"message", "下载失败：未知错误"}, {"kind", "error"}}));
  EXPECT_EQ(sent[3].detail, status_detail("mod_2", "failed"));
  EXPECT_EQ(sent[4].detail, (json{{"message", "下载失败：未知错误"}, {"kind", "error"}}));
  EXPECT_EQ(sent[6].detail, (json{{"message", "下载失败：HTTP 404 Not Found"}, {"kind", "error"}}));
  // The dialog's text is trimmed, including the wide blank U+3000, while the status event below
  // carries the text untouched.
  EXPECT_EQ(sent[8].detail, (json{{"message", "spaced"}}));
  EXPECT_EQ(sent[9].detail, status_detail("mod_4", "failed", "  spaced \u3000", "blocked"));
  EXPECT_EQ(sent[10].name, "rw:toast");
  EXPECT_EQ(sent[10].detail,
            (json{{"message", "下载失败：REJECT:remote text"}, {"kind", "error"}}));
  EXPECT_EQ(sent[12].name, "rw:toast");
  EXPECT_EQ(sent[12].detail,
            (json{{"message", "下载失败：HTTP 403 Forbidden"}, {"kind", "error"}}));
  // DENIED reaches the page as "refused", which keeps it apart from "blocked" although both are
  // refusals of a sort.
  EXPECT_EQ(sent[13].detail, status_detail("mod_6", "failed", "HTTP 403 Forbidden", "refused"));
}

// Both ids point to the wrong kind on purpose. The first, named like a mod, has to drop the map
// index; the second, named like a map, is the game and must send no "installed" event.
TEST_F(DownloadRelayTest, TheTaskKindNotItsIdDecidesWhatACompletionChanges) {
  build_both_indexes();
  history().put_pending("mod_looking", history_entry("map", "Hills", "Hills"));
  relay().dispatch_status(report("mod_looking", TaskKind::MAP, TaskStatus::COMPLETED));
  relay().dispatch_status(report("map_game", TaskKind::GAME, TaskStatus::COMPLETED));
  EXPECT_FALSE(dropped("mod"));
  EXPECT_TRUE(dropped("map"));
  const auto sent = events();
  ASSERT_EQ(test::event_names(sent),
            (std::vector<std::string>{"rw:installed:changed", "rw:toast", "rw:download:status",
                                      "rw:toast", "rw:download:status"}));
  EXPECT_EQ(sent[0].detail, (json{{"kind", "map"}, {"task_id", "mod_looking"}}));
}

// Five reports give five events, with no toast among them. That holds for a canceled task too,
// although it carries a failure with a text.
TEST_F(DownloadRelayTest, OtherStatusesSendOnlyTheStatus) {
  for (const TaskStatus status :
       {TaskStatus::PENDING, TaskStatus::DOWNLOADING, TaskStatus::EXTRACTING, TaskStatus::PAUSED})
    relay().dispatch_status(report("mod_1", TaskKind::MOD, status));
  relay().dispatch_status(report("mod_1", TaskKind::MOD, TaskStatus::CANCELED,
                                 TaskFailure{FailureKind::CANCELED, "用户取消"}));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 5u);
  for (const auto& event : sent)
    EXPECT_EQ(event.name, "rw:download:status");
  // The statuses arrive in the order sent, so index 3 is the paused one and index 4 the canceled
  // one.
  EXPECT_EQ(sent[3].detail, status_detail("mod_1", "paused"));
  EXPECT_EQ(sent[4].detail, status_detail("mod_1", "canceled", "用户取消", "canceled"));
}

// Kind, title and folder come from the pending entry. The game has none, so its event falls back
// to kind "map" and empty texts, and the page still finds the same keys.
TEST_F(DownloadRelayTest, ConfirmationCarriesKindTitleFolderAndTop) {
  history().put_pending("pl_mod_0123456789", history_entry("mod", "Tank", "坦克"));
  relay().dispatch_status(report("pl_mod_0123456789", TaskKind::MOD, TaskStatus::NEEDS_CONFIRM));
  relay().dispatch_status(report("game_install", TaskKind::GAME, TaskStatus::NEEDS_CONFIRM));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].detail, (json{{"task_id", "pl_mod_0123456789"},
                                  {"status", "needs_confirm"},
                                  {"error", nullptr},
                                  {"error_kind", nullptr},
                                  {"kind", "mod"},
                                  {"title", "坦克"},
                                  {"folder", "Tank"},
                                  {"top", ""}}));
  EXPECT_EQ(sent[1].detail, (json{{"task_id", "game_install"},
                                  {"status", "needs_confirm"},
                                  {"error", nullptr},
                                  {"error_kind", nullptr},
                                  {"kind", "map"},
                                  {"title", ""},
                                  {"folder", ""},
                                  {"top", ""}}));
}

// The work on disk must not depend on a page being there: the index and the history change as
// usual, and the calls that would only notify do nothing.
TEST_F(DownloadRelayTest, WithoutAWindowTheIndexAndHistoryStillChange) {
  build_both_indexes();
  bridge().attach_window(nullptr);
  history().put_pending("mod_1", history_entry("mod", "Tank", "Tank"));
  relay().dispatch_status(report("mod_1", TaskKind::MOD, TaskStatus::COMPLETED));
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
  // JSON compares 0 and 0.0 as equal, so the check above cannot tell them apart; the script's text
  // shows that the speed is sent as a decimal number.
  EXPECT_NE(window_->scripts().at(0).find("\"speed\": 0.0"), std::string::npos);
}

// The name of the game's program is enough to drop both indexes, even though the folder stays the
// same.
TEST_F(DownloadRelayTest, GamePathChangeDropsBothIndexes) {
  build_both_indexes();
  bridge().call("update_config", json::array({json{{"game_exe_name", "RustedWarfare.exe"}}}));
  EXPECT_TRUE(dropped("mod"));
  EXPECT_TRUE(dropped("map"));
}

}  // namespace
}  // namespace hvk
