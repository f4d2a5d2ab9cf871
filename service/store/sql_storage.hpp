/*
 * Declares the storage that sends its work to one shared Database. Construction migrates the
 * schema, so an object that exists has been through that step; afterwards its two members are only
 * read, and whatever changes lives in the database.
 */
#pragma once

// Storage over either database: the statements are written once, in the SQL both understand.

#include <memory>

#include "service/store/database.hpp"
#include "service/store/search_query.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

// schema_version() and search_index_problem() are not part of Storage, so code that needs them
// must hold this type and not the interface.
class SqlStorage final : public Storage {
 public:
  // Brings the schema up to date before anything else.
  explicit SqlStorage(std::shared_ptr<Database> db);

  int schema_version() const { return schema_version_; }

  std::optional<UserRecord> create_user(const UserRecord& user) override;
  std::optional<UserRecord> find_user(const std::string& username) override;
  std::int64_t count_users() override;

  void create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now,
                      std::int64_t expires_at) override;
  std::optional<UserRecord> session_user(const std::string& token_hash, std::int64_t now) override;
  void end_session(const std::string& token_hash) override;

  void put_captcha(const std::string& id, const std::string& answer, std::int64_t expires_at,
                   const std::string& address) override;
  // The challenge is spent by the call even when nothing is returned because it had expired.
  std::optional<std::string> take_captcha(const std::string& id, std::int64_t now) override;
  LiveCaptchas live_captchas(const std::string& address, std::int64_t now) override;

  std::int64_t add_event(const std::string& subject, std::int64_t at, std::int64_t amount) override;
  EventTally tally_events(const std::string& subject, std::int64_t since) override;
  void remove_event(std::int64_t id) override;
  void clear_events(const std::string& subject) override;
  void purge(std::int64_t now, std::int64_t events_before) override;

  ModRecord add_mod(const ModRecord& mod) override;
  // A query with a keyword may block while other searches hold the slots; one without goes
  // straight to the database.
  ModPage list_mods(const ModQuery& query) override;
  std::optional<ModRecord> find_mod(std::int64_t id) override;
  void count_download(std::int64_t id) override;
  // Only records the fetch. A caller that wants one count per address and day calls count_download
  // when this returns true.
  bool mark_download(std::int64_t mod_id, const std::string& address, std::int64_t day) override;
  std::int64_t count_mods(const std::string& kind) override;
  std::int64_t count_mods_by(std::int64_t uploader_id) override;
  UploadUsage upload_usage(std::int64_t uploader_id, std::int64_t since) override;

  FeedbackRecord add_feedback(const FeedbackRecord& feedback) override;
  std::vector<FeedbackRecord> list_feedbacks(std::int64_t mod_id, std::int64_t limit) override;
  std::int64_t count_feedbacks(std::int64_t mod_id) override;

  void put_profile(std::int64_t user_id, const ProfileRecord& profile) override;
  std::optional<ProfileRecord> get_profile(std::int64_t user_id) override;

  // Why keyword search cannot use its index on this database, or empty when it can.
  std::string search_index_problem();

 private:
  // Must not be null: the constructor already calls through it. Shared ownership keeps the
  // database alive for as long as this object.
  std::shared_ptr<Database> db_;
  // Set once from what migrate() returned; a later migration by another process does not show
  // here.
  int schema_version_ = 0;
};

}  // namespace hvk::service
