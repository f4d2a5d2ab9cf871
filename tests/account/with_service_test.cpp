// Halvik's own account, backup and platform operations against the real halvik-service (the
// stand-in tests beside this one cover what the real service never does: odd answers, failures).
#ifdef HALVIK_SERVICE_BINARY

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "backend/account/account_operations.hpp"
#include "backend/account/mod_platform.hpp"
#include "backend/account/player_data_backup.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/bridge/window_file_picker.hpp"
#include "backend/core/text.hpp"
#include "tests/support/backup_sources.hpp"
#include "tests/support/fake_window.hpp"
#include "tests/support/game_location.hpp"
#include "tests/support/service_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"
#include "tests/support/zip_files.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temp folder holding a service process, a configuration and a game folder,
// so counts such as users_total start from zero. accounts_, backup_ and platform_ share client_,
// and client_ is built on config_, so the sign-in one of them leaves there also serves the others.
class WithServiceTest : public ::testing::Test {
 protected:
  WithServiceTest() {
    // The account section is read, changed and put back whole, so pointing it at this test's
    // service leaves its other keys as they were.
    json account = config_.get("account");
    account["base_url"] = service_.url();
    config_.set("account", account);
  }

  // A service answer in the page's form, which these expectations read best in.
  static json page(const Outcome<json>& answer) { return answer_record(answer); }

  // Runs while backup_ is being initialised, so dir_ and history_ have to be declared before it.
  // The history is handed over as a function that reads history_ when called, which lets entries a
  // test adds later still reach the backup.
  PlayerDataBackup::Sources sources() {
    return test::folder_backup_sources(
        dir_.path(), [this] { return history_; },
        [](std::string_view) -> std::size_t { return 0; });
  }

  // The page's part: fetch a challenge, work it out, send it with the form.
  json sign_up(const std::string& name, const std::string& password) {
    const json challenge = page(accounts_.account_captcha());
    int a = 0, b = 0;
    char op = 0;
    // The question reads as number, sign, number: "7 + 5" gives a = 7, op = '+', b = 5 and the
    // answer "12". Another sign than '+' is taken as minus, so "9 - 4" is answered with "5".
    std::sscanf(challenge.at("question").get<std::string>().c_str(), "%d %c %d", &a, &op, &b);
    return page(accounts_.account_register(name, password, challenge["captcha_id"],
                                           std::to_string(op == '+' ? a + b : a - b), "", ""));
  }

  // The order of these members matters: service_ and config_ use paths under dir_, and the later
  // members take references to earlier ones or capture them. Destruction runs the other way round,
  // so the temp folder goes last.
  test::TempDir dir_;
  test::ServiceProcess service_{dir_ / "service"};
  Config config_{dir_ / "app" / "config.json", test::test_cipher(dir_ / "key"), dir_ / "home"};
  AccountClient client_{config_};
  AccountOperations accounts_{client_};
  json history_ = json::array();
  PlayerDataBackup backup_{config_, client_, sources()};
  InstalledIndex installed_{[this] { return test::game_at(dir_ / "game"); }};
  // An upload takes no path: the picker inside platform_ asks this window, so a test chooses the
  // file by setting dialog_result first.
  std::shared_ptr<test::FakeWindow> window_ = std::make_shared<test::FakeWindow>();
  ModPlatform platform_{client_, installed_, window_file_picker([this] { return window_; })};
};

// Follows one account from an empty service to a dead token. The steps build on each other: the
// backup needs the sign-in, the restore needs the backup, and the sign-out has to come last.
TEST_F(WithServiceTest, RegisterBackUpRestoreAndSignOut) {
  const AccountHealth health = accounts_.account_health();
  EXPECT_TRUE(health.reachable);
  EXPECT_EQ(health.service, "halvik-service");
  EXPECT_EQ(health.users_total, 0);

  const json registered = sign_up("玩家_one", "long password");
  ASSERT_EQ(registered["ok"], true) << registered.dump();
  EXPECT_EQ(config_.get("account")["username"], "玩家_one");
  EXPECT_EQ(page(accounts_.account_me())["username"], "玩家_one");
  EXPECT_EQ(accounts_.account_health().users_total, 1);

  test::write_file(dir_ / "game" / "preferences.xml",
                   "<map><entry key=\"name\">坦克王</entry></map>");
  // The mod file and the history entry below belong together: the entry's folder "Tank" is the
  // file's name without its extension.
  test::write_file(dir_ / "game" / "mods" / "units" / "Tank.rwmod", "x");
  history_.push_back(
      {{"kind", "mod"}, {"title", "Tank v1"}, {"folder", "Tank"}, {"url", "https://m/t.rwmod"}});
  const json backed_up = backup_.account_backup_now();
  EXPECT_EQ(backed_up["ok"], true);
  EXPECT_EQ(backed_up["mode"], "cloud");
  EXPECT_EQ(backed_up["mods"], 1);
  // A backup that reached the service stamps its time in the configuration and leaves no local
  // backup file behind.
  EXPECT_FALSE(config_.get("account")["last_backup_at"].get<std::string>().empty());
  EXPECT_FALSE(fs::exists(backup_.local_backup_path()));

  // Overwritten so that the restore has something to undo; finding the first text again below
  // shows that it came from the service's copy.
  test::write_file(dir_ / "game" / "preferences.xml", "changed");
  const json restored = backup_.account_restore().value();
  EXPECT_EQ(restored["ok"], true);
  EXPECT_EQ(restored["mode"], "cloud");
  // The restored list carries title, url and kind; the folder of the history entry is not part of
  // it.
  EXPECT_EQ(restored["mods"],
            json::array({{{"title", "Tank v1"}, {"url", "https://m/t.rwmod"}, {"kind", "mod"}}}));
  EXPECT_EQ(test::read_file(dir_ / "game" / "preferences.xml"),
            "<map><entry key=\"name\">坦克王</entry></map>");

  // The profile operations the page calls directly.
  EXPECT_EQ(page(accounts_.account_profile_upload("<p/>", nullptr))["ok"], true);
  // The direct upload replaced the profile that the backup had stored.
  EXPECT_EQ(page(accounts_.account_profile_pull())["preferences_xml"], "<p/>");

  // After sign-out the old token no longer opens the account.
  const std::string old_token = config_.get("account")["token"];
  EXPECT_EQ(accounts_.account_logout(), (json{{"ok", true}}));
  json account = config_.get("account");
  account["token"] = old_token;
  config_.set("account", account);
  EXPECT_EQ(page(accounts_.account_me())["ok"], false);
  EXPECT_EQ(page(accounts_.account_profile_pull())["error"], "登录已失效，请重新登录");
}

// The preferences file can be gone while mods are still backed up. Such a backup must update the
// mod list without wiping the stored identity, which the player could not get back otherwise.
TEST_F(WithServiceTest, ABackupWithoutTheIdentityFileKeepsTheOneOnTheService) {
  ASSERT_EQ(sign_up("guest_keeper", "long password")["ok"], true);
  test::write_file(dir_ / "game" / "preferences.xml", "<map><entry key=\"id\">4711</entry></map>");
  ASSERT_EQ(backup_.account_backup_now()["identity"], "backed_up");

  // The game was moved away: the next backup, an after-game one too, still finds the identity.
  fs::remove(dir_ / "game" / "preferences.xml");
  test::write_file(dir_ / "game" / "mods" / "maps" / "Island.rwmod", "x");
  history_.push_back(
      {{"kind", "map"}, {"title", "岛屿"}, {"folder", "Island"}, {"url", "https://m/i"}});
  const json again = backup_.account_backup_now();
  EXPECT_EQ(again["mode"], "cloud");
  // "kept" instead of "backed_up" tells that this backup had no identity of its own to send.
  EXPECT_EQ(member(again, "identity"), "kept");
  backup_.auto_backup_after_game();
  // The backup after a game runs on a thread of its own, so without this wait the profile could be
  // pulled before that backup is done.
  backup_.wait_for_auto_backups();

  const json copy = page(accounts_.account_profile_pull());
  EXPECT_EQ(copy["preferences_xml"], "<map><entry key=\"id\">4711</entry></map>");
  // The history was empty at the first backup, so this entry shows that the mod list moved on
  // while the identity stayed.
  EXPECT_EQ(copy["mods"],
            json::array({{{"title", "岛屿"}, {"url", "https://m/i"}, {"kind", "map"}}}));
}

TEST_F(WithServiceTest, SignInRefusalsReachThePageInTheServicesWords) {
  ASSERT_EQ(sign_up("alice", "long password")["ok"], true);
  accounts_.account_logout();
  // Name and password are right here, so the refusal can only be about the answer.
  const json challenge = page(accounts_.account_captcha());
  const json wrong_captcha =
      page(accounts_.account_login("alice", "long password", challenge["captcha_id"], "-999"));
  EXPECT_EQ(wrong_captcha["ok"], false);
  EXPECT_THAT(wrong_captcha["error"].get<std::string>(), testing::HasSubstr("验证码"));
  // A second challenge is fetched and answered properly, which leaves the password as the one
  // thing wrong.
  const json again = page(accounts_.account_captcha());
  int a = 0, b = 0;
  char op = 0;
  std::sscanf(again["question"].get<std::string>().c_str(), "%d %c %d", &a, &op, &b);
  const json wrong_password = page(accounts_.account_login(
      "alice", "not the password", again["captcha_id"], std::to_string(op == '+' ? a + b : a - b)));
  // The whole record is compared: the message names no culprit among name and password, and the
  // kind marks a refusal.
  EXPECT_EQ(wrong_password,
            (json{{"ok", false}, {"error", "用户名或密码错误"}, {"kind", "refused"}}));
  // The sign-out emptied the token, and neither failed sign-in may leave a new one.
  EXPECT_EQ(config_.get("account")["token"], "");
}

TEST_F(WithServiceTest, UploadFindDetailAndFeedback) {
  ASSERT_EQ(sign_up("uploader", "long password")["ok"], true);
  fs::create_directories(dir_ / "pick");
  // The extension is in capitals on purpose: the upload has to take it, and the detail below has
  // to give the name back unchanged.
  test::make_zip(dir_ / "pick" / "Big Tank.RWMOD", {{"tank/", ""}, {"tank/unit.ini", "[core]"}});
  window_->dialog_result = {(dir_ / "pick" / "Big Tank.RWMOD").string()};
  const json uploaded =
      platform_.platform_mod_upload(ModUpload{"重型坦克 & 炮 v1.2", "mod", "v1.2", "Big"}).value();
  ASSERT_EQ(uploaded["ok"], true) << uploaded.dump();
  const std::int64_t number = uploaded["id"];
  const ModId id{number, std::to_string(number)};

  // The blanks around the keyword must not spoil the match, and an empty kind means no filter;
  // asking for kind "map" further down finds nothing.
  const json found = platform_.search_platform_mods(" 坦克 ", "", 1);
  EXPECT_EQ(found["error"], nullptr);
  EXPECT_EQ(found["total"], 1);
  ASSERT_EQ(found["items"].size(), 1u);
  const json& entry = found["items"][0];
  EXPECT_EQ(entry["mod_id"], number);
  EXPECT_EQ(entry["title"], "重型坦克 & 炮 v1.2");
  EXPECT_EQ(entry["version"], "v1.2");
  EXPECT_EQ(entry["uploader"], "uploader");
  EXPECT_EQ(entry["installed"], false);
  EXPECT_EQ(platform_.search_platform_mods("坦克", "map", 1)["total"], 0);

  const json detail = page(platform_.platform_mod_detail(id));
  EXPECT_EQ(detail["ok"], true);
  EXPECT_EQ(detail["data"]["mod"]["file_name"], "Big Tank.RWMOD");

  // 600 characters of three UTF-8 bytes make 1800 bytes. What is kept is 500 characters, or 1500
  // bytes, so the limit counts code points and does not cut one in half.
  std::string long_text;
  for (int i = 0; i < 600; ++i)
    long_text += "好";
  EXPECT_EQ(platform_.platform_mod_feedback(id, long_text).value()["ok"], true);
  const json feedbacks = page(platform_.platform_mod_feedbacks(id));
  ASSERT_EQ(feedbacks["ok"], true);
  const std::string kept = feedbacks["data"]["items"][0]["content"];
  EXPECT_EQ(code_point_count(kept), 500u);

  const json status = page(platform_.get_platform_status());
  EXPECT_EQ(status["ok"], true);
  EXPECT_EQ(status["data"]["mods_total"], 1);

  // Not a ZIP: refused by the service, in its words.
  test::write_file(dir_ / "pick" / "fake.rwmod", "just text");
  window_->dialog_result = {(dir_ / "pick" / "fake.rwmod").string()};
  const json refused = platform_.platform_mod_upload(ModUpload{"Fake", "mod", "", ""}).value();
  EXPECT_EQ(refused["ok"], false);
  EXPECT_THAT(refused["error"].get<std::string>(), testing::HasSubstr("ZIP"));
}

}  // namespace
}  // namespace hvk

#endif  // HALVIK_SERVICE_BINARY
