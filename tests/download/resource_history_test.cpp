/*
 * Exercises the JSON file that remembers finished downloads, and the entries held back per task id
 * until they are taken. Saving drops an entry of the same kind and folder and appends the new one,
 * and a file that cannot be read as history is renamed before it is overwritten. Each test works
 * in its own temporary folder and checks the result through load, through the raw file, or both.
 * Where a warning is expected, the log capture starts just before the save that causes it.
 */
#include "backend/download/resource_history.hpp"

#include <gtest/gtest.h>

#include "tests/support/history_entry.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

using test::read_file;
using test::write_file;

using test::history_entry;

TEST(ResourceHistoryTest, KeepsOneEntryPerKindAndFolderOldestFirst) {
  test::TempDir dir;
  ResourceHistory history(dir / "data" / "resource_history.json");
  // The data folder does not exist yet, so the first save has to create it.
  history.save(history_entry("mod", "Tank", "坦克 v1"));
  history.save(history_entry("map", "Tank", "Tank map"));
  history.save(history_entry("mod", "Air", "Air"));
  history.save(history_entry("mod", "Tank", "坦克 v2"));
  // The second mod "Tank" removes the first and goes to the end, behind "Air". The map "Tank"
  // stays, because its kind differs.
  EXPECT_EQ(history.load(), (json::array({history_entry("map", "Tank", "Tank map"),
                                          history_entry("mod", "Air", "Air"),
                                          history_entry("mod", "Tank", "坦克 v2")})));
  const std::string text = read_file(dir / "data" / "resource_history.json");
  // The file has CRLF line ends, two-space indents and the keys in the order they were set; sorted
  // keys would put "folder" before "kind".
  EXPECT_TRUE(text.starts_with("{\r\n  \"items\": [\r\n    {\r\n      \"kind\": \"map\",\r\n"));
  EXPECT_NE(text.find("\"title\": \"坦克 v2\""), std::string::npos);
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

TEST(ResourceHistoryTest, AnythingButHistoryCountsAsEmptyAndIsMovedAsideBeforeTheNextSave) {
  struct Case {
    const char* content;
    const char* why;  // in the log line; nullptr for a history without entries
  };
  // The cases are a wrong top level, a text cut off midway, an empty file and items of the wrong
  // type. "{}" is a valid history that has no entries yet, so it is not moved aside.
  const Case cases[] = {{"[]", "顶层不是 JSON 对象"},
                        {"42", "顶层不是 JSON 对象"},
                        {"{\"items\": [{\"kind\": \"mod\", \"fol", "不是有效的 JSON"},
                        {"", "不是有效的 JSON"},
                        {"{\"items\": 5}", "items 不是列表"},
                        {"{}", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    test::TempDir dir;
    const auto file = dir / "data" / "resource_history.json";
    write_file(file, c.content);
    ResourceHistory history(file);
    EXPECT_EQ(history.load(), json::array());
    // Started after load, so the warning must come from save; a load that moved the file itself
    // would leave this capture without the line.
    test::LogCapture log;
    history.save(history_entry("mod", "Tank", "Tank"));
    EXPECT_EQ(json::parse(read_file(file)),
              (json{{"items", {history_entry("mod", "Tank", "Tank")}}}));
    const auto bak = dir / "data" / "resource_history.json.bak";
    if (c.why == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(bak));
      EXPECT_FALSE(log.contains("下载历史文件"));
      continue;
    }
    // The set-aside file keeps the old content byte for byte.
    EXPECT_EQ(read_file(bak), c.content);
    EXPECT_TRUE(log.contains(std::string("[WARNING] backend.bridge: 下载历史文件无法读取（") +
                             c.why + "），已移到 resource_history.json.bak，重新开始记录"));
  }
}

TEST(ResourceHistoryTest, AnEarlierSetAsideFileIsNeverReplaced) {
  test::TempDir dir;
  const auto file = dir / "resource_history.json";
  write_file(dir / "resource_history.json.bak", "older");
  write_file(dir / "resource_history.json.bak.1", "older still");
  // With .bak and .bak.1 taken, this cut-off file has to go to the next free name, .bak.2.
  write_file(file, "{\"items\": [");
  ResourceHistory history(file);
  test::LogCapture log;
  history.save(history_entry("map", "Isle", "Isle"));
  EXPECT_EQ(read_file(dir / "resource_history.json.bak"), "older");
  EXPECT_EQ(read_file(dir / "resource_history.json.bak.1"), "older still");
  EXPECT_EQ(read_file(dir / "resource_history.json.bak.2"), "{\"items\": [");
  EXPECT_TRUE(log.contains("已移到 resource_history.json.bak.2，重新开始记录"));
  EXPECT_EQ(history.load(), json::array({history_entry("map", "Isle", "Isle")}));
}

TEST(ResourceHistoryTest, OnlyObjectsAreKeptFromTheItems) {
  test::TempDir dir;
  const auto file = dir / "resource_history.json";
  // The number, the string and the null are skipped without a warning being asked for; the two
  // objects stay in their order.
  write_file(file, R"({"items": [1, "x", {"kind": "mod", "folder": "A"}, null, {"title": "t"}]})");
  ResourceHistory history(file);
  EXPECT_EQ(history.load(), json::parse(R"([{"kind": "mod", "folder": "A"}, {"title": "t"}])"));
  // Absent kind and folder on both sides count as equal.
  history.save(json{{"title", "u"}});
  EXPECT_EQ(history.load(), json::parse(R"([{"kind": "mod", "folder": "A"}, {"title": "u"}])"));
}

TEST(ResourceHistoryTest, AFailedWriteIsLoggedAndLost) {
  test::TempDir dir;
  // A file in place of the folder makes the write fail. The save must not throw, and the entry is
  // not kept for a later load.
  write_file(dir / "data", "a file where the folder should be");
  ResourceHistory history(dir / "data" / "resource_history.json");
  test::LogCapture log;
  history.save(history_entry("mod", "Tank", "Tank"));
  EXPECT_TRUE(log.contains("[WARNING] backend.bridge: 保存下载历史失败："));
  EXPECT_EQ(history.load(), json::array());
}

TEST(ResourceHistoryTest, PendingEntriesWaitByTaskId) {
  test::TempDir dir;
  ResourceHistory history(dir / "h.json");
  history.put_pending("mod_1", history_entry("mod", "A", "old"));
  // A second put for the same id replaces the first.
  history.put_pending("mod_1", history_entry("mod", "A", "new"));
  EXPECT_EQ(history.pending("mod_1"), history_entry("mod", "A", "new"));
  // pending only looks, so the entry is still there to be taken; after that the id is unknown
  // again.
  EXPECT_EQ(history.take_pending("mod_1"), history_entry("mod", "A", "new"));
  EXPECT_FALSE(history.take_pending("mod_1"));
  EXPECT_FALSE(history.pending("mod_2"));
  json made = ResourceHistory::make_entry("map", "Title", "Folder", "u");
  // Nineteen characters fit a date and time to the second: 14 digits and 5 separators. The value
  // depends on the clock, so it is removed before comparing.
  EXPECT_EQ(made["time"].get<std::string>().size(), 19u);
  made.erase("time");
  EXPECT_EQ(made, (json{{"kind", "map"}, {"title", "Title"}, {"folder", "Folder"}, {"url", "u"}}));
}

}  // namespace
}  // namespace hvk
