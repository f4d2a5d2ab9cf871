#pragma once

// Client of the resource site's search API: one request per page of one board.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backend/core/json.hpp"
#include "backend/core/logging.hpp"
#include "backend/net/http_client.hpp"

namespace hvk {

// Deployment setting: the resource site's search endpoint.
inline constexpr std::string_view API_URL = "https://rtsbox.example/api/search_bbs.php";
inline constexpr std::string_view BBS_ID_MOD = "4";
inline constexpr std::string_view BBS_ID_MAP = "5";
inline constexpr int DEFAULT_TIMEOUT = 15;

// Class names write an acronym as a word (HttpSession, ZipArchive); this client and its error are
// the exceptions, keeping their long-standing names.

// The site gave no data this time; the text is for the user.
class RtsboxAPIError : public KindedError {
 public:
  using KindedError::KindedError;
};

class RtsboxAPI {
 public:
  explicit RtsboxAPI(std::string api_url = std::string(API_URL),
                     std::chrono::milliseconds timeout = std::chrono::seconds(DEFAULT_TIMEOUT));

  // The items of one page (possibly empty); throws RtsboxAPIError. Safe to call from several
  // threads at once.
  json search(std::string_view bbs_id, std::string_view keyword = "", long page = 1) const;
  json search_mods(std::string_view keyword = "", long page = 1) const;
  json search_maps(std::string_view keyword = "", long page = 1) const;

  const std::string& api_url() const { return api_url_; }

 private:
  std::string api_url_;
  std::chrono::milliseconds timeout_;
  HeaderList headers_;
  HttpSession session_;
  Logger log_;
};

}  // namespace hvk
