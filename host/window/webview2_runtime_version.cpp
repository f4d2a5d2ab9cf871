#include "host/window/webview2_runtime_version.hpp"

#include <charconv>

namespace hvk {
namespace {

constexpr RuntimeVersion OLDEST_USABLE{86, 0, 616, 0};

}  // namespace

std::optional<RuntimeVersion> parse_runtime_version(std::string_view text) {
  RuntimeVersion version{};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < version.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    // from_chars takes no sign or blank, so "-1" and " 1" are refused.
    const auto [next, error] = std::from_chars(at, end, version[i]);
    // A number too large for unsigned is refused as well.
    if (error != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  // Text left after the fourth number, as in "1.2.3.4.5", refuses the whole.
  if (at != end) return std::nullopt;
  return version;
}

std::optional<RuntimeVersion> usable_runtime_version(std::string_view folder) {
  // Otherwise a folder ending in a slash would have an empty last part.
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
    folder.remove_suffix(1);
  const std::size_t slash = folder.find_last_of("\\/");
  const std::string_view last = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  const auto version = parse_runtime_version(last);
  if (!version || *version < OLDEST_USABLE) return std::nullopt;
  return version;
}

}  // namespace hvk
