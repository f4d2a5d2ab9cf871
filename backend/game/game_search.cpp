/*
 * Picks the game's executable by scoring file names, and cleans an install path given as text.
 * scan_candidates collects the files, score_candidate rates each name and first_best takes the
 * winner. resolve_real_root pools the install directory with its direct subfolders and returns the
 * winner's folder, while best_game_file looks in one folder, drops helper programs first and
 * returns the file.
 */
#include "backend/game/game_search.hpp"

#include <algorithm>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

// Kept as strings, not characters, because a curly mark takes several bytes in UTF-8 and must be
// removed whole.
constexpr std::string_view QUOTE_MARKS[] = {"\"", "'", "\u201C", "\u201D", "\u2018", "\u2019"};

// Lower-cases the needles only; `text` must already be in lower case.
bool contains_any(std::string_view text, const auto& needles) {
  return std::any_of(std::begin(needles), std::end(needles), [&](std::string_view needle) {
    return text.find(ascii_lower(needle)) != std::string_view::npos;
  });
}

// The first of the best-scoring candidates, as a stable sort by score would put it.
const ExeCandidate* first_best(const std::vector<ExeCandidate>& candidates,
                               std::string_view exe_name) {
  const ExeCandidate* best = nullptr;
  int best_score = 0;
  for (const auto& candidate : candidates) {
    const int score = score_candidate(path_text(candidate.file.filename()), exe_name);
    // The null test lets a sole candidate win even with a negative score; the strict comparison
    // keeps the earlier one on a tie.
    if (best == nullptr || score > best_score) {
      best = &candidate;
      best_score = score;
    }
  }
  return best;
}

}  // namespace

std::string clean_install_path(std::string_view path) {
  std::string_view text = trim(path);
  // Starts again after each removed mark, so nested and mixed quotes go in whatever order they
  // stand. Blanks inside the quotes stay, as the text is not trimmed again.
  for (bool removed = true; removed && !text.empty();) {
    removed = false;
    for (const auto mark : QUOTE_MARKS) {
      if (text.starts_with(mark)) {
        text.remove_prefix(mark.size());
        removed = true;
        break;
      }
    }
  }
  for (bool removed = true; removed && !text.empty();) {
    removed = false;
    for (const auto mark : QUOTE_MARKS) {
      if (text.ends_with(mark)) {
        text.remove_suffix(mark.size());
        removed = true;
        break;
      }
    }
  }
  return std::string(text);
}

bool is_helper_program(std::string_view file_name) {
  const std::string stem = ascii_lower(path_text(text_path(file_name).stem()));
  return contains_any(stem, HELPER_PROGRAM_KEYWORDS);
}

// The exact match is case-sensitive and outweighs the rest together. With "RustedWarfare.exe"
// wanted, that name scores 1000 + 50 = 1050, "RustedWarfare64.exe" 50 + 20 = 70 and "unins000.exe"
// -500.
int score_candidate(std::string_view file_name, std::string_view exe_name) {
  int score = 0;
  if (file_name == exe_name) score += 1000;
  const std::string lower = ascii_lower(file_name);
  if (contains_any(lower, GAME_EXE_KEYWORDS)) score += 50;
  if (contains_any(lower, PREFERRED_64_KEYWORDS)) score += 20;
  if (is_helper_program(file_name)) score -= 500;
  return score;
}

bool is_native_game_file(const std::filesystem::directory_entry& entry, std::string_view exe_name) {
#ifdef _WIN32
  (void)entry;
  (void)exe_name;
  return false;
#else
  const std::filesystem::path stem = text_path(exe_name).stem();
  if (stem.empty() || entry.path().filename() != stem) return false;
  std::error_code ec;
  // Follows symbolic links, so a link to an executable file counts as well.
  const auto status = entry.status(ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  using std::filesystem::perms;
  // One bit of the three is enough; this does not tell whether the current user may run the file.
  return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
         perms::none;
#endif
}

std::vector<ExeCandidate> scan_candidates(const std::filesystem::path& folder,
                                          std::string_view exe_name) {
  std::vector<ExeCandidate> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    // Kept apart from `ec`, which ends the loop: an entry whose type cannot be read is skipped and
    // the listing goes on.
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    if (ascii_lower(path_text(it->path().extension())) != ".exe" &&
        !is_native_game_file(*it, exe_name))
      continue;
    found.push_back({folder, it->path()});
  }
  return found;
}

std::optional<std::filesystem::path> resolve_real_root(const std::filesystem::path& game_dir,
                                                       std::string_view exe_name) {
  std::error_code ec;
  if (!std::filesystem::is_directory(game_dir, ec)) return std::nullopt;
  std::vector<ExeCandidate> candidates = scan_candidates(game_dir, exe_name);
  for (std::filesystem::directory_iterator it(game_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code type_error;
    if (!it->is_directory(type_error)) continue;
    if (path_text(it->path().filename()).starts_with("_")) continue;
    auto inner = scan_candidates(it->path(), exe_name);
    // Appended after the candidates of game_dir itself, which therefore win ties against those in
    // subfolders.
    candidates.insert(candidates.end(), std::make_move_iterator(inner.begin()),
                      std::make_move_iterator(inner.end()));
  }
  // Helper programs are still among the candidates here, so a directory that holds nothing but an
  // uninstaller yields its folder.
  const ExeCandidate* best = first_best(candidates, exe_name);
  if (best == nullptr) return std::nullopt;
  return best->folder;
}

std::optional<std::filesystem::path> best_game_file(const std::filesystem::path& folder,
                                                    std::string_view exe_name) {
  std::vector<ExeCandidate> candidates = scan_candidates(folder, exe_name);
  std::erase_if(candidates, [](const ExeCandidate& candidate) {
    return is_helper_program(path_text(candidate.file.filename()));
  });
  const ExeCandidate* best = first_best(candidates, exe_name);
  if (best == nullptr) return std::nullopt;
  return best->file;
}

}  // namespace hvk
