/*
 * Exercises the account and mod platform operations against a fake service that records the
 * requests it receives. SetUp points the account's base URL at that service, after which tests go
 * through call and compare either the returned record or the query that was sent. Bad ids and page
 * numbers surface as thrown errors, which failure_of turns into text, while refusals come back as
 * ordinary records with ok set to false.
 */
#include <gtest/gtest.h>

#include "backend/bridge/bridge.hpp"
#include "backend/core/path_text.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/fake_account_service.hpp"

namespace hvk {
namespace {

class AccountOperationsTest : public test::BridgeFixture {
 protected:
  void SetUp() override {
    bridge();
    // The whole account record is read, changed in one key and written back, so the other account
    // settings keep their values.
    json record = config_->get("account");
    record["base_url"] = service_.url();
    config_->set("account", record);
  }
  json call(const std::string& name, json args = json::array()) {
    return bridge().call(name, args);
  }
  // Returns a fixed text when the call succeeds, so a missing failure shows up as a plain
  // mismatch. Exceptions of other types pass through and fail the test.
  std::string failure_of(const std::string& name, json args) {
    try {
      call(name, std::move(args));
    } catch (const OperationError& e) {
      return e.what();
    }
    return "no failure";
  }

  test::FakeAccountService service_;
};

TEST_F(AccountOperationsTest, ModIdsAndPagesAreReadLoosely) {
  service_.answer("GET /api/modsDetail", {{"ok", true}});
  const struct {
    json given;
    const char* query;
  } ids[] = {{3.9, "mod_id=3"}, {"4", "mod_id=4"}, {" -2 ", "mod_id=-2"}};
  // Fractions are cut, not rounded (3.9 gives 3), and blanks around a number are dropped.
  for (const auto& id : ids) {
    EXPECT_EQ(call("platform_mod_detail", json::array({id.given})),
              (json{{"ok", true}, {"data", {{"ok", true}}}}));
    EXPECT_EQ(service_.last().query, id.query) << id.given;
  }
  EXPECT_EQ(failure_of("platform_mod_detail", json::array({"abc"})), "模组 ID 无效：\"abc\"");
  EXPECT_EQ(failure_of("platform_mod_feedbacks", json::array({true})), "模组 ID 无效：true");

  service_.answer("GET /api/modsList", {{"ok", true}, {"items", json::array()}});
  // A null keyword becomes empty text, the number 5 is taken as the kind's text, and page 0 is
  // raised to 1.
  call("search_platform_mods", json::array({nullptr, 5, 0}));
  EXPECT_EQ(service_.last().query, "keyword=&kind=5&page=1&page_size=20");
  call("search_platform_mods", json::array({" 坦克 ", "map", "2"}));
  EXPECT_EQ(service_.last().query, "keyword=坦克&kind=map&page=2&page_size=20");
  EXPECT_EQ(failure_of("search_platform_mods", json::array({"", "mod", "two"})),
            "页码无效：\"two\"");
}

TEST_F(AccountOperationsTest, RefusalsComeBeforeTheModIdIsRead) {
  // "abc" is no valid id, yet the answer is about logging in, so that check has to stay first.
  EXPECT_EQ(call("platform_mod_feedback", json::array({"abc", "好"})),
            (json{{"ok", false}, {"error", "请先登录账号后再反馈"}, {"kind", "refused"}}));
  EXPECT_EQ(call("platform_mod_upload", json::array({" ", "mod"})),
            (json{{"ok", false}, {"error", "请先登录账号后再上传"}, {"kind", "refused"}}));
  EXPECT_TRUE(service_.seen().empty());
}

TEST_F(AccountOperationsTest, BackupStatusNamesTheIdentityFileOfTheGame) {
  const auto game = dir_ / "RW";
  call("update_config", json::array({json{{"game_install_path", path_text(game)}}}));
  test::write_file(game / "preferences.xml", "<map/>");
  EXPECT_EQ(call("account_backup_status"),
            (json{{"ok", true},
                  {"logged_in", false},
                  {"mode", "none"},
                  {"auto_enabled", true},
                  {"preferences_path", path_text(game / "preferences.xml")},
                  {"preferences_exists", true},
                  {"backup_mods", 0},
                  {"installed_mods", 0},
                  {"installed_maps", 0},
                  {"last_backup_at", ""}}));
  // Without the file the path is reported as empty text, not as the place where it would be.
  std::filesystem::remove(game / "preferences.xml");
  const json none = call("account_backup_status");
  EXPECT_EQ(none["preferences_path"], "");
  EXPECT_EQ(none["preferences_exists"], false);
  EXPECT_EQ(
      call("account_restore"),
      (json{{"ok", false}, {"error", "云端不可用且本机无备份，无法恢复"}, {"kind", "not_found"}}));
}

}  // namespace
}  // namespace hvk
