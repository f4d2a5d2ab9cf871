#include <gtest/gtest.h>

#include "backend/tunnel/frp_manager.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/stand_in_frpc.hpp"
#include "tests/support/wait.hpp"

namespace hvk {
namespace {

class TunnelOperationsTest : public test::BridgeFixture {
 protected:
  // Stops a client left running when a failed assertion ends the test early. This runs before the
  // base fixture's members are destroyed.
  ~TunnelOperationsTest() override { manager_->stop(); }

  BridgeOptions options() override {
    BridgeOptions options = BridgeFixture::options();
    options.frp_manager = manager_;
    return options;
  }

  json call(const std::string& name, json args = json::array()) {
    return bridge().call(name, args);
  }

  std::shared_ptr<FrpManager> manager_ = std::make_shared<FrpManager>(paths());
};

TEST_F(TunnelOperationsTest, PageSavesSettingsStartsSeesTheClientAndStopsIt) {
  test::write_stand_in_frpc(paths().app_dir / "binaries" / "frpc" / "frpc");
  const json saved =
      call("set_frp_config", json::array({{{"server_addr", "127.0.0.1"}, {"auth_token", "k"}}}));
  ASSERT_EQ(saved["ok"], true) << saved;
  EXPECT_EQ(call("get_frp_config"), saved);

  const json started = call("start_frp");
  ASSERT_EQ(started["ok"], true) << started;
  json status;
  // The client's output arrives some time after start_frp returns, so the status is polled until
  // the last line is "ready". The checks below use the status from the final poll.
  ASSERT_TRUE(test::wait_until([&] {
    status = call("get_frp_status")["status"];
    return !status["last_log_lines"].empty() && status["last_log_lines"].back() == "ready";
  }));
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["pid"], started["pid"]);
  // Starting and stopping also change the stored enabled setting, not just the process.
  EXPECT_EQ(call("get_frp_config")["config"]["enabled"], true);

  EXPECT_EQ(call("stop_frp"), (json{{"ok", true}}));
  EXPECT_EQ(call("get_frp_status")["status"]["running"], false);
  EXPECT_EQ(call("get_frp_config")["config"]["enabled"], false);
}

TEST_F(TunnelOperationsTest, UnreadableStoredPortReachesThePageAsAFailure) {
  // Called for its effect alone, before config_ is used directly. The port is then stored without
  // passing through set_frp_config.
  bridge();
  config_->set("frp", json{{"local_port", "abc"}});
  EXPECT_THROW(call("get_frp_config"), std::exception);
}

// A bridge handed no manager owns one, which looks for the client in that bridge's folder.
class OwnManagerBridge : public test::BridgeFixture {
 public:
  using BridgeFixture::bridge;
  using BridgeFixture::paths;
  // The test base class leaves TestBody pure virtual. Defining it lets a test create this fixture
  // as an ordinary object, and so have two bridges at once.
  void TestBody() override {}
};

TEST(TunnelClientOwner, EachBridgeLooksForTheClientInItsOwnFolder) {
  OwnManagerBridge without_client;
  EXPECT_EQ(without_client.bridge().call("get_frp_status", json::array())["status"]["installed"],
            false);

  OwnManagerBridge with_client;
  test::write_stand_in_frpc(with_client.paths().app_dir / "binaries" / "frpc" / "frpc");
  EXPECT_EQ(with_client.bridge().call("get_frp_status", json::array())["status"]["installed"],
            true);
}

}  // namespace
}  // namespace hvk
