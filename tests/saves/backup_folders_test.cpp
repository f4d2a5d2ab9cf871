#include "backend/saves/backup_folders.hpp"

#include <gtest/gtest.h>

#include "tests/support/saves_fixture.hpp"
#include "tests/support/undeletable.hpp"

namespace hvk {
namespace {

class BackupFoldersTest : public test::SavesFixture {};

TEST_F(BackupFoldersTest, ListedNewestFirstWithCountsAndSizes) {
  make_backup("backup-20240101-101010",
              json{entry("a.rwsave", "游戏目录", "/g/saves/a.rwsave"),
                   entry("sub/b.rwsave", "游戏目录", "/g/saves/sub/b.rwsave")},
              {{"a.rwsave", "aaa"}, {"sub/b.rwsave", "bbbb"}, {"sub/meta.json", "not counted"}});
  make_backup("backup-20250202-090909", nullptr, {{"c.rwsave", "cc"}});
  make_backup("backup-20230303-030303", "{not json", {});
  make_backup("backup-20220404-040404", json{{"not", "a list"}}, {});
  make_backup("backup-20210505-050505", std::string(20'000, '[') + std::string(20'000, ']'), {});
  // A link is no stored file, whatever it points at.
  make_backup("backup-20200606-060606", json::array(), {{"real.rwsave", "12345"}});
  test::write_file(dir_ / "big.bin", std::string(1000, 'x'));
  std::filesystem::create_symlink(dir_ / "big.bin",
                                  backup_root() / "backup-20200606-060606" / "link.rwsave");
  // Entries that do not say where they go are counted but not named.
  make_backup("backup-20190707-070707",
              json::array({json{{"relpath", 5}, {"location", "游戏目录"}}, "text"}), {});
  make_backup("other", json::array(), {});
  test::write_file(backup_root() / "backup-file", "x");

  const json listed = list_save_backups(places());
  const auto item = [&](const std::string& name, int count, int size, const std::string& created,
                        json files = json::array()) {
    return json{{"name", name},       {"path", path_text(backup_root() / name)},
                {"count", count},     {"size", size},
                {"created", created}, {"files", files}};
  };
  const json files = json::array({json{{"relpath", "a.rwsave"}, {"location", "游戏目录"}},
                                  json{{"relpath", "sub/b.rwsave"}, {"location", "游戏目录"}}});
  EXPECT_EQ(listed, (json{{"items",
                           {item("backup-20250202-090909", 0, 2, "20250202 090909"),
                            item("backup-20240101-101010", 2, 7, "20240101 101010", files),
                            item("backup-20230303-030303", 0, 0, "20230303 030303"),
                            item("backup-20220404-040404", 0, 0, "20220404 040404"),
                            item("backup-20210505-050505", 0, 0, "20210505 050505"),
                            item("backup-20200606-060606", 0, 5, "20200606 060606"),
                            item("backup-20190707-070707", 2, 0, "20190707 070707")}}}));
}

TEST_F(BackupFoldersTest, TheBackupRootIsMadeWhenLookedUp) {
  EXPECT_EQ(list_save_backups(places()), (json{{"items", json::array()}}));
  EXPECT_TRUE(std::filesystem::is_directory(backup_root()));
}

TEST_F(BackupFoldersTest, OnlyAFolderDirectlyInsideTheRootIsAccepted) {
  make_backup("backup-1", json::array(), {});
  make_backup("backup-1/backup-2", json::array(), {});
  test::write_file(backup_root() / "backup-file", "x");
  std::filesystem::create_directories(dir_ / "backup-outside");
  std::filesystem::create_directories(backup_root() / "other");
  for (const json& name :
       {json("backup-1/../../backup-outside"), json("backup-1/backup-2"),
        json("backup-1\\backup-2"), json("backup-x:y"), json("../backup-outside"), json("other"),
        json("backup-missing"), json("backup-file"), json(""), json(12), json(), json{"backup-1"}})
    EXPECT_FALSE(accept_backup_name(backup_root(), name)) << name.dump();
  EXPECT_EQ(accept_backup_name(backup_root(), "backup-1"), backup_root() / "backup-1");
}

TEST_F(BackupFoldersTest, DeletionRemovesTheWholeFolderAndNothingElse) {
  const auto victim = dir_ / "victim";
  test::write_file(victim / "keep.txt", "x");
  make_backup("backup-1", json::array(), {{"sub/a.rwsave", "a"}});
  for (const json& name : {json("backup-1/../../victim"), json("victim"), json(nullptr)})
    EXPECT_EQ(delete_save_backup(places(), name), (json{{"ok", false}, {"error", "备份不存在"}}));
  EXPECT_TRUE(std::filesystem::exists(victim / "keep.txt"));
  EXPECT_EQ(delete_save_backup(places(), "backup-1"), (json{{"ok", true}}));
  EXPECT_FALSE(std::filesystem::exists(backup_root() / "backup-1"));
  EXPECT_TRUE(std::filesystem::exists(victim / "keep.txt"));
}

TEST_F(BackupFoldersTest, AFolderThatCannotGoIsReportedAsInUse) {
  const auto folder = make_backup("backup-1", json::array(), {{"sub/a.rwsave", "a"}});
  test::Undeletable lock(folder / "sub" / "a.rwsave");
  if (!lock.usable()) GTEST_SKIP() << "no way to make a file undeletable here";
  EXPECT_EQ(delete_save_backup(places(), "backup-1"),
            (json{{"ok", false}, {"error", "删除备份失败（可能被占用）"}}));
}

}  // namespace
}  // namespace hvk
