/*
 * Performs blocking HTTP requests through libcurl and encodes text for URLs and forms. Each
 * perform call sets up a curl handle of its own from the request, runs it, and gathers the body
 * through a callback and the status, length and type afterwards. The handles of a session are
 * joined by one curl share, which holds name lookups, TLS sessions, connections and, if wanted,
 * cookies. A transfer that curl reports as failed is thrown as HttpTransportError.
 */
#include "backend/net/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "backend/net/curl_handle.hpp"
#include "backend/net/failure_kinds.hpp"
#include "backend/net/transfer_policy.hpp"

namespace hvk {
namespace {

size_t append_body(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  // curl takes any other number than the one it passed in as a write error and ends the transfer.
  return size * count;
}

// Called about once a second while nothing moves, more often while data flows.
int abandon_when_stopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero result makes curl stop with CURLE_ABORTED_BY_CALLBACK, which failure_kind_of turns
  // into CANCELED.
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// Rounds up because curl counts the low-speed time in whole seconds and takes 0 as no limit: 200
// ms gives 1, 1500 ms gives 2.
long whole_seconds_at_least_one(std::chrono::milliseconds value) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(value).count();
  return static_cast<long>(seconds < 1 ? 1 : seconds);
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". A blank becomes "+" in a form and "%20"
// elsewhere; a real plus sign becomes "%2B" unless `safe` lists it.
std::string encode(std::string_view text, bool form, std::string_view safe = "") {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and would index HEX out of range.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || safe.find(ch) != std::string_view::npos;
    if (unreserved) {
      out += ch;
    } else if (form && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

// curl keeps a raw pointer to this object for its lock callbacks, so it lives on the heap at a
// fixed address. There is one mutex for each kind of data, and the requested access is ignored:
// readers lock exclusively too.
struct HttpSession::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks[data].unlock();
  }
};

HttpSession::HttpSession(Cookies cookies) : cookies_(cookies), shared_(std::make_unique<Shared>()) {
  // Global set-up has to come before the first use of the share interface.
  ensure_curl_initialized();
  shared_->share = curl_share_init();
  curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
  for (const auto data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT})
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, data);
  // A shared cookie store switches the cookie engine on for every handle that uses the share.
  if (cookies_ == Cookies::KEPT)
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

HttpSession::~HttpSession() {
  // The perform calls must have ended by now, as curl does not free a share that a handle still
  // uses.
  curl_share_cleanup(shared_->share);
}

HttpResponse HttpSession::perform(const HttpRequest& request) const {
  CurlHandle easy;
  if (!easy) throw HttpTransportError(FailureKind::UNKNOWN, "curl_easy_init failed");
  CURL* h = easy.get();
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  if (cookies_ == Cookies::KEPT) curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  apply_transfer_policy(h);
  const bool head = request.method == "HEAD";
  // A compressed answer would announce the compressed size; a HEAD asks for the file's own.
  if (!head) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connect_timeout.count()));
  // No byte for a whole read time-out counts as a stalled wait.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, whole_seconds_at_least_one(request.read_timeout));
  if (request.total_timeout)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));
  // A token that can never be stopped needs no callback. curl calls it only with NOPROGRESS at 0,
  // and reads the caller's own token through the pointer while the transfer runs.
  if (request.stop.stop_possible()) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &abandon_when_stopped);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request.stop);
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);

  for (const auto& [name, value] : request.headers)
    easy.add_header(name + ": " + value);
  // curl adds "Expect: 100-continue" to larger bodies; services rarely want the extra round trip.
  easy.add_header("Expect:");

  if (request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The size must be set before the copy is made; without it curl would measure the body up to
    // its first null byte.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else if (head) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    // Replaces just the method's name; a body makes curl send the request as it would a POST. A
    // body given with GET or HEAD is not sent.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
    }
  }

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK)
    throw HttpTransportError(failure_kind_of(rc),
                             error[0] != '\0' ? error : curl_easy_strerror(rc));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  // curl reports -1 for an unknown length, which leaves content_length unset, while a true 0 is
  // stored.
  curl_off_t length = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    response.content_length = static_cast<std::int64_t>(length);
  // The text belongs to the handle and is freed with it; null means that the answer named no type.
  const char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
    response.content_type = type;
  return response;
}

std::string form_encode(const HeaderList& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Each field adds at least "=", so `out` is empty only before the first one. The field "a b"
    // with value "1&2" gives "a+b=1%262".
    if (!out.empty()) out += '&';
    out += encode(name, true) + '=' + encode(value, true);
  }
  return out;
}

// Characters in `safe` pass unchanged: "a b/c" with "/" as safe gives "a%20b/c".
std::string percent_encode(std::string_view text, std::string_view safe) {
  return encode(text, false, safe);
}

}  // namespace hvk
