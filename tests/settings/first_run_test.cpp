/*
 * Checks what is shown around the first starts of the program: the purchase tip with its counters,
 * the disclaimer, and the stored close behavior. Dropping the fixture's config and asking for it
 * again reloads the file, which shows that a value was saved and not only held in memory.
 */
#include "backend/settings/first_run.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

class FirstRunTest : public ::testing::Test {
 protected:
  Config& config() {
    if (!config_)
      config_ = std::make_unique<Config>(dir_ / "config.json",
                                         test::test_cipher(dir_ / "secret.key"), dir_ / "home");
    return *config_;
  }

  test::TempDir dir_;
  std::unique_ptr<Config> config_;
};

TEST_F(FirstRunTest, TheTipShowsAfterThreeToFiveStartsEveryTime) {
  std::int64_t since_shown = 0;
  int shown = 0;
  for (std::int64_t start = 1; start <= 60; ++start) {
    const PurchaseTip tip = next_purchase_tip(config());
    EXPECT_EQ(tip.total, start);
    EXPECT_EQ(tip.url, STEAM_PURCHASE_URL);
    ++since_shown;
    if (tip.show) {
      EXPECT_GE(since_shown, 3) << "start " << start;
      ++shown;
      since_shown = 0;
    }
    // Runs after the reset above, so four starts may pass without a tip and the fifth must show
    // it.
    EXPECT_LE(since_shown, 4) << "start " << start;
  }
  // At most five starts per tip gives at least 60 / 5 = 12 tips.
  EXPECT_GE(shown, 12);
  // Each start is saved as it is counted.
  config_.reset();
  EXPECT_EQ(config().get("purchase_tip_total"), 60);
}

TEST_F(FirstRunTest, StoredNumbersReadLooselyAndOtherTextFails) {
  // The text 2 and the float 3.0 are read as whole numbers. This start raises the count from 2 to
  // 3, which reaches the threshold.
  config().update({{"purchase_tip_count", "2"}, {"purchase_tip_threshold", 3.0}});
  EXPECT_TRUE(next_purchase_tip(config()).show);

  config().update({{"purchase_tip_total", "many"}});
  EXPECT_THROW(next_purchase_tip(config()), std::invalid_argument);
  // The tip shown above set the count back to 0, and the failed call must not advance it.
  EXPECT_EQ(config().get("purchase_tip_count"), 0);
}

TEST_F(FirstRunTest, DisclaimerOnceAndKnownCloseBehavioursOnly) {
  EXPECT_TRUE(disclaimer_required(config()));
  acknowledge_disclaimer(config());
  config_.reset();
  EXPECT_FALSE(disclaimer_required(config()));

  EXPECT_EQ(close_behavior(config()), "ask");
  set_close_behavior(config(), "exit");
  EXPECT_EQ(close_behavior(config()), "exit");
  set_close_behavior(config(), "quit");
  config_.reset();
  // An unknown value reads as ask, not as the exit that was set before it.
  EXPECT_EQ(close_behavior(config()), "ask");
}

}  // namespace
}  // namespace hvk
