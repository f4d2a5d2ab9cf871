/*
 * Calls the account operations by name through the bridge and checks both the JSON they hand back
 * and the request that reached a fake service. A test first merges its settings into the "account"
 * record and plants an answer for a route, then calls, then looks at the recorded requests or the
 * saved settings. With an empty base_url the requests go to the fallback address from options(),
 * which is the fake service. Sign-in state lives in the config, so several tests open a second
 * config to see what was really saved.
 */
#include <gtest/gtest.h>

#include "tests/support/bridge_fixture.hpp"
#include "tests/support/fake_account_service.hpp"
#include "tests/support/log_capture.hpp"

namespace hvk {
namespace {

class AccountTest : public test::BridgeFixture {
 protected:
  // Requests go to the stand-in service through the empty-address fallback, never outside.
  void SetUp() override { set_account({{"base_url", ""}}); }

  // Reads service_.url(), so the bridge must not be built before this class's own members exist;
  // SetUp() is the first place that asks for it.
  BridgeOptions options() override {
    BridgeOptions o = BridgeFixture::options();
    o.account_fallback_url = service_.url();
    return o;
  }
  // Positional arguments go in as an array, empty by default; a call with named arguments passes
  // an object with a "kwargs" member instead.
  json call(const std::string& name, json args = json::array()) {
    return bridge().call(name, args);
  }
  // Reads the whole record, overwrites the members given and writes it back, so earlier changes
  // stay. After SetUp(), {"timeout", 5} leaves base_url empty. The bridge is asked for first,
  // before config_ is touched.
  void set_account(const json& changes) {
    bridge();
    json record = config_->get("account");
    for (const auto& [k, v] : changes.items())
      record[k] = v;
    config_->set("account", record);
  }

  test::FakeAccountService service_;
};

TEST_F(AccountTest, EmptyBaseUrlUsesTheLoopbackFallback) {
  set_account({{"base_url", ""}, {"timeout", 0}});
  service_.answer("GET /api/auth/me", {{"ok", true}, {"username", "amy"}});
  EXPECT_EQ(call("account_me"), (json{{"ok", true}, {"username", "amy"}}));
  // The status shows the address as stored, so it stays empty although the request just went to
  // the fallback. A timeout of 0 is also given back unchanged and did not keep account_me from
  // succeeding.
  EXPECT_EQ(call("get_account_status"),
            (json{{"ok", true}, {"base_url", ""}, {"timeout", 0}, {"username", ""}}));
  const auto seen = service_.last();
  EXPECT_EQ(seen.content_type, "application/json");
  EXPECT_EQ(seen.authorization, "");
  EXPECT_EQ(seen.body, "");
}

TEST_F(AccountTest, TrailingSlashesAreCutAndTheTokenIsSent) {
  // Joined as it stands, this address would give the path "///api/profile"; both slashes have to
  // go before the path is added.
  set_account({{"base_url", service_.url() + "//"}, {"token", "tok-1"}});
  service_.answer("GET /api/profile", {{"ok", true}});
  EXPECT_EQ(call("account_profile_pull"), (json{{"ok", true}}));
  EXPECT_EQ(service_.last().path, "/api/profile");
  EXPECT_EQ(service_.last().authorization, "Bearer tok-1");
}

TEST_F(AccountTest, AnswersAndFailuresOfTheRequestRoutine) {
  // An error status with readable JSON keeps the service's own words. Without readable JSON the
  // result depends on the status: 500 is reported by its number, while 200 gives the connection
  // message, still with kind "server".
  service_.answer("GET /api/auth/me", {{"ok", false}, {"error", "未登录"}}, 401);
  EXPECT_EQ(call("account_me"), (json{{"ok", false}, {"error", "未登录"}, {"kind", "refused"}}));

  service_.answer_raw("GET /api/auth/me", {500, "<html>oops</html>", "text/html"});
  EXPECT_EQ(call("account_me"),
            (json{{"ok", false}, {"error", "账号服务返回 HTTP 500"}, {"kind", "server"}}));

  service_.answer_raw("GET /api/auth/me", {200, "not json", "text/plain"});
  const json unreadable = call("account_me");
  EXPECT_TRUE(unreadable["error"].get<std::string>().starts_with("无法连接账号服务: "));
  EXPECT_EQ(unreadable["kind"], "server");

  set_account({{"timeout", "soon"}});
  EXPECT_TRUE(call("account_me")["error"].get<std::string>().starts_with("无法连接账号服务: "));

  // A usable timeout has to be back before the service stops. The bad one above gives the same
  // message prefix, so it could pass for the network failure.
  set_account({{"timeout", 5}});
  service_.stop();
  const json down = call("account_me");
  EXPECT_EQ(down["ok"], false);
  EXPECT_TRUE(down["error"].get<std::string>().starts_with("无法连接账号服务: ")) << down;
  EXPECT_EQ(down["kind"], "network") << down;

  // Without a scheme account_me throws, whereas account_health turns the same mistake into a
  // "bad_input" record.
  set_account({{"base_url", "account.example"}});
  EXPECT_THROW(call("account_me"), std::exception);
}

TEST_F(AccountTest, AccountRequestsCarryNoCookies) {
  service_.answer("POST /api/auth/login", {{"ok", true}, {"token", "t"}});
  // Path=/ makes the cookie valid for every later request here, so a client that kept cookies
  // would send it with the next three.
  service_.set_cookie("POST /api/auth/login", "session=from-login; Path=/; HttpOnly");
  service_.answer("GET /api/auth/me", {{"ok", true}});
  service_.answer("POST /api/auth/logout", {{"ok", true}});
  call("account_login", json::array({"u", "p"}));
  call("account_me");
  call("account_logout");
  call("account_me");
  const auto seen = service_.seen();
  // Stops the test if requests are missing; the loop below would pass on an empty list.
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& request : seen)
    EXPECT_EQ(request.cookie, "") << request.method << " " << request.path;
}

TEST_F(AccountTest, SignInStoresNameAndTokenAndSurvivesARestart) {
  service_.answer("POST /api/auth/login", {{"ok", true}, {"token", "secret-token-42"}});
  test::LogCapture log;
  const json answer = call("account_login", json::array({"玩家", "pw", "c1", "7"}));
  EXPECT_EQ(answer, (json{{"ok", true}, {"token", "secret-token-42"}}));
  EXPECT_EQ(json::parse(service_.last().body), (json{{"username", "玩家"},
                                                     {"password", "pw"},
                                                     {"captcha_id", "c1"},
                                                     {"captcha_answer", "7"}}));
  // Looks at the raw body because parsing it, as above, turns the escape back into the character
  // and hides the difference.
  EXPECT_NE(service_.last().body.find("\\u73a9"), std::string::npos);  // non-ASCII sent escaped
  EXPECT_EQ(config_->get("account")["username"], "玩家");

  // A fresh start reads the sign-in back from the saved file.
  const auto reopened = make_config();
  EXPECT_EQ(reopened->get("account")["token"], "secret-token-42");
  // The raw file must not show the token, yet the reopened config returned it, so it is saved in
  // another form and converted back on reading.
  EXPECT_EQ(test::read_file(paths().config_file()).find("secret-token-42"), std::string::npos);
  EXPECT_FALSE(log.contains("secret-token-42"));

  service_.answer("POST /api/auth/register",
                  {{"ok", true}, {"username", "svc-name"}, {"token", "t2"}});
  call("account_register", json::array({"typed", "pw"}));
  // The name in the service's answer wins over the typed one. The login answer above had no
  // username, so there the typed name was stored.
  EXPECT_EQ(config_->get("account")["username"], "svc-name");
  EXPECT_EQ(config_->get("account")["token"], "t2");

  service_.answer("POST /api/auth/login", {{"ok", false}, {"error", "验证码错误"}});
  EXPECT_EQ(call("account_login", json::array({"x", "y"}))["error"], "验证码错误");
  // A refused login leaves the earlier sign-in alone: the token is still the one from registering.
  EXPECT_EQ(config_->get("account")["token"], "t2");
}

TEST_F(AccountTest, LogoutSignsOutEvenWhenTheServiceIsDown) {
  set_account({{"username", "amy"}, {"token", "t"}});
  service_.answer("POST /api/auth/logout", {{"ok", true}});
  EXPECT_EQ(call("account_logout"), (json{{"ok", true}}));
  // The request still carries the token, so it has to be read before the sign-in is cleared.
  EXPECT_EQ(service_.last().authorization, "Bearer t");
  EXPECT_EQ(service_.last().body, "");

  set_account({{"username", "amy"}, {"token", "t"}});
  service_.stop();
  EXPECT_EQ(call("account_logout"), (json{{"ok", true}}));
  EXPECT_EQ(call("get_account_status")["username"], "");
  EXPECT_EQ(make_config()->get("account")["token"], "");
}

TEST_F(AccountTest, HealthReadings) {
  service_.answer("GET /api/health", {{"ok", true}});
  EXPECT_EQ(call("account_health"), (json{{"ok", true},
                                          {"reachable", true},
                                          {"service", ""},
                                          {"version", ""},
                                          {"users_total", 0}}));
  // The service does answer here, but an ok of false counts as not reachable.
  service_.answer("GET /api/health", {{"ok", false}});
  EXPECT_EQ(
      call("account_health"),
      (json{{"ok", false}, {"reachable", false}, {"error", "服务不可达"}, {"kind", "server"}}));
  service_.stop();
  EXPECT_EQ(call("account_health")["reachable"], false);
  set_account({{"base_url", "acc.example"}});
  EXPECT_EQ(call("account_health"),
            (json{{"ok", false},
                  {"reachable", false},
                  {"error", "账号服务地址无效（缺少 http:// 或 https://）：acc.example"},
                  {"kind", "bad_input"}}));
}

TEST_F(AccountTest, SettingsArePassedByNameOnly) {
  const json status =
      call("set_account_config",
           json{{"kwargs", {{"base_url", "  https://acc.example/// "}, {"timeout", 7.5}}}});
  EXPECT_EQ(
      status,
      (json{
          {"ok", true}, {"base_url", "https://acc.example"}, {"timeout", 7.5}, {"username", ""}}));
  EXPECT_THROW(call("set_account_config", json::array({"https://x"})), std::exception);
  EXPECT_THROW(call("set_account_config", json{{"kwargs", {{"timeout", "abc"}}}}), std::exception);
  // Neither refused call changed the address, and the accepted one was saved to the file.
  EXPECT_EQ(make_config()->get("account")["base_url"], "https://acc.example");
}

TEST_F(AccountTest, ProfileUploadSendsAnEmptyListForNoMods) {
  service_.answer("PUT /api/profile", {{"ok", true}, {"updated_at", "t"}});
  // A null list of mods is sent as [], not as null.
  call("account_profile_upload", json::array({"<xml/>", nullptr}));
  EXPECT_EQ(json::parse(service_.last().body),
            (json{{"preferences_xml", "<xml/>"}, {"mods", json::array()}}));
}

}  // namespace
}  // namespace hvk
