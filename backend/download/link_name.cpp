/*
 * Derives file names and types from link text alone, with no request made. An address is cut down
 * to its last non-empty segment, which must then pass the checks for a file name; the first
 * address that passes wins.
 */
#include "backend/download/link_name.hpp"

#include <array>

#include "backend/core/text.hpp"

namespace hvk {
namespace {

constexpr std::array<std::string_view, 7> SCRIPT_SUFFIXES = {".php", ".asp", ".aspx",  ".jsp",
                                                             ".cgi", ".do",  ".action"};

std::string_view cut_at(std::string_view text, char mark) {
  const auto at = text.find(mark);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

std::string name_from(std::string_view address) {
  address = trim(cut_at(cut_at(address, '?'), '#'));
  std::string_view segment;
  while (!address.empty()) {
    const auto sep = address.find_last_of("/\\");
    const std::string_view last = sep == std::string_view::npos ? address : address.substr(sep + 1);
    if (!last.empty()) {
      segment = last;
      break;
    }
    // `sep` is a real position here: without a separator, `last` would be the whole non-empty
    // address and the loop would have ended. Each pass therefore shortens the address.
    address = address.substr(0, sep);
  }
  segment = trim(segment);
  if (segment.empty() || segment.front() == '.') return {};
  const std::string lower = ascii_lower(segment);
  for (const auto suffix : SCRIPT_SUFFIXES)
    if (lower.ends_with(suffix)) return {};
  if (segment.find('.') == std::string_view::npos) return {};
  return std::string(segment);
}

}  // namespace

std::string pick_original_name(std::string_view final_url, std::string_view url) {
  for (const std::string_view address : {final_url, url}) {
    if (address.empty()) continue;
    if (std::string name = name_from(address); !name.empty()) return name;
  }
  return {};
}

// "Mod.tar.GZ" gives ".gz"; "mod." and "mod" give an empty string.
std::string file_type_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  return ascii_lower(name.substr(dot));
}

}  // namespace hvk
