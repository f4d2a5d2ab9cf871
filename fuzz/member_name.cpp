// Archive member names: whatever an archive calls a member, the reduced name stays below the
// folder it is unpacked into and reads the same on Windows as here.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/download/zip_extractor.hpp"
#include "fuzz/support/fuzz_support.hpp"

namespace {

// Windows drops trailing dots and blanks from a name, so a segment of only those leads upwards.
bool reads_as_parent(std::string_view segment) {
  return segment.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hvk::fuzz;
  const std::string_view name = bytes_text(data, size);
  const std::string reduced = hvk::reduce_member_name(name);
  if (reduced.empty()) return 0;

  require(reduced.front() != '/', "a reduced name does not start with a separator", name);
  require(reduced.find_first_of("\\:<>|\"?*") == std::string::npos,
          "a reduced name holds no backslash, drive colon or reserved character", name);
  std::size_t start = 0;
  while (start <= reduced.size()) {
    const std::size_t end = std::min(reduced.find('/', start), reduced.size());
    const std::string_view segment = std::string_view(reduced).substr(start, end - start);
    require(!segment.empty(), "a reduced name has no empty segment", name);
    require(!reads_as_parent(segment), "no segment of a reduced name reads as '.' or '..'", name);
    require(segment.back() != '.', "no segment of a reduced name ends with a dot", name);
    start = end + 1;
  }
  require(hvk::reduce_member_name(reduced) == reduced, "reducing a reduced name changes nothing",
          name);
  require(plainly_below(std::filesystem::path("/unpack") / reduced, "/unpack"),
          "a reduced name stays below the unpack folder", name);
  return 0;
}
