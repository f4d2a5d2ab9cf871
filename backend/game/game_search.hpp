#pragma once

// Where the game is: the install path as the user typed it, cleaned, and the scored search for the
// folder that holds the game's executable (the install directory or one of its direct
// subfolders).

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvk {

inline constexpr std::array<std::string_view, 3> GAME_EXE_KEYWORDS = {"RustedWarfare",
                                                                      "Rusted Warfare", "Rusted"};
inline constexpr std::array<std::string_view, 3> PREFERRED_64_KEYWORDS = {"64", "x64", "win64"};
// Programs shipped beside the game that are never the game: uninstallers, installers, updaters and
// crash reporters, told by these parts of the name less its extension.
inline constexpr std::array<std::string_view, 7> HELPER_PROGRAM_KEYWORDS = {
    "unins", "setup", "install", "update", "crash", "report", "redist"};

// An executable lying directly in `folder`.
struct ExeCandidate {
  std::filesystem::path folder;
  std::filesystem::path file;
};

// The text trimmed once, then straight and curly quote marks removed from both ends.
std::string clean_install_path(std::string_view path);

// A program shipped beside the game that is never the game itself (see HELPER_PROGRAM_KEYWORDS).
bool is_helper_program(std::string_view file_name);

// How well a file name looks like the game's executable; higher is better. A helper program loses
// 500 points.
int score_candidate(std::string_view file_name, std::string_view exe_name);

// The native executable of a POSIX game: `exe_name` less its last extension ("RustedWarfare" for
// "RustedWarfare.exe"), as a regular file with an execute permission bit. Always false on Windows.
bool is_native_game_file(const std::filesystem::directory_entry& entry, std::string_view exe_name);

// The executables directly in `folder`, in listing order: the ".exe" files and, on POSIX, the
// native game file. A listing that fails part-way keeps what it found.
std::vector<ExeCandidate> scan_candidates(const std::filesystem::path& folder,
                                          std::string_view exe_name);

// The best-scoring executable directly in `folder` that is no helper program; ties go to the one
// listed first. Nothing when there is none.
std::optional<std::filesystem::path> best_game_file(const std::filesystem::path& folder,
                                                    std::string_view exe_name);

// The folder of the best-scoring executable in `game_dir` and its direct subfolders (those whose
// names begin with "_" are skipped); ties go to the earlier one found. Nothing when there is none.
std::optional<std::filesystem::path> resolve_real_root(const std::filesystem::path& game_dir,
                                                       std::string_view exe_name);

}  // namespace hvk
