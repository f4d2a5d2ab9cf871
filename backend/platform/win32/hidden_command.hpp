#pragma once

// Runs a console command without a console window and collects what it writes.

#include <chrono>
#include <filesystem>
#include <string>

namespace hvk::platform::win32 {

struct RawCommandResult {
  unsigned long exit_code = 0;
  std::string out;  // bytes as the command wrote them
  std::string err;
};

// A program of the Windows system folder, by its full path: found nowhere else, so a file of that
// name in the current or the program's folder is never run instead.
std::filesystem::path system_program(const wchar_t* name);

// Creates `command_line` (UTF-8) with only its three standard handles inherited and waits at most
// `timeout`; a command still running then is terminated. Throws std::system_error when it cannot
// be created and std::runtime_error on the time-out.
RawCommandResult run_hidden_command(const std::string& command_line,
                                    std::chrono::milliseconds timeout);

}  // namespace hvk::platform::win32
