/*
 * Creates a curl easy handle after a one-time global set-up and frees it together with its header
 * list.
 */
#include "backend/net/curl_handle.hpp"

#include <mutex>
#include <new>

namespace hvk {

void ensure_curl_initialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHandle::CurlHandle() : handle_((ensure_curl_initialized(), curl_easy_init())) {}

CurlHandle::~CurlHandle() {
  curl_easy_cleanup(handle_);
  curl_slist_free_all(headers_);
}

void CurlHandle::add_header(const std::string& line) {
  // On failure this returns null and the old list stays valid, still owned by headers_ for the
  // destructor.
  curl_slist* grown = curl_slist_append(headers_, line.c_str());
  if (grown == nullptr) throw std::bad_alloc();
  headers_ = grown;
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
}

}  // namespace hvk
