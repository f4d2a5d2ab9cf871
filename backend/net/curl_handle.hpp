#pragma once

// The one holder of a curl transfer handle, for every client and the downloader: the handle and
// the request headers it sends, released together.

#include <curl/curl.h>

#include <string>

namespace hvk {

// Makes libcurl ready for use from several threads; done by every holder before its handle.
void ensure_curl_initialized();

class CurlHandle {
 public:
  // Empty (false) when curl cannot make a handle; each caller says so in its own words.
  CurlHandle();
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  CURL* get() const { return handle_; }

  // Adds one "Name: value" line to the headers the handle sends. Throws std::bad_alloc.
  void add_header(const std::string& line);

 private:
  CURL* handle_;
  curl_slist* headers_ = nullptr;
};

}  // namespace hvk
