/*
 * Searches the registry for an installed runtime and returns the first candidate whose version is
 * accepted and whose client DLL exists. Registry text goes from registry_text to runtime_in; a
 * lookup that fails in either yields nothing, and the search moves on to the next record or place
 * instead of stopping.
 */
#include "host/window/win32_webview2_runtime.hpp"

#include <windows.h>

#include <system_error>

#include "backend/platform/win32/wide_text.hpp"
#include "host/window/webview2_runtime_version.hpp"

namespace hvk {
namespace {

// The stable channel's EdgeUpdate application id.
constexpr wchar_t CLIENT_STATE[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t CLIENTS[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// `view`: KEY_WOW64_32KEY or KEY_WOW64_64KEY for the machine's keys, 0 for the user's.
std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* value,
                                          REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::wstring> found;
  DWORD size = 0;
  // The first call asks only for the size, in bytes and with the terminator: ten characters report
  // at least 22.
  if (RegGetValueW(opened, nullptr, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) ==
          ERROR_SUCCESS &&
      size > 0) {
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(opened, nullptr, value, RRF_RT_REG_SZ, nullptr, text.data(), &size) ==
        ERROR_SUCCESS) {
      // Drops the terminator and any spare nulls, which would otherwise become part of the path.
      text.resize(wcsnlen(text.c_str(), text.size()));
      found = std::move(text);
    }
  }
  RegCloseKey(opened);
  return found;
}

std::optional<WebView2Runtime> runtime_in(const std::wstring& version_folder) {
  const std::filesystem::path folder(version_folder);
  const auto version = usable_runtime_version(platform::win32::narrow(version_folder));
  if (!version) return std::nullopt;
  std::filesystem::path dll = folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  // With an error code, the file test reports an unreadable path as false instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(dll, error)) return std::nullopt;
  return WebView2Runtime{platform::win32::narrow(folder.filename().wstring()), std::move(dll)};
}

}  // namespace

std::optional<WebView2Runtime> find_webview2_runtime() {
  struct Place {
    HKEY root;
    REGSAM view;
  };
  // As Microsoft's loader looks: the user's own install first, then the machine's, which its
  // 32-bit installer records in the 32-bit view.
  const Place places[] = {{HKEY_CURRENT_USER, 0},
                          {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
                          {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}};
  for (const Place& place : places) {
    if (const auto folder = registry_text(place.root, CLIENT_STATE, L"EBWebView", place.view)) {
      if (auto runtime = runtime_in(*folder)) return runtime;
    }
    // Older installers record the application folder and the version apart.
    const auto location = registry_text(place.root, CLIENTS, L"location", place.view);
    const auto version = registry_text(place.root, CLIENTS, L"pv", place.view);
    // Either value alone cannot name a version folder, so both must be present.
    if (location && version) {
      if (auto runtime = runtime_in(*location + L"\\" + *version)) return runtime;
    }
  }
  return std::nullopt;
}

}  // namespace hvk
