/*
 * Shared base of the service tests: it starts a real service process on SQLite or PostgreSQL and
 * talks to it over HTTP. The test parameter picks the database, and the process, its data
 * directory and its database address live as long as one test. Requests go through get, post, put
 * and post_bytes, which turn each answer into a Reply; sign_up and add_mod build on them to
 * prepare users and mods, throwing when a step fails.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/core/json.hpp"
#include "service/store/postgres_database.hpp"
#include "service/store/sqlite_database.hpp"
#include "tests/support/postgres_server.hpp"
#include "tests/support/service_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_files.hpp"

namespace hvk::test {

enum class Backend { SQLITE, POSTGRESQL };

// Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
inline std::string backend_name(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::SQLITE ? "SQLite" : "PostgreSQL";
}

// One PostgreSQL server for the whole test program, started on first use; null when PostgreSQL
// is not installed.
inline PostgresServer* shared_postgres() {
  // The initializer runs once, even with several threads calling, so a null result is remembered
  // too. The server is destroyed at program exit, and callers must not delete the pointer.
  static std::unique_ptr<PostgresServer> server = [] {
    if (PostgresServer::binaries().empty()) return std::unique_ptr<PostgresServer>();
    return std::make_unique<PostgresServer>();
  }();
  return server.get();
}

// A fresh, empty database of `backend` (SQLite in `dir`), for tests of the store itself; null when
// PostgreSQL is not installed. `url`, when given, receives a PostgreSQL database's address.
inline std::shared_ptr<service::Database> fresh_database(Backend backend,
                                                         const std::filesystem::path& dir,
                                                         std::string* url = nullptr) {
  // The file name is fixed, so a second call with the same directory opens the same file again;
  // `url` is left untouched here.
  if (backend == Backend::SQLITE) return std::make_shared<service::SqliteDatabase>(dir / "s.db");
  PostgresServer* pg = shared_postgres();
  if (!pg) return nullptr;
  const std::string address = pg->fresh_database();
  if (url) *url = address;
  return std::make_shared<service::PostgresDatabase>(address, 2);
}

// `raw` keeps the text as received, for failure messages and for bodies that are not JSON.
struct Reply {
  int status = 0;
  json body;
  std::string raw;
  httplib::Headers headers;
};

// A real halvik-service over a fresh database of the test's kind, with a client for it.
class ServiceTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { start(); }

  void start(const std::vector<std::string>& extra = {}) {
    // Created on the first start only, so that restart() finds its rows again. On SQLite
    // `database_` stays empty and the data directory carries the state.
    if (GetParam() == Backend::POSTGRESQL && database_.empty()) {
      PostgresServer* pg = shared_postgres();
      // The skip returns from start() alone and leaves `service_` null; GoogleTest then does not
      // run the test body.
      if (!pg) GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql)";
      database_ = pg->fresh_database();
    }
    service_ = std::make_unique<ServiceProcess>(dir_ / "data", database_, extra);
  }
  // The same data and database under new options.
  void restart(const std::vector<std::string>& extra = {}) {
    // The old process has to end before the new one opens the same data.
    EXPECT_EQ(service_->stop(), 0);
    service_.reset();
    start(extra);
  }

  // The running service's database, opened beside it: for what its answers do not show.
  std::shared_ptr<service::Database> database() const {
    if (GetParam() == Backend::POSTGRESQL)
      return std::make_shared<service::PostgresDatabase>(database_, 1);
    return std::make_shared<service::SqliteDatabase>(dir_ / "data" / "halvik.db");
  }
  std::int64_t count_rows(const std::string& sql, const service::SqlParams& params = {}) const {
    // Opens a new connection for each call. The statement must yield a number in its first column;
    // at() throws if there is no row.
    return service::as_int(database()->query(sql, params).at(0).at(0));
  }

  static Reply reply_of(const httplib::Result& r) {
    // Only a missing response throws. A 404 or 500 is still a Reply, so tests can check refusals.
    if (!r) throw std::runtime_error("no answer from the service");
    return {r->status, parse_json_or_discarded(r->body), r->body, r->headers};
  }
  static httplib::Headers auth(const std::string& token) {
    // No header rather than an empty bearer token, so an empty token means a signed-out request.
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
  }

  Reply get(const std::string& path, const std::string& token = "", httplib::Headers headers = {}) {
    // `headers` is the caller's copy, and inserting adds to it: an Authorization header already
    // there is kept beside this one.
    for (auto& h : auth(token))
      headers.insert(h);
    return reply_of(service_->client().Get(path.c_str(), headers));
  }
  Reply post(const std::string& path, const json& body, const std::string& token = "") {
    return reply_of(
        service_->client().Post(path.c_str(), auth(token), body.dump(), "application/json"));
  }
  Reply put(const std::string& path, const json& body, const std::string& token = "") {
    return reply_of(
        service_->client().Put(path.c_str(), auth(token), body.dump(), "application/json"));
  }
  Reply post_bytes(const std::string& path, const std::string& bytes, const std::string& token) {
    return reply_of(
        service_->client().Post(path.c_str(), auth(token), bytes, "application/octet-stream"));
  }

  // A fresh challenge, solved.
  std::pair<std::string, std::string> solved_captcha() {
    const Reply c = get("/api/auth/captcha");
    const std::string question = c.body.at("question").get<std::string>();
    int a = 0, b = 0;
    char op = 0;
    // The blank before %c skips spaces, so "7 - 3" reads as 7, '-', 3 and gives "4". Any sign
    // other than '+' is taken as minus.
    if (std::sscanf(question.c_str(), "%d %c %d", &a, &op, &b) != 3)
      throw std::runtime_error("unreadable challenge: " + question);
    return {c.body.at("captcha_id").get<std::string>(), std::to_string(op == '+' ? a + b : a - b)};
  }

  Reply register_user(const std::string& name, const std::string& password,
                      const json& more = json::object()) {
    // Each registration or login fetches its own challenge, so no answer is used twice.
    const auto [id, answer] = solved_captcha();
    json body = {{"username", name},         {"password", password}, {"captcha_id", id},
                 {"captcha_answer", answer}, {"phone", ""},          {"email", ""}};
    // Fields in `more` replace those above or add to them, so a test can send a wrong
    // captcha_answer or an extra field.
    body.update(more);
    return post("/api/auth/register", body);
  }
  Reply login(const std::string& name, const std::string& password) {
    const auto [id, answer] = solved_captcha();
    return post("/api/auth/login", {{"username", name},
                                    {"password", password},
                                    {"captcha_id", id},
                                    {"captcha_answer", answer}});
  }
  // Registers `name` and returns the token.
  std::string sign_up(const std::string& name, const std::string& password = "correct horse") {
    const Reply r = register_user(name, password);
    // Throws because GoogleTest's ASSERT macros work only in functions returning void.
    if (r.status != 200) throw std::runtime_error("registration failed: " + r.raw);
    return r.body.at("token").get<std::string>();
  }

  // The bytes of a real ".rwmod" archive.
  std::string rwmod(const std::string& ini = "[core]\nname=Test\n") {
    // The counter gives each archive its own file, m1.rwmod, then m2.rwmod, within one test.
    const auto path = dir_ / ("m" + std::to_string(++files_) + ".rwmod");
    make_zip(path, {{"unit/", ""}, {"unit/unit.ini", ini}});
    return read_file(path);
  }

  Reply upload(const std::string& token, const std::map<std::string, std::string>& query,
               const std::string& bytes) {
    httplib::Params params(query.begin(), query.end());
    // The body is the bare archive, so the title, kind and the rest travel in the query,
    // percent-encoded here.
    const std::string path = httplib::append_query_params("/api/modsUpload", params);
    return post_bytes(path, bytes, token);
  }
  // Uploads a mod and returns its id.
  std::int64_t add_mod(const std::string& token, const std::string& title,
                       const std::string& kind = "mod", const std::string& description = "") {
    // The title doubles as the text of unit.ini, so mods with different titles have different
    // contents.
    const Reply r = upload(token,
                           {{"title", title},
                            {"kind", kind},
                            {"version", "v1.0"},
                            {"description", description},
                            {"file_name", title + ".rwmod"}},
                           rwmod(title));
    if (r.status != 200) throw std::runtime_error("upload failed: " + r.raw);
    return r.body.at("id").get<std::int64_t>();
  }

  // Members are destroyed in reverse order, so `service_` goes before the directory its process
  // works in. Keep `dir_` first.
  TempDir dir_;
  std::string database_;
  std::unique_ptr<ServiceProcess> service_;
  int files_ = 0;
};

// Runs each TEST_P of the suite once per database, giving names such as
// Databases/Operations.SigtermStopsCleanly/SQLite. The caller supplies the semicolon.
#define HVK_SERVICE_SUITE(suite)             \
  INSTANTIATE_TEST_SUITE_P(Databases, suite, \
                           testing::Values(Backend::SQLITE, Backend::POSTGRESQL), backend_name)

}  // namespace hvk::test
