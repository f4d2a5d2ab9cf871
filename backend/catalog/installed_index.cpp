/*
 * Lists a kind's installed names on first request and hands out the same shared set until
 * invalidate() resets it. Callers holding an older set keep it unchanged, because a rebuild makes
 * a new one.
 */
#include "backend/catalog/installed_index.hpp"

#include "backend/core/path_text.hpp"

namespace hvk {

std::set<std::string> InstalledIndex::list_names(const std::filesystem::path& root) {
  std::set<std::string> names;
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::filesystem::path name = entry.path().filename();
    // Folder "a.b" and file "a.b.rwmod" both give "a.b", which the set holds once.
    if (entry.is_directory(ec)) {
      names.insert(path_text(name));
    } else if (entry.is_regular_file(ec)) {
      names.insert(path_text(name.stem()));
    }
  }
  return names;
}

InstalledIndex::Names InstalledIndex::names(std::string_view kind) {
  std::lock_guard lock(cache_lock_);
  Names& cached = slot(kind);
  // If the listing throws, the slot stays null and the next call tries again.
  if (!cached)
    cached = std::make_shared<const std::set<std::string>>(list_names(game_().resource_dir(kind)));
  return cached;
}

void InstalledIndex::invalidate(std::string_view kind) {
  std::lock_guard lock(cache_lock_);
  slot(kind).reset();
}

}  // namespace hvk
