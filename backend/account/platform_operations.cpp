/*
 * Carries out the page's calls on the account service's mod catalog with plain JSON going in and
 * out. Arguments come as the page sent them and are turned into text or whole numbers before use.
 * Refusals such as a missing sign-in or title come back as {"ok": false, "error": ...}, while an
 * id or page number that cannot be read throws OperationError. The reading calls share
 * pass_on_failure(), and search makes each row with platform_entry(). Uploads send the raw file
 * through the client's session, using the address and token from prepare().
 */
#include "backend/account/platform_operations.hpp"

#include "backend/catalog/resource_names.hpp"
#include "backend/core/operation_error.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/files.hpp"

namespace hvk {
namespace {

// A limit in code points; text beyond it is dropped before sending.
constexpr std::size_t kFeedbackLength = 500;
constexpr auto kUploadTimeout = std::chrono::seconds(120);

// Has the two members is_failure() looks for, so local refusals and the service's own look alike
// to the page.
json failure(std::string error) {
  return json{{"ok", false}, {"error", std::move(error)}};
}

bool is_failure(const json& answer) {
  return answer.is_object() && member(answer, "ok") == false && answer.contains("error");
}

// The member when present and truthy, else `fallback`.
json filled(const json& item, const char* key, json fallback) {
  // A member that is there but null counts as missing, which is how an entry with a null version
  // gets the one read from its title.
  const json value = member(item, key);
  return truthy(value) ? value : fallback;
}

// The member when present at all, else `fallback`.
json present_or(const json& item, const char* key, json fallback) {
  return item.is_object() && item.contains(key) ? item[key] : fallback;
}

// Converted before trimming, because the page may send a value that is not a string.
std::string trimmed_text(const json& value) {
  return std::string(trim(as_text(value)));
}

}  // namespace

json pass_on_failure(const json& answer) {
  // A refusal must stay unwrapped: inside "data" it would sit under "ok": true and read as a
  // success.
  if (is_failure(answer)) return answer;
  return json{{"ok", true}, {"data", answer}};
}

std::int64_t mod_id_number(const json& mod_id) {
  const auto n = whole_number(mod_id);
  // Booleans are refused by name, so true cannot pass as an id even if a whole number can be read
  // from it.
  if (!n || mod_id.is_boolean()) throw OperationError("模组 ID 无效：" + dump_line(mod_id));
  return *n;
}

json PlatformOperations::get_platform_status() const {
  return pass_on_failure(client_.request("GET", "/api/status"));
}

json PlatformOperations::platform_entry(const json& item, const std::string& search_kind,
                                        const InstalledIndex::Names& installed) const {
  const json title = present_or(item, "title", "untitled");
  const std::string title_text = as_text(title);
  // This name decides "installed": it is looked up in the given set, so two titles that clean to
  // the same folder name are both marked.
  const std::string folder = sanitize_folder_name(title_text);
  // The title is passed on as sent; its text form serves only for the folder name and the version.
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

json PlatformOperations::search_platform_mods(const json& keyword, const json& kind,
                                              const json& page) const {
  // A missing page means the first, and anything below 1 is raised to it: null, 0 and -2 all ask
  // for page 1. Other values that are not whole numbers throw before a request is made.
  std::int64_t page_number = 1;
  if (truthy(page)) {
    const auto n = whole_number(page);
    if (!n) throw OperationError("页码无效：" + dump_line(page));
    page_number = std::max<std::int64_t>(*n, 1);
  }
  const std::string kind_text = as_text(kind);
  // The kind comes from the page: encoded so it can only ever be the value of its own field.
  const std::string path = "/api/modsList?keyword=" + percent_encode(trimmed_text(keyword), "/") +
                           "&kind=" + percent_encode(kind_text) +
                           "&page=" + std::to_string(page_number) + "&page_size=20";
  const json answer = client_.request("GET", path);
  // The page gets an empty list together with the error, so it can read "items" without testing
  // for failure first.
  if (is_failure(answer))
    return json{{"items", json::array()}, {"total", 0}, {"error", answer["error"]}};

  const json items = filled(answer, "items", json::array());
  // Fetched once before the loop, so all entries are checked against the same names. An empty kind
  // uses those of the mods.
  const InstalledIndex::Names names = installed_.names(kind_text.empty() ? "mod" : kind_text);
  json entries = json::array();
  // Anything but an array leaves the list empty instead of failing the search.
  if (items.is_array())
    for (const json& item : items)
      entries.push_back(platform_entry(item, kind_text, names));
  // Falls back to the number of entries listed here, which is why it comes before the move below.
  const json total = present_or(answer, "total", entries.size());
  return json{{"items", std::move(entries)}, {"total", total}, {"error", nullptr}};
}

json PlatformOperations::platform_mod_detail(const json& mod_id) const {
  // The id is checked while the path is built, so a bad one throws and nothing is sent.
  return pass_on_failure(
      client_.request("GET", "/api/modsDetail?mod_id=" + std::to_string(mod_id_number(mod_id))));
}

json PlatformOperations::platform_mod_feedbacks(const json& mod_id) const {
  return pass_on_failure(
      client_.request("GET", "/api/modsFeedbacks?mod_id=" + std::to_string(mod_id_number(mod_id))));
}

json PlatformOperations::platform_mod_feedback(const json& mod_id, const json& content) const {
  // The checks run from sign-in to text to id: a signed-out user is told to sign in even when the
  // id is invalid as well.
  if (!client_.signed_in()) return failure("请先登录账号后再反馈");
  const std::string text = trimmed_text(content);
  // Tested after trimming, so feedback made of blanks alone is refused.
  if (text.empty()) return failure("反馈内容不能为空");
  const std::string path = "/api/modsFeedback?mod_id=" + std::to_string(mod_id_number(mod_id));
  return client_.request("POST", path,
                         json{{"content", std::string(first_code_points(text, kFeedbackLength))}});
}

// Each step returns at the first problem, and the dialog opens only once sign-in, title and kind
// are in order.
json PlatformOperations::platform_mod_upload(const json& title, const json& kind,
                                             const json& version, const json& description) const {
  if (!client_.signed_in()) return failure("请先登录账号后再上传");
  const std::string title_text = trimmed_text(title);
  if (title_text.empty()) return failure("请填写模组标题");
  // Compared as JSON, so only these two exact strings pass. The get<std::string>() further down
  // relies on it, as it would throw on another type.
  if (kind != "mod" && kind != "map") return failure("类型必须是 mod 或 map");
  std::optional<std::vector<std::string>> chosen;
  try {
    chosen = pick_file_({"模组文件 (*.rwmod)"});
  } catch (const std::exception& e) {
    return failure(std::string("无法打开文件选择框: ") + e.what());
  }
  // An unset result and an empty list are different cases: there was no window to ask in, or the
  // user chose nothing.
  if (!chosen) return failure("窗口未就绪");
  if (chosen->empty()) return failure("已取消选择");
  const std::filesystem::path file = chosen->front();
  std::error_code ec;
  // The error code keeps a failed lookup from throwing; it then counts as a missing file.
  if (!std::filesystem::is_regular_file(file, ec)) return failure("文件不存在");
  const std::string file_name = path_text(file.filename());
  // The ending is tested in lower case, but the name is sent to the service as it is on disk.
  if (!ascii_lower(file_name).ends_with(".rwmod")) return failure("仅支持 .rwmod 格式的模组文件");

  std::string bytes;
  try {
    bytes = platform::read_file_bytes(file);
  } catch (const std::filesystem::filesystem_error& e) {
    return failure("读取文件失败: " + platform::error_text(e));
  }
  // A file of 0 bytes reads without an error, so it needs a test of its own.
  if (bytes.empty()) return failure("文件内容为空");

  // Title, kind and the rest go into the query because the body holds nothing but the file's
  // bytes.
  HttpRequest request = client_.prepare(
      "POST", "/api/modsUpload?" + form_encode({{"title", title_text},
                                                {"kind", kind.get<std::string>()},
                                                {"version", trimmed_text(version)},
                                                {"description", trimmed_text(description)},
                                                {"file_name", file_name}}));
  request.headers.emplace_back("Content-Type", "application/octet-stream");
  // Moved, not copied, so a large file is held in memory once; `bytes` must not be used after
  // this.
  request.body = std::move(bytes);
  request.connect_timeout = kUploadTimeout;
  request.read_timeout = kUploadTimeout;

  HttpResponse response;
  try {
    // Sent directly, since the client's request() would mark the body as JSON and apply the stored
    // time-out.
    response = client_.session().perform(request);
  } catch (const std::exception& e) {
    return failure(std::string("上传失败: ") + e.what());
  }
  const std::string body = to_valid_utf8(response.body);
  try {
    // A body that parses is returned whatever the status, so the service's own error text reaches
    // the page.
    return parse_json(body);
  } catch (const json::exception& e) {
    // Only an unreadable body gets here: with status 502 the page sees "HTTP 502", with 200 the
    // parser's message.
    if (response.status >= 400) return failure("服务返回 HTTP " + std::to_string(response.status));
    return failure(std::string("上传失败: ") + e.what());
  }
}

}  // namespace hvk
