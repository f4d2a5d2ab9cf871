/*
 * Runs the mod catalog on top of two stores: records, events and feedback live in Storage, file
 * contents in BlobStore under their SHA-256 digest. Calls that name a mod by its text id go
 * through existing(), which turns a bad or unknown id into a Refusal. Uploads are checked against
 * the quota twice, once before the costly work and once after the upload has been recorded as in
 * flight.
 */
#include "service/domain/mods.hpp"

#include <algorithm>

#include "backend/core/text.hpp"
#include "service/domain/input_rules.hpp"
#include "service/domain/refusal.hpp"
#include "service/domain/tokens.hpp"
#include "service/domain/zip_check.hpp"

namespace hvk::service {
namespace {

constexpr std::int64_t DEFAULT_PAGE_SIZE = 20;

bool known_kind(const std::string& kind) {
  return kind == "mod" || kind == "map";
}

// Empty, zero or malformed paging values fall back quietly instead of being refused.
std::int64_t number_or(const std::string& text, std::int64_t fallback) {
  return positive_id(trim(text)).value_or(fallback);
}

constexpr std::int64_t DAY = 24 * 3600;

std::string upload_subject(const UserRecord& user) {
  return "upload-user:" + std::to_string(user.id);
}

// Whole MiB only, rounded down: 1.5 MiB reads as "1 MB".
std::string mib_text(std::int64_t bytes) {
  return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// An upload counted against its user's quota while it is being stored, so that parallel uploads
// see each other; taken back once the mod is in the catalog (or the upload failed).
class UploadInFlight {
 public:
  // If add_event() throws, the object never exists and its destructor does not run, so there is no
  // event to take back.
  UploadInFlight(Storage& storage, const UserRecord& user, std::int64_t now, std::int64_t bytes)
      : storage_(storage), event_(storage.add_event(upload_subject(user), now, bytes)) {}
  // Runs during unwinding as well. An exception leaving a destructor would end the process, hence
  // the catch.
  ~UploadInFlight() {
    try {
      storage_.remove_event(event_);
    } catch (...) {  // left for housekeeping, which drops old events
    }
  }
  UploadInFlight(const UploadInFlight&) = delete;
  UploadInFlight& operator=(const UploadInFlight&) = delete;

 private:
  Storage& storage_;
  std::int64_t event_;
};

// The strict size comparison refuses a file called just ".rwmod"; "Tank.RWMOD" passes because the
// suffix is lower-cased first.
bool ends_with_rwmod(const std::string& name) {
  constexpr std::string_view suffix = ".rwmod";
  return name.size() > suffix.size() &&
         ascii_lower(name.substr(name.size() - suffix.size())) == suffix;
}

}  // namespace

json Mods::item_json(const ModRecord& mod) {
  return {{"id", mod.id},
          {"title", mod.title},
          {"kind", mod.kind},
          {"version", mod.version},
          {"description", mod.description},
          {"uploader", mod.uploader},
          {"file_size", mod.file_size},
          {"downloads", mod.downloads},
          {"created_at", time_text(mod.created_at)}};
}

json Mods::list(const std::string& keyword, const std::string& kind, const std::string& page,
                const std::string& page_size) {
  const std::string wanted = bounded_text(keyword, 100, "关键词");
  if (!kind.empty() && !known_kind(kind))
    throw Refusal(RefusalKind::BAD_INPUT, "类型必须是 mod 或 map");
  const std::int64_t size = std::min(number_or(page_size, DEFAULT_PAGE_SIZE), rules_.max_page_size);
  // Pages past any catalog's end would only make the database count further.
  const std::int64_t number = std::min<std::int64_t>(number_or(page, 1), 1'000'000);
  // The third value is the number of records to skip: page 3 with 20 per page skips (3 - 1) * 20 =
  // 40.
  const ModPage found = storage_.list_mods({wanted, kind, (number - 1) * size, size});
  json items = json::array();
  for (const ModRecord& mod : found.items)
    items.push_back(item_json(mod));
  return {{"ok", true},
          {"items", std::move(items)},
          {"total", found.total},
          {"page", number},
          {"page_size", size}};
}

// Tells a malformed id (BAD_INPUT) from a well-formed one that matches no record (NOT_FOUND).
ModRecord Mods::existing(const std::string& mod_id) {
  const auto id = positive_id(mod_id);
  if (!id) throw Refusal(RefusalKind::BAD_INPUT, "模组 ID 无效");
  auto mod = storage_.find_mod(*id);
  if (!mod) throw Refusal(RefusalKind::NOT_FOUND, "模组不存在");
  return *mod;
}

json Mods::detail(const std::string& mod_id) {
  const ModRecord mod = existing(mod_id);
  json record = item_json(mod);
  record["file_name"] = mod.file_name;
  record["sha256"] = mod.sha256;
  record["feedback_count"] = storage_.count_feedbacks(mod.id);
  record["download_path"] = "/api/modsDownload?mod_id=" + std::to_string(mod.id);
  return {{"ok", true}, {"mod", std::move(record)}};
}

json Mods::feedbacks(const std::string& mod_id) {
  const ModRecord mod = existing(mod_id);
  json items = json::array();
  for (const FeedbackRecord& f : storage_.list_feedbacks(mod.id, rules_.feedbacks_shown))
    items.push_back({{"id", f.id},
                     {"username", f.username},
                     {"content", f.content},
                     {"created_at", time_text(f.created_at)}});
  return {{"ok", true},
          {"mod_id", mod.id},
          {"items", std::move(items)},
          {"total", storage_.count_feedbacks(mod.id)}};
}

json Mods::add_feedback(const UserRecord& user, const std::string& mod_id, const json& body) {
  const ModRecord mod = existing(mod_id);
  const std::string content =
      bounded_text(text_field(body, "content"), MAX_FEEDBACK, "反馈内容", TextShape::LINES);
  // Tested after cleaning, so feedback made of nothing but spaces or control characters is refused
  // too.
  if (content.empty()) throw Refusal(RefusalKind::BAD_INPUT, "反馈内容不能为空");
  const FeedbackRecord saved =
      storage_.add_feedback({0, mod.id, user.id, user.username, content, clock_()});
  return {{"ok", true},
          {"feedback",
           {{"id", saved.id},
            {"username", saved.username},
            {"content", saved.content},
            {"created_at", time_text(saved.created_at)}}}};
}

// The order matters: form fields first, then size and quota, and only then the archive check and
// the hashing, so a request that must fail does so before the expensive steps.
json Mods::upload(const UserRecord& user, const UploadForm& form, const std::string& bytes) {
  const std::string title = bounded_text(form.title, 100, "模组标题");
  if (title.empty()) throw Refusal(RefusalKind::BAD_INPUT, "请填写模组标题");
  if (!known_kind(form.kind)) throw Refusal(RefusalKind::BAD_INPUT, "类型必须是 mod 或 map");
  const std::string version = bounded_text(form.version, 32, "版本");
  const std::string description = bounded_text(form.description, 2000, "简介", TextShape::LINES);
  const std::string file_name = bounded_text(form.file_name, 255, "文件名");
  if (!ends_with_rwmod(file_name))
    throw Refusal(RefusalKind::BAD_INPUT, "仅支持 .rwmod 格式的模组文件");
  if (bytes.empty()) throw Refusal(RefusalKind::BAD_INPUT, "文件内容为空");
  const auto size = static_cast<std::int64_t>(bytes.size());
  // Nothing is recorded yet, so parallel uploads can all pass here; the check after in_flight is
  // the one that catches them.
  may_upload(user, size);
  if (!is_usable_zip(bytes))
    throw Refusal(RefusalKind::BAD_INPUT, "文件不是有效的 .rwmod（ZIP）模组包");
  const std::int64_t now = clock_();
  // Lives until the function returns, past add_mod(). For a moment the upload counts both as in
  // flight and as stored, which is stricter than a gap in which it would count as neither.
  const UploadInFlight in_flight(storage_, user, now, size);
  // Counted with the uploads in flight, this one included.
  const EventTally flying = storage_.tally_events(upload_subject(user), now - DAY);
  // No + 1 here, unlike in may_upload(), since flying already holds this upload. With a limit of
  // 20 and 19 stored, two parallel uploads each pass the first check at 20, but once both are
  // recorded a tally gives 19 + 2 = 21 and refuses.
  check_quota(storage_.upload_usage(user.id, now - DAY), flying.count, flying.amount);
  const std::string digest = sha256_hex(bytes);
  // The file is written before its record, so the catalog does not list a mod whose file has yet
  // to be stored.
  files_.put(digest, bytes);
  const ModRecord mod{0,         title,  form.kind, version, description, user.id, user.username,
                      file_name, digest, size,      0,       now};
  const ModRecord saved = storage_.add_mod(mod);
  return {{"ok", true}, {"id", saved.id}, {"mod", item_json(saved)}};
}

void Mods::may_upload(const UserRecord& user, std::int64_t declared_bytes) {
  if (declared_bytes > static_cast<std::int64_t>(rules_.max_upload_bytes))
    throw Refusal(
        RefusalKind::TOO_LARGE,
        "文件太大，上限为 " + mib_text(static_cast<std::int64_t>(rules_.max_upload_bytes)));
  const std::int64_t now = clock_();
  const EventTally flying = storage_.tally_events(upload_subject(user), now - DAY);
  // The upload asked about is not recorded yet and is added by hand. A negative declared size
  // counts as 0, so it cannot lower the user's usage.
  check_quota(storage_.upload_usage(user.id, now - DAY), flying.count + 1,
              flying.amount + std::max<std::int64_t>(declared_bytes, 0));
}

// Reaching a limit is allowed, passing it is not: with 20 uploads a day, 19 + 1 goes through and
// 20 + 1 is refused. The last test has no time window, so waiting does not free that quota.
void Mods::check_quota(const UploadUsage& usage, std::int64_t uploads, std::int64_t bytes) const {
  if (usage.uploads_since + uploads > rules_.uploads_per_day)
    throw Refusal(RefusalKind::TOO_MANY, "24 小时内上传次数已达上限（" +
                                             std::to_string(rules_.uploads_per_day) +
                                             " 次），请稍后再试");
  if (usage.bytes_since + bytes > rules_.upload_bytes_per_day)
    throw Refusal(
        RefusalKind::TOO_MANY,
        "24 小时内上传总量已达上限（" + mib_text(rules_.upload_bytes_per_day) + "），请稍后再试");
  if (usage.bytes_total + bytes > rules_.upload_bytes_total)
    throw Refusal(RefusalKind::TOO_MANY,
                  "上传总量已达上限（" + mib_text(rules_.upload_bytes_total) + "）");
}

Mods::Download Mods::download(const std::string& mod_id) {
  ModRecord mod = existing(mod_id);
  // The record and the file are kept apart, so a listed mod can still lack its file; that gets its
  // own NOT_FOUND message.
  auto file = files_.open(mod.sha256);
  if (!file) throw Refusal(RefusalKind::NOT_FOUND, "模组文件不存在");
  return {std::move(mod), std::move(file)};
}

// The division gives a day number counted from the epoch, so a new day starts at midnight UTC, not
// 24 hours after the previous download.
bool Mods::count_download(const ModRecord& mod, const std::string& address) {
  // Two statements: a failure between them loses a count, never adds one.
  if (!storage_.mark_download(mod.id, address, clock_() / SECONDS_PER_DAY)) return false;
  storage_.count_download(mod.id);
  return true;
}

}  // namespace hvk::service
