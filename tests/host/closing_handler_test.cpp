/*
 * Checks what closing the window does to the window and to the game. on_closing() turns the
 * close_behavior setting into yes or no, and on a no either minimizes the window or sends the page
 * the close question. on_window_gone() decides whether the clean-up that ends the game is started;
 * wait_for_exit_cleanup() lets it finish before a case ends. exit_kill_game() is tested separately
 * against a hand-made operation table.
 */
#include "host/entry/closing_handler.hpp"

#include <gtest/gtest.h>

#include "tests/support/bridge_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace hvk {
namespace {

class ClosingHandlerTest : public test::BridgeFixture {};

TEST_F(ClosingHandlerTest, CloseBehaviourDecides) {
  struct Case {
    json behavior;
    bool closes;
    std::vector<std::string> actions;
    std::vector<std::string> scripts;
  };
  const std::vector<std::string> ask{std::string(CLOSE_ATTEMPT_SCRIPT)};
  // Only the exact texts "exit" and "minimize" act directly. Different case, null or an array that
  // holds "exit" all fall back to asking.
  const Case cases[] = {
      {"exit", true, {}, {}},    {"minimize", false, {"minimize"}, {}},
      {"Exit", false, {}, ask},  {"ask", false, {}, ask},
      {nullptr, false, {}, ask}, {json::array({"exit"}), false, {}, ask},
  };
  for (const Case& c : cases) {
    // A new window for each case, so that its recorded actions and scripts start empty.
    window_ = std::make_shared<test::FakeWindow>();
    bridge().attach_window(window_);
    config_->set("close_behavior", c.behavior);
    ClosingHandler handler(bridge());
    EXPECT_EQ(handler.on_closing(), c.closes) << c.behavior.dump();
    handler.wait_for_exit_cleanup();
    EXPECT_EQ(window_->actions(), c.actions) << c.behavior.dump();
    EXPECT_EQ(window_->scripts(), c.scripts) << c.behavior.dump();
  }
}

TEST_F(ClosingHandlerTest, ExitingEndsTheGameWhetherOrNotTheChoiceIsRemembered) {
  struct Case {
    json behavior;
    bool page_closed;  // the player chose "exit" in the close question
    bool ends_game;
  };
  // A close from the page ends the game under every setting listed; otherwise only "exit" does.
  const Case cases[] = {
      {"exit", true, true},     {"ask", true, true},        {nullptr, true, true},
      {"minimize", true, true}, {"exit", false, true},      {"ask", false, false},
      {nullptr, false, false},  {"minimize", false, false},
  };
  for (const Case& c : cases) {
    // The page's close_window call is remembered beyond the call itself, so reusing the bridge
    // would carry one case's choice into the next.
    bridge_.reset();
    window_ = std::make_shared<test::FakeWindow>();
    bridge();
    config_->set("close_behavior", c.behavior);
    if (c.page_closed) bridge().call("close_window", json::array());
    EXPECT_EQ(window_->actions(),
              c.page_closed ? std::vector<std::string>{"destroy"} : std::vector<std::string>{});
    ClosingHandler handler(bridge());
    handler.on_window_gone();
    EXPECT_EQ(handler.exit_cleanup_started(), c.ends_game)
        << c.behavior.dump() << (c.page_closed ? " closed by the page" : "");
    handler.wait_for_exit_cleanup();
  }
}

TEST_F(ClosingHandlerTest, WithoutAWindowClosingStillDecides) {
  bridge().attach_window(nullptr);
  ClosingHandler handler(bridge());
  config_->set("close_behavior", "minimize");
  // There is nothing to minimize or to ask, yet the answer stays no, the same as with a window.
  EXPECT_FALSE(handler.on_closing());
  config_->set("close_behavior", "ask");
  EXPECT_FALSE(handler.on_closing());
}

TEST(ExitKillGame, EndsTheGameThroughTheBridgeAndLogsAsTold) {
  struct Case {
    std::function<json()> kill_game;
    const char* expected;
  };
  // A log line appears when a game was really ended or when the operation throws. No running game
  // and a reported failure both stay silent here.
  const Case cases[] = {
      {[] {
         return json{{"ok", true}, {"killed", true}};
       },
       "[INFO] hvk: 启动器退出，已自动结束游戏进程"},
      {[] {
         return json{{"ok", true}, {"killed", false}};
       },
       nullptr},
      {[] {
         return json{{"ok", false}, {"error", "结束失败"}};
       },
       nullptr},
      {[]() -> json { throw std::runtime_error("拒绝访问"); },
       "[WARNING] hvk: 退出时结束游戏进程失败：拒绝访问"},
  };
  for (const Case& c : cases) {
    OperationTable table;
    table.add("kill_game", {}, [&c](const CallArgs&) { return c.kill_game(); });
    test::LogCapture log;
    // The exception of the last case must be caught inside, or it would fail the test.
    exit_kill_game(table, get_logger("hvk"));
    if (c.expected) {
      EXPECT_TRUE(log.contains(c.expected)) << log.text();
    } else {
      EXPECT_EQ(log.text(), "");
    }
  }
}

TEST(ExitKillGame, NothingToDoWithoutAGameOperation) {
  test::LogCapture log;
  exit_kill_game(OperationTable{}, get_logger("hvk"));
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace hvk
