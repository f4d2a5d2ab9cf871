#pragma once

// Mod packages packed one folder too deep: every file inside one top folder that holds
// mod-info.txt, where the game expects mod-info.txt at the root.

#include <filesystem>
#include <string>

namespace hvk {

// The top folder's name when `package` is such a package; empty otherwise (also when it is not a
// readable archive).
std::string detect_nested_package(const std::filesystem::path& package);

// Rewrites `package` without its top folder `top`: members are written anew with deflate into
// "<package>.flat.tmp", which then replaces the package in one rename. Throws std::runtime_error
// (the temporary archive is removed); the package is then unchanged.
void flatten_nested_zip(const std::filesystem::path& package, const std::string& top);

}  // namespace hvk
