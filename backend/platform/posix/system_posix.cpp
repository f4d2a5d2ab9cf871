/*
 * Finds the executable through /proc and the user's folders through the environment, with a
 * fallback when a variable gives nothing usable.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "backend/platform/system.hpp"

namespace hvk::platform {

std::filesystem::path executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : path;
}

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry gives 0 with a null result, hence both tests. pw_dir points into
  // `buffer`, so the returned path copies it.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr)
    return result->pw_dir;
  return "/";
}

std::filesystem::path user_data_dir(const std::filesystem::path& home) {
  // An empty or relative value is passed over; home /home/u then gives /home/u/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return xdg;
  return home / ".local" / "share";
}

}  // namespace hvk::platform
