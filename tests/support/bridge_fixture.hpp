#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "backend/bridge/bridge.hpp"
#include "tests/support/fake_window.hpp"
#include "tests/support/game_processes.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk::test {

// A bridge over a temporary application folder and home, with a recording window attached.
class BridgeFixture : public ::testing::Test {
 protected:
  BridgeFixture() {
    std::filesystem::create_directories(dir_ / "app");
    std::filesystem::create_directories(dir_ / "home");
  }

  AppPaths paths() const { return AppPaths::under(dir_ / "app", dir_ / "home"); }

  std::shared_ptr<Config> make_config() {
    return std::make_shared<Config>(paths().config_file(),
                                    test::test_cipher(dir_ / "home" / "secret.key"), paths().home);
  }

  // Builds the bridge on first use, so a test can prepare config.json before.
  Bridge& bridge() {
    if (!bridge_) {
      config_ = make_config();
      bridge_ = std::make_unique<Bridge>(config_, options());
      bridge_->attach_window(window_);
    }
    return *bridge_;
  }

  // The real process table: the game's processes are those of the game in the temporary folder.
  virtual BridgeOptions options() {
    BridgeOptions options{paths()};
    options.process_table = platform::query_processes;
    // Nothing reaches the desktop; what would be opened is written down.
    options.open_with_default_app = [this](const std::string& target) {
      if (opener_fails_) throw std::system_error(ENOENT, std::generic_category(), "xdg-open");
      opened_.push_back(target);
    };
    return options;
  }

  TempDir dir_;
  std::shared_ptr<Config> config_;
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  std::unique_ptr<Bridge> bridge_;
  std::vector<std::string> opened_;
  bool opener_fails_ = false;
};

}  // namespace hvk::test
