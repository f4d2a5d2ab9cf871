/*
 * Classifies a path without following links, and writes files whose names must be new. NewFile
 * keeps its open handle as an integer, with -1 for none. Its write and close throw on failure,
 * while the destructor quietly closes a handle that an early exit left open.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "backend/platform/no_follow.hpp"
#include "backend/platform/win32/file_error.hpp"

namespace hvk::platform {
namespace {

HANDLE handle_of(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

EntryType entry_type(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Only these two errors mean that nothing is there; others, such as denied access, throw.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return EntryType::MISSING;
    throw_file_error("cannot look at", path, error);
  }
  // Tested before the folder bit, because a junction carries both and must count as a link.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryType::LINK;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::FOLDER;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::OTHER;
  return EntryType::FILE;
}

NewFile::NewFile(std::filesystem::path path) : path_(std::move(path)) {
  // CREATE_NEW refuses any name that exists; a link is opened as itself, never followed.
  const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw_file_error("cannot create", path_);
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

void NewFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(handle_of(handle_), data, chunk, &written, nullptr) || written == 0)
      throw_file_error("cannot write", path_);
    // A write may take fewer bytes than asked, so both values move by what was really written.
    data += written;
    size -= written;
  }
}

void NewFile::close() {
  // The member becomes -1 before the close is checked, so the destructor does not close the handle
  // again after a throw.
  if (!CloseHandle(handle_of(std::exchange(handle_, -1)))) throw_file_error("cannot write", path_);
}

}  // namespace hvk::platform
