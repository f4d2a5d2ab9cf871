#include "backend/catalog/installed_index.hpp"

#include "backend/core/text.hpp"

namespace hvk {
namespace {

// A file's name without its last extension; a leading or trailing dot is no extension.
std::string without_extension(std::string name) {
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) name.erase(dot);
  return name;
}

std::set<std::string> list_names(const std::filesystem::path& root) {
  std::set<std::string> names;
  if (!std::filesystem::is_directory(root)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.is_directory())
      names.insert(path_to_utf8(entry.path().filename()));
    else if (entry.is_regular_file())
      names.insert(without_extension(path_to_utf8(entry.path().filename())));
  }
  return names;
}

}  // namespace

InstalledIndex::Names InstalledIndex::get(std::string_view kind,
                                          const std::filesystem::path& root) {
  std::lock_guard lock(lock_);
  Names& names = slot(kind);
  if (!names) names = std::make_shared<const std::set<std::string>>(list_names(root));
  return names;
}

void InstalledIndex::invalidate(std::string_view kind) {
  std::lock_guard lock(lock_);
  slot(kind).reset();
}

void InstalledIndex::invalidate_all() {
  std::lock_guard lock(lock_);
  mods_.reset();
  maps_.reset();
}

bool InstalledIndex::holds(std::string_view kind) const {
  std::lock_guard lock(lock_);
  return slot(kind) != nullptr;
}

}  // namespace hvk
