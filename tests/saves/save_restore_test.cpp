#include "backend/saves/save_restore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backend/saves/save_backup.hpp"
#include "backend/saves/save_listing.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/saves_fixture.hpp"

namespace hvk {
namespace {

class SaveRestoreTest : public test::SavesFixture {
 protected:
  json restore(const json& name) { return restore_save_backup(places(), name); }
  std::string refusal(const std::filesystem::path& root, const std::string& relpath) {
    return "拒绝恢复不安全路径：" + path_text(root / relpath);
  }
};

TEST_F(SaveRestoreTest, DestinationRule) {
  std::filesystem::create_directories(backup_root());
  const auto root = game_saves();
  struct Case {
    std::string relpath;
    std::filesystem::path target_root;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"a.rwsave", root, true},
      {"sub/deeper/a.rwsave", root, true},
      {"./sub/./a.rwsave", root, true},
      {"sub/..name/a..b", root, true},
      {"../a.rwsave", root, false},
      {"sub/../../a.rwsave", root, false},
      {"sub/../a.rwsave", root, false},  // stays inside, but ".." is never taken
      {"sub\\..\\..\\a.rwsave", root, false},
      {"..", root, false},
      {"sub/.../a.rwsave", root, false},  // Windows drops trailing dots and blanks of a name
      {"sub/.. /a.rwsave", root, false},
      {"/etc/passwd", root, false},
      {"\\Windows\\a.rwsave", root, false},
      {"\\\\server\\share\\a.rwsave", root, false},
      {"C:/Windows/a.rwsave", root, false},
      {"C:a.rwsave", root, false},
      {"c:\\a.rwsave", root, false},
      {".", root, false},
      {"a.rwsave", backup_root() / "backup-1" / "saves", false},
      {"a.rwsave", app_dir() / "SAVES_BACKUP" / "x" / "saves", false},
      {"a.rwsave", game_root() / "Saves", false},
      {"saves/a.rwsave", game_root() / "data", true},
  };
  for (const auto& c : cases) {
    const auto destination = restore_destination(c.relpath, c.target_root, backup_root());
    EXPECT_EQ(destination.safe, c.safe) << c.relpath << " in " << c.target_root;
  }
  EXPECT_EQ(restore_destination("sub/a.rwsave", root, backup_root()).path,
            root / "sub" / "a.rwsave");
  EXPECT_EQ(restore_destination("/etc/passwd", root, backup_root()).path, "/etc/passwd");
}

TEST_F(SaveRestoreTest, ABackedUpSaveComesBackAfterItsFolderWasDeleted) {
  save(game_saves(), "sub/a.rwsave", "game", 1'400'000'000);
  save(documents_saves(), "d.rwsave", "documents");
  ::chmod((game_saves() / "sub" / "a.rwsave").c_str(), 0640);
  const json made = backup_saves(places(), nullptr);
  ASSERT_EQ(made["ok"], true);
  std::filesystem::remove_all(game_saves());
  save(documents_saves(), "d.rwsave", "changed since");

  test::LogCapture log;
  EXPECT_EQ(restore(made["created"]), (json{{"ok", true}, {"error", nullptr}, {"restored", 2}}));
  EXPECT_TRUE(log.contains("[INFO] backend.bridge: 从备份 " + made["created"].get<std::string>() +
                           " 恢复了 2 个存档"));
  EXPECT_EQ(test::read_file(game_saves() / "sub" / "a.rwsave"), "game");
  EXPECT_EQ(test::read_file(documents_saves() / "d.rwsave"), "documents");
  struct stat restored {};
  ::stat((game_saves() / "sub" / "a.rwsave").c_str(), &restored);
  EXPECT_EQ(restored.st_mtim.tv_sec, 1'400'000'000);
  EXPECT_EQ(restored.st_mode & 0777, 0640u);
}

TEST_F(SaveRestoreTest, ACraftedBackupIsRefusedEntryByEntryAndTheRestIsRestored) {
  std::filesystem::create_directories(game_saves());
  const auto inside_backups = backup_root() / "backup-evil" / "saves";
  const auto no_saves = dir_ / "elsewhere";
  const auto absolute = dir_ / "absolute.rwsave";
  const json meta = {
      entry("good.rwsave", "游戏目录", "anything"),
      entry("../../escaped.rwsave", "游戏目录", "x"),
      entry(path_text(absolute), "游戏目录", "x"),
      entry("C:/Windows/drive.rwsave", "游戏目录", "x"),
      entry("planted.rwsave", "unknown", path_text(inside_backups / "planted.rwsave")),
      entry("f.rwsave", "unknown", path_text(no_saves / "f.rwsave")),
      entry("caps.rwsave", "unknown", path_text(dir_ / "other" / "SAVES" / "caps.rwsave")),
      json{{"relpath", "nameless.rwsave"}, {"location", "unknown"}, {"origin", "x"}},
      entry("gone.rwsave", "游戏目录", "x"),
      5,
      json{{"relpath", "a"}, {"origin", ""}},
      json{{"relpath", 3}, {"origin", "x"}},
      entry("sub/second.rwsave", "游戏目录", "x"),
  };
  make_backup("backup-evil", meta,
              {{"good.rwsave", "good"},
               {"planted.rwsave", "planted"},
               {"saves/planted.rwsave", "the backup's own"},
               {"sub/second.rwsave", "second"}});
  const json result = restore("backup-evil");
  const std::vector<std::string> errors = {
      refusal(game_saves(), "../../escaped.rwsave"),
      refusal(game_saves(), path_text(absolute)),
      refusal(game_saves(), "C:/Windows/drive.rwsave"),
      refusal(inside_backups, "planted.rwsave"),
      "无法确定 f.rwsave 的恢复位置",
      refusal(dir_ / "other" / "SAVES", "caps.rwsave"),
      "无法确定 nameless.rwsave 的恢复位置",
      "恢复 gone.rwsave 失败：No such file or directory: '" +
          path_text(backup_root() / "backup-evil" / "gone.rwsave") + "' -> '" +
          path_text(game_saves() / "gone.rwsave") + "'",
      "备份条目缺少路径信息",
      "备份条目缺少路径信息",
      "备份条目缺少路径信息",
  };
  std::string joined;
  for (const auto& e : errors)
    joined += (joined.empty() ? "" : "；") + e;
  EXPECT_EQ(result, (json{{"ok", false}, {"error", joined}, {"restored", 2}}));
  EXPECT_EQ(test::read_file(game_saves() / "good.rwsave"), "good");
  EXPECT_EQ(test::read_file(game_saves() / "sub" / "second.rwsave"), "second");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "escaped.rwsave"));
  EXPECT_FALSE(std::filesystem::exists(absolute));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "other"));
  EXPECT_EQ(test::read_file(inside_backups / "planted.rwsave"), "the backup's own");
}

TEST_F(SaveRestoreTest, ADocumentsSaveGoesToTheFirstDocumentsFolderAndReplacesWhatIsThere) {
  std::filesystem::create_directories(game_saves());
  save(documents_saves(), "d.rwsave", "current");
  make_backup("backup-1", json{entry("d.rwsave", "我的文档", "C:\\old\\place\\saves\\d.rwsave")},
              {{"d.rwsave", "backed up"}});
  EXPECT_EQ(restore("backup-1"), (json{{"ok", true}, {"error", nullptr}, {"restored", 1}}));
  EXPECT_EQ(test::read_file(documents_saves() / "d.rwsave"), "backed up");
}

TEST_F(SaveRestoreTest, ABackupThatCannotBeUsedAtAll) {
  make_backup("backup-nometa", nullptr, {{"a.rwsave", "a"}});
  EXPECT_EQ(restore("backup-nometa"),
            (json{{"ok", false},
                  {"error", "备份信息损坏：No such file or directory: '" +
                                path_text(backup_root() / "backup-nometa" / "meta.json") + "'"}}));
  make_backup("backup-broken", "[{\"relpath\": ", {});
  const json broken = restore("backup-broken");
  EXPECT_EQ(broken["ok"], false);
  EXPECT_TRUE(broken["error"].get<std::string>().starts_with("备份信息损坏：")) << broken;
  EXPECT_EQ(broken.size(), 2u);
  for (const char* meta : {"[]", "{}", "\"text\"", "0"}) {
    make_backup("backup-empty", std::string(meta), {});
    EXPECT_EQ(restore("backup-empty"), (json{{"ok", false}, {"error", "备份信息为空或损坏"}}))
        << meta;
  }
  for (const json& name : {json("backup-1/../../x"), json("../x"), json("missing"), json()})
    EXPECT_EQ(restore(name), (json{{"ok", false}, {"error", "备份不存在"}}));
}

}  // namespace
}  // namespace hvk
