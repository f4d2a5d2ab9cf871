/*
 * Sends two excessive updates through the bridge's update_config and checks that each is refused
 * with its exact message, while the settings in memory and the file on disk stay as they were.
 */
#include <gtest/gtest.h>

#include "backend/bridge/operation_table.hpp"
#include "tests/support/bridge_fixture.hpp"

namespace hvk {
namespace {

class OpsCoreTest : public test::BridgeFixture {};

json nested(std::size_t levels) {
  json value = 1;
  for (std::size_t i = 0; i < levels; ++i)
    value = json::array({std::move(value)});
  return value;
}

TEST_F(OpsCoreTest, UpdateConfigRefusesValuesThatWouldAmplifyAndStoresNothing) {
  bridge().call("update_config", json::array({json{{"close_behavior", "exit"}}}));
  const std::string saved = test::read_file(paths().config_file());
  const json before = config_->all();

  // Under x this ends up six arrays deep, within the limit of 8. A row takes 16 bytes as compact
  // text, so 24,000 rows take about 384,000; only the larger written form can pass 1 MiB.
  json wide = json::array();
  for (int i = 0; i < 24'000; ++i)
    wide.push_back(json::array({1, 2, 3, 4, 5, 6, 7}));
  const std::pair<json, std::string> refused[] = {
      {json{{"fullscreen_tutorial_seen", true}, {"x", nested(60)}},
       "设置项 x 嵌套过深（最多 8 层），未保存"},
      {json{{"x", json::array({json::array({json::array({json::array({wide})})})})}},
       "设置内容过大（写入后超过 1 MiB），未保存"},
  };
  for (const auto& [updates, message] : refused) {
    try {
      bridge().call("update_config", json::array({updates}));
      ADD_FAILURE() << "accepted";
    } catch (const OperationError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    // The first update also carries a plain boolean, so equality here shows that one bad value
    // rejects its whole batch.
    EXPECT_EQ(config_->all(), before);
    EXPECT_EQ(test::read_file(paths().config_file()), saved);
  }
}

}  // namespace
}  // namespace hvk
