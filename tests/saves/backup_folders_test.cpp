/*
 * Checks how backup folders under one root are listed, accepted by name and deleted. Tests build
 * the folders with make_backup, from a name, metadata and stored files, and then call the function
 * under test. In a listing the count and file names come from the metadata, while the size comes
 * from the files on disk, so the two may disagree. Names that lead out of the root must be refused
 * both when accepted and when deleted.
 */
#include "backend/saves/backup_folders.hpp"

#include <gtest/gtest.h>

#include "tests/support/saves_fixture.hpp"
#include "tests/support/undeletable.hpp"

namespace hvk {
namespace {

class BackupFoldersTest : public test::SavesFixture {};

TEST_F(BackupFoldersTest, ListedNewestFirstWithCountsAndSizes) {
  // Two entries give count 2, and 3 + 4 stored bytes give size 7. The nested meta.json adds
  // nothing to the size.
  make_backup("backup-20240101-101010",
              json{entry("a.rwsave", "游戏目录", "/g/saves/a.rwsave"),
                   entry("sub/b.rwsave", "游戏目录", "/g/saves/sub/b.rwsave")},
              {{"a.rwsave", "aaa"}, {"sub/b.rwsave", "bbbb"}, {"sub/meta.json", "not counted"}});
  // Without a metadata list the count is 0, but the stored bytes still give size 2.
  make_backup("backup-20250202-090909", nullptr, {{"c.rwsave", "cc"}});
  // Unusable metadata, here broken JSON and below an object in place of a list, must not hide the
  // backup: it stays listed with count 0.
  make_backup("backup-20230303-030303", "{not json", {});
  make_backup("backup-20220404-040404", json{{"not", "a list"}}, {});
  // Brackets nested 20,000 deep; a reader that recursed once per level could run out of stack. The
  // backup is still listed, with count 0.
  make_backup("backup-20210505-050505", std::string(20'000, '[') + std::string(20'000, ']'), {});
  // A link is no stored file, whatever it points at.
  make_backup("backup-20200606-060606", json::array(), {{"real.rwsave", "12345"}});
  // The linked file is 1000 bytes long, so following the link would turn the expected size 5 into
  // 1005.
  test::write_file(dir_ / "big.bin", std::string(1000, 'x'));
  std::filesystem::create_symlink(dir_ / "big.bin",
                                  backup_root() / "backup-20200606-060606" / "link.rwsave");
  // Entries that do not say where they go are counted but not named.
  make_backup("backup-20190707-070707",
              json::array({json{{"relpath", 5}, {"location", "游戏目录"}}, "text"}), {});
  // Neither of these two may be listed: "other" lacks the "backup-" prefix, and "backup-file" is
  // not a folder.
  make_backup("other", json::array(), {});
  test::write_file(backup_root() / "backup-file", "x");

  const auto listed = list_save_backups(places());
  struct Expected {
    std::string name;
    std::size_t count;
    std::uintmax_t size;
    std::string created;
    // Empty by default, so rows whose metadata names no usable file can leave it out.
    std::vector<BackedUpFile> files = {};
  };
  // Newest first, whatever order they were made in. The created text is the name without its
  // prefix and with the dash as a space: "backup-20250202-090909" gives "20250202 090909".
  const std::vector<Expected> expected{{"backup-20250202-090909", 0, 2, "20250202 090909"},
                                       {"backup-20240101-101010",
                                        2,
                                        7,
                                        "20240101 101010",
                                        {{"a.rwsave", "游戏目录"}, {"sub/b.rwsave", "游戏目录"}}},
                                       {"backup-20230303-030303", 0, 0, "20230303 030303"},
                                       {"backup-20220404-040404", 0, 0, "20220404 040404"},
                                       {"backup-20210505-050505", 0, 0, "20210505 050505"},
                                       {"backup-20200606-060606", 0, 5, "20200606 060606"},
                                       {"backup-20190707-070707", 2, 0, "20190707 070707"}};
  // Stops the test on a mismatch, since the loop below indexes both lists by the same number.
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(listed[i].name, expected[i].name);
    EXPECT_EQ(listed[i].path, backup_root() / expected[i].name);
    EXPECT_EQ(listed[i].count, expected[i].count);
    EXPECT_EQ(listed[i].size, expected[i].size);
    EXPECT_EQ(listed[i].created, expected[i].created);
    EXPECT_EQ(listed[i].files, expected[i].files);
  }
}

// So that the restore question can say which saves have no folder to go back to on this machine.
TEST_F(BackupFoldersTest, DocumentsSavesWhoseFolderIsMissingHereAreMarked) {
  // A path from another machine, which does not exist here.
  const std::string old_documents = R"(C:\Users\old\Documents\Rusted Warfare\saves\)";
  make_backup("backup-1",
              json{entry("g.rwsave", "游戏目录", R"(C:\Games\RW\saves\g.rwsave)"),
                   entry("d.rwsave", "我的文档", old_documents + "d.rwsave"),
                   entry("h.rwsave", "我的文档", path_text(game_saves() / "h.rwsave"))},
              {});
  std::filesystem::create_directories(game_saves());
  // Only "d" is marked: it carries the documents label and this machine has no documents saves
  // folder yet. "h" has the same label, but its recorded path lies in the game's saves folder,
  // which exists. "g" has a foreign path too, yet its game label keeps it unmarked.
  EXPECT_EQ(list_save_backups(places()).front().files,
            (std::vector<BackedUpFile>{{"g.rwsave", "游戏目录", false},
                                       {"d.rwsave", "我的文档", true},
                                       {"h.rwsave", "我的文档", false}}));
  // Once the folder exists, "d" has somewhere to go and loses its mark, although its recorded path
  // is still foreign.
  std::filesystem::create_directories(documents_saves());
  EXPECT_EQ(list_save_backups(places()).front().files,
            (std::vector<BackedUpFile>{{"g.rwsave", "游戏目录", false},
                                       {"d.rwsave", "我的文档", false},
                                       {"h.rwsave", "我的文档", false}}));
}

TEST_F(BackupFoldersTest, TheBackupRootIsMadeWhenLookedUp) {
  EXPECT_TRUE(list_save_backups(places()).empty());
  EXPECT_TRUE(std::filesystem::is_directory(backup_root()));
}

TEST_F(BackupFoldersTest, OnlyAFolderDirectlyInsideTheRootIsAccepted) {
  make_backup("backup-1", json::array(), {});
  make_backup("backup-1/backup-2", json::array(), {});
  test::write_file(backup_root() / "backup-file", "x");
  std::filesystem::create_directories(dir_ / "backup-outside");
  std::filesystem::create_directories(backup_root() / "other");
  // Several of these names pass a check of the prefix alone, and the first leads to a folder that
  // really exists outside the root. Backslash and colon are refused as well, because Windows reads
  // them as a separator and as a drive or stream mark.
  for (const std::string name :
       {"backup-1/../../backup-outside", "backup-1/backup-2", "backup-1\\backup-2", "backup-x:y",
        "../backup-outside", "other", "backup-missing", "backup-file", ""})
    EXPECT_FALSE(accept_backup_name(backup_root(), name)) << name;
  EXPECT_EQ(accept_backup_name(backup_root(), "backup-1"), backup_root() / "backup-1");
}

TEST_F(BackupFoldersTest, DeletionRemovesTheWholeFolderAndNothingElse) {
  const auto victim = dir_ / "victim";
  test::write_file(victim / "keep.txt", "x");
  make_backup("backup-1", json::array(), {{"sub/a.rwsave", "a"}});
  for (const std::string name : {"backup-1/../../victim", "victim", ""}) {
    const auto refused = delete_save_backup(places(), name);
    // Must stop here on a wrong success, because the next line reads the failure.
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.failure().error, "备份不存在");
  }
  EXPECT_TRUE(std::filesystem::exists(victim / "keep.txt"));
  EXPECT_TRUE(delete_save_backup(places(), "backup-1"));
  EXPECT_FALSE(std::filesystem::exists(backup_root() / "backup-1"));
  EXPECT_TRUE(std::filesystem::exists(victim / "keep.txt"));
}

TEST_F(BackupFoldersTest, AFolderThatCannotGoIsReportedAsInUse) {
  const auto folder = make_backup("backup-1", json::array(), {{"sub/a.rwsave", "a"}});
  // The locked file lies deep in the folder, so the removal fails inside it. The lock has to live
  // until the deletion has been tried.
  test::Undeletable lock(folder / "sub" / "a.rwsave");
  if (!lock.usable()) GTEST_SKIP() << "no way to make a file undeletable here";
  const auto refused = delete_save_backup(places(), "backup-1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().error, "删除备份失败（可能被占用）");
}

}  // namespace
}  // namespace hvk
