#pragma once

// The folders and files the game keeps on disk: its data folders (the game root and its folders
// under the user's Documents), log files, saves folders and the saved files in them, and where a
// backed-up save goes back to. Nothing here writes or fails because of the disk: what cannot be
// listed or tested is skipped.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "backend/core/json.hpp"

namespace hvk {

// Relative to the home folder, in this order.
inline constexpr std::array<std::string_view, 3> DOC_BASE_CANDIDATES = {
    "Documents", "OneDrive/Documents", "OneDrive/文档"};
inline constexpr std::array<std::string_view, 3> GAME_DATA_FOLDER_NAMES = {
    "Rusted Warfare", "Rust Warfare", "rustedWarfare"};
inline constexpr std::array<std::string_view, 6> LOG_FILE_NAMES = {
    "log.txt", "logfile.txt", "logs.txt", "crashes.txt", "error.log", "log.log"};

// Labels of the two kinds of saves folder, as backups record them.
inline constexpr std::string_view SAVES_IN_GAME_DIR = "游戏目录";
inline constexpr std::string_view SAVES_IN_DOCUMENTS = "我的文档";

// The game root, then each existing home/<base>/<name>; repeats (by lower-cased path) dropped.
std::vector<std::filesystem::path> game_data_dirs(const std::filesystem::path& game_root,
                                                  const std::filesystem::path& home);

// Log files directly in the data folders, in folder order and then listing order.
std::vector<std::filesystem::path> find_log_files(const std::filesystem::path& game_root,
                                                  const std::filesystem::path& home);

// The existing folders among game root/saves and each home/<base>/<name>/saves.
std::vector<std::filesystem::path> find_saves_dirs(const std::filesystem::path& game_root,
                                                   const std::filesystem::path& home);

// The game's identity file, "preferences.xml", in the first data folder that holds one.
std::optional<std::filesystem::path> find_preferences_file(const std::filesystem::path& game_root,
                                                           const std::filesystem::path& home);

// Every saved file below `folder`, sorted component by component after lower-casing; files whose
// names begin with "." or "~$" are left out.
std::vector<std::filesystem::path> iter_save_files(const std::filesystem::path& folder);

// The saves folder a backed-up file (one record of a backup's meta.json) returns to; nothing when
// it cannot be told.
std::optional<std::filesystem::path> resolve_restore_root(const json& entry,
                                                          const std::filesystem::path& game_root,
                                                          const std::filesystem::path& home);

}  // namespace hvk
