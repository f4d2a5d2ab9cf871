/*
 * Talks to the account service's mod catalog and shapes its answers for the page. Status, details
 * and the feedback list wrap the answer with pass_on_failure(); search builds its own list and
 * marks each entry that is already installed. Posting feedback and uploading need a sign-in and
 * check their input before anything is sent. An upload takes its address and token from
 * AccountClient::prepare() but sends through the session itself, because its body is a file and
 * not JSON. Problems come back as a Failure or an error member, except an invalid id or service
 * address, which throws OperationError.
 */
#include "backend/account/mod_platform.hpp"

#include "backend/catalog/resource_names.hpp"
#include "backend/core/operation_error.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/net/failure_kinds.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/files.hpp"

namespace hvk {
namespace {

// Counted in code points, not bytes, so a Chinese character counts as one and is not cut in half.
constexpr std::size_t FEEDBACK_LENGTH = 500;
// Used for uploads in place of the stored time-out, which is meant for short JSON requests.
constexpr auto UPLOAD_TIMEOUT = std::chrono::seconds(120);

// Both members are needed: {"ok": false} without an error text is treated as ordinary data.
bool is_failure(const json& answer) {
  return answer.is_object() && member(answer, "ok") == false && answer.contains("error");
}

// The member when present and truthy, else `fallback`.
json filled(const json& item, const char* key, json fallback) {
  // A version sent as null gives the fallback here, whereas present_or() would keep the null.
  const json value = member(item, key);
  return truthy(value) ? value : fallback;
}

// The member when present at all, else `fallback`.
json present_or(const json& item, const char* key, json fallback) {
  return item.is_object() && item.contains(key) ? item[key] : fallback;
}

}  // namespace

Outcome<json> pass_on_failure(const Outcome<json>& answer) {
  // The missing answer is tested first, since only a present one may be dereferenced. An array
  // such as [1, 2] ends up as {"ok": true, "data": [1, 2]}.
  if (!answer || is_failure(*answer)) return answer;
  return json{{"ok", true}, {"data", *answer}};
}

std::int64_t ModId::require() const {
  if (!number) throw OperationError("模组 ID 无效：" + given);
  return *number;
}

Outcome<json> ModPlatform::get_platform_status() const {
  return pass_on_failure(client_.request("GET", "/api/status"));
}

json ModPlatform::platform_entry(const json& item, const std::string& search_kind,
                                 const InstalledIndex::Names& installed) const {
  const json title = present_or(item, "title", "untitled");
  const std::string title_text = as_text(title);
  // Installed entries are recognised by folder name alone, so the title must go through the same
  // cleaning as the name of the folder on disk.
  const std::string folder = sanitize_folder_name(title_text);
  // The id, kind and version replace empty values, while the other members keep what the service
  // sent, so a download count of 0 stays 0.
  return json{{"mod_id", filled(item, "id", nullptr)},
              {"title", title},
              {"kind", filled(item, "kind", search_kind)},
              {"version", filled(item, "version", extract_version(title_text))},
              {"description", present_or(item, "description", "")},
              {"uploader", present_or(item, "uploader", "")},
              {"file_size", present_or(item, "file_size", 0)},
              {"downloads", present_or(item, "downloads", 0)},
              {"folder", folder},
              {"installed", installed->contains(folder)},
              {"created_at", present_or(item, "created_at", "")}};
}

// Failures use the same shape as a result, with no items, so the page reads one form in both
// cases. A page below 1 is raised: -3 asks for page 1.
json ModPlatform::search_platform_mods(std::string_view keyword, const std::string& kind,
                                       std::int64_t page) const {
  const std::string& kind_text = kind;
  // The kind comes from the page: encoded so it can only ever be the value of its own field.
  const std::string path = "/api/modsList?keyword=" + percent_encode(trim(keyword), "/") +
                           "&kind=" + percent_encode(kind_text) +
                           "&page=" + std::to_string(std::max<std::int64_t>(page, 1)) +
                           "&page_size=20";
  const auto asked = client_.request("GET", path);
  // No usable answer came back, so the text and kind are those of the failed request.
  if (!asked)
    return json{{"items", json::array()},
                {"total", 0},
                {"error", asked.failure().error},
                {"kind", to_string(asked.failure().kind)}};
  const json& answer = *asked;
  // Here the service did answer, but with a refusal; its own error text is passed on.
  if (is_failure(answer))
    return json{{"items", json::array()},
                {"total", 0},
                {"error", answer["error"]},
                {"kind", to_string(FailureKind::DENIED)}};

  const json items = filled(answer, "items", json::array());
  // A search of every kind mixes mods and maps: each entry is looked up among its own kind.
  const std::string fallback_kind = kind_text.empty() ? "mod" : kind_text;
  json entries = json::array();
  // Items of another type give an empty list; without this check an object would be walked member
  // by member.
  if (items.is_array())
    for (const json& item : items) {
      const json own_kind = member(item, "kind");
      // Also guards the get() below, which throws on a value that is not a string. In a search of
      // every kind, an entry marked "map" is looked up among the maps and one without a kind among
      // the mods.
      const bool known = own_kind == "mod" || own_kind == "map";
      const std::string index_kind = known ? own_kind.get<std::string>() : fallback_kind;
      entries.push_back(platform_entry(item, kind_text, installed_.names(index_kind)));
    }
  // Without a total from the service, the number of entries on this page stands in. It has to be
  // read before `entries` is moved away below.
  const json total = present_or(answer, "total", entries.size());
  return json{{"items", std::move(entries)}, {"total", total}, {"error", nullptr}};
}

Outcome<json> ModPlatform::platform_mod_detail(const ModId& mod_id) const {
  // require() throws before the request goes out, so an invalid id costs no network call.
  return pass_on_failure(
      client_.request("GET", "/api/modsDetail?mod_id=" + std::to_string(mod_id.require())));
}

Outcome<json> ModPlatform::platform_mod_feedbacks(const ModId& mod_id) const {
  return pass_on_failure(
      client_.request("GET", "/api/modsFeedbacks?mod_id=" + std::to_string(mod_id.require())));
}

Outcome<json> ModPlatform::platform_mod_feedback(const ModId& mod_id,
                                                 std::string_view content) const {
  // Answered locally, as a request without a token would carry no sign-in.
  if (!client_.signed_in()) return Failure{FailureKind::DENIED, "请先登录账号后再反馈"};
  const std::string text(trim(content));
  if (text.empty()) return Failure{FailureKind::BAD_INPUT, "反馈内容不能为空"};
  const std::string path = "/api/modsFeedback?mod_id=" + std::to_string(mod_id.require());
  // Longer text is shortened without a message: of 600 code points the first 500 are sent.
  return client_.request("POST", path,
                         json{{"content", std::string(first_code_points(text, FEEDBACK_LENGTH))}});
}

// The fields are checked before the file dialog opens, so the user does not pick a file for an
// upload that would be refused anyway. Nothing is sent until the file has been read whole.
Outcome<json> ModPlatform::platform_mod_upload(const ModUpload& upload) const {
  if (!client_.signed_in()) return Failure{FailureKind::DENIED, "请先登录账号后再上传"};
  if (upload.title.empty()) return Failure{FailureKind::BAD_INPUT, "请填写模组标题"};
  if (upload.kind != "mod" && upload.kind != "map")
    return Failure{FailureKind::BAD_INPUT, "类型必须是 mod 或 map"};
  std::optional<std::vector<std::string>> chosen;
  try {
    chosen = pick_file_({"模组文件 (*.rwmod)"});
  } catch (const std::exception& e) {
    return Failure{platform::failure_kind_of(e), std::string("无法打开文件选择框: ") + e.what()};
  }
  // No value means no window, an empty list means the user cancelled. The order matters, as the
  // list may only be looked at when there is one.
  if (!chosen) return Failure{FailureKind::UNKNOWN, "窗口未就绪"};
  if (chosen->empty()) return Failure{FailureKind::CANCELED, "已取消选择"};
  const std::filesystem::path file = text_path(chosen->front());
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined counts as not found instead of
  // throwing.
  if (!std::filesystem::is_regular_file(file, ec))
    return Failure{FailureKind::NOT_FOUND, "文件不存在"};
  const std::string file_name = path_text(file.filename());
  // Compared in lower case, so "Map.RWMOD" is accepted.
  if (!ascii_lower(file_name).ends_with(".rwmod"))
    return Failure{FailureKind::DENIED, "仅支持 .rwmod 格式的模组文件"};

  std::string bytes;
  try {
    bytes = platform::read_file_bytes(file);
  } catch (const std::filesystem::filesystem_error& e) {
    return Failure{platform::failure_kind_of(e), "读取文件失败: " + platform::error_text(e)};
  }
  if (bytes.empty()) return Failure{FailureKind::CORRUPT, "文件内容为空"};

  // The body is the raw file, so the details travel in the query string, encoded so that "&" or
  // "=" in a title cannot start another field.
  HttpRequest request =
      client_.prepare("POST", "/api/modsUpload?" + form_encode({{"title", upload.title},
                                                                {"kind", upload.kind},
                                                                {"version", upload.version},
                                                                {"description", upload.description},
                                                                {"file_name", file_name}}));
  request.headers.emplace_back("Content-Type", "application/octet-stream");
  request.body = std::move(bytes);
  request.connect_timeout = UPLOAD_TIMEOUT;
  request.read_timeout = UPLOAD_TIMEOUT;

  HttpResponse response;
  try {
    response = client_.session().perform(request);
  } catch (const std::exception& e) {
    return Failure{platform::failure_kind_of(e), std::string("上传失败: ") + e.what()};
  }
  // Made valid UTF-8 first, so a stray byte in a message does not make the whole answer
  // unreadable.
  const std::string body = to_valid_utf8(response.body);
  try {
    json answer = parse_json(body);
    // A readable refusal is returned as an answer, with a kind added from the status if it names
    // none.
    return response.status >= 400 ? with_status_kind(std::move(answer), response.status) : answer;
  } catch (const json::exception& e) {
    // The body says nothing here, so an error status gives the reason; with a success status the
    // broken answer itself is the fault.
    if (response.status >= 400)
      return Failure{failure_kind_of_status(response.status),
                     "服务返回 HTTP " + std::to_string(response.status)};
    return Failure{FailureKind::SERVER, std::string("上传失败: ") + e.what()};
  }
}

}  // namespace hvk
