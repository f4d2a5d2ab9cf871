#pragma once

// Remote endpoints the program talks to by default. These are deployment settings: a distributor
// sets them here for their own servers. The values under the reserved "example" domain and the
// 203.0.113.0/24 documentation range make sure nothing points at a stranger's server.

#include <string_view>

namespace hvk::endpoints {

// Game archive on the download mirror (first and fallback link of the game download).
inline constexpr std::string_view GAME_ARCHIVE_URL = "https://dl.halvik.example/new.zip";

// Account service base URL, no path (also kept as health_service.base_url for the page). A build
// may name its own (the development build names the account service run on this machine).
#ifdef HALVIK_ACCOUNT_SERVICE_URL
inline constexpr std::string_view ACCOUNT_SERVICE_URL = HALVIK_ACCOUNT_SERVICE_URL;
#else
inline constexpr std::string_view ACCOUNT_SERVICE_URL = "https://account.halvik.example";
#endif

// Host name of the public frp tunnel server.
inline constexpr std::string_view TUNNEL_SERVER_HOST = "frp.halvik.example";

// The game's store page.
inline constexpr std::string_view STORE_PAGE_URL = "https://store.steampowered.com/app/647960/";

// Endpoints taken out of service: settings that still name them are moved to the defaults above.
inline constexpr std::string_view RETIRED_SERVER_ADDRESS = "203.0.113.25";
inline constexpr std::string_view RETIRED_DOWNLOAD_HOST = "dl-old.halvik.example";

}  // namespace hvk::endpoints
