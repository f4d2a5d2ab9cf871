#include "backend/platform/volume.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(FreeSpace, AFolderNotYetMadeIsAskedOnTheVolumeThatWouldHoldIt) {
  test::TempDir dir;
  const auto missing = dir / "not" / "yet" / "made";
  std::error_code ec;
  (void)std::filesystem::space(missing, ec);
  ASSERT_TRUE(ec);  // the system alone cannot answer for it
  EXPECT_GT(platform::free_space_for(missing), 0u);
}

}  // namespace
}  // namespace hvk
