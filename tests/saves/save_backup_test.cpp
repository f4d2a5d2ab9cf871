/*
 * Checks the copying of saves into a new folder named after the local time, with a meta.json that
 * records where each file came from. Tests put saves into the game or documents folder, call
 * backup() and inspect both the JSON result and the disk. The moment is fixed, so a successful
 * backup always lands in the folder name_, and a second one in the same test collides with it.
 * Refused and failed backups must leave no new folder behind.
 */
#include "backend/saves/save_backup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backend/core/time_format.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/saves_fixture.hpp"

namespace hvk {
namespace {

class SaveBackupTest : public test::SavesFixture {
 protected:
  // A fixed moment, so the folder name is known and two backups can share one second.
  const std::chrono::system_clock::time_point at_ =
      std::chrono::system_clock::from_time_t(1'700'000'000);
  // Built with the same format constant and in local time, so the expected name holds in whatever
  // time zone the test runs.
  const std::string name_ = "backup-" + format_local_time(at_, BACKUP_TIME_FORMAT);

  using Selection = std::optional<std::vector<std::string>>;
  // The outcome in the page's form, which these expectations read best in.
  static json record(const Outcome<BackupMade>& made) {
    // The failure is handled first because the fields below exist only in a successful outcome.
    if (!made) return json{{"ok", false}, {"error", made.failure().error}};
    return json{{"ok", true},
                {"created", made->created},
                {"count", made->count},
                {"path", path_text(made->path)}};
  }
  // No selection means all listed saves, which differs from an empty selection: that one is
  // refused.
  json backup(const Selection& paths = std::nullopt) {
    return record(backup_saves(places(), paths, at_));
  }
  json meta_of(const std::string& name) {
    return json::parse(test::read_file(backup_root() / name / "meta.json"));
  }
  std::vector<std::string> backup_folders() {
    std::vector<std::string> names;
    // With an error code, a missing backup root gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(backup_root(), ec))
      names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(SaveBackupTest, NoSavesNothingToBackUp) {
  EXPECT_EQ(backup(), (json{{"ok", false}, {"error", "没有可备份的存档"}}));
}

TEST_F(SaveBackupTest, ThreeSavesInASubfolderWithTheirOrigins) {
  // Written as c, a, b while the metadata is expected as a, b, c, so the order must come from the
  // listing and not from creation.
  for (const char* name : {"c.rwsave", "a.rwsave", "b.rwsave"})
    save(game_saves(), std::string("sub/") + name, name, 1'400'000'000.5);
  ::chmod((game_saves() / "sub" / "a.rwsave").c_str(), 0600);
  // Has to exist before the backup runs, or the message would be missed.
  test::LogCapture log;
  const json result = backup();
  const auto folder = backup_root() / name_;
  EXPECT_EQ(result,
            (json{{"ok", true}, {"created", name_}, {"count", 3}, {"path", path_text(folder)}}));
  EXPECT_TRUE(log.contains("[INFO] backend.bridge: 已备份 3 个存档到 " + path_text(folder)));
  json expected = json::array();
  for (const char* name : {"a.rwsave", "b.rwsave", "c.rwsave"}) {
    const std::string relpath = std::string("sub/") + name;
    expected.push_back(entry(relpath, "游戏目录", path_text(game_saves() / "sub" / name)));
    EXPECT_EQ(test::read_file(folder / "sub" / name), name);
  }
  EXPECT_EQ(meta_of(name_), expected);
  // Compares the text itself, so the layout of the file counts and not just its parsed content.
  EXPECT_EQ(test::read_file(folder / "meta.json"), dump_file(expected));

  struct stat copied {};
  ::stat((folder / "sub" / "a.rwsave").c_str(), &copied);
  // The copy keeps the time of the save; whole seconds are compared, so the half second plays no
  // part.
  EXPECT_EQ(copied.st_mtim.tv_sec, 1'400'000'000);
  // The mask drops the file type bits of st_mode and leaves the permissions.
  EXPECT_EQ(copied.st_mode & 0777, 0600u);
}

TEST_F(SaveBackupTest, ASelectionTakesOnlyListedSaves) {
  const auto a = save(game_saves(), "a.rwsave", "a");
  save(game_saves(), "b.rwsave", "b");
  const auto d = save(documents_saves(), "d.rwsave", "d");
  // The unknown path is dropped without an error because others match. The metadata follows the
  // listing, with the game folder first, although "d" was selected before "a".
  const json result = backup(Selection{{path_text(d), path_text(game_root() / "x"), path_text(a)}});
  EXPECT_EQ(result["count"], 2);
  EXPECT_EQ(meta_of(name_), (json{entry("a.rwsave", "游戏目录", path_text(a)),
                                  entry("d.rwsave", "我的文档", path_text(d))}));
}

TEST_F(SaveBackupTest, ASelectionOfNothingListedIsRefused) {
  save(game_saves(), "a.rwsave", "a");
  // An unknown path, a relative path where the full one is needed, and an empty list all get the
  // same refusal.
  for (const Selection& paths : {Selection{{path_text(game_root() / "nope")}},
                                 Selection{{"a.rwsave"}}, Selection{std::vector<std::string>{}}})
    EXPECT_EQ(backup(paths), (json{{"ok", false}, {"error", "所选存档不存在"}}));
  EXPECT_FALSE(std::filesystem::exists(backup_root() / name_));
}

TEST_F(SaveBackupTest, TwoBackupsInOneSecondLeaveTheFirstIntact) {
  save(game_saves(), "a.rwsave", "first");
  ASSERT_EQ(backup()["ok"], true);
  const json first_meta = meta_of(name_);
  // The changed content and the additional save would show up if the second backup overwrote the
  // first or merged into it.
  save(game_saves(), "a.rwsave", "second");
  save(game_saves(), "b.rwsave", "new");
  EXPECT_EQ(backup(),
            (json{{"ok", false},
                  {"error", "备份失败：File exists: '" + path_text(backup_root() / name_) + "'"}}));
  EXPECT_EQ(test::read_file(backup_root() / name_ / "a.rwsave"), "first");
  EXPECT_FALSE(std::filesystem::exists(backup_root() / name_ / "b.rwsave"));
  EXPECT_EQ(meta_of(name_), first_meta);
}

TEST_F(SaveBackupTest, AFailedCopyRemovesTheNewFolder) {
  // "sub" is a file in one saves folder and a folder in the other: the second copy cannot make
  // its folder.
  save(game_saves(), "sub", "file");
  save(documents_saves(), "sub/x.rwsave", "x");
  // An earlier backup, to show that the cleanup removes just the new folder and not its neighbours
  // or the root.
  std::filesystem::create_directories(backup_root() / "backup-20200101-000000");
  const json result = backup();
  EXPECT_EQ(result["ok"], false);
  // Only the start is compared, since the rest depends on the error that occurred.
  EXPECT_TRUE(result["error"].get<std::string>().starts_with("备份失败：")) << result;
  EXPECT_EQ(backup_folders(), std::vector<std::string>{"backup-20200101-000000"});
}

TEST_F(SaveBackupTest, SavesSharingARelativePathAreNeverMixedUp) {
  // The two relative paths differ only in case. On a file system that ignores case they would be
  // one file, and the second copy would replace the first, so they count as the same.
  const auto mine = save(game_saves(), "sub/a.rwsave", "game folder's");
  const auto other = save(documents_saves(), "Sub/A.rwsave", "documents'");
  const json refused = backup();
  EXPECT_EQ(refused,
            (json{{"ok", false},
                  {"error", "所选存档中 " + path_text(mine) + " 与 " + path_text(other) +
                                " 的相对路径相同，同一个备份只能保存其中一个，请分开备份"}}));
  EXPECT_TRUE(backup_folders().empty());

  // Each on its own backs up.
  EXPECT_EQ(backup(Selection{{path_text(other)}})["count"], 1);
  EXPECT_EQ(meta_of(name_), (json{entry("Sub/A.rwsave", "我的文档", path_text(other))}));
}

TEST_F(SaveBackupTest, ALinkAmongTheSavesIsNotReadThrough) {
  save(game_saves(), "real.rwsave", "real");
  test::write_file(dir_ / "secret.txt", "secret");
  std::filesystem::create_symlink(dir_ / "secret.txt", game_saves() / "link.rwsave");
  EXPECT_EQ(backup()["count"], 1);
  EXPECT_EQ(meta_of(name_),
            (json{entry("real.rwsave", "游戏目录", path_text(game_saves() / "real.rwsave"))}));
  // Looks at the entry itself: a plain exists follows links and would miss a copied link whose
  // target is gone.
  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::symlink_status(backup_root() / name_ / "link.rwsave")));
}

TEST_F(SaveBackupTest, ASaveCannotTakeTheMetadataFilesPlace) {
  // At the top of the backup this name would meet meta.json where case is ignored. Inside "sub"
  // the same name does no harm.
  save(game_saves(), "Meta.JSON", "a save");
  save(game_saves(), "sub/meta.json", "a save in a folder is fine");
  EXPECT_EQ(backup(), (json{{"ok", false},
                            {"error", "存档 Meta.JSON 与备份信息文件 meta.json 同名，无法备份"}}));
  // Selecting the nested save alone succeeds, so one clashing save blocks only the backups that
  // include it.
  EXPECT_EQ(backup(Selection{{path_text(game_saves() / "sub" / "meta.json")}})["count"], 1);
}

}  // namespace
}  // namespace hvk
