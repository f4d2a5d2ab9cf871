#pragma once

// Moving a file to a name that must not already exist. A hard link makes the rule atomic, but
// FAT and exFAT (a portable program on a USB stick) refuse links every time; there a rename that
// refuses an existing target does the same job.

#include <filesystem>

namespace hvk::platform {

// The system calls a no-replace move is made of; each returns 0 or -1 with errno set.
struct NoReplaceMoveCalls {
  int (*link)(const char* from, const char* to);
  int (*rename_no_replace)(const char* from, const char* to);
};

// The system's own calls.
NoReplaceMoveCalls system_no_replace_move_calls();

// Moves `from` to `to` unless `to` exists; never replaces. False when it did not move.
bool move_without_replacing_with(const std::filesystem::path& from, const std::filesystem::path& to,
                                 const NoReplaceMoveCalls& calls);

}  // namespace hvk::platform
