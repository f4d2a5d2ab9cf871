/*
 * Tests the account client in two ways: how it reads the stored timeout, and what it makes of a
 * server's answers. The first test only changes the configuration and sends nothing; the second
 * runs a local HTTP server with one path per kind of answer, then stops it to see the client
 * without one.
 */
#include "backend/account/account_client.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "backend/platform/secret_cipher.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

TEST(AccountClientTimeout, AbsurdStoredTimeoutsAreHeldToASaneRange) {
  test::TempDir dir;
  Config config(dir / "config.json", test::test_cipher(dir / "key"), dir.path());
  const AccountClient client(config, "http://127.0.0.1:9");
  // Each pair is the stored value and the seconds expected. Zero, negatives and "nan" fall back to
  // 5, while positive values are held between 0.1 and 300: thus -3 gives 5 but 1e-300 gives 0.1.
  // Numbers written as strings follow the same rules.
  const std::pair<json, double> cases[] = {
      {7.5, 7.5},
      {"2.5", 2.5},
      {0, 5},
      {1e300, 300},
      {"1e300", 300},
      {std::numeric_limits<double>::max(), 300},
      {std::numeric_limits<std::int64_t>::max(), 300},
      {-3, 5},
      {"-3", 5},
      {-1e300, 5},
      {"nan", 5},
      {"inf", 300},
      {1e-300, 0.1},
      {"0.0001", 0.1},
  };
  for (const auto& [stored, seconds] : cases) {
    // The client was built before this change, so the test also requires that the timeout follow
    // the configuration as it is now.
    config.set("account", json{{"timeout", stored}});
    EXPECT_DOUBLE_EQ(client.timeout_seconds(), seconds) << stored;
  }
}

// The service's own answers, failures included, come back as it sent them; a refusal only when
// there is no answer to give.
TEST(AccountClientRequest, AnswersOrWhyThereIsNone) {
  test::TempDir dir;
  Config config(dir / "config.json", test::test_cipher(dir / "key"), dir.path());
  test::LocalHttpServer server;
  server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok": true, "n": 1})", "application/json");
  });
  server.server().Get("/refused", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"ok": false, "error": "登录已失效"})", "application/json");
  });
  server.server().Get("/down", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content(R"({"ok": false, "error": "维护中"})", "application/json");
  });
  server.server().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.status = 502;
    res.set_content("<html>bad gateway</html>", "text/html");
  });
  server.server().Get("/garbled", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("not json", "text/plain");
  });
  server.start();
  config.set("account", json{{"base_url", server.url("")}});
  const AccountClient client(config);

  const auto ok = client.request("GET", "/ok");
  ASSERT_TRUE(ok);
  // Compares the whole object, so a successful answer must come back with nothing added, unlike
  // the failures below, which gain a "kind".
  EXPECT_EQ(*ok, (json{{"ok", true}, {"n", 1}}));
  const auto refused = client.request("GET", "/refused");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, (json{{"ok", false}, {"error", "登录已失效"}, {"kind", "refused"}}));
  // A server's fault stays one even when it comes with the service's own words.
  const auto down = client.request("GET", "/down");
  ASSERT_TRUE(down);
  EXPECT_EQ(*down, (json{{"ok", false}, {"error", "维护中"}, {"kind", "server"}}));

  const auto broken = client.request("GET", "/broken");
  // The body is not JSON, so there is no answer to pass on and the error names the status instead.
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.failure().error, "账号服务返回 HTTP 502");
  const auto garbled = client.request("GET", "/garbled");
  ASSERT_FALSE(garbled);
  // A 200 whose body cannot be parsed is reported like a failed connection. Only the prefix is
  // compared, the details after it being left open.
  EXPECT_TRUE(garbled.failure().error.starts_with("无法连接账号服务: ")) << garbled.failure().error;

  server.stop();
  // The same path succeeded above, so the only difference is the stopped server.
  const auto gone = client.request("GET", "/ok");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.failure().error.starts_with("无法连接账号服务: ")) << gone.failure().error;
}

}  // namespace
}  // namespace hvk
