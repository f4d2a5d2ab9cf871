#pragma once

// Finds the installed Evergreen WebView2 runtime the way it registers itself, so the program needs
// no loader DLL: the runtime's EdgeUpdate client state names the folder of its current version,
// for this user, else for all users (32-bit registry view), as Microsoft's loader looks.

#include <filesystem>
#include <optional>
#include <string>

namespace hvk {

struct WebView2Runtime {
  std::string version;
  // EBWebView\x64\EmbeddedBrowserWebView.dll inside the version folder.
  std::filesystem::path client_dll;
};

// Nothing when no usable runtime is registered or its DLL is missing.
std::optional<WebView2Runtime> find_webview2_runtime();

}  // namespace hvk
