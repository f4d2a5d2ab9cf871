/*
 * Opens targets with a fake xdg-open script and checks the arguments it receives. A test points
 * PATH at the script, calls open_with_default_app, waits for the script's record and compares it.
 * PATH belongs to the whole process, so the fixture saves it first and puts it back at the end.
 */
#include "backend/platform/shell.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <system_error>

#include "tests/support/game_processes.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

// Puts a stand-in opener first on the search path, which writes down the arguments it was given,
// one per line.
class DefaultAppTest : public ::testing::Test {
 protected:
  DefaultAppTest() {
    const char* path = ::getenv("PATH");
    saved_path_ = path ? path : "";
    std::filesystem::create_directories(dir_ / "bin");
    // The script writes the argument count and then the arguments, so one target "x" gives
    // "1\nx\n". It writes to a .tmp name and renames that to .args, so a waiting test never reads
    // half a record.
    test::write_file(
        dir_ / "bin" / "xdg-open",
        "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    std::filesystem::permissions(dir_ / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  }
  ~DefaultAppTest() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  void use_path(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }
  std::filesystem::path args_file() const { return dir_ / "bin" / "xdg-open.args"; }

  test::TempDir dir_;
  std::string saved_path_;
};

TEST_F(DefaultAppTest, TheOpenerGetsTheTargetAsOneArgumentWithoutAShell) {
  // The system folders stay on the path because the script itself needs mv.
  use_path((dir_ / "bin").string() + ":/usr/bin:/bin");
  const std::string folder = (dir_ / "存档 $(touch pwned); `id` 'x'").string();
  platform::open_with_default_app(folder);
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(args_file()); }));
  EXPECT_EQ(test::read_file(args_file()), "1\n" + folder + "\n");
  // A shell would have run the touch inside the name; the file could land beside the target or in
  // the working directory, so both are checked.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(DefaultAppTest, ATargetThatLooksLikeAnOptionIsNotReadAsOne) {
  use_path((dir_ / "bin").string() + ":/usr/bin:/bin");
  platform::open_with_default_app("--version");
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(args_file()); }));
  // The "./" keeps the same relative path but stops it from starting with a dash.
  EXPECT_EQ(test::read_file(args_file()), "1\n./--version\n");
}

TEST_F(DefaultAppTest, WithoutAnOpenerItFails) {
  std::filesystem::create_directories(dir_ / "empty");
  use_path((dir_ / "empty").string());
  EXPECT_THROW(platform::open_with_default_app(dir_.path().string()), std::system_error);
}

}  // namespace
}  // namespace hvk
