/*
 * Pins the text of the records that describe the game and its diagnosis. Each test fills a plain
 * value, turns it into a record with one of the record functions and compares the result of
 * dump_line with a literal. Key order, spacing, nulls and unescaped Chinese text are therefore all
 * part of the contract. The tests share no state and need no running game.
 */
#include "backend/bridge/game_records.hpp"

#include <gtest/gtest.h>

#include "backend/bridge/diagnose_records.hpp"

namespace hvk {
namespace {

TEST(GameRecords, TheThreeOutcomesOfEndingTheGame) {
  // The first list of a GameEnding holds the processes that were ended, the second those that were
  // not. Only an empty first list with a filled second one turns ok to false; one success among
  // failures, as with A.exe against B.exe and C.exe, stays ok and carries a warning.
  const std::vector<std::pair<GameEnding, std::string>> cases{
      {{}, R"({"ok": true, "killed": false})"},
      {{{"A.exe", "B.exe"}, {}}, R"({"ok": true, "killed": true})"},
      {{{"A.exe"}, {"B.exe", "C.exe"}},
       R"({"ok": true, "killed": true, "warning": "部分游戏进程无法结束：B.exe、C.exe"})"},
      {{{}, {"A.exe", "B.exe"}},
       R"({"ok": false, "error": "游戏进程无法结束（可能需要以管理员身份运行启动器）：A.exe、B.exe", "kind": "no_permission"})"},
  };
  for (const auto& [ending, record] : cases)
    EXPECT_EQ(dump_line(game_ending_record(ending)), record);
}

TEST(GameRecords, WhatTheGameDoesNotTellIsNull) {
  EXPECT_EQ(dump_line(game_version_record(GameVersion{})),
            R"({"exists": false, "version": null, "modified": null})");
  GameVersion told;
  told.exists = true;
  told.version = "1.15.0.0";
  told.modified = "2026-01-02 03:04:05";
  EXPECT_EQ(dump_line(game_version_record(told)),
            R"({"exists": true, "version": "1.15.0.0", "modified": "2026-01-02 03:04:05"})");
  EXPECT_EQ(dump_line(game_status_record(GameStatus{.exists = true,
                                                    .exe_path = "/g/R/RustedWarfare.exe",
                                                    .game_dir = "/g",
                                                    .game_root = "/g/R"})),
            R"({"exists": true, "path": "/g/R/RustedWarfare.exe", "game_dir": "/g", )"
            R"("game_root": "/g/R"})");
}

TEST(DiagnoseRecords, StatusWithAndWithoutAnAlert) {
  DiagnoseStatus status{.enabled = true, .monitoring = false, .last_alert = nullptr};
  EXPECT_EQ(dump_line(diagnose_status_record(status)),
            R"({"enabled": true, "monitoring": false, "last_alert": null})");
  // An alert without a detail keeps the key and writes null, just as a null last_alert does above.
  status.last_alert = std::make_shared<const Alert>(
      Alert{"log", "日志", "发现错误", std::nullopt, "2026-01-02 03:04:05"});
  EXPECT_EQ(dump_line(diagnose_status_record(status)),
            R"({"enabled": true, "monitoring": false, "last_alert": {"kind": "log", )"
            R"("title": "日志", "message": "发现错误", "detail": null, )"
            R"("time": "2026-01-02 03:04:05"}})");
}

TEST(DiagnoseRecords, TheReportInItsOrder) {
  // Items keep the order given here, and FAULT is written as "error" on the wire.
  const DiagnosisReport report{.checked_at = "2026-01-02 03:04:05",
                               .items = {{"game", "游戏文件", CheckStatus::FAULT, "未找到"},
                                         {"disk", "磁盘空间", CheckStatus::OK, "剩余 1.0 GB"}},
                               .summary = "发现 1 项错误、0 项警告"};
  EXPECT_EQ(
      dump_line(diagnosis_report_record(report)),
      R"({"checked_at": "2026-01-02 03:04:05", "items": [{"id": "game", "label": "游戏文件", )"
      R"("status": "error", "message": "未找到"}, {"id": "disk", "label": "磁盘空间", )"
      R"("status": "ok", "message": "剩余 1.0 GB"}], "summary": "发现 1 项错误、0 项警告"})");
}

}  // namespace
}  // namespace hvk
