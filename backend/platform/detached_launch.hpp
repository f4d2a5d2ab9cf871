#pragma once

// Starting a program that runs on its own: not waited for, no handle kept, not ended with us.

#include <filesystem>
#include <string>
#include <vector>

namespace hvk::platform {

struct DetachedLaunch {
  std::filesystem::path executable;
  // POSIX: the arguments after the program's name, already split.
  std::vector<std::string> arguments;
  // Windows: the command interpreter's whole command line ("cmd /c ..."), used exactly as given.
  std::string command_line;
  std::filesystem::path working_dir;
};

// Windows: runs `command_line` with the system folder's cmd.exe (never one found elsewhere),
// without a console window and without inherited handles. POSIX: spawns `executable` with
// `arguments` in a new session, standard streams on /dev/null, no descriptors inherited beyond
// them; it is reaped when it ends. Throws std::system_error when the process cannot be created.
void launch_detached(const DetachedLaunch& launch);

}  // namespace hvk::platform
