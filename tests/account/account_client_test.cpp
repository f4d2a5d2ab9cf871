#include "backend/account/account_client.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "backend/platform/secret_cipher.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

TEST(AccountClientTimeout, AbsurdStoredTimeoutsAreHeldToASaneRange) {
  test::TempDir dir;
  Config config(dir / "config.json", test::test_cipher(dir / "key"), dir.path());
  const AccountClient client(config, "http://127.0.0.1:9");
  const std::pair<json, double> cases[] = {
      {7.5, 7.5},
      {"2.5", 2.5},
      {0, 5},
      {1e300, 300},
      {"1e300", 300},
      {std::numeric_limits<double>::max(), 300},
      {std::numeric_limits<std::int64_t>::max(), 300},
      {-3, 5},
      {"-3", 5},
      {-1e300, 5},
      {"nan", 5},
      {"inf", 300},
      {1e-300, 0.1},
      {"0.0001", 0.1},
  };
  for (const auto& [stored, seconds] : cases) {
    config.set("account", json{{"timeout", stored}});
    EXPECT_DOUBLE_EQ(client.timeout_seconds(), seconds) << stored;
  }
}

}  // namespace
}  // namespace hvk
