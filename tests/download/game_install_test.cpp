/*
 * Checks how two configured links become an archive size or a submitted download task. Each test
 * writes the links into the shared config and then calls the installer, which works through the
 * fixture's own download manager. The local server has its handler registered up front but listens
 * only in the test that starts it.
 */
#include "backend/download/game_install.hpp"

#include <gtest/gtest.h>

#include "backend/download/download_manager.hpp"
#include "tests/support/game_location.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

class GameInstallTest : public ::testing::Test {
 protected:
  // Both manager callbacks do nothing, since these tests read return values and the task itself
  // rather than reported events.
  GameInstallTest()
      : config_(dir_ / "config.json", test::test_cipher(dir_ / "secret.key"), dir_.path()),
        downloader_([](const std::string&, std::int64_t, std::int64_t) {},
                    [](const StatusReport&) {}),
        game_(
            downloader_, config_, [this] { return test::game_at(dir_ / "game"); },
            std::chrono::seconds(5)) {
    // The body length is what the size cases expect: 1234 characters are announced as 1234 bytes.
    // No handler exists for /missing.zip, so that path answers 404.
    server_.server().Get("/sized.zip", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1234, 'z'), "application/zip");
    });
  }

  void links(const std::string& primary, const std::string& backup) {
    config_.set("game_download_primary", primary);
    config_.set("game_download_backup", backup);
  }

  // A link on 127.0.0.1 where nothing listens.
  static std::string dead_link(const std::string& path) {
    // Starting the server first yields a URL with a real port; stopping it frees that port again.
    test::LocalHttpServer gone;
    gone.start();
    const std::string url = gone.url(path);
    gone.stop();
    return url;
  }

  // Declaration order matters: config_ is built from paths in dir_, and game_ is built from
  // downloader_ and config_.
  test::TempDir dir_;
  Config config_;
  DownloadManager downloader_;
  GameInstall game_;
  test::LocalHttpServer server_;
};

TEST_F(GameInstallTest, ArchiveSizeIsTheFirstAnnouncedOrNothingWhenLinksAnswerWithout) {
  server_.start();
  const struct {
    std::string primary;
    std::string backup;
    // nullopt means that a link answered but none gave a size, which still counts as success.
    std::optional<std::int64_t> size;
  } cases[] = {
      {server_.url("/sized.zip"), server_.url("/missing.zip"), 1234},
      {server_.url("/missing.zip"), server_.url("/sized.zip"), 1234},
      {dead_link("/a.zip"), server_.url("/sized.zip"), 1234},
      {server_.url("/missing.zip"), "", std::nullopt},
      {dead_link("/a.zip"), server_.url("/missing.zip"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.primary + " " + c.backup);
    links(c.primary, c.backup);
    const auto size = game_.archive_size();
    // The outer check covers the call itself; the inner optional may still be empty, as in the
    // last two cases.
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, c.size);
  }
}

TEST_F(GameInstallTest, ArchiveSizeIsRefusedWithEveryReasonWhenNoLinkAnswers) {
  links(dead_link("/a.zip"), dead_link("/b.zip"));
  const auto size = game_.archive_size();
  ASSERT_FALSE(size);
  const std::string& error = size.failure().error;
  EXPECT_TRUE(error.starts_with("无法获取游戏安装包大小：")) << error;
  // The full-width semicolon shows that more than one reason was joined into the message.
  EXPECT_NE(error.find("；"), std::string::npos) << error;
}

TEST_F(GameInstallTest, StartSubmitsTheGameTaskUnpackingIntoTheGameFolder) {
  // A dead link is enough here, because start() returns the task id without needing the download
  // to succeed.
  links(dead_link("/a.zip"), "");
  EXPECT_EQ(*game_.start(), GAME_TASK_ID);
  const auto task = downloader_.get(GAME_TASK_ID);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->kind(), TaskKind::GAME);
  // Stops the manager while the whole fixture is still alive; on teardown game_ is destroyed
  // before downloader_.
  downloader_.shutdown();
}

}  // namespace
}  // namespace hvk
