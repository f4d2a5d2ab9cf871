/*
 * Checks how save listings and backups are turned into what the page receives. The listing has a
 * fast path that writes its text directly, so the test builds the same data as a JSON tree and
 * requires the dumped tree and the direct text to be identical. Backups are compared as JSON
 * records.
 */
#include "backend/bridge/saves_records.hpp"

#include <gtest/gtest.h>

#include "backend/saves/save_listing.hpp"
#include "tests/support/saves_fixture.hpp"

namespace hvk {
namespace {

class SavesRecordsTest : public test::SavesFixture {};

// The listing's JSON form, built as a tree.
json listing_tree(const SaveListing& listing) {
  // Starts as an explicit array because a default json value is null, and a listing with no
  // folders must still give [].
  json dirs = json::array();
  for (const auto& dir : listing.dirs)
    dirs.push_back(path_text(dir));
  json items = json::array();
  for (const auto& item : listing.items)
    items.push_back(json{{"name", item.name},
                         {"relpath", item.relpath},
                         {"path", item.path},
                         {"size", item.size},
                         {"mtime", item.mtime},
                         {"location", item.location}});
  return json{{"dirs", dirs}, {"items", items}};
}

// The page receives the listing written directly; it must read exactly as the JSON form would,
// whatever the names hold.
TEST_F(SavesRecordsTest, ListingWireTextIsTheJsonFormWritten) {
  save(game_saves(), "坦克/战役 1.rwsave", "tt");
#ifndef _WIN32  // only POSIX names can hold quotes, backslashes, control bytes and non-UTF-8
  save(game_saves(), "quote\"back\\slash.rwsave", "q");
  // 0xFF cannot occur in valid UTF-8, and control bytes must be escaped in JSON, so both writers
  // have to treat such names alike.
  save(game_saves(), "bad\xff\x01byte.rwsave", "b");
#else
  save(game_saves(), "it's 100%.rwsave", "q");
  save(game_saves(), "ünï {code}.rwsave", "b");
#endif
  save(documents_saves(), "d.rwsave", "dddd");
  const SaveListing listing = list_saves(places());
  // Either platform branch adds two files, which with the first save and the documents one makes
  // four everywhere.
  ASSERT_EQ(listing.items.size(), 4u);
  EXPECT_EQ(save_listing_wire_text(listing), dump_line(listing_tree(listing)));
  EXPECT_EQ(save_listing_wire_text(SaveListing{}), R"({"dirs": [], "items": []})");
}

TEST_F(SavesRecordsTest, BackupsAreListedWithTheFilesTheyWouldRestore) {
  // The count of 3 deliberately differs from the two files listed: the record passes on the stored
  // count and does not work it out. The second backup leaves count and size at their defaults,
  // which must come out as 0.
  const std::vector<SaveBackup> backups{
      {.name = "backup-2",
       .path = backup_root() / "backup-2",
       .count = 3,
       .size = 7,
       .created = "2",
       .files = {{"a.rwsave", "游戏目录", false}, {"d.rwsave", "我的文档", true}}},
      {.name = "backup-1", .path = backup_root() / "backup-1", .created = "1", .files = {}}};
  EXPECT_EQ(
      save_backups_record(backups),
      (json{{"items",
             {{{"name", "backup-2"},
               {"path", path_text(backup_root() / "backup-2")},
               {"count", 3},
               {"size", 7},
               {"created", "2"},
               {"files",
                {{{"relpath", "a.rwsave"}, {"location", "游戏目录"}, {"folder_missing", false}},
                 {{"relpath", "d.rwsave"}, {"location", "我的文档"}, {"folder_missing", true}}}}},
              {{"name", "backup-1"},
               {"path", path_text(backup_root() / "backup-1")},
               {"count", 0},
               {"size", 0},
               {"created", "1"},
               {"files", json::array()}}}}}));
  // With no backups, items is still an array and not null.
  EXPECT_EQ(save_backups_record({}), (json{{"items", json::array()}}));
}

}  // namespace
}  // namespace hvk
