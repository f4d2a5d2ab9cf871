#include <windows.h>

#include <algorithm>

#include "backend/platform/file_copy.hpp"
#include "backend/platform/win32/file_error.hpp"

namespace hvk::platform {
namespace {

// ERROR_STOPPED_ON_SYMLINK, which MinGW's headers lack: "The create operation stopped after
// reaching a symbolic link."
constexpr DWORD STOPPED_ON_LINK = 681;

bool is_link(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
  // CopyFileW keeps the attributes and the last-write time.
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
    throw std::filesystem::filesystem_error(
        "cannot copy", from, to,
        std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// Nothing is kept open here: each file's folders are looked at by name on the way down.
struct TreeCopy::Open {};

TreeCopy::TreeCopy(std::filesystem::path from_root, std::filesystem::path to_root)
    : from_root_(std::move(from_root)), to_root_(std::move(to_root)) {}

TreeCopy::~TreeCopy() = default;

void TreeCopy::copy(const std::filesystem::path& relative) {
  const auto from = from_root_ / relative;
  const auto to = to_root_ / relative;
  const auto name = relative.filename();
  const bool climbs = std::any_of(relative.begin(), relative.end(),
                                  [](const std::filesystem::path& c) { return c == ".."; });
  if (relative.has_root_path() || climbs || name.empty() || name == ".")
    throw_file_error("cannot copy", from, to, ERROR_INVALID_NAME);
  std::error_code ec;
  if (!std::filesystem::is_directory(to_root_, ec))
    std::filesystem::create_directories(to_root_, ec);

  auto from_at = from_root_;
  auto to_at = to_root_;
  for (const auto& component : relative.parent_path()) {
    if (component.empty() || component == ".") continue;
    if (component == "..") throw_file_error("cannot copy", from, to, ERROR_INVALID_NAME);
    from_at /= component;
    const DWORD source = GetFileAttributesW(from_at.c_str());
    if (source == INVALID_FILE_ATTRIBUTES) throw_file_error("cannot read", from, to);
    if (is_link(source)) throw_file_error("cannot read", from, to, STOPPED_ON_LINK);
    to_at /= component;
    const DWORD target = GetFileAttributesW(to_at.c_str());
    if (is_link(target)) throw_file_error("cannot write", from, to, STOPPED_ON_LINK);
    if (target == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(to_at.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      throw_file_error("cannot write", from, to);
  }
  const DWORD source = GetFileAttributesW(from.c_str());
  if (source == INVALID_FILE_ATTRIBUTES) throw_file_error("cannot read", from, to);
  if (is_link(source)) throw_file_error("cannot read", from, to, STOPPED_ON_LINK);
  if (is_link(GetFileAttributesW(to.c_str())))
    throw_file_error("cannot write", from, to, STOPPED_ON_LINK);
  // CopyFileExW keeps the attributes and the last-write time; it copies a link as a link, never
  // what the link points at, should one appear since the look above.
  if (!CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_COPY_SYMLINK))
    throw_file_error("cannot copy", from, to);
}

}  // namespace hvk::platform
