#pragma once

// Which mods and maps are installed: one set of names per kind, listed from its resource root on
// first use and kept until something drops it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace hvk {

class InstalledIndex {
 public:
  // Never changed once built, so callers may keep using one after a drop.
  using Names = std::shared_ptr<const std::set<std::string>>;

  // The names of `kind` ("mod"; any other kind is the map side), listing `root` when none are
  // held: a folder's name, a file's name without its last extension. A missing root gives an
  // empty set. Throws std::filesystem::filesystem_error when the root cannot be listed.
  Names get(std::string_view kind, const std::filesystem::path& root);
  // Drops the names of `kind`.
  void invalidate(std::string_view kind);
  void invalidate_all();
  // Whether the names of `kind` are built.
  bool holds(std::string_view kind) const;

 private:
  Names& slot(std::string_view kind) { return kind == "mod" ? mods_ : maps_; }
  const Names& slot(std::string_view kind) const { return kind == "mod" ? mods_ : maps_; }

  mutable std::mutex lock_;  // over both slots
  Names mods_;
  Names maps_;
};

}  // namespace hvk
