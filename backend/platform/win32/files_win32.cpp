/*
 * Reads whole files, writes them through to disk and renames them with Win32 calls. Failures are
 * thrown as filesystem errors, except in move_without_replacing, which reports them as false.
 */
#include <windows.h>

#include "backend/platform/files.hpp"
#include "backend/platform/win32/file_error.hpp"

namespace hvk::platform {
std::string read_file_bytes(const std::filesystem::path& path) {
  // Sharing write access lets a file be read while another handle still has it open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw_file_error("cannot open for reading", path);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      // CloseHandle may change the last error, which throw_file_error reads through its default
      // argument.
      SetLastError(error);
      throw_file_error("cannot read", path);
    }
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

void write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw_file_error("cannot open for writing", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so 2.5 GiB goes out as writes of 1, 1 and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      CloseHandle(file);
      throw_file_error("cannot write", path);
    }
    done += written;
  }
  if (!FlushFileBuffers(file)) {
    CloseHandle(file);
    throw_file_error("cannot sync", path);
  }
  CloseHandle(file);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw_file_error("cannot rename", from, to);
}

// Without the replace flag an existing target makes the move fail. False stands for every other
// failure too, so it does not prove that the target exists.
bool move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace hvk::platform
