#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "backend/core/json.hpp"
#include "backend/core/path_text.hpp"
#include "backend/saves/save_places.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk::test {

// A game with its saves folder, a Documents saves folder and an application folder, all in a
// temporary folder.
class SavesFixture : public ::testing::Test {
 protected:
  std::filesystem::path game_root() const { return dir_ / "game"; }
  std::filesystem::path game_saves() const { return game_root() / "saves"; }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path documents_saves() const {
    return home() / "Documents" / "Rusted Warfare" / "saves";
  }
  std::filesystem::path app_dir() const { return dir_ / "app"; }
  std::filesystem::path backup_root() const { return app_dir() / SAVES_BACKUP_FOLDER; }

  SavePlaces places() const {
    return SavePlaces{.game_root = game_root(), .home = home(), .app_dir = app_dir()};
  }

  // A save with the given content and modification time (seconds since the epoch).
  std::filesystem::path save(const std::filesystem::path& folder, const std::string& relpath,
                             const std::string& content, double mtime = 1'500'000'000.25) {
    const auto file = folder / text_path(relpath);
    write_file(file, content);
    const auto whole = static_cast<time_t>(mtime);
    const struct timespec times[2] = {
        {whole, 0}, {whole, static_cast<long>((mtime - static_cast<double>(whole)) * 1e9)}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return file;
  }

  // A backup folder written by hand, as a crafted or damaged one would be.
  std::filesystem::path make_backup(const std::string& name, const json& meta,
                                    const std::vector<std::pair<std::string, std::string>>& files) {
    const auto folder = backup_root() / name;
    std::filesystem::create_directories(folder);
    if (!meta.is_null())
      write_file(folder / "meta.json",
                 meta.is_string() ? meta.get<std::string>() : dump_file(meta));
    for (const auto& [relpath, content] : files)
      write_file(folder / text_path(relpath), content);
    return folder;
  }

  static json entry(const std::string& relpath, const std::string& location,
                    const std::string& origin) {
    const auto slash = relpath.find_last_of('/');
    return json{{"name", slash == std::string::npos ? relpath : relpath.substr(slash + 1)},
                {"relpath", relpath},
                {"location", location},
                {"origin", origin}};
  }

  TempDir dir_;
};

}  // namespace hvk::test
