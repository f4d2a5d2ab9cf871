/*
 * Lists the files under a folder as flat records of relative path, size and modification time.
 * walk_files starts walk with an empty prefix, and walk calls itself for subfolders, sharing one
 * prefix string and one output vector through the whole recursion.
 */
#include <windows.h>

#include "backend/platform/file_walk.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {
namespace {

std::int64_t whole_seconds(const FILETIME& when) {
  constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
  constexpr std::int64_t UNIX_EPOCH_TICKS = 116'444'736'000'000'000;
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(when.dwHighDateTime) << 32) | when.dwLowDateTime);
  // FILETIME counts 100 ns ticks from 1601, so the offset to 1970 comes off first:
  // 116444736010000000 ticks become second 1.
  return (ticks - UNIX_EPOCH_TICKS) / TICKS_PER_SECOND;
}

// The listing carries each file's size and time, so no file is looked at twice.
void walk(const std::filesystem::path& folder, std::string& prefix, std::vector<WalkedFile>& out) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // A folder that cannot be searched adds no files and raises no error.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // Links and junctions are left out, so one that points back to a parent cannot make the
    // recursion endless.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    const std::string text = win32::narrow(name);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      const std::size_t kept = prefix.size();
      prefix += text;
      prefix += '/';
      walk(folder / found.cFileName, prefix, out);
      // Cuts the shared prefix back for the next sibling, as from "a/b/" to "a/".
      prefix.resize(kept);
      continue;
    }
    out.push_back(
        WalkedFile{prefix + text,
                   (static_cast<std::uintmax_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                   whole_seconds(found.ftLastWriteTime)});
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

std::vector<WalkedFile> walk_files(const std::filesystem::path& folder) {
  std::vector<WalkedFile> files;
  std::string prefix;
  walk(folder, prefix, files);
  return files;
}

}  // namespace hvk::platform
