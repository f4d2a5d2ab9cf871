/*
 * Checks how player data, meaning the identity text from preferences.xml and the list of installed
 * mods, is backed up to a fake service or a local file and restored from them. BackupWorld sets up
 * folders, settings, service and history; a test fills these in, runs a backup or restore, and
 * compares the result record, the uploads and the files on disk. Signed in, the service is tried
 * first and the local file is the fallback; signed out, only the local file is used. The two table
 * tests build a fresh world for each row, since files, token and planted answers would otherwise
 * carry over.
 */
#include "backend/account/player_data_backup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/backup_sources.hpp"
#include "tests/support/fake_account_service.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

// One backup's whole setting: the game, home and data folders, a stand-in service and the settings.
// Table rows each make their own, so every row starts from nothing.
struct BackupWorld {
  // With the address empty, requests go to the fallback handed to client_, which is the fake
  // service.
  BackupWorld() {
    json account = config_.get("account");
    account["base_url"] = "";
    config_.set("account", account);
  }

  // The history is read through a function when it is needed, so a test may fill history_ after
  // backup_ has been built. The installed counts are fixed at 2 for mods and 3 for any other kind,
  // whatever lies in the folders.
  PlayerDataBackup::Sources sources() {
    return test::folder_backup_sources(
        dir_.path(), [this] { return history_; },
        [](std::string_view kind) -> std::size_t { return kind == "mod" ? 2 : 3; });
  }

  void sign_in() {
    json account = config_.get("account");
    account["token"] = "tok";
    config_.set("account", account);
  }

  // The identity the local backup file holds; nothing when there is no file.
  std::optional<std::string> local_identity() const {
    if (!fs::exists(backup_.local_backup_path())) return std::nullopt;
    return json::parse(test::read_file(backup_.local_backup_path()))["preferences_xml"]
        .get<std::string>();
  }

  // What the service was sent for keeping, in order.
  std::vector<json> uploads() const {
    // Only PUT requests store something; reading the service's copy is a GET and is left out.
    std::vector<json> sent;
    for (const auto& request : service_.seen())
      if (request.method == "PUT") sent.push_back(json::parse(request.body));
    return sent;
  }

  test::TempDir dir_;
  test::FakeAccountService service_;
  Config config_{dir_ / "app" / "config.json", test::test_cipher(dir_ / "key"), dir_ / "home"};
  AccountClient client_{config_, service_.url()};
  json history_ = json::array();
  // Its initialiser calls sources(), which reads dir_, so this member has to stay below dir_ and
  // the config and client it is given.
  PlayerDataBackup backup_{config_, client_, sources()};
};

// Gives the single tests one BackupWorld each as their own members, while the table tests create
// theirs inside the loop.
class PlayerDataBackupTest : public ::testing::Test, protected BackupWorld {};

TEST_F(PlayerDataBackupTest, NothingAnywhere) {
  const BackupStatus status = backup_.account_backup_status();
  EXPECT_EQ(status.mode, "none");
  EXPECT_FALSE(status.logged_in);
  EXPECT_FALSE(status.preferences);
  EXPECT_EQ(status.installed_mods, 2u);
  EXPECT_EQ(status.installed_maps, 3u);
  EXPECT_EQ(backup_.account_restore().failure().error, "云端不可用且本机无备份，无法恢复");

  // A backup of nothing still writes the file, but there is nothing to restore from it.
  EXPECT_EQ(backup_.account_backup_now()["mode"], "local");
  EXPECT_TRUE(fs::exists(backup_.local_backup_path()));
  EXPECT_EQ(backup_.account_backup_status().mode, "none");
}

TEST_F(PlayerDataBackupTest, ALocalBackupThatCannotBeWrittenIsAFailure) {
  // A file where the data folder belongs: the local copy cannot be made.
  fs::create_directories(backup_.local_backup_path().parent_path().parent_path());
  // The parent folder is created first, then a plain file takes the place of the data folder
  // itself, so nothing can be written beneath it.
  test::write_file(backup_.local_backup_path().parent_path(), "not a folder");
  const json result = backup_.account_backup_now();
  EXPECT_EQ(result["ok"], false);
  EXPECT_TRUE(result["error"].get<std::string>().starts_with("本地备份没有保存："))
      << result.dump();
  // The mode says where the copy went, and here no copy was made.
  EXPECT_FALSE(result.contains("mode"));
}

TEST_F(PlayerDataBackupTest, HistoryEntriesCountOnlyWhenStillInstalled) {
  // A .tmx file counts as installed for a map only: Desert.tmx keeps its entry, but MapAsMod.tmx
  // among the units does not. A .rwmod file or a plain folder such as Old is enough for a mod.
  test::write_file(dir_ / "game/mods/maps/Desert.tmx", "");
  test::write_file(dir_ / "game/mods/maps/Platform Map.rwmod", "");
  test::write_file(dir_ / "game/mods/units/Tank.rwmod", "");
  test::write_file(dir_ / "game/mods/units/MapAsMod.tmx", "");
  fs::create_directories(dir_ / "game/mods/units/Old");
  history_ = json::parse(R"([
    {"kind": "map", "title": "沙漠", "folder": "Desert", "url": "u1"},
    {"kind": "map", "title": "平台地图", "folder": "Platform Map", "url": "u2"},
    {"folder": "Tank", "url": "u3"},
    {"kind": "mod", "title": "老", "folder": "Old", "url": "u4"},
    {"kind": "mod", "folder": "Tank"},
    {"kind": "skin", "folder": "Tank", "url": "u5"},
    {"kind": "mod", "folder": "Gone", "url": "u6"},
    {"kind": "mod", "folder": "MapAsMod", "url": "u7"},
    7
  ])");
  // Four of nine entries are left. Dropped are the one without a url, the unknown kind "skin",
  // Gone, which is not on disk, MapAsMod, and the bare 7. The entry without a kind counts as a
  // mod, and without a title the folder name is used.
  EXPECT_EQ(backup_.backup_payload()["mods"], json::parse(R"([
    {"title": "沙漠", "url": "u1", "kind": "map"},
    {"title": "平台地图", "url": "u2", "kind": "map"},
    {"title": "Tank", "url": "u3", "kind": "mod"},
    {"title": "老", "url": "u4", "kind": "mod"}])"));
}

TEST_F(PlayerDataBackupTest, LocalBackupWhenSignedOutAndItsFileFormat) {
  // Holds both kinds of line end that need changing, and a byte that is not valid UTF-8. In the
  // stored text "\r\n" and the lone "\r" both become "\n", and the bad byte is gone.
  test::write_file(dir_ / "game/preferences.xml", "<a>\r\n\xFF<b/>\r</a>");
  const json result = backup_.account_backup_now();
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["mode"], "local");
  EXPECT_EQ(result["mods"], 0);
  const std::string file = test::read_file(backup_.local_backup_path());
  // Fixes the raw layout: Windows line ends, two spaces of indent, and source before backed_up_at.
  // Sorting the members by name would turn those two round.
  EXPECT_NE(file.find("\r\n  \"source\": \"local\",\r\n  \"backed_up_at\": "), std::string::npos);
  const json stored = json::parse(file);
  EXPECT_EQ(stored["preferences_xml"], "<a>\n<b/>\n</a>");
  EXPECT_EQ(backup_.account_backup_status().mode, "local");
  EXPECT_EQ(backup_.account_backup_status().last_backup_at, stored["backed_up_at"]);
  EXPECT_TRUE(service_.seen().empty());
}

TEST_F(PlayerDataBackupTest, CloudBackupAndFallbackWhenTheServiceFails) {
  sign_in();
  test::write_file(dir_ / "game/preferences.xml", "<p/>");
  service_.answer("PUT /api/profile",
                  {{"ok", true}, {"updated_at", "2026-12-15 10:00:00"}, {"mods", "x"}});
  const json cloud = backup_.account_backup_now();
  // The "mods" in the service's answer is "x", but the result gives the number of mods sent, which
  // is 0 here.
  EXPECT_EQ(cloud, (json{{"ok", true},
                         {"updated_at", "2026-12-15 10:00:00"},
                         {"mods", 0},
                         {"mode", "cloud"},
                         {"identity", "backed_up"}}));
  EXPECT_EQ(service_.last().authorization, "Bearer tok");
  // Reads the settings file afresh, so the time must have been saved and not just kept in memory.
  EXPECT_EQ(Config(config_.path(), test::test_cipher(dir_ / "key"), dir_ / "home")
                .get("account")["last_backup_at"],
            "2026-12-15 10:00:00");
  // A backup the service accepted leaves no local file; one appears only when the service fails or
  // nobody is signed in.
  EXPECT_FALSE(fs::exists(backup_.local_backup_path()));

  // A refusal and a service that is gone both leave the copy on this machine only, and say why.
  service_.answer("PUT /api/profile", {{"ok", false}, {"error", "登录已失效，请重新登录"}}, 401);
  const json refused = backup_.account_backup_now();
  EXPECT_EQ(refused["mode"], "local");
  EXPECT_EQ(member(refused, "cloud_error"), "登录已失效，请重新登录");

  service_.stop();
  test::LogCapture log;
  const json down = backup_.account_backup_now();
  // Falling back to the local file still counts as success; the reason the service was not used
  // goes into cloud_error and the log.
  EXPECT_EQ(down["ok"], true);
  EXPECT_EQ(down["mode"], "local");
  EXPECT_TRUE(as_text(member(down, "cloud_error")).starts_with("无法连接账号服务: ")) << down;
  EXPECT_TRUE(log.contains("[WARNING] backend.bridge: 云端备份不可用（无法连接账号服务: "))
      << log.text();
  EXPECT_TRUE(fs::exists(backup_.local_backup_path()));
}

TEST(PlayerDataBackupIdentity, ABackupNeverReplacesAStoredIdentityWithNothing) {
  // A default json is null, which the loop takes as a sign to plant no answer for reading the
  // copy.
  const json no_answer;  // the service is not asked
  // In the columns for what is expected, nullptr and "" differ. For uploaded, nullptr means
  // nothing was sent and "" means an upload without an identity; for local_after, nullptr means no
  // file and "" a file with an empty identity.
  const struct Row {
    const char* name;
    const char* identity_file;  // nullptr: none in the game's folders
    const char* local_copy;     // identity in the local file beforehand; nullptr: no file
    bool signed_in;
    json service_copy;  // the service's answer to a read of its copy
    int service_status;
    // Expected:
    const char* mode;
    const char* identity;
    const char* uploaded;     // identity sent to be kept; nullptr: nothing sent
    const char* local_after;  // identity in the local file afterwards; nullptr: no file
    const char* cloud_error;  // nullptr: none
  } rows[] = {
      {"signed out, the local file keeps its identity", nullptr, "<local/>", false, no_answer, 200,
       "local", "kept", nullptr, "<local/>", nullptr},
      {"signed out, the identity file replaces the local one", "<new/>", "<local/>", false,
       no_answer, 200, "local", "backed_up", nullptr, "<new/>", nullptr},
      {"signed out, no identity anywhere", nullptr, nullptr, false, no_answer, 200, "local",
       "missing", nullptr, "", nullptr},
      {"signed in, the service's copy keeps its identity",
       nullptr,
       nullptr,
       true,
       {{"ok", true}, {"preferences_xml", "<cloud/>"}, {"mods", json::array()}},
       200,
       "cloud",
       "kept",
       "<cloud/>",
       nullptr,
       nullptr},
      {"signed in, the service's copy has no identity either",
       nullptr,
       nullptr,
       true,
       {{"ok", true}, {"preferences_xml", ""}},
       200,
       "cloud",
       "missing",
       "",
       nullptr,
       nullptr},
      {"signed in, the service's copy cannot be read",
       nullptr,
       "<local/>",
       true,
       {{"ok", false}, {"error", "维护中"}},
       503,
       "local",
       "kept",
       nullptr,
       "<local/>",
       "维护中"},
      {"signed in, the identity file is sent without reading the copy",
       "<new/>",
       nullptr,
       true,
       {{"ok", true}, {"preferences_xml", "<cloud/>"}},
       200,
       "cloud",
       "backed_up",
       "<new/>",
       nullptr,
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BackupWorld world;
    test::write_file(world.dir_ / "game/mods/units/Tank.rwmod", "");
    // Together with the Tank file this gives every row exactly one mod, so the mod list can be
    // checked even where the identity is kept or missing.
    world.history_.push_back({{"kind", "mod"}, {"folder", "Tank"}, {"url", "u"}});
    if (row.identity_file) test::write_file(world.dir_ / "game/preferences.xml", row.identity_file);
    if (row.local_copy)
      test::write_file(world.backup_.local_backup_path(),
                       json{{"preferences_xml", row.local_copy}, {"mods", json::array()}}.dump());
    if (row.signed_in) world.sign_in();
    if (!row.service_copy.is_null())
      world.service_.answer("GET /api/profile", row.service_copy, row.service_status);
    // Storing would succeed in every row. So when the copy cannot be read and nothing is sent, it
    // is the failed read that stopped the upload: sending would have replaced an unknown identity
    // with nothing.
    world.service_.answer("PUT /api/profile", {{"ok", true}, {"updated_at", "t"}});

    json result = world.backup_.account_backup_now();
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["mode"], row.mode);
    EXPECT_EQ(result["identity"], row.identity);
    EXPECT_EQ(result["mods"], 1);
    // member() is expected to give null for an absent member, so a row without a cloud error
    // compares with an empty json.
    EXPECT_EQ(member(result, "cloud_error"), row.cloud_error ? json(row.cloud_error) : json());

    const std::vector<json> sent = world.uploads();
    if (row.uploaded) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0]["preferences_xml"], row.uploaded);
      EXPECT_EQ(sent[0]["mods"].size(), 1u);  // the mod list is still brought up to date
    } else {
      EXPECT_TRUE(sent.empty());
    }
    // Compares the file's presence and its content in one step: no file gives nullopt, which is
    // not equal to an empty identity.
    EXPECT_EQ(world.local_identity(),
              row.local_after ? std::optional<std::string>(row.local_after) : std::nullopt);
  }
}

TEST_F(PlayerDataBackupTest, TheBackupAfterAGameKeepsTheServicesIdentityToo) {
  sign_in();
  service_.answer("GET /api/profile", {{"ok", true}, {"preferences_xml", "<cloud/>"}});
  service_.answer("PUT /api/profile", {{"ok", true}, {"updated_at", "t"}});
  test::LogCapture log;
  // The backup may still be running when this returns, so the test waits before it looks at the
  // uploads. There is no identity file here, so the identity sent has to come from the service's
  // copy.
  backup_.auto_backup_after_game();
  backup_.wait_for_auto_backups();
  const std::vector<json> sent = uploads();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["preferences_xml"], "<cloud/>");
  EXPECT_TRUE(log.contains("游戏退出自动备份结果：mode=cloud ok=True")) << log.text();
}

TEST(PlayerDataBackupRestore, WhatIsRestoredAndFromWhere) {
  const json mods = json::array({{{"title", "T"}, {"url", "u"}, {"kind", "mod"}}});
  // Has neither identity nor mods. A copy with mods alone is not empty and is restored from the
  // service.
  const json empty_copy = {{"ok", true}, {"preferences_xml", ""}, {"mods", json::array()}};
  // An identity_after of "current" means the file was left alone, because each row starts with
  // that text in it. A failure of nullptr means the restore is expected to succeed.
  const struct Row {
    const char* name;
    const char* local_copy;  // identity in the local file; nullptr: no file
    bool signed_in;
    json service_copy;
    int service_status;
    // Expected: the failure, or where from and what the identity file holds afterwards.
    const char* failure;
    const char* mode;
    const char* identity_after;
    bool cloud_empty;
    const char* cloud_error;
  } rows[] = {
      {"the service's copy first",
       "<local/>",
       true,
       {{"ok", true}, {"preferences_xml", "<cloud/>"}, {"mods", mods}},
       200,
       nullptr,
       "cloud",
       "<cloud/>",
       false,
       nullptr},
      {"a service copy of mods only leaves the identity alone",
       "<local/>",
       true,
       {{"ok", true}, {"preferences_xml", ""}, {"mods", mods}},
       200,
       nullptr,
       "cloud",
       "current",
       false,
       nullptr},
      {"an empty service copy gives way to the local file", "<local/>", true, empty_copy, 200,
       nullptr, "local", "<local/>", true, nullptr},
      {"an empty service copy and no local file restore nothing", nullptr, true, empty_copy, 200,
       nullptr, "cloud", "current", false, nullptr},
      {"a refusing service gives way to the local file",
       "<local/>",
       true,
       {{"ok", false}, {"error", "登录已失效，请重新登录"}},
       401,
       nullptr,
       "local",
       "<local/>",
       false,
       "登录已失效，请重新登录"},
      {"signed out, the local file", "<local/>", false, json(), 200, nullptr, "local", "<local/>",
       false, nullptr},
      {"a refusing service and no local file",
       nullptr,
       true,
       {{"ok", false}},
       500,
       "云端不可用且本机无备份，无法恢复",
       nullptr,
       "current",
       false,
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BackupWorld world;
    const fs::path identity_file = world.dir_ / "game" / "preferences.xml";
    test::write_file(identity_file, "current");
    if (row.local_copy)
      test::write_file(world.backup_.local_backup_path(),
                       json{{"source", "local"}, {"preferences_xml", row.local_copy}}.dump());
    if (row.signed_in) world.sign_in();
    if (!row.service_copy.is_null())
      world.service_.answer("GET /api/profile", row.service_copy, row.service_status);

    const Outcome<json> restored = world.backup_.account_restore();
    // Checked before the failure branch, so a failed restore must also leave the identity file as
    // it was.
    EXPECT_EQ(test::read_file(identity_file), row.identity_after);
    if (row.failure) {
      ASSERT_FALSE(restored);
      EXPECT_EQ(restored.failure().error, row.failure);
      continue;
    }
    ASSERT_TRUE(restored) << restored.failure().error;
    json result = *restored;
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["mode"], row.mode);
    // The reported path is filled only when the identity was written; in the row with mods only,
    // "preferences" is false and the path is empty.
    const bool written = std::string(row.identity_after) != "current";
    EXPECT_EQ(result["restored"]["preferences"], written);
    EXPECT_EQ(result["restored"]["preferences_path"], written ? identity_file.string() : "");
    if (std::string(row.mode) == "local") {
      EXPECT_EQ(result["source"], "local");
    } else if (row.service_copy.contains("mods")) {
      EXPECT_EQ(result["mods"], row.service_copy["mods"]);  // handed on unchanged
    }
    // Set only when an empty service copy gave way to a local file. With no local file the empty
    // copy itself is the result, with mode "cloud" and no such mark.
    EXPECT_EQ(member(result, "cloud_empty"), row.cloud_empty ? json(true) : json());
    EXPECT_EQ(member(result, "cloud_error"), row.cloud_error ? json(row.cloud_error) : json());
  }
}

TEST_F(PlayerDataBackupTest, RestoreWithoutIdentityFileWritesIntoDocuments) {
  // Goes straight to the restoring step, with no service or local file involved. No
  // preferences.xml exists in this world, so the Documents folder under home is the target, and
  // its missing folders have to be created on the way.
  const json result = backup_.apply_restore(json{{"preferences_xml", "<p/>"}}, "local").value();
  const fs::path target = dir_ / "home" / "Documents" / "Rusted Warfare" / "preferences.xml";
  EXPECT_EQ(result["restored"],
            (json{{"preferences", true}, {"preferences_path", target.string()}}));
  EXPECT_EQ(test::read_file(target), "<p/>");
}

TEST_F(PlayerDataBackupTest, AfterGameHookRespectsTheSetting) {
  config_.set("account_backup_enabled", false);
  backup_.auto_backup_after_game();
  // Waiting matters for the negative check too: without it, a backup still under way could write
  // the file after the test had looked.
  backup_.wait_for_auto_backups();
  EXPECT_FALSE(fs::exists(backup_.local_backup_path()));

  // Uses the same world with the setting turned on again, so the file that now appears comes from
  // this second run. Nobody is signed in, hence mode=local in the log.
  config_.set("account_backup_enabled", true);
  test::LogCapture log;
  backup_.auto_backup_after_game();
  backup_.wait_for_auto_backups();
  EXPECT_TRUE(fs::exists(backup_.local_backup_path()));
  EXPECT_TRUE(log.contains("游戏退出自动备份结果：mode=local ok=True"));
}

}  // namespace
}  // namespace hvk
