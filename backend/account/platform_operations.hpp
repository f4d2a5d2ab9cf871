#pragma once

// The account service's own mod catalogue: status, search, details, feedback and upload.
// (Downloads go through the download manager like every resource download.)

#include <functional>
#include <memory>

#include "backend/account/account_client.hpp"
#include "backend/bridge/page_window.hpp"
#include "backend/catalog/installed_index.hpp"
#include "backend/core/json.hpp"

namespace hvk {

class PlatformOperations {
 public:
  using WindowSource = std::function<std::shared_ptr<PageWindow>()>;

  PlatformOperations(AccountClient& client, InstalledIndex& installed, WindowSource window)
      : client_(client), installed_(installed), window_(std::move(window)) {}

  json get_platform_status() const;
  json search_platform_mods(const json& keyword, const json& kind, const json& page) const;
  json platform_mod_detail(const json& mod_id) const;
  json platform_mod_feedbacks(const json& mod_id) const;
  json platform_mod_feedback(const json& mod_id, const json& content) const;
  json platform_mod_upload(const json& title, const json& kind, const json& version,
                           const json& description) const;

  // The service's address: the same one the account requests use.
  std::string platform_base() const { return client_.base_url(); }

  // One search result entry as the page gets it.
  json platform_entry(const json& item, const std::string& search_kind,
                      const InstalledIndex::Names& installed) const;

 private:
  AccountClient& client_;
  InstalledIndex& installed_;
  WindowSource window_;
};

// The answer unchanged when it is a failure ({ok: false, error}), else {ok: true, data: answer}.
json pass_on_failure(const json& answer);

// A whole number for a mod id; throws OperationError when there is none.
std::int64_t mod_id_number(const json& mod_id);

}  // namespace hvk
