// The version read from a resource title: a piece of the title that looks like a version, found
// again when the piece itself is read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/catalog/resource_names.hpp"
#include "backend/core/text.hpp"
#include "fuzz/support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hvk::fuzz;
  const std::string_view title = bytes_text(data, size);
  const std::string version = hvk::extract_version(title);
  if (version.empty()) return 0;

  require(title.find(version) != std::string_view::npos, "a version is a piece of its title",
          title);
  require(hvk::trim(version) == version, "a version has no white space at its ends", title);
  require(version.find('.') != std::string::npos, "a version has a dot", title);
  const char first = version.front();
  require((first >= '0' && first <= '9') || first == 'v' || first == 'V' ||
              static_cast<unsigned char>(first) >= 0x80,
          "a version starts with a digit or 'v'", title);
  require(hvk::extract_version(version) == version, "a version read again is itself", title);
  return 0;
}
