/*
 * Starts the development server as a child process on temporary folders, reads its port from the
 * line it prints, and calls an operation that needs a file dialog. The call must fail in an
 * orderly way and store nothing, and the server must end with exit code 0 on SIGTERM.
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

TEST(DevServerWindow, OperationsNeedingAFileDialogAnswerThatThereIsNoWindow) {
  test::TempDir dir;
  test::write_file(dir / "page" / "index.html", "<head></head>");
  test::write_file(dir / "pics" / "bg.png", "png");
  test::ChildProcess server(HALVIK_DEVSERVER,
                            {"--app-dir", (dir / "app").string(), "--home", (dir / "home").string(),
                             "--frontend", (dir / "page").string(), "--token", "t"});
  // The port is known only from this line, so the client cannot be made before it arrives.
  const auto line = server.read_line(60s);
  ASSERT_TRUE(line);
  std::smatch match;
  ASSERT_TRUE(
      std::regex_match(*line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/)")))
      << *line;
  httplib::Client client("127.0.0.1", std::stoi(match[1]));

  // The header repeats the token given on the command line.
  const auto answer = client.Post("/__hvk/call/pick_background_image", {{"X-Hvk-Token", "t"}}, "[]",
                                  "application/json");
  ASSERT_TRUE(answer);
  // The failure is told in the body; the HTTP status stays 200.
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(json::parse(answer->body), (json{{"ok", false}, {"error", "窗口未就绪"}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "app" / "backgrounds"));

  server.send(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
}

}  // namespace
}  // namespace hvk
