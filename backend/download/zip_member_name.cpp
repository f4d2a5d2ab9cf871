/*
 * Turns an archive member's name into a relative path joined with "/". A drive or share prefix is
 * cut off first; the rest is then split at either separator and cleaned segment by segment, so a
 * segment that reduces to nothing vanishes without affecting its neighbours.
 */
#include "backend/download/zip_member_name.hpp"

#include "backend/core/path_text.hpp"

namespace hvk {
namespace {

// The rest of `name` after a drive: "X:" or a UNC "\\server\share".
std::string_view without_drive(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') return name.substr(2);
  if (name.size() >= 3 && is_path_separator(name[0]) && is_path_separator(name[1]) &&
      !is_path_separator(name[2])) {
    std::size_t server_end = 2;
    while (server_end < name.size() && !is_path_separator(name[server_end]))
      ++server_end;
    // A server without a share is kept as text: "\\host" later reduces to "host".
    if (server_end == name.size()) return name;
    if (server_end + 1 < name.size() && is_path_separator(name[server_end + 1])) return name;
    std::size_t share_end = server_end + 1;
    while (share_end < name.size() && !is_path_separator(name[share_end]))
      ++share_end;
    return name.substr(share_end);
  }
  return name;
}

}  // namespace

std::string reduce_member_name(std::string_view name) {
  name = without_drive(name);
  std::string reduced;
  std::size_t pos = 0;
  // With a trailing separator or an empty name, the last pass at pos == size yields an empty
  // segment, which is skipped.
  while (pos <= name.size()) {
    std::size_t end = pos;
    while (end < name.size() && !is_path_separator(name[end]))
      ++end;
    std::string segment(name.substr(pos, end - pos));
    pos = end + 1;
    for (char& c : segment)
      if (std::string_view(":<>|\"?*").find(c) != std::string_view::npos) c = '_';
    segment = reduce_name_component(segment);
    if (segment.empty()) continue;
    if (!reduced.empty()) reduced += '/';
    reduced += segment;
  }
  return reduced;
}

}  // namespace hvk
