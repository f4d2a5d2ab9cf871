#pragma once

#include <filesystem>

namespace hvk {

// Where the program keeps its things. Built once in main() and handed to whatever needs a place, so
// tests can point everything at a temporary folder.
struct AppPaths {
  // config.json, logs/, data/, saves_backup/, backgrounds/ and binaries/ live here.
  std::filesystem::path app_dir;
  // The folder that holds frontend/dist.
  std::filesystem::path resource_dir;
  // The user's home folder (the game's "My Documents" saves are found from it).
  std::filesystem::path home;
  // True for a packaged build, false when running from a development tree.
  bool packaged = false;

  std::filesystem::path log_dir() const { return app_dir / "logs"; }
  std::filesystem::path data_dir() const { return app_dir / "data"; }
  std::filesystem::path config_file() const { return app_dir / "config.json"; }

  // Everything under one folder, for tests and the development server.
  static AppPaths under(const std::filesystem::path& app_dir, const std::filesystem::path& home);

  // The running program's own places: the executable's folder in a packaged build, the source
  // tree's root in a development build.
  static AppPaths detect();
};

}  // namespace hvk
