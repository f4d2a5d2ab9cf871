/*
 * Finds the game's processes in a process table by two routes, which game_procs joins: listing
 * lines are split at commas and matched by image name, and table entries are matched by where
 * their program lies or what their arguments name. game_program prepares the canonical paths that
 * the second route compares, and a GameProgram without an executable matches no entry.
 * outermost_game_entries narrows the matches by walking up the parent ids. Hanging is judged apart
 * from all this, from a process's windows.
 */
#include "backend/game/game_processes.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

// Gives one field more than there are commas, empty ones included. Quotes are not interpreted, so
// a quoted "12,345 K" makes two fields. The views point into `line`, which must outlive them.
std::vector<std::string_view> split_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t comma = line.find(','); comma != std::string_view::npos;
       comma = line.find(',', start)) {
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::optional<std::int64_t> read_pid(std::string_view text) {
  // A whole number as int() reads it: blanks around an optional sign and digits.
  text = trim(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars takes a minus sign itself, so without this check "+-5" would read as -5.
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached, which turns away "12a"; a number too large for 64 bits comes back as
  // an error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::filesystem::path canonical_or_absolute(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(path, ec);
  // Reached when the file system cannot resolve the path; this form only tidies the text and
  // leaves symbolic links as they are.
  if (ec) resolved = std::filesystem::absolute(path, ec).lexically_normal();
  return resolved;
}

// Whether `file` is `folder` itself or lies below it; both are canonical paths.
bool lies_in(const std::filesystem::path& file, const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  // Compares whole path components, not characters: "/g/bin/x" against "/g" gives "bin/x", but
  // "/g2/x" gives "../g2/x" and is outside. The folder itself gives ".".
  const auto relative = file.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Whether one of the process's arguments names `executable`. Only arguments with the same file
// name are looked at closely, so the file system is asked rarely.
bool runs_file(const platform::ProcessEntry& entry, const std::filesystem::path& executable) {
  const auto name = executable.filename();
  for (const auto& argument : entry.arguments) {
    if (argument.empty()) continue;
    std::filesystem::path named = text_path(argument);
    if (named.filename() != name) continue;
    if (named.is_relative()) {
      if (entry.working_dir.empty()) continue;
      named = entry.working_dir / named;
    }
    // The comparison of text comes first because it needs no file system; equivalent() then
    // catches links to the same file and reads as false on an error.
    if (named.lexically_normal() == executable) return true;
    std::error_code ec;
    if (std::filesystem::equivalent(named, executable, ec)) return true;
  }
  return false;
}

}  // namespace

std::string clean_tasklist_field(std::string_view field) {
  std::string_view text = trim(field);
  while (!text.empty() && text.front() == '"')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == '"')
    text.remove_suffix(1);
  return std::string(text);
}

bool is_game_image(std::string_view image) {
  std::string name = ascii_lower(image);
  // "Rusted Warfare - 64.exe" becomes "rustedwarfare-64.exe" and so passes.
  std::erase(name, ' ');
  return name.starts_with("rustedwarfare");
}

std::optional<GameProcess> parse_tasklist_line(std::string_view line) {
  const auto fields = split_commas(line);
  if (fields.size() < 2) return std::nullopt;
  std::string image = clean_tasklist_field(fields[0]);
  if (!is_game_image(image)) return std::nullopt;
  const auto pid = read_pid(clean_tasklist_field(fields[1]));
  if (!pid) return std::nullopt;
  return GameProcess{std::move(image), *pid};
}

GameProgram game_program(const GameLauncher& launcher,
                         std::vector<std::filesystem::path> excluded) {
  const GameLocation location = launcher.location();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(location.executable, ec)) return {};
  GameProgram game;
  game.executable = canonical_or_absolute(location.executable);
  game.folder = canonical_or_absolute(location.root);
  for (const auto& folder : excluded)
    game.excluded.push_back(canonical_or_absolute(folder));
  return game;
}

std::vector<platform::ProcessEntry> game_entries(const std::vector<platform::ProcessEntry>& all,
                                                 const GameProgram& game) {
  std::vector<platform::ProcessEntry> found;
  if (game.executable.empty()) return found;
  for (const auto& entry : all) {
    // Exclusion is tested first, so it wins even inside the game folder or when an argument names
    // the game. An entry with no known executable path skips both folder tests and is judged by
    // its arguments.
    if (!entry.executable.empty() &&
        std::any_of(game.excluded.begin(), game.excluded.end(),
                    [&](const auto& folder) { return lies_in(entry.executable, folder); }))
      continue;
    if (!entry.executable.empty() && lies_in(entry.executable, game.folder)) {
      found.push_back(entry);
    } else if (runs_file(entry, game.executable)) {
      found.push_back(entry);
      // The entry's own image would be that of the interpreter, such as a shell or a JVM.
      found.back().image = path_text(game.executable.filename());
    }
  }
  return found;
}

std::vector<platform::ProcessEntry> outermost_game_entries(
    const std::vector<platform::ProcessEntry>& all, const GameProgram& game) {
  std::vector<platform::ProcessEntry> found = game_entries(all, game);
  // Built from all processes, not just the game's, so that a chain leading through a foreign
  // process can still be followed.
  std::map<std::int64_t, std::int64_t> parents;
  for (const auto& entry : all)
    parents[entry.pid] = entry.parent;
  std::set<std::int64_t> game_pids;
  for (const auto& entry : found)
    game_pids.insert(entry.pid);
  // Drops an entry as soon as the walk up meets a game process. If game 10 starts shell 11 and
  // that starts game 12, the walk from 12 goes 11, 10 and 12 is dropped. The ids stand in their
  // own set because `found` is being rearranged meanwhile.
  std::erase_if(found, [&](const platform::ProcessEntry& entry) {
    // Bounded, so a table read while ids were reused cannot loop.
    std::int64_t pid = entry.parent;
    for (std::size_t step = 0; pid > 0 && pid != entry.pid && step < parents.size(); ++step) {
      if (game_pids.contains(pid)) return true;
      const auto up = parents.find(pid);
      if (up == parents.end()) break;
      pid = up->second;
    }
    return false;
  });
  return found;
}

std::vector<GameProcess> game_procs(const platform::ProcessTable& table, const GameProgram& game) {
  std::vector<GameProcess> found;
  for (const auto& line : table.tasklist_lines) {
    if (auto process = parse_tasklist_line(line)) found.push_back(std::move(*process));
  }
  for (auto& entry : game_entries(table.processes, game))
    found.push_back({std::move(entry.image), entry.pid});
  return found;
}

bool windows_hung(const std::vector<std::uintptr_t>& windows,
                  const std::function<bool(std::uintptr_t)>& responding) {
  // none_of is true for an empty range, so without this line a process without windows would count
  // as hung.
  if (windows.empty()) return false;
  return std::none_of(windows.begin(), windows.end(), responding);
}

bool process_hung(std::int64_t pid) {
  return windows_hung(platform::process_windows(pid), platform::window_responding);
}

std::string describe_processes(const std::vector<GameProcess>& processes) {
  std::string text = "[";
  for (const auto& process : processes) {
    // More than the opening bracket means that an entry has already been written.
    if (text.size() > 1) text += ", ";
    text += "(" + quoted_repr(process.image) + ", " + std::to_string(process.pid) + ")";
  }
  return text + "]";
}

}  // namespace hvk
