#pragma once

// What the service keeps, whatever database holds it. Times are seconds since the epoch; every
// method is safe to call from many threads at once and throws std::runtime_error when the
// database fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hvk::service {

struct UserRecord {
  std::int64_t id = 0;
  std::string username;
  std::string password_hash;
  std::string phone;
  std::string email;
  std::int64_t created_at = 0;
};

struct ModRecord {
  std::int64_t id = 0;
  std::string title;
  std::string kind;
  std::string version;
  std::string description;
  std::int64_t uploader_id = 0;
  std::string uploader;
  std::string file_name;
  std::string sha256;
  std::int64_t file_size = 0;
  std::int64_t downloads = 0;
  std::int64_t created_at = 0;
};

struct FeedbackRecord {
  std::int64_t id = 0;
  std::int64_t mod_id = 0;
  std::int64_t user_id = 0;
  std::string username;
  std::string content;
  std::int64_t created_at = 0;
};

struct ProfileRecord {
  std::string preferences_xml;
  std::string mods_json;
  std::int64_t updated_at = 0;
};

// Downloads are counted once per mod, client address and day: days since the epoch, in UTC.
inline constexpr std::int64_t SECONDS_PER_DAY = 24 * 3600;

struct ModQuery {
  std::string keyword;  // matched anywhere in title, description or uploader, any case
  std::string kind;     // empty for both kinds
  std::int64_t offset = 0;
  std::int64_t limit = 20;
};

struct ModPage {
  std::vector<ModRecord> items;
  std::int64_t total = 0;
};

// The events of one subject within a window: how many, and the sum of their amounts.
struct EventTally {
  std::int64_t count = 0;
  std::int64_t amount = 0;
};

// Unexpired challenges: those of one address, and all.
struct LiveCaptchas {
  std::int64_t of_address = 0;
  std::int64_t total = 0;
};

// What one user's mods take: uploads and bytes since a time, and bytes in all.
struct UploadUsage {
  std::int64_t uploads_since = 0;
  std::int64_t bytes_since = 0;
  std::int64_t bytes_total = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Names are kept unique and looked up folded (folded_name.hpp); which names may exist is the
  // caller's rule. Nothing when the name is taken (in any ASCII case).
  virtual std::optional<UserRecord> create_user(const UserRecord& user) = 0;
  virtual std::optional<UserRecord> find_user(const std::string& username) = 0;
  virtual std::int64_t count_users() = 0;

  virtual void create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now,
                              std::int64_t expires_at) = 0;
  // The session's user while the session lasts.
  virtual std::optional<UserRecord> session_user(const std::string& token_hash,
                                                 std::int64_t now) = 0;
  virtual void end_session(const std::string& token_hash) = 0;

  // `address` is the client's that asked for the challenge.
  virtual void put_captcha(const std::string& id, const std::string& answer,
                           std::int64_t expires_at, const std::string& address) = 0;
  // Removes the challenge and returns its answer, unless it is gone or expired.
  virtual std::optional<std::string> take_captcha(const std::string& id, std::int64_t now) = 0;
  virtual LiveCaptchas live_captchas(const std::string& address, std::int64_t now) = 0;

  // Events counted against rates and quotas (sign-in attempts, registrations, uploads in
  // flight), by subject. An event is recorded before the work it allows and then counted with
  // the others, itself included, so that concurrent requests on any instance never pass a limit
  // together. Returns the event's id.
  virtual std::int64_t add_event(const std::string& subject, std::int64_t at,
                                 std::int64_t amount) = 0;
  // The subject's events later than `since`.
  virtual EventTally tally_events(const std::string& subject, std::int64_t since) = 0;
  virtual void remove_event(std::int64_t id) = 0;
  virtual void clear_events(const std::string& subject) = 0;

  // Drops expired sessions and challenges, events not later than `events_before` and download
  // marks of the days before `now`'s.
  virtual void purge(std::int64_t now, std::int64_t events_before) = 0;

  virtual ModRecord add_mod(const ModRecord& mod) = 0;
  virtual ModPage list_mods(const ModQuery& query) = 0;
  virtual std::optional<ModRecord> find_mod(std::int64_t id) = 0;
  virtual void count_download(std::int64_t id) = 0;
  // Notes that `address` fetched all of mod `mod_id` on `day`; true only the first time.
  virtual bool mark_download(std::int64_t mod_id, const std::string& address, std::int64_t day) = 0;
  virtual std::int64_t count_mods(const std::string& kind) = 0;
  virtual std::int64_t count_mods_by(std::int64_t uploader_id) = 0;
  // Uploads counted since `since` are those created later than it.
  virtual UploadUsage upload_usage(std::int64_t uploader_id, std::int64_t since) = 0;

  virtual FeedbackRecord add_feedback(const FeedbackRecord& feedback) = 0;
  virtual std::vector<FeedbackRecord> list_feedbacks(std::int64_t mod_id, std::int64_t limit) = 0;
  virtual std::int64_t count_feedbacks(std::int64_t mod_id) = 0;

  virtual void put_profile(std::int64_t user_id, const ProfileRecord& profile) = 0;
  virtual std::optional<ProfileRecord> get_profile(std::int64_t user_id) = 0;
};

}  // namespace hvk::service
