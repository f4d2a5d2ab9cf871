#pragma once

// The Windows tests' stand-in program (tests/windows/probe) and what they need to know about the
// system they run on.

#include <windows.h>

#include <filesystem>
#include <string>

#include "backend/platform/system.hpp"

namespace hvk::test {

// Copies the probe, built beside the test program, to `folder` under `name`, which picks what it
// does.
inline std::filesystem::path copy_probe(const std::filesystem::path& folder,
                                        const std::wstring& name) {
  const std::filesystem::path probe =
      platform::executable_path().parent_path() / HALVIK_WINDOWS_PROBE_NAME;
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / name;
  std::filesystem::copy_file(probe, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

// Wine answers some commands differently from Windows (its tasklist prints nothing).
inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace hvk::test
