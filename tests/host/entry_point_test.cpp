/*
 * Exercises the program's start-up without a display. The fixture lays out a temporary application
 * folder with a configuration and a page, then hands EntryPoint a list of back end names and a
 * factory of fakes. Running the entry tries the names in order: a fake that refuses throws
 * BackendError, and one that starts keeps the options and address it was given and closes itself
 * once. The tests then compare what the fake recorded with the log, which has to be captured
 * before the entry is built.
 */
#include "host/entry/entry_point.hpp"

#include <gtest/gtest.h>

#include "backend/bridge/bridge.hpp"
#include "host/loopback_host.hpp"
#include "host/window/host_window.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

// A back end that refuses to start, or runs until asked to close and reports what it was given.
class FakeBackend : public WindowBackend {
 public:
  explicit FakeBackend(bool starts) : starts_(starts) {}

  void run(const WindowOptions& options, const std::string& url, WindowEvents& events) override {
    // The text reappears in the log lines the tests look for, so changing it here means changing
    // it there.
    if (!starts_) throw BackendError("没有显示器");
    options_ = options;
    url_ = url;
    // The user closes the window once; "ask" keeps it open, so the page is asked.
    closed_by_user_ = events.closing();
  }
  void run_script(const std::string& line) noexcept override { scripts_.push_back(line); }
  void minimize() override {}
  void maximize() override {}
  void restore() override {}
  void destroy() override {}
  std::vector<std::string> open_file_dialog(const std::vector<std::string>&) override { return {}; }
  std::optional<std::string> open_folder_dialog(const std::string&) override {
    return std::nullopt;
  }

  bool starts_;
  WindowOptions options_;
  std::string url_;
  bool closed_by_user_ = false;
  std::vector<std::string> scripts_;
};

class EntryPointTest : public ::testing::Test {
 protected:
  // The files have to exist before a test builds its EntryPoint. The width is written as the
  // string "1024" on purpose, and the first test expects the number 1024 in the window options.
  EntryPointTest() {
    paths_ = AppPaths::under(dir_ / "app", dir_ / "home");
    test::write_file(paths_.config_file(),
                     R"({"window": {"width": "1024", "height": 700}, "close_behavior": "ask"})");
    test::write_file(paths_.resource_dir / "frontend" / "dist" / "index.html", "<html></html>");
  }
  ~EntryPointTest() override { reset_logging(); }

  BackendFactory factory() {
    // The lambda captures the fixture and appends to made_, so made_ shows which back ends were
    // asked for and in what order.
    return [this](std::string_view name, LoopbackHost&) -> std::shared_ptr<WindowBackend> {
      made_.push_back(std::string(name));
      // Only the name "second" gives a back end that starts; other names throw from run().
      auto backend = std::make_shared<FakeBackend>(name == "second");
      if (name == "second") second_ = backend;
      return backend;
    };
  }

  test::TempDir dir_;
  AppPaths paths_;
  std::vector<std::string> made_;
  std::shared_ptr<FakeBackend> second_;
};

TEST_F(EntryPointTest, FallsBackToTheSecondBackEnd) {
  test::LogCapture log;
  EntryPoint entry(paths_, {"first", "second"}, factory());
  // The fake's run() returns by itself after one close attempt, so this does not block.
  EXPECT_EQ(entry.run(), 0);
  EXPECT_EQ(made_, (std::vector<std::string>{"first", "second"}));
  ASSERT_TRUE(second_);
  EXPECT_EQ(second_->options_.title, "Halvik");
  EXPECT_EQ(second_->options_.width, 1024);
  EXPECT_EQ(second_->options_.height, 700);
  EXPECT_TRUE(second_->options_.frameless);
  EXPECT_TRUE(second_->options_.resizable);
  EXPECT_FALSE(second_->options_.easy_drag);
  EXPECT_EQ(second_->url_, entry.host().page_url());
  // With close_behavior "ask" the close is turned down, and the page is told through run_script()
  // instead, which is the one script expected below.
  EXPECT_FALSE(second_->closed_by_user_);
  EXPECT_EQ(second_->scripts_,
            std::vector<std::string>{
                "window.__rw && window.__rw.onCloseAttempt && window.__rw.onCloseAttempt();"});

  const std::string text = log.text();
  const auto start = text.find("[INFO] hvk: Halvik 启动，frozen=False");
  const auto warning = text.find("[WARNING] hvk: first 启动失败，尝试second后端：没有显示器");
  // Both positions need checking before they are compared: npos is the largest value, so a missing
  // warning would still satisfy the order check.
  EXPECT_NE(start, std::string::npos) << text;
  EXPECT_NE(warning, std::string::npos) << text;
  EXPECT_LT(start, warning);
  EXPECT_EQ(text.find("[ERROR]"), std::string::npos) << text;
}

TEST_F(EntryPointTest, NoBackEndStarts) {
  test::LogCapture log;
  EntryPoint entry(paths_, {"first", "third"}, factory());
  // Neither name is "second", so both fakes refuse and the failure reaches the caller after it has
  // been logged.
  EXPECT_THROW(entry.run(), BackendError);
  EXPECT_TRUE(log.contains("[ERROR] hvk: 所有后端均启动失败：没有显示器")) << log.text();
  EXPECT_TRUE(log.contains("[ERROR] hvk: 提示：")) << log.text();
}

TEST_F(EntryPointTest, TheWindowIsTheBridgesAndServesItsOperations) {
  // The back end list is empty and run() is not called: the window and the listening port have to
  // be there from construction.
  EntryPoint entry(paths_, {}, factory());
  EXPECT_EQ(entry.bridge().window().get(), &entry.window());
  EXPECT_GT(entry.host().port(), 0);
}

}  // namespace
}  // namespace hvk
