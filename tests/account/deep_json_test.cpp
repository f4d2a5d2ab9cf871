// Every place that reads JSON from a remote answer or from a file it keeps, fed a value nested far
// deeper than anything real: each must give its usual "bad answer" result and go on working.

#include <gtest/gtest.h>

#include <functional>

#include "backend/download/resource_history.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/fake_account_service.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

// Every row below expects a refusal at this depth, so it must stay above the nesting limit of each
// reader.
constexpr std::size_t LEVELS = 20000;

// The brackets balance, so the text is valid JSON and depth is the only reason to refuse it. With
// two levels it would read {"a": [[]], "b": 1}.
std::string deep_object() {
  return R"({"a": )" + std::string(LEVELS, '[') + std::string(LEVELS, ']') + R"(, "b": 1})";
}

class DeepJsonTest : public test::BridgeFixture {
 protected:
  // The site starts before set_token(), because that call asks for the bridge and options() reads
  // the site's address.
  void SetUp() override {
    site_.server().Post("/api/search_bbs.php", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(deep_object(), "application/json");
    });
    site_.start();
    // Requests go to the stand-in service through the empty-address fallback, never outside.
    set_token("");
  }

  BridgeOptions options() override {
    BridgeOptions o = BridgeFixture::options();
    o.account_fallback_url = service_.url();
    o.rtsbox_url = site_.url("/api/search_bbs.php");
    return o;
  }

  json call(const std::string& name, json args = json::array()) {
    return bridge().call(name, args);
  }
  // The hold lasts to the end of the function, so it spans both the read and the write of the
  // record. base_url is emptied each time, which keeps requests on the fallback address.
  void set_token(const char* token) {
    bridge();
    const auto hold = config_->hold();
    json record = config_->get("account");
    record["base_url"] = "";
    record["token"] = token;
    config_->set("account", record);
  }
  void sign_in() { set_token("tok"); }
  void answer_deep(const std::string& route, int status = 200) {
    service_.answer_raw(route, {status, deep_object(), "application/json"});
  }
  std::filesystem::path data_file(const char* name) const { return paths().data_dir() / name; }

  test::FakeAccountService service_;
  test::LocalHttpServer site_;
};

// One row of the table: plant() runs first, then read(), and the member called field is compared
// with expected. With prefix set, expected must be a string, since it is read as one.
struct EntryPoint {
  const char* name;
  // Plants the deep value where the entry point will read it.
  std::function<void()> plant;
  // Reads it, as the program does.
  std::function<json()> read;
  // The member of the result that carries the verdict, and what it must be or begin with.
  const char* field;
  json expected;
  bool prefix = false;
};

// All rows share one fixture, so settings and files left by one row are still there for the next.
// A deep answer with status 200 gives the connection message, while one with an error status is
// reported by its number, as in the 401 and 500 rows.
TEST_F(DeepJsonTest, EveryEntryPointRefusesDeepNestingWithItsOwnAnswer) {
  const std::string connect = "无法连接账号服务: ";
  const EntryPoint rows[] = {
      {"account answer", [this] { answer_deep("GET /api/auth/me"); },
       [this] { return call("account_me"); }, "error", connect, true},
      {"account error answer", [this] { answer_deep("POST /api/auth/login", 401); },
       [this] {
         return call("account_login", json::array({"u", "p"}));
       },
       "error", "账号服务返回 HTTP 401"},
      {"health service", [this] { answer_deep("GET /api/health"); },
       [this] { return call("account_health"); }, "error", connect, true},
      {"mod platform search", [this] { answer_deep("GET /api/modsList"); },
       [this] { return call("search_platform_mods", json::array({"x"})); }, "error", connect, true},
      {"mod platform details", [this] { answer_deep("GET /api/modsDetail"); },
       [this] { return call("platform_mod_detail", json::array({7})); }, "error", connect, true},
      {"mod platform upload",
       [this] {
         // Upload refuses early without a token or a chosen file, so both are set up; otherwise
         // the deep answer would never be read.
         sign_in();
         answer_deep("POST /api/modsUpload");
         test::write_file(dir_ / "up.rwmod", "bytes");
         window_->dialog_result = {(dir_ / "up.rwmod").string()};
       },
       [this] {
         return call("platform_mod_upload", json::array({"t", "mod"}));
       },
       "error", "上传失败: ", true},
      {"mod platform upload error answer",
       [this] {
         sign_in();
         answer_deep("POST /api/modsUpload", 500);
         test::write_file(dir_ / "up.rwmod", "bytes");
         window_->dialog_result = {(dir_ / "up.rwmod").string()};
       },
       [this] {
         return call("platform_mod_upload", json::array({"t", "mod"}));
       },
       "error", "服务返回 HTTP 500"},
      {"cloud profile for restore",
       [this] {
         // Signed in, so the restore asks the service first. No row has written a local backup
         // yet, which leaves nothing to fall back on.
         sign_in();
         answer_deep("GET /api/profile");
       },
       [this] { return call("account_restore"); }, "error", "云端不可用且本机无备份，无法恢复"},
      {"resource site", [] {}, [this] { return call("search_mods", json::array({"x"})); }, "error",
       "响应不是合法 JSON：{\"a\": [[[[", true},
      {"local player data backup",
       [this] {
         // The rows above left a token behind. It is cleared so that the status rests on the local
         // file alone.
         set_token("");
         test::write_file(data_file("local_backup.json"), deep_object());
       },
       [this] { return call("account_backup_status"); }, "mode", "none"},
      {"download history",
       [this] { test::write_file(data_file("resource_history.json"), deep_object()); },
       [this] {
         // load() gives a bare list; the wrapping object lets it be checked by member name like
         // the other rows. An unreadable history counts as empty.
         return json{{"items", bridge().resource_history().load()}};
       },
       "items", json::array()},
      {"config.json", [this] { test::write_file(paths().config_file(), deep_object()); },
       [this] {
         // Opens a second config over the planted file. It must start from the defaults and keep
         // the old text whole in the ".bak" file.
         Config config(paths().config_file(), test::test_cipher(dir_ / "k"), paths().home);
         return json{{"same_as_defaults", config.all() == config.defaults()},
                     {"moved_aside",
                      test::read_file(paths().config_file().string() + ".bak") == deep_object()}};
       },
       "moved_aside", true},
  };

  for (const EntryPoint& row : rows) {
    SCOPED_TRACE(row.name);
    row.plant();
    const json result = row.read();
    // Ends the test when the member is missing: result is const, and indexing a const json object
    // with an absent key is not allowed.
    ASSERT_TRUE(result.contains(row.field)) << result;
    const json& got = result[row.field];
    if (row.prefix) {
      ASSERT_TRUE(got.is_string()) << result;
      EXPECT_TRUE(got.get<std::string>().starts_with(row.expected.get<std::string>())) << got;
    } else {
      EXPECT_EQ(got, row.expected) << result;
    }
    // Only the config row has this second result; its table entry can name just one member.
    if (result.contains("same_as_defaults")) {
      EXPECT_EQ(result["same_as_defaults"], true);
    }
  }
}

}  // namespace
}  // namespace hvk
