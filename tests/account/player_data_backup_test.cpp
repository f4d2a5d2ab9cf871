#include "backend/account/player_data_backup.hpp"

#include <gtest/gtest.h>

#include "tests/support/backup_sources.hpp"
#include "tests/support/fake_account_service.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

class PlayerDataBackupTest : public ::testing::Test {
 protected:
  PlayerDataBackupTest() {
    json account = config_.get("account");
    account["base_url"] = "";
    config_.set("account", account);
  }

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

  test::TempDir dir_;
  test::FakeAccountService service_;
  Config config_{dir_ / "app" / "config.json", test::test_cipher(dir_ / "key"), dir_ / "home"};
  AccountClient client_{config_, service_.url()};
  json history_ = json::array();
  PlayerDataBackup backup_{config_, client_, sources()};
};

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

TEST_F(PlayerDataBackupTest, HistoryEntriesCountOnlyWhenStillInstalled) {
  test::write_file(dir_ / "game/mods/maps/Desert.tmx", "");
  test::write_file(dir_ / "game/mods/maps/OnlyMod.rwmod", "");
  test::write_file(dir_ / "game/mods/units/Tank.rwmod", "");
  fs::create_directories(dir_ / "game/mods/units/Old");
  history_ = json::parse(R"([
    {"kind": "map", "title": "沙漠", "folder": "Desert", "url": "u1"},
    {"kind": "map", "title": "x", "folder": "OnlyMod", "url": "u2"},
    {"folder": "Tank", "url": "u3"},
    {"kind": "mod", "title": "老", "folder": "Old", "url": "u4"},
    {"kind": "mod", "folder": "Tank"},
    {"kind": "skin", "folder": "Tank", "url": "u5"},
    {"kind": "mod", "folder": "Gone", "url": "u6"},
    7
  ])");
  EXPECT_EQ(backup_.backup_payload()["mods"], json::parse(R"([
    {"title": "沙漠", "url": "u1", "kind": "map"},
    {"title": "Tank", "url": "u3", "kind": "mod"},
    {"title": "老", "url": "u4", "kind": "mod"}])"));
}

TEST_F(PlayerDataBackupTest, LocalBackupWhenSignedOutAndItsFileFormat) {
  test::write_file(dir_ / "game/preferences.xml", "<a>\r\n\xFF<b/>\r</a>");
  const json result = backup_.account_backup_now();
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["mode"], "local");
  EXPECT_EQ(result["mods"], 0);
  const std::string file = test::read_file(backup_.local_backup_path());
  EXPECT_NE(file.find("\r\n  \"source\": \"local\",\r\n  \"backed_up_at\": "), std::string::npos);
  const json stored = json::parse(file);
  EXPECT_EQ(stored["preferences_xml"], "<a>\n<b/>\n</a>");
  EXPECT_EQ(backup_.account_backup_status().mode, "local");
  EXPECT_EQ(backup_.account_backup_status().last_backup_at, stored["backed_up_at"]);
  EXPECT_TRUE(service_.seen().empty());
}

TEST_F(PlayerDataBackupTest, CloudBackupAndFallbackWhenTheServiceFails) {
  sign_in();
  service_.answer("PUT /api/profile",
                  {{"ok", true}, {"updated_at", "2026-12-15 10:00:00"}, {"mods", "x"}});
  const json cloud = backup_.account_backup_now();
  EXPECT_EQ(
      cloud,
      (json{{"ok", true}, {"updated_at", "2026-12-15 10:00:00"}, {"mods", 0}, {"mode", "cloud"}}));
  EXPECT_EQ(service_.last().authorization, "Bearer tok");
  EXPECT_EQ(Config(config_.path(), test::test_cipher(dir_ / "key"), dir_ / "home")
                .get("account")["last_backup_at"],
            "2026-12-15 10:00:00");
  EXPECT_FALSE(fs::exists(backup_.local_backup_path()));

  service_.stop();
  test::LogCapture log;
  EXPECT_EQ(backup_.account_backup_now()["mode"], "local");
  EXPECT_TRUE(log.contains("[WARNING] backend.bridge: 云端备份不可用（无法连接账号服务: "))
      << log.text();
  EXPECT_TRUE(fs::exists(backup_.local_backup_path()));
}

TEST_F(PlayerDataBackupTest, RestoreTakesTheServiceFirstThenTheLocalFile) {
  test::write_file(dir_ / "game/preferences.xml", "old");
  backup_.account_backup_now();  // local copy holding "old"
  test::write_file(dir_ / "game/preferences.xml", "changed");

  sign_in();
  service_.answer("GET /api/profile",
                  {{"ok", true}, {"preferences_xml", ""}, {"mods", json::array({1})}});
  const json cloud = backup_.account_restore().value();
  EXPECT_EQ(cloud["mode"], "cloud");
  EXPECT_EQ(cloud["restored"], (json{{"preferences", false}, {"preferences_path", ""}}));
  EXPECT_EQ(cloud["mods"], json::array({1}));
  EXPECT_EQ(test::read_file(dir_ / "game/preferences.xml"), "changed");

  service_.answer("GET /api/profile", {{"ok", false}, {"error", "token 失效"}});
  const json local = backup_.account_restore().value();
  EXPECT_EQ(local["mode"], "local");
  EXPECT_EQ(local["ok"], true);
  EXPECT_EQ(local["source"], "local");
  EXPECT_EQ(local["restored"]["preferences"], true);
  EXPECT_EQ(test::read_file(dir_ / "game/preferences.xml"), "old");
}

TEST_F(PlayerDataBackupTest, RestoreWithoutIdentityFileWritesIntoDocuments) {
  const json result = backup_.apply_restore(json{{"preferences_xml", "<p/>"}}, "local").value();
  const fs::path target = dir_ / "home" / "Documents" / "Rusted Warfare" / "preferences.xml";
  EXPECT_EQ(result["restored"],
            (json{{"preferences", true}, {"preferences_path", target.string()}}));
  EXPECT_EQ(test::read_file(target), "<p/>");
}

TEST_F(PlayerDataBackupTest, AfterGameHookRespectsTheSetting) {
  config_.set("account_backup_enabled", false);
  backup_.auto_backup_after_game();
  backup_.wait_for_auto_backups();
  EXPECT_FALSE(fs::exists(backup_.local_backup_path()));

  config_.set("account_backup_enabled", true);
  test::LogCapture log;
  backup_.auto_backup_after_game();
  backup_.wait_for_auto_backups();
  EXPECT_TRUE(fs::exists(backup_.local_backup_path()));
  EXPECT_TRUE(log.contains("游戏退出自动备份结果：mode=local ok=True"));
}

}  // namespace
}  // namespace hvk
