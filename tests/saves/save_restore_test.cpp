/*
 * Checks restoring save backups by looking at two things: the answer, and the files left on disk.
 * Most tests write a backup by hand, run it through the fixture's restore(), and compare the JSON
 * with messages built by refusal() and link_error(). Where a restore must leave everything else
 * alone, the test takes a disk() snapshot first, adds the expected writes to it and compares it
 * with a second snapshot. The rule that picks a destination is also tested directly, as a table of
 * paths and target folders.
 */
#include "backend/saves/save_restore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>

#include "backend/saves/save_backup.hpp"
#include "backend/saves/save_listing.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/saves_fixture.hpp"

namespace hvk {
namespace {

class SaveRestoreTest : public test::SavesFixture {
 protected:
  // The outcome in the page's form, which these expectations read best in.
  json restore(const std::string& name, bool missing_into_game = false) {
    // Failures come at two levels. A backup that can't be used gives no outcome and so no
    // "restored" key; entries that fail leave their messages in the outcome, next to the count of
    // those that were restored.
    const auto outcome = restore_save_backup(places(), name, missing_into_game);
    if (!outcome) return json{{"ok", false}, {"error", outcome.failure().error}};
    const bool ok = outcome->errors.empty();
    return json{
        {"ok", ok}, {"error", ok ? json() : json(outcome->errors)}, {"restored", outcome->done}};
  }
  // Joining with an absolute relpath drops the root: for "/etc/passwd" the message names just
  // /etc/passwd, while "C:/Windows/drive.rwsave" is an ordinary relative path on POSIX and is
  // appended to the root.
  std::string refusal(const std::filesystem::path& root, const std::string& relpath) {
    return "拒绝恢复不安全路径：" + path_text(root / relpath);
  }
  // Every file and link in the test folder outside the backups, with what it holds or names.
  std::map<std::string, std::string> disk() const {
    // Folders themselves are not recorded, so an empty folder left by a restore does not show in a
    // comparison.
    std::map<std::string, std::string> found;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    // The iterator is kept by hand because disable_recursion_pending() is a member of it; a
    // range-based for would give only the entries.
    for (std::filesystem::recursive_directory_iterator it(dir_.path(), options), end; it != end;
         ++it) {
      if (it->path() == backup_root()) {
        it.disable_recursion_pending();
        continue;
      }
      // The link test has to come first: is_regular_file() follows links and would record the
      // target's content as if it were the link's. Recording "-> target" makes a link that was
      // replaced by a real file show up as a difference.
      if (it->is_symlink())
        found[path_text(it->path())] = "-> " + path_text(std::filesystem::read_symlink(*it));
      else if (it->is_regular_file())
        found[path_text(it->path())] = test::read_file(*it);
    }
    return found;
  }
  // ELOOP is what opening a link with O_NOFOLLOW reports. Its text is taken from the standard
  // library, so the expectation follows the system's wording.
  static std::string link_error(const std::string& relpath, const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    return "恢复 " + relpath + " 失败：" +
           std::make_error_code(std::errc::too_many_symbolic_link_levels).message() + ": '" +
           path_text(from) + "' -> '" + path_text(to) + "'";
  }
};

TEST_F(SaveRestoreTest, DestinationRule) {
  std::filesystem::create_directories(backup_root());
  const auto root = game_saves();
  // A verdict depends on both the relative path and the folder it is joined to, so each row gives
  // the two together.
  struct Case {
    std::string relpath;
    std::filesystem::path target_root;
    bool safe;
  };
  // Both slashes count as separators, so "sub\..\..\a.rwsave" is refused although POSIX sees a
  // single name in it, while dots inside a longer name, as in "..name" or "a..b", are fine. The
  // last rows vary the target folder: "Saves" is refused, but "data" passes once the relative path
  // itself brings the "saves" folder.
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
      {"saves", game_root() / "data", false},  // a file named "saves" is no saves folder
  };
  for (const auto& c : cases) {
    const auto destination = restore_destination(c.relpath, c.target_root, backup_root());
    EXPECT_EQ(destination.safe, c.safe) << c.relpath << " in " << c.target_root;
  }
  EXPECT_EQ(restore_destination("sub/a.rwsave", root, backup_root()).path,
            root / "sub" / "a.rwsave");
  // The path is filled in for an unsafe destination too, which lets a refusal name the place that
  // was asked for.
  EXPECT_EQ(restore_destination("/etc/passwd", root, backup_root()).path, "/etc/passwd");
}

TEST_F(SaveRestoreTest, ABackedUpSaveComesBackAfterItsFolderWasDeleted) {
  // A modification time far in the past tells a restored timestamp from one the copy got just by
  // being written now.
  save(game_saves(), "sub/a.rwsave", "game", 1'400'000'000);
  save(documents_saves(), "d.rwsave", "documents");
  ::chmod((game_saves() / "sub" / "a.rwsave").c_str(), 0640);
  const auto made = backup_saves(places(), std::nullopt);
  ASSERT_TRUE(made);
  // With the whole folder gone, the restore has to create both the saves folder and "sub" again.
  // The Documents save is changed instead of deleted, so the same run also covers overwriting.
  std::filesystem::remove_all(game_saves());
  save(documents_saves(), "d.rwsave", "changed since");

  test::LogCapture log;
  EXPECT_EQ(restore(made->created), (json{{"ok", true}, {"error", nullptr}, {"restored", 2}}));
  EXPECT_TRUE(log.contains("[INFO] backend.bridge: 从备份 " + made->created + " 恢复了 2 个存档"));
  EXPECT_EQ(test::read_file(game_saves() / "sub" / "a.rwsave"), "game");
  EXPECT_EQ(test::read_file(documents_saves() / "d.rwsave"), "documents");
  struct stat restored {};
  ::stat((game_saves() / "sub" / "a.rwsave").c_str(), &restored);
  EXPECT_EQ(restored.st_mtim.tv_sec, 1'400'000'000);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions to
  // compare with 0640.
  EXPECT_EQ(restored.st_mode & 0777, 0640u);
}

// Thirteen entries give two restored files and eleven errors. A good entry stands first and
// another last, so stopping at the first bad entry would lose the second one.
TEST_F(SaveRestoreTest, ACraftedBackupIsRefusedEntryByEntryAndTheRestIsRestored) {
  std::filesystem::create_directories(game_saves());
  const auto inside_backups = backup_root() / "backup-evil" / "saves";
  // An origin under this folder has no saves folder in its path, so no restore position can be
  // worked out from it. That is a different error from a position that was found and refused.
  const auto no_saves = dir_ / "elsewhere";
  const auto absolute = dir_ / "absolute.rwsave";
  // Entries labelled "游戏目录" go by their label, so their origin can be any text; those labelled
  // "unknown" depend on the origin. The number 5, the empty origin and the numeric relpath are
  // entries of the wrong shape.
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
  // "gone.rwsave" is listed in the metadata but has no file here, which gives the "No such file"
  // error. "saves/planted.rwsave" already sits where the planted entry points, so an overwrite
  // would change its content.
  make_backup("backup-evil", meta,
              {{"good.rwsave", "good"},
               {"planted.rwsave", "planted"},
               {"saves/planted.rwsave", "the backup's own"},
               {"sub/second.rwsave", "second"}});
  const json result = restore("backup-evil");
  // The order must match the metadata, because the messages are joined in the order the entries
  // were handled.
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
  // The folder is checked and not just the file: a refused entry must not leave newly made parent
  // folders behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "other"));
  EXPECT_EQ(test::read_file(inside_backups / "planted.rwsave"), "the backup's own");
}

TEST_F(SaveRestoreTest, ARecordedOriginCountsOnlyWhenItIsOneOfTheGamesOwnSavesFolders) {
  std::filesystem::create_directories(game_saves());
  const std::string base = path_text(dir_.path());
  const std::string game = path_text(game_root());
  struct Case {
    std::string what;
    // "?" is neither of the labels that settle the folder by themselves, so the recorded origin
    // has to decide.
    std::string location;
    std::string folder;  // the saves folder the origin records
    char separator;      // between the folder and the relative path in the origin
    std::string relpath;
    std::optional<std::filesystem::path> lands;  // nothing: refused
  };
  // In the first row "x/saves/../.." cancels out and leaves victim_dir/saves, which still ends
  // like a saves folder. The row that goes back into the game's folder shows that ".." is refused
  // even when it resolves to the right place. The last row accepts backslashes, a "." step and
  // capitals, and on POSIX its file is one name containing a backslash.
  const std::vector<Case> cases = {
      {"'..' climbing out", "?", base + "/x/saves/../../victim_dir/saves", '/', "f.rwsave", {}},
      {"any other folder named saves", "?", base + "/elsewhere/saves", '/', "f.rwsave", {}},
      {"names Windows reads as '..'",
       "?",
       base + "/x/saves/.. /.. /victim_dir/saves",
       '/',
       "f.rwsave",
       {}},
      {"'...' as well", "?", base + "/x/saves/.../victim_dir/saves", '/', "f.rwsave", {}},
      {"'..' even back into the game's folder", "?", game + "/saves/../saves", '/', "f.rwsave", {}},
      {"the game's own folder", "?", game + "/saves", '/', "a.rwsave", game_saves() / "a.rwsave"},
      {"the game's own folder in Windows writing", "?", game + "\\.\\SAVES", '\\', "sub\\b.rwsave",
       game_saves() / "sub\\b.rwsave"},
  };
  int row = 0;
  for (const auto& c : cases) {
    const std::string name = "backup-row" + std::to_string(++row);
    make_backup(name, json{entry(c.relpath, c.location, c.folder + c.separator + c.relpath)},
                {{c.relpath, c.what}});
    // Files restored by earlier rows stay on disk, so each row is compared with the state just
    // before it and not with a fixed list.
    const auto before = disk();
    const json result = restore(name);
    auto expected_disk = before;
    if (c.lands) {
      // The saved content is the row's own description, so a file left by another row can't pass
      // for this one.
      expected_disk[path_text(*c.lands)] = c.what;
      EXPECT_EQ(result, (json{{"ok", true}, {"error", nullptr}, {"restored", 1}})) << c.what;
    } else {
      // The refusal shows the folder as it was recorded, with its ".." steps still in it.
      EXPECT_EQ(result, (json{{"ok", false},
                              {"error", refusal(text_path(c.folder), c.relpath)},
                              {"restored", 0}}))
          << c.what;
    }
    EXPECT_EQ(disk(), expected_disk) << c.what;
  }
}

TEST_F(SaveRestoreTest, LinksAreNeitherReadNorWrittenThrough) {
  test::write_file(dir_ / "outside.txt", "outside");
  test::write_file(dir_ / "secret.txt", "secret");
  test::write_file(dir_ / "secret_dir" / "c.rwsave", "secret");
  std::filesystem::create_directories(dir_ / "outside_dir");
  std::filesystem::create_directories(game_saves());
  // Passing nullptr writes no meta.json. It is written further down, once the links exist and the
  // entries are known.
  const auto folder = make_backup("backup-links", nullptr, {{"good.rwsave", "good"}});
  struct Case {
    std::string what;
    std::string relpath;
    std::filesystem::path link;    // made before the restore
    std::filesystem::path target;  // what it points at
  };
  // The first two rows put a link on the writing side, as the file and as a parent folder; the
  // last two do the same on the reading side.
  const std::vector<Case> cases = {
      {"a save that links to an outside file", "a.rwsave", game_saves() / "a.rwsave",
       dir_ / "outside.txt"},
      {"a saves subfolder that links outside", "linked/a.rwsave", game_saves() / "linked",
       dir_ / "outside_dir"},
      {"a backed-up file that is a link", "b.rwsave", folder / "b.rwsave", dir_ / "secret.txt"},
      {"a backup subfolder that is a link", "deep/c.rwsave", folder / "deep", dir_ / "secret_dir"},
  };
  json meta = json::array({entry("good.rwsave", "游戏目录", "x")});
  std::string errors;
  for (const auto& c : cases) {
    std::filesystem::create_symlink(c.target, c.link);
    meta.push_back(entry(c.relpath, "游戏目录", "x"));
    // For b.rwsave the link itself is the backed-up file, and writing there would go through it
    // into secret.txt. The "deep" row does write through its folder link, into secret_dir, so the
    // snapshot has to be taken after this loop.
    if (c.relpath != "b.rwsave") test::write_file(folder / c.relpath, "backed up");
    errors += (errors.empty() ? "" : "；") +
              link_error(c.relpath, folder / c.relpath, game_saves() / c.relpath);
  }
  test::write_file(folder / "meta.json", dump_file(meta));
  const auto before = disk();

  EXPECT_EQ(restore("backup-links"), (json{{"ok", false}, {"error", errors}, {"restored", 1}}));
  auto expected = before;
  expected[path_text(game_saves() / "good.rwsave")] = "good";
  EXPECT_EQ(disk(), expected);
}

TEST_F(SaveRestoreTest, ADocumentsSaveGoesToTheFirstDocumentsFolderAndReplacesWhatIsThere) {
  std::filesystem::create_directories(game_saves());
  save(documents_saves(), "d.rwsave", "current");
  // The label picks the folder; the recorded Windows path does not exist here and plays no part in
  // where the file lands.
  make_backup("backup-1", json{entry("d.rwsave", "我的文档", "C:\\old\\place\\saves\\d.rwsave")},
              {{"d.rwsave", "backed up"}});
  EXPECT_EQ(restore("backup-1"), (json{{"ok", true}, {"error", nullptr}, {"restored", 1}}));
  EXPECT_EQ(test::read_file(documents_saves() / "d.rwsave"), "backed up");
}

// A backup of Documents saves taken to a new machine: their folder is missing there, which is no
// unsafe path. They stay in the backup with that reason, or go into the game's own saves folder
// when asked; a relative path is checked the same wherever it goes.
TEST_F(SaveRestoreTest, DocumentsSavesWithoutTheirFolderHereAreNamedMissingOrGoToTheGame) {
  const std::string old_documents = R"(C:\Users\old\Documents\Rusted Warfare\saves\)";
  make_backup("backup-moved",
              json{entry("g.rwsave", "游戏目录", R"(C:\Games\RW\saves\g.rwsave)"),
                   entry("d.rwsave", "我的文档", old_documents + "d.rwsave"),
                   entry("sub/e.rwsave", "我的文档", old_documents + R"(sub\e.rwsave)"),
                   entry("../up.rwsave", "我的文档", old_documents + R"(..\up.rwsave)")},
              {{"g.rwsave", "g"}, {"d.rwsave", "d"}, {"sub/e.rwsave", "e"}});
  // The count of 3 includes "../up.rwsave": with no folder to restore into, the entry is counted
  // as missing and not refused as unsafe. Only g.rwsave is restored then.
  const std::string missing = "这台电脑上没有「我的文档」中的存档目录，原在那里的 3 个存档未恢复";
  struct Case {
    std::string what;
    bool documents_here;
    bool into_game;
    json result;
    std::filesystem::path documents_land;  // where d.rwsave and sub/e.rwsave go; empty: nowhere
  };
  // With a folder to go to, g, d and sub/e make 3 restored files and "../up.rwsave" is refused
  // against that folder. The last row asks for the game's folder but still lands in Documents,
  // because the request matters only while the Documents folder is missing.
  const Case cases[] = {
      {"missing, left in the backup",
       false,
       false,
       json{{"ok", false}, {"error", missing}, {"restored", 1}},
       {}},
      {"missing, into the game's folder", false, true,
       json{{"ok", false}, {"error", refusal(game_saves(), "../up.rwsave")}, {"restored", 3}},
       game_saves()},
      {"present", true, false,
       json{{"ok", false}, {"error", refusal(documents_saves(), "../up.rwsave")}, {"restored", 3}},
       documents_saves()},
      {"present, whatever was asked", true, true,
       json{{"ok", false}, {"error", refusal(documents_saves(), "../up.rwsave")}, {"restored", 3}},
       documents_saves()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts without files from the row before. The game's saves folder is gone as well,
    // so restoring g.rwsave also shows that it is created when needed.
    std::filesystem::remove_all(game_root());
    std::filesystem::remove_all(home());
    if (c.documents_here) std::filesystem::create_directories(documents_saves());
    EXPECT_EQ(restore("backup-moved", c.into_game), c.result);
    // Since everything outside the backups was removed, this map is the complete expected content
    // and needs no earlier snapshot.
    std::map<std::string, std::string> expected = {{path_text(game_saves() / "g.rwsave"), "g"}};
    if (!c.documents_land.empty()) {
      expected[path_text(c.documents_land / "d.rwsave")] = "d";
      expected[path_text(c.documents_land / "sub" / "e.rwsave")] = "e";
    }
    EXPECT_EQ(disk(), expected);
  }
}

TEST_F(SaveRestoreTest, ABackupThatCannotBeUsedAtAll) {
  make_backup("backup-nometa", nullptr, {{"a.rwsave", "a"}});
  EXPECT_EQ(restore("backup-nometa"),
            (json{{"ok", false},
                  {"error", "备份信息损坏：No such file or directory: '" +
                                path_text(backup_root() / "backup-nometa" / "meta.json") + "'"}}));
  // The JSON is cut off after a key. Only the start of the message is compared, because the rest
  // is the parser's own wording.
  make_backup("backup-broken", "[{\"relpath\": ", {});
  const json broken = restore("backup-broken");
  EXPECT_EQ(broken["ok"], false);
  EXPECT_TRUE(broken["error"].get<std::string>().starts_with("备份信息损坏：")) << broken;
  // Two keys, "ok" and "error": a backup that can't be read reports no restored count.
  EXPECT_EQ(broken.size(), 2u);
  // These all parse, but none is a list with entries in it, so they get their own message instead
  // of the parse error.
  for (const char* meta : {"[]", "{}", "\"text\"", "0"}) {
    make_backup("backup-empty", std::string(meta), {});
    EXPECT_EQ(restore("backup-empty"), (json{{"ok", false}, {"error", "备份信息为空或损坏"}}))
        << meta;
  }
  // The brackets balance, so only the depth is wrong. Code that recurses once per level could run
  // out of stack on 20,000 of them; the expected result is an ordinary error.
  make_backup("backup-deep", std::string(20'000, '[') + std::string(20'000, ']'), {});
  const json deep = restore("backup-deep");
  EXPECT_EQ(deep["ok"], false);
  EXPECT_TRUE(deep["error"].get<std::string>().starts_with("备份信息损坏：")) << deep;
  // Names that try to climb out of the backup folder get the same answer as a name that is merely
  // absent.
  for (const std::string name : {"backup-1/../../x", "../x", "missing", ""})
    EXPECT_EQ(restore(name), (json{{"ok", false}, {"error", "备份不存在"}}));
}

}  // namespace
}  // namespace hvk
