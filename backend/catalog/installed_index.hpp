#pragma once

// Which mods and maps are installed: the names directly inside each kind's resource root, listed
// once and kept until something drops them.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "backend/game/game_location.hpp"

namespace hvk {

class InstalledIndex {
 public:
  using Names = std::shared_ptr<const std::set<std::string>>;
  explicit InstalledIndex(GameLocationSource game) : game_(std::move(game)) {}

  // The installed names of the kind ("mod", anything else is the map side), built on first use.
  // A set once handed out never changes. Throws when the root cannot be listed.
  Names names(std::string_view kind);

  // Drops the built set of the kind; the next use lists the root again.
  void invalidate(std::string_view kind);

  // Names found directly inside `root`: folders by name, files without their last extension.
  static std::set<std::string> list_names(const std::filesystem::path& root);

 private:
  Names& slot(std::string_view kind) { return kind == "mod" ? mods_ : maps_; }

  GameLocationSource game_;
  std::mutex cache_lock_;
  Names mods_;
  Names maps_;
};

}  // namespace hvk
