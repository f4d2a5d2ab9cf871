/*
 * Decides which folder a backed-up file may go back to. The constructor gathers the allowed
 * folders once, with a comparison key for each; place_of then resolves what an entry records and
 * accepts the result only if target_for finds it among them. The folder returned is the one from
 * the list, not the spelling in the record.
 */
#include "backend/saves/restore_targets.hpp"

#include "backend/core/path_text.hpp"
#include "backend/game/game_folders.hpp"
#include "backend/game/game_location.hpp"
#include "backend/platform/text_case.hpp"

namespace hvk {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The path text in the form two paths are compared in; nothing when it takes a step upwards.
std::optional<std::string> comparable(std::string_view text) {
  // "C:\Game\.\Saves" becomes "c:/game/saves". Runs of separators shrink to one, and a leading one
  // is kept so that a rooted path differs from a relative one.
  std::string key;
  if (!text.empty() && is_separator(text.front())) key += '/';
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end]))
      ++end;
    const std::string_view component = text.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (is_parent_step(component)) return std::nullopt;
    if (!key.empty() && key.back() != '/') key += '/';
    key += platform::lower_case(component);
  }
  return key;
}

}  // namespace

bool is_parent_step(std::string_view component) {
  return component != "." && !component.empty() &&
         component.find_first_not_of(". ") == std::string_view::npos;
}

// The Documents check reads game_root_ and home_, so both must stay declared before
// has_documents_saves_.
RestoreTargets::RestoreTargets(const SavePlaces& places)
    : game_root_(places.game_root),
      home_(places.home),
      has_documents_saves_(resolve_restore_root(json{{"location", std::string(SAVES_IN_DOCUMENTS)}},
                                                game_root_, home_)
                               .has_value()) {
  // Added whether or not it exists, and first, since place_of relies on folders_.front().
  folders_.push_back(GameLocation::saves_dir_of(places.game_root));
  for (auto& folder : find_saves_dirs(places.game_root, places.home))
    folders_.push_back(std::move(folder));
  // keys_[i] belongs to folders_[i]; the two must grow together.
  for (const auto& folder : folders_)
    keys_.push_back(comparable(path_text(folder)));
}

std::optional<std::filesystem::path> RestoreTargets::target_for(
    const std::filesystem::path& root) const {
  for (const auto& folder : folders_) {
    if (folder == root) return folder;
  }
  const auto key = comparable(path_text(root));
  // Two empty optionals compare equal, so without this return a root with an upward step would
  // match a folder that has no key.
  if (!key) return std::nullopt;
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    if (keys_[i] == key) return folders_[i];
  }
  return std::nullopt;
}

RestorePlace RestoreTargets::place_of(const json& entry, bool missing_into_game) const {
  const auto recorded = resolve_restore_root(entry, game_root_, home_);
  if (recorded) {
    if (auto target = target_for(*recorded))
      return {.kind = RestorePlace::Kind::TARGET, .folder = std::move(*target)};
  }
  // A new machine, or a game that never ran there: the folder is missing, not unsafe.
  const json location = member(entry, "location");
  // Reached when no target matched, so a label alone does not override a folder that could be
  // resolved to a target.
  if (location.is_string() && location.get_ref<const std::string&>() == SAVES_IN_DOCUMENTS &&
      !has_documents_saves_) {
    if (missing_into_game) return {.kind = RestorePlace::Kind::TARGET, .folder = folders_.front()};
    return {.kind = RestorePlace::Kind::FOLDER_MISSING, .folder = {}};
  }
  if (!recorded) return {.kind = RestorePlace::Kind::UNKNOWN, .folder = {}};
  return {.kind = RestorePlace::Kind::REFUSED, .folder = *recorded};
}

}  // namespace hvk
