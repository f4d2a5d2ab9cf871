// The version read from a Windows executable: any bytes either give none or a short text of two
// to four dotted numbers, and reading never goes past what the file holds.

#include "backend/game/exe_version.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hvk::fuzz;
  const std::string image(bytes_text(data, size));
  const hvk::ReadAt read = [&image](std::uint64_t offset, std::size_t length) {
    require(length <= 2 * 1024 * 1024, "no read asks for more than a small piece", image);
    if (offset >= image.size()) return std::string();
    return image.substr(static_cast<std::size_t>(offset), length);
  };
  const auto version = hvk::exe_file_version(read);
  if (!version) return 0;
  std::size_t dots = 0;
  for (const char c : *version) {
    require(c == '.' || (c >= '0' && c <= '9'), "a version holds digits and dots", image);
    dots += c == '.';
  }
  require(dots >= 1 && dots <= 3, "a version has two to four parts", image);
  require(version->size() <= 23, "a version is short", image);
  return 0;
}
