#pragma once

// The mod platform: uploads of ".rwmod" archives, the catalog with search and paging, details,
// players' feedback and downloads.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "backend/core/json.hpp"
#include "service/domain/clock.hpp"
#include "service/store/blob_store.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

struct ModRules {
  std::size_t max_upload_bytes = 64 * 1024 * 1024;
  std::int64_t max_page_size = 100;
  std::int64_t feedbacks_shown = 200;
  // Each user's quota: uploads and bytes within the last 24 hours, and bytes in all.
  std::int64_t uploads_per_day = 20;
  std::int64_t upload_bytes_per_day = 256LL * 1024 * 1024;
  std::int64_t upload_bytes_total = 1024LL * 1024 * 1024;
};

// What an upload names in its query.
struct UploadForm {
  std::string title;
  std::string kind;
  std::string version;
  std::string description;
  std::string file_name;
};

class Mods {
 public:
  Mods(Storage& storage, BlobStore& files, Clock clock, ModRules rules)
      : storage_(storage), files_(files), clock_(std::move(clock)), rules_(rules) {}

  const ModRules& rules() const { return rules_; }

  // Query values as the request carried them.
  json list(const std::string& keyword, const std::string& kind, const std::string& page,
            const std::string& page_size);
  json detail(const std::string& mod_id);
  json feedbacks(const std::string& mod_id);
  json add_feedback(const UserRecord& user, const std::string& mod_id, const json& body);
  // Throws the Refusal an upload of `declared_bytes` would meet for its size or the user's
  // quota, so that a transport can refuse before it reads the body. upload() asks it too.
  void may_upload(const UserRecord& user, std::int64_t declared_bytes);
  json upload(const UserRecord& user, const UploadForm& form, const std::string& bytes);

  struct Download {
    ModRecord mod;
    std::unique_ptr<BlobReader> file;
  };
  // The file of `mod_id`, opened for reading in pieces.
  Download download(const std::string& mod_id);
  // Counts a download of all of `mod`'s file by `address`: once per mod, address and day. True
  // when it counted.
  bool count_download(const ModRecord& mod, const std::string& address);

  // The record as the catalog shows it.
  static json item_json(const ModRecord& mod);

 private:
  ModRecord existing(const std::string& mod_id);
  // Throws a TOO_MANY Refusal when `uploads` more uploads of `bytes` in all would pass a quota.
  void check_quota(const UploadUsage& usage, std::int64_t uploads, std::int64_t bytes) const;

  Storage& storage_;
  BlobStore& files_;
  Clock clock_;
  ModRules rules_;
};

}  // namespace hvk::service
