// A backup's meta.json, which anyone who can write the backup folder controls: listing and restore
// planning take any bytes, and a file is only ever planned into a folder named "saves", inside the
// root it was resolved to, never through "..", whether or not Documents saves whose folder is
// missing are sent to the game's. The real restore runs too, both ways, whenever every planned
// file lies inside this target's temporary folder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/core/json.hpp"
#include "backend/core/path_text.hpp"
#include "backend/platform/text_case.hpp"
#include "backend/saves/backup_folders.hpp"
#include "backend/saves/restore_targets.hpp"
#include "backend/saves/save_restore.hpp"
#include "fuzz/support/fuzz_support.hpp"

namespace {

using hvk::json;
using hvk::fuzz::require;

constexpr const char* BACKUP_NAME = "backup-20260101-000000";

// Windows drops trailing dots and blanks, so "..." and ".. " lead upwards as ".." does.
bool reads_as_parent(const std::filesystem::path& part) {
  const std::string text = hvk::path_text(part);
  return text != "." && !text.empty() && text.find_first_not_of(". ") == std::string::npos;
}

bool below_saves_folder(const std::filesystem::path& file) {
  const auto folder = file.parent_path();
  return std::any_of(folder.begin(), folder.end(), [](const std::filesystem::path& part) {
    return hvk::platform::lower_case(hvk::path_text(part)) == "saves";
  });
}

struct Places {
  hvk::SavePlaces places;
  std::filesystem::path backup;
};

// Without a Documents saves folder, as on a new machine, Documents saves may go to the game's.
Places fresh_places(bool with_documents) {
  const auto& sandbox = hvk::fuzz::Sandbox::get();
  Places p;
  p.places.game_root = sandbox.fresh("game");
  p.places.home = sandbox.fresh("home");
  p.places.app_dir = sandbox.fresh("app");
  std::filesystem::create_directories(p.places.game_root / "saves");
  if (with_documents)
    std::filesystem::create_directories(p.places.home / "Documents" / "Rusted Warfare" / "saves");
  p.backup = p.places.backup_root() / BACKUP_NAME;
  std::filesystem::create_directories(p.backup / "sub");
  hvk::fuzz::write_file(p.backup / "a.rwsave", "a");
  hvk::fuzz::write_file(p.backup / "sub" / "b.rwsave", "b");
  return p;
}

// Checks one planned file; true when it lies inside the sandbox.
bool planned_safely(const json& entry, const std::filesystem::path& saves_root, const Places& p,
                    std::string_view bytes) {
  const json relpath = hvk::member(entry, "relpath");
  if (!relpath.is_string()) return true;
  const auto destination = hvk::restore_destination(relpath.get_ref<const std::string&>(),
                                                    saves_root, p.places.backup_root());
  if (!destination.safe) return true;
  const auto& path = destination.path;
  require(std::none_of(path.begin(), path.end(), reads_as_parent),
          "a planned file is never reached through '..'", bytes);
  require(hvk::fuzz::plainly_below(path, saves_root), "a planned file lies inside its saves folder",
          bytes);
  require(below_saves_folder(path), "a planned file lies below a folder named saves", bytes);
  require(!hvk::fuzz::plainly_below(path, p.places.backup_root()),
          "a planned file lies outside the backups", bytes);
  return hvk::fuzz::plainly_below(path, hvk::fuzz::Sandbox::get().root());
}

// Checks every planned file, wherever saves whose folder is missing are sent; true when all of
// them lie inside the sandbox.
bool plan_stays_in_sandbox(const json& meta, const Places& p, std::string_view bytes) {
  const hvk::RestoreTargets targets(p.places);
  bool inside = true;
  for (const auto& entry : meta) {
    for (const bool missing_into_game : {false, true}) {
      const auto place = targets.place_of(entry, missing_into_game);
      if (place.kind != hvk::RestorePlace::Kind::TARGET) continue;
      inside = planned_safely(entry, place.folder, p, bytes) && inside;
    }
  }
  return inside;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = hvk::fuzz::bytes_text(data, size);
  const Places p = fresh_places(size % 2 == 0);
  hvk::fuzz::write_file(p.backup / hvk::BACKUP_META_FILE, bytes);

  const auto listed = hvk::list_save_backups(p.places);
  require(listed.size() == 1, "the backup is listed whatever its meta.json", bytes);

  // The restore reads the file with the same bounded parser; text that parser refuses for its
  // depth is not handed to the real restore, whose plan could then not be checked first.
  const json meta = hvk::parse_json_or_discarded(bytes);
  if (meta.is_discarded() && !hvk::nesting_within(bytes)) return 0;
  if (meta.is_array() && !plan_stays_in_sandbox(meta, p, bytes)) return 0;

  for (const bool missing_into_game : {false, true}) {
    const auto restored = hvk::restore_save_backup(p.places, BACKUP_NAME, missing_into_game);
    require(restored ? restored->done > 0 || !restored->errors.empty()
                     : !restored.failure().error.empty(),
            "a restore always tells what it did or why not", bytes);
  }
  return 0;
}
