/*
 * Finds the program's own path and the user's profile and local application data folders. An empty
 * path means that Windows gave no answer.
 */
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "backend/platform/system.hpp"

namespace hvk::platform {

std::filesystem::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A length equal to the buffer's size means the path was cut, so the buffer doubles from 260
    // to 520 and on.
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw))) result = raw;
  // Needed after failure as well as success; a null pointer is accepted.
  CoTaskMemFree(raw);
  return result;
}

}  // namespace

std::filesystem::path home_dir() {
  return known_folder(FOLDERID_Profile);
}

std::filesystem::path user_data_dir(const std::filesystem::path&) {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace hvk::platform
