/*
 * Starts the development server as a child process and talks to it over HTTP as a page would. Its
 * first output line carries the address, from which the test takes the port; operations are then
 * posted under /__hvk/call/ with a JSON array of arguments and the token in a header. SIGTERM must
 * end it with 0, bad arguments with 2.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "backend/core/json.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

class DevServerTest : public ::testing::Test {
 protected:
  DevServerTest() { test::write_file(dir_ / "page" / "index.html", "<head></head>开发页面"); }

  // Extra options go last, so a lone "--port" really has no value after it.
  std::vector<std::string> args(std::vector<std::string> more = {}) const {
    std::vector<std::string> all{"--app-dir",  (dir_ / "app").string(),
                                 "--home",     (dir_ / "home").string(),
                                 "--frontend", (dir_ / "page").string()};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  test::TempDir dir_;
};

TEST_F(DevServerTest, ServesTheBridgeUntilTerminated) {
  // Port 0 lets the system pick a free port, so the test does not depend on a fixed one.
  test::ChildProcess server(HALVIK_DEVSERVER, args({"--port", "0", "--token", "dev-token"}));
  const auto line = server.read_line(60s);
  ASSERT_TRUE(line);
  std::smatch match;
  ASSERT_TRUE(
      std::regex_match(*line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/)")))
      << *line;
  // match points into the text of line, which therefore has to stay unchanged up to here.
  httplib::Client client("127.0.0.1", std::stoi(match[1]));

  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  // The page on disk has no such reference; the server adds it while serving.
  EXPECT_NE(page->body.find("/__hvk/bridge.js"), std::string::npos);
  const httplib::Headers token{{"X-Hvk-Token", "dev-token"}};
  const auto info = client.Post("/__hvk/call/get_app_info", token, "[]", "application/json");
  ASSERT_TRUE(info);
  EXPECT_EQ(json::parse(info->body)["version"], "2.3.1");
  const auto update = client.Post("/__hvk/call/update_config", token,
                                  R"([{"close_behavior": "exit"}])", "application/json");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->status, 200);
  // Read right after the reply, so the setting must be on disk before the server answers.
  EXPECT_EQ(json::parse(test::read_file(dir_ / "app" / "config.json"))["close_behavior"], "exit");
  // No window here can open a file dialog.
  const auto picked =
      client.Post("/__hvk/call/pick_background_image", token, "[]", "application/json");
  ASSERT_TRUE(picked);
  EXPECT_EQ(json::parse(picked->body),
            (json{{"ok", false}, {"error", "窗口未就绪"}, {"kind", "unknown"}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "app" / "backgrounds"));
  const auto folder = client.Post("/__hvk/call/pick_game_folder", token, "[]", "application/json");
  ASSERT_TRUE(folder);
  EXPECT_EQ(json::parse(folder->body),
            (json{{"ok", false}, {"error", "窗口未就绪"}, {"kind", "unknown"}}));
  // This request carries no token and is refused.
  EXPECT_EQ(client.Get("/__hvk/ops")->status, 403);

  server.send(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "app" / "logs"));
}

TEST_F(DevServerTest, RefusesBadArguments) {
  // A port above 65535, a port that is no number, an empty token, an unknown option and a missing
  // value.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port", "70000"},
                                              {"--port", "x"},
                                              {"--token", ""},
                                              {"--unknown", "1"},
                                              {"--port"}}) {
    test::ChildProcess server(HALVIK_DEVSERVER, args(bad));
    EXPECT_EQ(server.wait(), 2) << bad.front();
  }
}

}  // namespace
}  // namespace hvk
