/*
 * Builds small Windows program images in memory and checks which file version is read from them
 * through a callback that returns the bytes at an offset. Starting from an intact image, the tests
 * cut it short or overwrite single fields to show that bad input gives no version. The last test
 * goes through the overload that takes a path.
 */
#include "backend/game/exe_version.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.hpp"
#include "tests/support/windows_image.hpp"

namespace hvk {
namespace {

using test::ImageShape;
using test::make_image;
using test::put16;
using test::put32;

// Behaves like a file read: a request crossing the end returns the bytes that are there, one
// starting at or past the end returns none. The check is needed because substr throws for an
// offset beyond the size. The image is held by reference and must outlive the reader.
ReadAt reader_of(const std::string& image) {
  return [&image](std::uint64_t offset, std::size_t size) {
    if (offset >= image.size()) return std::string();
    return image.substr(static_cast<std::size_t>(offset), size);
  };
}

TEST(ExeVersionTest, TheFileVersionOfTheVersionResourceIsShownWithoutTrailingZeros) {
  struct Case {
    ImageShape shape;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {ImageShape{}, "1.15"},
      {ImageShape{.version = {1, 14, 2, 0}}, "1.14.2"},
      {ImageShape{.version = {2, 0, 0, 0}}, "2.0"},
      {ImageShape{.version = {1, 2, 0, 4}}, "1.2.0.4"},
      {ImageShape{.pe32_plus = false, .version = {65535, 1, 0, 0}}, "65535.1"},
      // Only an icon, no version resource.
      {ImageShape{.resource_type = 3}, std::nullopt},
      {ImageShape{.stray_data_address = true}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string image = make_image(c.shape);
    EXPECT_EQ(exe_file_version(reader_of(image)), c.expected)
        << c.shape.version[0] << "." << c.shape.version[1];
  }
}

TEST(ExeVersionTest, TruncatedOrForeignFilesHaveNoVersion) {
  const std::string image = make_image({});
  // The fixed information ends 52 bytes after its signature, 0x58 + 40 into the section.
  const std::size_t needed = 0x200 + 0x58 + 40 + 52;
  // needed is 512 + 88 + 40 + 52 = 692, so lengths 0 to 691 must give nothing and 692 is just
  // enough. ASSERT stops at the first wrong length instead of reporting hundreds.
  for (std::size_t cut = 0; cut < needed; ++cut)
    ASSERT_EQ(exe_file_version(reader_of(image.substr(0, cut))), std::nullopt) << cut;
  EXPECT_EQ(exe_file_version(reader_of(image.substr(0, needed))), "1.15");
  for (const std::string& foreign : {std::string("#!/bin/sh\nexec java -jar game.jar\n"),
                                     std::string("MZ"), std::string(4096, '\xFF')})
    EXPECT_EQ(exe_file_version(reader_of(foreign)), std::nullopt);
}

TEST(ExeVersionTest, OffsetsPointingOutsideTheFileAreRefused) {
  std::string image = make_image({});
  // The PE header's offset, then the section's file offset, far beyond the end.
  for (const std::size_t field : {std::size_t{0x3C}, std::size_t{64 + 24 + 240 + 20}}) {
    std::string broken = image;
    // So close to the 32-bit limit that adding 16 in 32 bits wraps round to 0, which a careless
    // bounds check would accept.
    put32(broken, field, 0xFFFFFFF0);
    EXPECT_EQ(exe_file_version(reader_of(broken)), std::nullopt) << field;
  }
  // A directory claiming far more entries than the file holds: those that are there still count.
  put16(image, 0x200 + 14, 0xFFFF);
  put16(image, 0x200 + 12, 0xFFFF);
  EXPECT_EQ(exe_file_version(reader_of(image)), "1.15");
}

TEST(ExeVersionTest, ReadsAFileOnDisk) {
  test::TempDir dir;
  test::write_file(dir / "RustedWarfare.exe", make_image({.version = {1, 14, 0, 0}}));
  EXPECT_EQ(exe_file_version(dir / "RustedWarfare.exe"), "1.14");
  // A missing file and a folder both give no version rather than an exception.
  EXPECT_EQ(exe_file_version(dir / "missing.exe"), std::nullopt);
  EXPECT_EQ(exe_file_version(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace hvk
