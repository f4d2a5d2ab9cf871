/*
 * Runs a game session against a temporary directory and a fake game world. The fixture builds the
 * session on first use, so a test can write settings and files before it exists. The setup
 * callbacks close over fixture fields, which lets a test make the folder opener fail or read back
 * what it was asked to open. The tests then check the returned results, the exact failure texts,
 * and how the launcher and monitor are replaced when settings change.
 */
#include "backend/session/game_session.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "backend/core/path_text.hpp"
#include "tests/support/fake_game_world.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

class GameSessionTest : public ::testing::Test {
 protected:
  GameSessionTest() {
    config_.set("game_install_path", path_text(install()));
    config_.set("fault_diagnose_enabled", false);
  }
  // The monitor's loop waits on the world: the session must go first.
  ~GameSessionTest() override { session_.reset(); }

  std::filesystem::path install() const { return dir_ / "RW"; }
  std::filesystem::path exe() const { return install() / "RustedWarfare.exe"; }

  // Builds the session on the first call and returns that same one afterwards, so anything it
  // needs at construction must be set before the first call in a test.
  GameSession& session() {
    if (!session_)
      session_ = std::make_unique<GameSession>(
          config_, GameSession::Setup{.home = dir_ / "home",
                                      .binaries_dir = dir_ / "app" / "binaries",
                                      .process_table = [] { return platform::ProcessTable{}; },
                                      .monitor_environment = world_.environment(dir_ / "home"),
                                      .on_alert = [](const Alert&) {},
                                      .after_game = [] {},
                                      .open_folder =
                                          [this](const std::string& folder) {
                                            // The flag is read through this at each call, so a
                                            // test can flip it after the session is built. A
                                            // throwing opener records nothing in opened_.
                                            if (opener_fails_)
                                              throw std::runtime_error("no desktop");
                                            opened_.push_back(folder);
                                          }});
    return *session_;
  }

  // Declared first because the initializer of config_ builds paths from it. Members are destroyed
  // in reverse, so the directory also outlives everything that uses it.
  test::TempDir dir_;
  Config config_{dir_ / "config.json", test::test_cipher(dir_ / "secret.key"), dir_ / "home"};
  test::FakeGameWorld world_;
  std::vector<std::string> opened_;
  bool opener_fails_ = false;
  std::unique_ptr<GameSession> session_;
};

TEST_F(GameSessionTest, ArgumentsThatAreNoTextAreRefusedOnlyOnceTheGameIsFound) {
  const LaunchArgs not_text{.form = LaunchArgs::Form::NOT_TEXT, .text = {}};
  // Both the arguments and the executable are bad here, and the missing executable is what gets
  // reported. That pins the order of the checks.
  auto refused = session().launch(not_text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().error, "游戏可执行文件未找到：" + path_text(exe()));

  // An empty file is enough for the game to count as found, so the second launch gets as far as
  // the arguments.
  test::write_file(exe(), "");
  refused = session().launch(not_text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().error, "启动参数必须是文本");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config.json"));
}

TEST_F(GameSessionTest, FoldersOpenOnlyWhenTheyExist) {
  // The executable lies one level below the configured install path, so the game root must resolve
  // to the Game subfolder.
  test::write_file(install() / "Game" / "RustedWarfare.exe", "");
  std::filesystem::create_directories(install() / "Game" / "mods" / "maps");
  const auto root = install() / "Game";
  struct Case {
    GameFolder which;
    std::filesystem::path folder;
    bool exists;
  };
  const Case cases[] = {{GameFolder::GAME_ROOT, root, true},
                        {GameFolder::MAPS, root / "mods" / "maps", true},
                        {GameFolder::MODS, root / "mods" / "units", false}};
  for (const auto& c : cases) {
    opened_.clear();
    const auto opened = session().open_folder(c.which);
    if (c.exists) {
      ASSERT_TRUE(opened) << opened.failure().error;
      EXPECT_EQ(*opened, c.folder);
      EXPECT_EQ(opened_, std::vector<std::string>{path_text(c.folder)});
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.failure().error, "文件夹不存在：" + path_text(c.folder));
      EXPECT_TRUE(opened_.empty());
    }
  }
  // The root exists and passed above, so the failure can only come from the opener. Its exception
  // becomes a failed result instead of escaping.
  opener_fails_ = true;
  const auto failed = session().open_folder(GameFolder::GAME_ROOT);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().error, "打开目录失败：no desktop");
}

TEST_F(GameSessionTest, ThePickerStartsAtTheNearestFolderThatExists) {
  // With only a on disk, the search climbs from a/b/c past b and stops at a. Once c exists it is
  // returned itself.
  config_.set("game_install_path", path_text(dir_ / "a" / "b" / "c"));
  std::filesystem::create_directories(dir_ / "a");
  EXPECT_EQ(session().folder_picker_start(), dir_ / "a");
  std::filesystem::create_directories(dir_ / "a" / "b" / "c");
  EXPECT_EQ(session().folder_picker_start(), dir_ / "a" / "b" / "c");
}

TEST_F(GameSessionTest, NewSettingsGiveANewPairWhileTheOldGoOn) {
  const auto old_launcher = session().launcher();
  const auto old_monitor = session().monitor();
  old_monitor->begin();
  // Waits for a first poll, so that follow_settings meets a monitor whose loop is really running.
  ASSERT_TRUE(world_.await_polls(1));

  config_.set("game_exe_name", "Other.exe");
  // Stops the old monitor and puts an unstarted one in its place. The launcher held from before
  // keeps the executable path it was made with.
  session().follow_settings();
  EXPECT_FALSE(old_monitor->running());
  EXPECT_NE(session().monitor(), old_monitor);
  EXPECT_FALSE(session().monitor()->running());
  EXPECT_EQ(session().status().exe_path, install() / "Other.exe");
  EXPECT_EQ(old_launcher->location().executable, exe());

  session().close();
  EXPECT_FALSE(session().monitor());
}

}  // namespace
}  // namespace hvk
