// With its PostgreSQL server gone, the service answers every route 503 (not 500), and serves
// again once the server is back, with no restart of its own.
#include "service/domain/clock.hpp"
#include "service/domain/passwords.hpp"
#include "service/domain/tokens.hpp"
#include "service/store/blob_store.hpp"
#include "service/store/sql_storage.hpp"
#include "tests/service/service_fixture.hpp"

namespace hvk::test {
namespace {

using namespace hvk::service;

TEST(StoreDown, EveryRouteAnswers503UntilTheDatabaseIsBack) {
  if (PostgresServer::binaries().empty())
    GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql)";
  // A server of this test's own: the shared one stays up for the others.
  PostgresServer pg;
  const std::string url = pg.fresh_database();
  TempDir dir;
  // An account, a sign-in and a mod, made straight in the store: the service's first request
  // for a challenge or a sign-in then also runs its housekeeping, against a database that is gone.
  const std::string token = new_token();
  std::int64_t mod_id = 0;
  {
    const auto db = std::make_shared<PostgresDatabase>(url, 1);
    SqlStorage storage(db);
    const UserRecord alice =
        *storage.create_user({0, "alice", hash_password("long password"), "", "", 1});
    storage.create_session(sha256_hex(token), alice.id, 1, system_seconds() + 3600);
    make_zip(dir / "m.rwmod", {{"unit.ini", "[core]\n"}});
    const std::string bytes = read_file(dir / "m.rwmod");
    SqlBlobStore(db).put(sha256_hex(bytes), bytes);
    mod_id = storage
                 .add_mod({0, "m", "mod", "", "", alice.id, "alice", "m.rwmod", sha256_hex(bytes),
                           static_cast<std::int64_t>(bytes.size()), 0, 1})
                 .id;
  }
  ServiceProcess service(dir / "data", url);
  httplib::Client client = service.client();
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  ASSERT_EQ(client.Get("/api/auth/me", auth)->status, 200);

  pg.stop();
  const std::string mod = "?mod_id=" + std::to_string(mod_id);
  const std::string sign_in = json{
      {"username", "alice"},
      {"password", "long password"},
      {"captcha_id", std::string(32, 'a')},
      {"captcha_answer", "3"}}.dump();
  const std::string registration = json{
      {"username", "bob"},
      {"password", "long password"},
      {"captcha_id", std::string(32, 'a')},
      {"captcha_answer", "3"}}.dump();
  struct Case {
    std::string method;
    std::string path;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"POST", "/api/auth/login", sign_in},
      {"GET", "/api/auth/captcha", ""},
      {"GET", "/api/health", ""},
      {"GET", "/api/status", ""},
      {"POST", "/api/auth/register", registration},
      {"GET", "/api/auth/me", ""},
      {"POST", "/api/auth/logout", ""},
      {"GET", "/api/profile", ""},
      {"PUT", "/api/profile", R"({"preferences_xml": "x", "mods": []})"},
      {"GET", "/api/modsList", ""},
      {"GET", "/api/modsDetail" + mod, ""},
      {"GET", "/api/modsFeedbacks" + mod, ""},
      {"POST", "/api/modsFeedback" + mod, R"({"content": "hi"})"},
      {"POST", "/api/modsUpload?title=t&kind=mod&file_name=t.rwmod", read_file(dir / "m.rwmod")},
      {"GET", "/api/modsDownload" + mod, ""},
  };
  for (const Case& c : cases) {
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.headers = auth;
    req.body = c.body;
    if (!c.body.empty()) req.set_header("Content-Type", "application/json");
    const auto r = client.send(req);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 503) << c.method << " " << c.path << ": " << r->body;
    const json body = parse_json_or_discarded(r->body);
    EXPECT_EQ(body["ok"], false) << c.path;
    EXPECT_EQ(body["error"], "数据库不可用") << c.path;
  }

  pg.start();
  EXPECT_EQ(client.Get("/api/health")->status, 200);
  EXPECT_EQ(client.Get("/api/auth/me", auth)->status, 200);
  EXPECT_EQ(client.Get(("/api/modsDownload" + mod).c_str())->status, 200);
  EXPECT_EQ(service.stop(), 0);
}

}  // namespace
}  // namespace hvk::test
