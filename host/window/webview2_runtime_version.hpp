#pragma once

// The Evergreen WebView2 runtime registers the folder of its current version, whose last part is
// the version ("…\EdgeWebView\Application\120.0.2210.91"). Runtimes older than the first stable
// interface set (86.0.616.0) cannot host the window.

#include <array>
#include <optional>
#include <string_view>

namespace hvk {

using RuntimeVersion = std::array<unsigned, 4>;

// Four dot-separated whole numbers, nothing else.
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text);

// The version named by the last part of a runtime folder (either slash), when it can host the
// window.
std::optional<RuntimeVersion> usable_runtime_version(std::string_view folder);

}  // namespace hvk
