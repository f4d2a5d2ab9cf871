/*
 * Checks hashing, encoding and random bytes with known results, round trips and refusals. The
 * decoder returns an optional, so refused text differs from text that decodes to nothing.
 */
#include "backend/core/digest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hvk {
namespace {

TEST(Digest, Md5OfKnownTexts) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex("The quick brown fox jumps over the lazy dog"),
            "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(md5_hex(std::string("\0\xff", 2)), md5_hex(std::string("\0\xff", 2)));
  // The inputs differ only behind a NUL byte, so hashing that ended at the NUL would make these
  // equal.
  EXPECT_NE(md5_hex(std::string("\0\xff", 2)), md5_hex(std::string("\0\xfe", 2)));
}

TEST(Digest, Base64OfTheStandardsExamplesAndBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf\0", 4), "+/+/AA=="},
      {"中文", "5Lit5paH"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded) << encoded;
    EXPECT_EQ(base64_decode(encoded), plain) << encoded;
  }
  // Every byte value takes part, NUL and those above 127 included.
  std::string every_byte;
  for (int i = 0; i < 256; ++i)
    every_byte += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64_encode(every_byte)), every_byte);
}

TEST(Digest, Base64RefusesWhatIsNotBase64) {
  // The length must be a multiple of four, padding may stand only at the very end, and blanks are
  // not skipped: Zg==Zm9v is refused although each half would decode alone.
  for (const std::string text :
       {"Zg=", "Zm9", "Zm9v!A==", "Zm 9", "Z===", "====", "Zg==Zm9v", "Zm=v", "Zg\n=="}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

TEST(Digest, RandomBytesHaveTheAskedLengthAndDiffer) {
  EXPECT_EQ(random_bytes(0).size(), 0u);
  const std::string first = random_bytes(32);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, random_bytes(32));
  EXPECT_EQ(hex_encode(std::string("\x00\x7f\xff", 3)), "007fff");
}

}  // namespace
}  // namespace hvk
