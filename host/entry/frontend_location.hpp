#pragma once

#include <string>
#include <string_view>

#include "backend/settings/app_paths.hpp"

namespace hvk {

// Where the page is served from when frontend/dist is missing: a local development server.
inline constexpr std::string_view DEV_SERVER_URL = "http://127.0.0.1:5173";

// The page location: the path of frontend/dist/index.html under the program's resource folder
// when it exists, else the development server's URL.
std::string resolve_frontend_url(const AppPaths& paths);

}  // namespace hvk
