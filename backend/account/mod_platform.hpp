#pragma once

// The account service's own mod catalog: status, search, details, feedback and upload.
// (Downloads go through the download manager like every resource download.)

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/account/account_client.hpp"
#include "backend/catalog/installed_index.hpp"
#include "backend/core/json.hpp"
#include "backend/core/outcome.hpp"

namespace hvk {

// A mod id as the page gave it: its number when it reads as one, and the given value's text for
// the message when it does not.
struct ModId {
  std::optional<std::int64_t> number;
  std::string given;

  // The number; throws OperationError when there is none.
  std::int64_t require() const;
};

// What an upload is filed under; every text trimmed.
struct ModUpload {
  std::string title;
  std::string kind;  // "mod" or "map"; anything else is refused
  std::string version;
  std::string description;
};

// The account service's catalog of mods and maps that players upload ("platform" here means
// that catalog, never the operating system).
class ModPlatform {
 public:
  // Asks the user for one file through the page's window: the chosen paths (empty when
  // cancelled), nothing when there is no window yet; throws when no dialog can be shown. Each
  // filter reads like "模组文件 (*.rwmod)".
  using FilePicker = std::function<std::optional<std::vector<std::string>>(
      const std::vector<std::string>& filters)>;

  ModPlatform(AccountClient& client, InstalledIndex& installed, FilePicker pick_file)
      : client_(client), installed_(installed), pick_file_(std::move(pick_file)) {}

  // The service's answers are documents the page reads as they are: they stay JSON here,
  // refused when there is no answer (see pass_on_failure).
  Outcome<json> get_platform_status() const;
  // {"items", "total", "error"}; `page` from 1.
  json search_platform_mods(std::string_view keyword, const std::string& kind,
                            std::int64_t page) const;
  Outcome<json> platform_mod_detail(const ModId& mod_id) const;
  Outcome<json> platform_mod_feedbacks(const ModId& mod_id) const;
  // The service's answer, or why nothing was sent.
  Outcome<json> platform_mod_feedback(const ModId& mod_id, std::string_view content) const;
  Outcome<json> platform_mod_upload(const ModUpload& upload) const;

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

// The service's answer unchanged when it is a failure ({ok: false, error}), else {ok: true,
// data: answer}; refused when there is no answer.
Outcome<json> pass_on_failure(const Outcome<json>& answer);

}  // namespace hvk
