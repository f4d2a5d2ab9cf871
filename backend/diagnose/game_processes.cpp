/*
 * Turns a process table into the game's processes, first from `tasklist` text lines and then from
 * ready-made entries, with the same image-name test for both. A text line is split at commas, its
 * fields lose blanks and quotes, and the line is dropped unless it yields a matching image and a
 * readable process id. The hang test is a separate path: it starts from a process id, lists that
 * process's windows and asks whether one responds. No state is kept between calls.
 */
#include "backend/diagnose/game_processes.hpp"

#include <algorithm>
#include <charconv>

#include "backend/core/text.hpp"

namespace hvk {
namespace {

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
  // std::from_chars takes a minus sign but no plus, so the plus is removed here. "+812" gives 812,
  // while "+-5" is refused, as it would otherwise pass as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "812 K" stops early and is refused, as is a value too
  // large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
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

std::vector<GameProcess> game_procs(const platform::ProcessTable& table) {
  std::vector<GameProcess> found;
  for (const auto& line : table.tasklist_lines) {
    if (auto process = parse_tasklist_line(line)) found.push_back(std::move(*process));
  }
  for (const auto& entry : table.processes) {
    if (is_game_image(entry.image)) found.push_back({entry.image, entry.pid});
  }
  return found;
}

std::vector<GameProcess> game_procs() {
  return game_procs(platform::query_processes());
}

bool windows_hung(const std::vector<std::uintptr_t>& windows,
                  const std::function<bool(std::uintptr_t)>& responding) {
  // Needed because std::none_of is true for an empty range, which would report a process without
  // windows as hung.
  if (windows.empty()) return false;
  return std::none_of(windows.begin(), windows.end(), responding);
}

bool process_hung(std::int64_t pid) {
  return windows_hung(platform::process_windows(pid), platform::window_responding);
}

std::string describe_processes(const std::vector<GameProcess>& processes) {
  std::string text = "[";
  for (const auto& process : processes) {
    if (text.size() > 1) text += ", ";
    text += "(" + quoted_repr(process.image) + ", " + std::to_string(process.pid) + ")";
  }
  return text + "]";
}

}  // namespace hvk
