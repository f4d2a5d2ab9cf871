// Resource titles from the catalogs become folder and file names: whatever the title, the name
// is one plain path component.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/catalog/resource_names.hpp"
#include "backend/core/text.hpp"
#include "fuzz/support/fuzz_support.hpp"

namespace {

void check_name(std::string_view title, std::size_t max_len) {
  using hvk::fuzz::require;
  const std::string name = hvk::sanitize_folder_name(title, max_len);
  require(!name.empty(), "a folder name is never empty", title);
  require(name.find_first_of("\\/:*?\"<>|") == std::string::npos,
          "a folder name holds no separator or reserved character", title);
  for (const char c : name)
    require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f,
            "a folder name holds no control character", title);
  // "." and ".." may come out (the rule keeps them); an extension is always appended before the
  // name reaches the disk, so only the name with one must stay a plain component.
  require(hvk::fuzz::plainly_below(std::filesystem::path("/root") / (name + ".rwmod"), "/root"),
          "a folder name with its extension stays one component", title);
  require(max_len == 0 || hvk::code_point_count(name) <= max_len,
          "a folder name keeps at most max_len code points", title);
  require(name.find("  ") == std::string::npos, "runs of white space are one blank", title);
  if (hvk::is_valid_utf8(title))
    require(hvk::is_valid_utf8(name), "valid UTF-8 stays valid UTF-8", title);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view title = hvk::fuzz::bytes_text(data, size);
  check_name(title, 60);
  // A short limit cuts inside multi-byte characters and at blanks.
  if (size > 0) check_name(title.substr(1), 8 + data[0] % 8);
  return 0;
}
