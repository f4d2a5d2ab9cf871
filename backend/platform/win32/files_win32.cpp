#include <windows.h>

#include "backend/platform/files.hpp"

namespace hvk::platform {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& a,
                       const std::filesystem::path& b = {}) {
  const std::error_code ec(static_cast<int>(GetLastError()), std::system_category());
  if (b.empty()) throw std::filesystem::filesystem_error(what, a, ec);
  throw std::filesystem::filesystem_error(what, a, b, ec);
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot open for reading", path);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      SetLastError(error);
      fail("cannot read", path);
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

void write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot open for writing", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      CloseHandle(file);
      fail("cannot write", path);
    }
    done += written;
  }
  if (!FlushFileBuffers(file)) {
    CloseHandle(file);
    fail("cannot sync", path);
  }
  CloseHandle(file);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail("cannot rename", from, to);
}

bool move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace hvk::platform
