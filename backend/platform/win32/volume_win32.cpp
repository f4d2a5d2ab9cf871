#include <string>

#include "backend/platform/volume.hpp"

namespace hvk::platform {
namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The drive and root folder ("D:\"), or a share's root ("\\server\share\"); empty for a relative
// path.
std::wstring anchor_of(const std::wstring& text) {
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    std::size_t pos = 2;
    for (int piece = 0; piece < 2 && pos < text.size(); ++piece) {
      while (pos < text.size() && !is_separator(text[pos]))
        ++pos;
      if (pos < text.size()) ++pos;
    }
    std::wstring anchor = text.substr(0, pos);
    if (!anchor.empty() && !is_separator(anchor.back())) anchor += L'\\';
    return anchor;
  }
  if (text.size() >= 2 && text[1] == L':') {
    const bool rooted = text.size() >= 3 && is_separator(text[2]);
    return rooted ? text.substr(0, 3) : std::wstring();
  }
  return {};
}

}  // namespace

std::uintmax_t free_space_for(const std::filesystem::path& path) {
  // Asked at the volume's root, so a game folder that does not exist yet still has an answer.
  const std::wstring anchor = anchor_of(path.wstring());
  return std::filesystem::space(anchor.empty() ? path : std::filesystem::path(anchor)).available;
}

}  // namespace hvk::platform
