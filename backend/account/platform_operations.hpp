#pragma once

// The account service's own mod catalogue: status, search, details, feedback and upload.
// (Downloads go through the download manager like every resource download.)

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/account/account_client.hpp"
#include "backend/catalog/installed_index.hpp"
#include "backend/core/json.hpp"

namespace hvk {

class PlatformOperations {
 public:
  // Asks the user for one file through the page's window: the chosen paths (empty when
  // cancelled), nothing when there is no window yet; throws when no dialog can be shown. Each
  // filter reads like "模组文件 (*.rwmod)".
  using FilePicker = std::function<std::optional<std::vector<std::string>>(
      const std::vector<std::string>& filters)>;

  PlatformOperations(AccountClient& client, InstalledIndex& installed, FilePicker pick_file)
      : client_(client), installed_(installed), pick_file_(std::move(pick_file)) {}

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
  FilePicker pick_file_;
};

// The answer unchanged when it is a failure ({ok: false, error}), else {ok: true, data: answer}.
json pass_on_failure(const json& answer);

// A whole number for a mod id; throws OperationError when there is none.
std::int64_t mod_id_number(const json& mod_id);

}  // namespace hvk
