/*
 * Drives the account endpoints of a running service over HTTP: captcha, registration, sign-in,
 * sign-out and the limits on failed tries. Registering and signing in both need a solved captcha,
 * and a challenge works for one attempt, so the tests fetch a new one for each request they build
 * themselves. The token from either call then goes into the Authorization header of later
 * requests. The last test starts its own service, stops it and reads the SQLite file directly to
 * see what was stored.
 */
#include <sqlite3.h>

#include <thread>

#include "tests/service/service_fixture.hpp"

namespace hvk::test {
namespace {

using AccountsApi = ServiceTest;

TEST_P(AccountsApi, HealthCountsTheRegisteredUsers) {
  Reply health = get("/api/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body["ok"], true);
  EXPECT_EQ(health.body["service"], "halvik-service");
  EXPECT_FALSE(health.body["version"].get<std::string>().empty());
  // The exact counts, here and after the two sign-ups, rely on the test starting with a service
  // that has no accounts.
  EXPECT_EQ(health.body["users_total"], 0);
  sign_up("alice");
  sign_up("bob");
  EXPECT_EQ(get("/api/health").body["users_total"], 2);
}

TEST_P(AccountsApi, CaptchaIsAnArithmeticQuestionWithAnId) {
  const Reply c = get("/api/auth/captcha");
  EXPECT_EQ(c.body["ok"], true);
  EXPECT_EQ(c.body["captcha_id"].get<std::string>().size(), 32u);
  // MatchesRegex has to match the whole text, for example "7 + 5 = ?". The digest test at the end
  // parses this same form with sscanf.
  EXPECT_THAT(c.body["question"].get<std::string>(),
              testing::MatchesRegex("[0-9]+ [-+] [0-9]+ = \\?"));
  EXPECT_EQ(c.body["image"], "");
  EXPECT_NE(get("/api/auth/captcha").body["captcha_id"], c.body["captcha_id"]);
}

TEST_P(AccountsApi, RegisteringSignsInAndMeShowsTheAccount) {
  const Reply r =
      register_user("Alice_1", "correct horse", {{"phone", "+86 138-0000"}, {"email", "a@b.cn"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["ok"], true);
  EXPECT_EQ(r.body["username"], "Alice_1");
  const std::string token = r.body["token"];
  // Registering already signs the user in: this token is used for /api/auth/me without a separate
  // login.
  EXPECT_THAT(token, testing::MatchesRegex("[0-9a-f]{64}"));
  const Reply me = get("/api/auth/me", token);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.body["username"], "Alice_1");
  EXPECT_EQ(me.body["phone"], "+86 138-0000");
  EXPECT_EQ(me.body["email"], "a@b.cn");
  EXPECT_EQ(me.body["mods_uploaded"], 0);
  EXPECT_FALSE(me.body["created_at"].get<std::string>().empty());
}

TEST_P(AccountsApi, ChineseNamesRegisterAndSignIn) {
  // Four characters but twelve bytes in UTF-8, so the name has to pass the length and character
  // rules and come back unchanged.
  sign_up("玩家一号");
  const Reply r = login("玩家一号", "correct horse");
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["username"], "玩家一号");
}

struct RegisterRefusal {
  const char* what;
  // Only the fields that differ from a valid registration; the test merges them over its defaults.
  json fields;
  int status;
  const char* error_part;
};

TEST_P(AccountsApi, RegistrationRefusesBadInput) {
  sign_up("taken");
  // The lengths of 33, 7 and 129 are refused as too long, too short and too long. "TAKEN"
  // conflicts with "taken", so names are compared without regard to case. A number as the name is
  // answered with the name of the field.
  const std::vector<RegisterRefusal> cases = {
      {"short name", {{"username", "ab"}}, 400, "用户名"},
      {"long name", {{"username", std::string(33, 'a')}}, 400, "用户名"},
      {"blank in name", {{"username", "a b c"}}, 400, "用户名"},
      {"quote in name", {{"username", "x' OR '1'='1"}}, 400, "用户名"},
      {"short password", {{"password", "1234567"}}, 400, "密码"},
      {"long password", {{"password", std::string(129, 'p')}}, 400, "密码"},
      {"bad e-mail", {{"email", "no-at-sign"}}, 400, "邮箱"},
      {"bad phone", {{"phone", "call me"}}, 400, "手机号"},
      {"name in use", {{"username", "taken"}}, 409, "已被注册"},
      {"name in use in other case", {{"username", "TAKEN"}}, 409, "已被注册"},
      {"name not text", {{"username", 12345}}, 400, "username"},
  };
  for (const auto& c : cases) {
    // The defaults are valid by themselves, so a row fails because of the field it replaces.
    json more = {{"username", "newcomer"}, {"password", "long enough"}};
    more.update(c.fields);
    // An attempt uses its challenge up, so sharing one would make later rows fail on the captcha
    // instead of on their own field.
    const auto [id, answer] = solved_captcha();
    // The value is passed on as JSON, which keeps 12345 a number on the wire.
    json body = {{"username", more["username"]},
                 {"password", more["password"]},
                 {"captcha_id", id},
                 {"captcha_answer", answer},
                 {"phone", more.value("phone", "")},
                 {"email", more.value("email", "")}};
    const Reply r = post("/api/auth/register", body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
    EXPECT_EQ(r.body["ok"], false) << c.what;
    EXPECT_THAT(r.body["error"].get<std::string>(), testing::HasSubstr(c.error_part)) << c.what;
  }
  // Only "taken" is counted, so none of the refused requests created an account.
  EXPECT_EQ(get("/api/health").body["users_total"], 1);
}

TEST_P(AccountsApi, SignInRefusals) {
  sign_up("alice", "correct horse");
  // This challenge is left unused for the first two rows below, which must stay in their order:
  // the wrong answer spends it, and then the right answer comes too late.
  const auto [id, answer] = solved_captcha();
  const auto [used_id, used_answer] = solved_captcha();
  // An assertion, because the row about a challenge spent by a sign-in means nothing unless this
  // sign-in succeeded.
  ASSERT_EQ(post("/api/auth/login", {{"username", "alice"},
                                     {"password", "correct horse"},
                                     {"captcha_id", used_id},
                                     {"captcha_answer", used_answer}})
                .status,
            200);
  struct Case {
    const char* what;
    json body;
    int status;
    const char* error_part;
  };
  // Adding "1" to the text gives a wrong answer whatever the question was: 12 becomes 121.
  const std::vector<Case> cases = {
      {"wrong answer",
       {{"username", "alice"},
        {"password", "correct horse"},
        {"captcha_id", id},
        {"captcha_answer", answer + "1"}},
       400,
       "验证码"},
      // The wrong answer used the challenge up.
      {"challenge used by a failed try",
       {{"username", "alice"},
        {"password", "correct horse"},
        {"captcha_id", id},
        {"captcha_answer", answer}},
       400,
       "验证码"},
      {"challenge used by a sign-in",
       {{"username", "alice"},
        {"password", "correct horse"},
        {"captcha_id", used_id},
        {"captcha_answer", used_answer}},
       400,
       "验证码"},
      {"unknown challenge",
       {{"username", "alice"},
        {"password", "correct horse"},
        {"captcha_id", "ffff"},
        {"captcha_answer", "1"}},
       400,
       "验证码"},
      {"no challenge", {{"username", "alice"}, {"password", "correct horse"}}, 400, "验证码"},
      {"no password", {{"username", "alice"}}, 400, "密码"},
      {"body not JSON", "not json", 400, "请求格式"},
  };
  for (const auto& c : cases) {
    // A string body is sent as it stands, so the service receives text that is not JSON at all.
    const Reply r = c.body.is_string()
                        ? reply_of(service_->client().Post(
                              "/api/auth/login", c.body.get<std::string>(), "application/json"))
                        : post("/api/auth/login", c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
    EXPECT_EQ(r.body["ok"], false) << c.what;
    EXPECT_THAT(r.body["error"].get<std::string>(), testing::HasSubstr(c.error_part)) << c.what;
  }
  // Each name is tried once, which keeps the four failures below the five per name and twenty per
  // address that lead to 429 in the tests below.
  for (const auto& [name, password] :
       std::vector<std::pair<std::string, std::string>>{{"alice", "wrong horse"},
                                                        {"nobody", "correct horse"},
                                                        {"alice' --", "x"},
                                                        {"' OR '1'='1", "' OR '1'='1"}}) {
    const Reply r = login(name, password);
    EXPECT_EQ(r.status, 401) << name << ": " << r.raw;
    // An unknown name and a wrong password get the same text, so the answer does not tell which
    // names are registered.
    EXPECT_EQ(r.body["error"], "用户名或密码错误") << name;
    EXPECT_FALSE(r.body.contains("token"));
  }
}

TEST_P(AccountsApi, RepeatedFailuresLockTheNameButNotOthers) {
  sign_up("alice", "correct horse");
  sign_up("bob", "correct horse");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(login("alice", "wrong horse").status, 401);
  // The password is right this time; the lock is checked before it counts for anything.
  const Reply locked = login("alice", "correct horse");
  EXPECT_EQ(locked.status, 429);
  EXPECT_THAT(locked.body["error"].get<std::string>(), testing::HasSubstr("次数过多"));
  // Upper case is the same name.
  EXPECT_EQ(login("ALICE", "correct horse").status, 429);
  // Bob signs in from the same address, so the failures so far have locked the name and not yet
  // the address.
  EXPECT_EQ(login("bob", "correct horse").status, 200);
}

TEST_P(AccountsApi, TooManyFailuresFromOneAddressLockIt) {
  sign_up("bob", "correct horse");
  // Four names, five tries each: twenty failures from 127.0.0.1.
  for (const char* name : {"n1", "n2", "n3", "n4"})
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(login(name, "whatever1").status, 401);
  // Bob has no failed tries and his password is right, so only the address can be the cause. The
  // four names were never registered, yet their failures count.
  EXPECT_EQ(login("bob", "correct horse").status, 429);
}

TEST_P(AccountsApi, LogoutEndsTheTokenAndOnlyThatOne) {
  sign_up("alice", "correct horse");
  // Signing in again does not end earlier sessions: the two tokens are valid side by side until
  // one is signed out.
  const std::string first = login("alice", "correct horse").body["token"];
  const std::string second = login("alice", "correct horse").body["token"];
  EXPECT_NE(first, second);
  const Reply out = reply_of(service_->client().Post("/api/auth/logout", auth(first), "", ""));
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body["ok"], true);
  const Reply me = get("/api/auth/me", first);
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.body["ok"], false);
  EXPECT_EQ(get("/api/auth/me", second).status, 200);
  // Signing out without a token, or with a gone one, is harmless.
  EXPECT_EQ(reply_of(service_->client().Post("/api/auth/logout", "", "")).status, 200);
  EXPECT_EQ(reply_of(service_->client().Post("/api/auth/logout", auth(first), "", "")).status, 200);
}

TEST_P(AccountsApi, BearerRefusals) {
  const std::string token = sign_up("alice");
  // The rows cover a missing header, an empty token, one of the right length that was never
  // issued, a valid token under the wrong scheme, a valid token with one character too many, an
  // oversized one and SQL text.
  for (const std::string& header : std::vector<std::string>{
           "", "Bearer ", "Bearer " + std::string(64, '0'), "Basic " + token,
           "Bearer " + token + "x", "Bearer " + std::string(5000, 'a'), "Bearer ' OR 1=1 --"}) {
    httplib::Headers headers;
    if (!header.empty()) headers.insert({"Authorization", header});
    const Reply r = get("/api/auth/me", "", headers);
    EXPECT_EQ(r.status, 401) << header.substr(0, 40);
    EXPECT_EQ(r.body["ok"], false);
  }
  // The refused requests did not end the real session.
  EXPECT_EQ(get("/api/auth/me", token).status, 200);
}

TEST_P(AccountsApi, AnExpiredTokenIsRefused) {
  // The lifetime is set before signing up, so the token is issued under the one-second limit.
  restart({"--token-ttl", "1"});
  const std::string token = sign_up("alice");
  // More than two full seconds, so the token is past its limit even if times are kept in whole
  // seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const Reply r = get("/api/profile", token);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body["error"], "登录已失效，请重新登录");
}

TEST_P(AccountsApi, AnExpiredChallengeIsRefused) {
  restart({"--captcha-ttl", "1"});
  // The answer is correct and the challenge unused, which leaves its age as the only reason to
  // refuse it.
  const auto [id, answer] = solved_captcha();
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const Reply r = post("/api/auth/register", {{"username", "alice"},
                                              {"password", "correct horse"},
                                              {"captcha_id", id},
                                              {"captcha_answer", answer}});
  EXPECT_EQ(r.status, 400);
  EXPECT_THAT(r.body["error"].get<std::string>(), testing::HasSubstr("验证码"));
}

TEST_P(AccountsApi, AccountsSurviveARestart) {
  sign_up("alice", "correct horse");
  // Restarting keeps the data folder, so the account must be read back from disk.
  restart();
  EXPECT_EQ(login("alice", "correct horse").status, 200);
  EXPECT_EQ(get("/api/health").body["users_total"], 1);
}

// A TEST_P body runs only for the parameters that an instantiation supplies, so the tests above
// depend on this line.
HVK_SERVICE_SUITE(AccountsApi);

// The SQLite file never holds a token or a password, only their digests.
TEST(ServiceSecrets, TheDatabaseHoldsOnlyDigests) {
  // Declared outside the block below, so the folder is still there after the service has stopped
  // and its database can be opened.
  TempDir dir;
  std::string token;
  {
    ServiceProcess service(dir / "data");
    httplib::Client client("127.0.0.1", service.port());
    const json c = parse_json(client.Get("/api/auth/captcha")->body);
    int a = 0, b = 0;
    char op = 0;
    // For "7 + 5 = ?" this gives a = 7, op = '+' and b = 5, so the answer sent is "12". The blank
    // before %c skips the space that would otherwise be read as the operator.
    std::sscanf(c["question"].get<std::string>().c_str(), "%d %c %d", &a, &op, &b);
    const json body = {{"username", "alice"},
                       {"password", "my secret words"},
                       {"captcha_id", c["captcha_id"]},
                       {"captcha_answer", std::to_string(op == '+' ? a + b : a - b)}};
    token = parse_json(client.Post("/api/auth/register", body.dump(), "application/json")->body)
                .at("token");
    EXPECT_EQ(service.stop(), 0);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "data" / "halvik.db").c_str(), &db), SQLITE_OK);
  // Returns the first column of the first row, or an empty string when there is no row. The text
  // belongs to the statement, so it is copied before the statement is finalized.
  const auto column = [db](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW)
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
  };
  // The prefix is how an encoded Argon2id hash names its own algorithm.
  EXPECT_THAT(column("SELECT password_hash FROM users"), testing::StartsWith("$argon2id$"));
  const std::string stored = column("SELECT token_hash FROM sessions");
  // A token has 64 characters too, so the length alone would not tell a digest from the token
  // itself; the next comparison does.
  EXPECT_EQ(stored.size(), 64u);
  EXPECT_NE(stored, token);
  EXPECT_EQ(column("SELECT version FROM schema_version"), "1");
  sqlite3_close(db);
  // Nothing in the file spells the token or the password.
  const std::string file =
      read_file(dir / "data" / "halvik.db") + read_file(dir / "data" / "halvik.db-wal");
  // Recent writes can sit in the write-ahead log before they reach the main file, so the search
  // covers both.
  EXPECT_EQ(file.find(token), std::string::npos);
  EXPECT_EQ(file.find("my secret words"), std::string::npos);
}

}  // namespace
}  // namespace hvk::test
