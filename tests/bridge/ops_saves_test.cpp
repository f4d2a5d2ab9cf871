/*
 * Runs the save operations through the bridge's call-by-name entry, as the page does, and checks
 * both the JSON replies and the files left on disk. Tests that need a game folder first store
 * dir_/RW as the install path. Backups live in folders under app_dir/saves_backup, and some tests
 * lay such a folder there by hand to control what its meta.json says. Failed operations answer
 * with ok false, an error text and a kind, so whole records are compared where the reply is fixed.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "backend/bridge/bridge.hpp"
#include "backend/core/path_text.hpp"
#include "tests/support/bridge_fixture.hpp"

namespace hvk {
namespace {

class SaveOperationsTest : public test::BridgeFixture {
 protected:
  std::filesystem::path game() const { return dir_ / "RW"; }
  std::filesystem::path saves() const { return game() / "saves"; }
  // Sets the path through update_config, but creates no folder: a test that needs saves() to exist
  // must make it, and some rely on it being absent.
  void point_at_game() {
    call("update_config", json::array({json{{"game_install_path", path_text(game())}}}));
  }
  json call(const std::string& name, json args = json::array()) {
    return bridge().call(name, args);
  }
};

TEST_F(SaveOperationsTest, BackUpDeleteRestoreAndDropABackup) {
  point_at_game();
  test::write_file(saves() / "sub" / "a.rwsave", "precious");
  const auto save_path = path_text(saves() / "sub" / "a.rwsave");
  const json listed = call("list_saves");
  EXPECT_EQ(listed["dirs"], json::array({path_text(saves())}));
  ASSERT_EQ(listed["items"].size(), 1u);
  EXPECT_EQ(listed["items"][0]["path"], save_path);

  // The outer array is the argument list and the inner one the selection, so a single path still
  // needs both levels.
  const json made = call("backup_saves", json::array({json::array({save_path})}));
  ASSERT_EQ(made["ok"], true) << made;
  // The backup operation picks the name; restoring and deleting identify the backup by it, so it
  // is carried along from here.
  const std::string name = made["created"];
  EXPECT_EQ(made["path"], path_text(paths().app_dir / "saves_backup" / name));
  const json backups = call("list_save_backups");
  ASSERT_EQ(backups["items"].size(), 1u);
  EXPECT_EQ(backups["items"][0]["count"], 1);
  // "precious" is 8 bytes, so the size covers the save alone and nothing else kept in the backup
  // folder.
  EXPECT_EQ(backups["items"][0]["size"], 8);

  EXPECT_EQ(call("delete_saves", json::array({json::array({save_path})})),
            (json{{"ok", true}, {"error", nullptr}, {"removed", 1}}));
  // The save must be gone before the restore, or the text read back below could be that of the
  // file that was never removed.
  EXPECT_TRUE(call("list_saves")["items"].empty());
  EXPECT_EQ(call("restore_save_backup", json::array({name})),
            (json{{"ok", true}, {"error", nullptr}, {"restored", 1}}));
  EXPECT_EQ(test::read_file(saves() / "sub" / "a.rwsave"), "precious");

  EXPECT_EQ(call("delete_save_backup", json::array({name})), (json{{"ok", true}}));
  EXPECT_TRUE(call("list_save_backups")["items"].empty());
  // Deleting the same name twice is reported as not found rather than passed off as a second
  // success.
  EXPECT_EQ(call("delete_save_backup", json::array({name})),
            (json{{"ok", false}, {"error", "备份不存在"}, {"kind", "not_found"}}));
}

TEST_F(SaveOperationsTest, ACraftedBackupWritesNothingOutsideTheSaves) {
  point_at_game();
  // The last check depends on this folder: on POSIX, saves/../../outside.txt cannot be resolved
  // while saves is absent, so exists() would be false whatever had been written.
  std::filesystem::create_directories(saves());
  const auto folder = paths().app_dir / "saves_backup" / "backup-crafted";
  // From RW/saves the first ".." leads to RW and the second to dir_, so this entry would land in
  // dir_/outside.txt. The error below shows the joined path with its ".." parts kept.
  test::write_file(folder / "meta.json",
                   dump_file(json::array({json{{"name", "x"},
                                               {"relpath", "../../outside.txt"},
                                               {"location", "游戏目录"},
                                               {"origin", "x"}}})));
  EXPECT_EQ(
      call("restore_save_backup", json::array({"backup-crafted"})),
      (json{{"ok", false},
            {"error", "拒绝恢复不安全路径：" + path_text(saves() / ".." / ".." / "outside.txt")},
            {"restored", 0},
            {"kind", "refused"}}));
  EXPECT_FALSE(std::filesystem::exists(saves() / "../../outside.txt"));
}

// The entry was saved from the documents folder, which this machine lacks. Restoring it into the
// game folder instead takes a second argument that is exactly the JSON value true.
TEST_F(SaveOperationsTest, DocumentsSavesWithoutTheirFolderGoToTheGameOnlyWhenAskedPlainly) {
  point_at_game();
  const auto folder = paths().app_dir / "saves_backup" / "backup-moved";
  test::write_file(folder / "d.rwsave", "from the old machine");
  test::write_file(folder / "meta.json",
                   dump_file(json::array({json{
                       {"name", "d.rwsave"},
                       {"relpath", "d.rwsave"},
                       {"location", "我的文档"},
                       {"origin", R"(C:\Users\old\Documents\Rusted Warfare\saves\d.rwsave)"}}})));
  // folder_missing lets the page know before any restore that this file has no folder to go back
  // to.
  EXPECT_EQ(call("list_save_backups")["items"][0]["files"],
            json::array({json{
                {"relpath", "d.rwsave"}, {"location", "我的文档"}, {"folder_missing", true}}}));
  const json missing = {
      {"ok", false},
      {"error", "这台电脑上没有「我的文档」中的存档目录，原在那里的 1 个存档未恢复"},
      {"restored", 0},
      {"kind", "not_found"}};
  // 1 and "true" are included because a loose reading would take them for consent; they must get
  // the same refusal as null, false and no argument at all.
  for (const json& asked : {json(), json(false), json(1), json("true")}) {
    EXPECT_EQ(call("restore_save_backup", json::array({"backup-moved", asked})), missing) << asked;
  }
  EXPECT_EQ(call("restore_save_backup", json::array({"backup-moved"})), missing);
  // None of the refused calls may leave an empty saves folder behind. The accepted call below then
  // has to create it itself.
  EXPECT_FALSE(std::filesystem::exists(saves()));
  EXPECT_EQ(call("restore_save_backup", json::array({"backup-moved", true})),
            (json{{"ok", true}, {"error", nullptr}, {"restored", 1}}));
  EXPECT_EQ(test::read_file(saves() / "d.rwsave"), "from the old machine");
}

TEST_F(SaveOperationsTest, TheGameFoldersSavesFolderIsOpenedFirst) {
  point_at_game();
  EXPECT_EQ(
      call("open_saves_dir"),
      (json{{"ok", false}, {"error", "未找到存档目录，请先运行一次游戏"}, {"kind", "not_found"}}));
  // Both candidate folders now exist, so the reply shows which one is preferred.
  std::filesystem::create_directories(paths().home / "Documents" / "Rusted Warfare" / "saves");
  std::filesystem::create_directories(saves());
  EXPECT_EQ(call("open_saves_dir"), (json{{"ok", true}, {"path", path_text(saves())}}));
  // Comparing the whole list also proves that the first, failed call opened nothing.
  EXPECT_EQ(opened_, std::vector<std::string>{path_text(saves())});

  opener_fails_ = true;
  const json failed = call("open_saves_dir");
  EXPECT_EQ(failed["ok"], false);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("打开目录失败：xdg-open")) << failed;
}

// No selection means every save, but here there are none, so the answer is an error instead of an
// empty backup.
TEST_F(SaveOperationsTest, BackupWithoutASelectionTakesEverything) {
  EXPECT_EQ(call("backup_saves"),
            (json{{"ok", false}, {"error", "没有可备份的存档"}, {"kind", "not_found"}}));
}

// Page values that are no names or selections read as nothing, never as a fault.
TEST_F(SaveOperationsTest, PageValuesOfTheWrongShapeSelectNothing) {
  point_at_game();
  const auto save_path = saves() / "a.rwsave";
  test::write_file(save_path, "a");
  // A real backup folder is in place so that the array holding "backup-1" would find something if
  // it were unwrapped into a name. It must count as no name instead.
  std::filesystem::create_directories(paths().app_dir / "saves_backup" / "backup-1");
  for (const json& name : {json(12), json(), json{"backup-1"}, json(true)}) {
    const json args = json::array({name});
    EXPECT_EQ(call("restore_save_backup", args),
              (json{{"ok", false}, {"error", "备份不存在"}, {"kind", "not_found"}}))
        << name;
    EXPECT_EQ(call("delete_save_backup", args),
              (json{{"ok", false}, {"error", "备份不存在"}, {"kind", "not_found"}}))
        << name;
  }
  for (const json& paths : {json(), json::array(), json("a.rwsave"), json::object()})
    EXPECT_EQ(call("delete_saves", json::array({paths})),
              (json{{"ok", false}, {"error", "未选择要删除的存档"}, {"kind", "bad_input"}}))
        << paths;
  // Inside a list, 42 is read as the text "42" and null as empty text. Each entry gets its own
  // message, and the messages are joined into one error.
  EXPECT_EQ(call("delete_saves", json::array({json::array({42, nullptr})})),
            (json{{"ok", false},
                  {"error", "存档不存在：42；存档不存在："},
                  {"removed", 0},
                  {"kind", "not_found"}}));
  // These values are not empty, so they count as a selection that matches no save. They must not
  // fall back to backing up everything.
  for (const json& paths : {json("a.rwsave"), json(5), json::array({7})})
    EXPECT_EQ(call("backup_saves", json::array({paths})),
              (json{{"ok", false}, {"error", "所选存档不存在"}, {"kind", "not_found"}}))
        << paths;
  // No selection at all takes every save.
  for (const json& paths : {json(), json::array(), json(""), json(false)}) {
    const json made = call("backup_saves", json::array({paths}));
    EXPECT_EQ(made["count"], 1) << paths;
    std::filesystem::remove_all(text_path(made["path"].get<std::string>()));
  }
  // The save must have outlived all the delete calls above that were given unusable selections.
  EXPECT_TRUE(std::filesystem::exists(save_path));
}

}  // namespace
}  // namespace hvk
