#pragma once

// Where the page's files come from: the folder of frontend/dist, or a development server that the
// host forwards to so that page and bridge share one origin. The page document gets the bridge
// script tag either way.

#include <filesystem>
#include <string>
#include <string_view>

namespace hvk {

inline constexpr std::string_view BRIDGE_SCRIPT_PATH = "/__hvk/bridge.js";

struct PageReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

class PageSource {
 public:
  // `location` is the path of the page's index.html (UTF-8) or the base URL (http://host:port)
  // of a development server.
  explicit PageSource(const std::string& location);

  bool is_dev_server() const { return !dev_server_.empty(); }
  const std::filesystem::path& folder() const { return folder_; }

  // The answer for a GET of `path` (percent-decoded); `target` is the request's raw path and
  // query, forwarded as is to a development server.
  PageReply get(const std::string& path, const std::string& target) const;

  static bool is_page_document(std::string_view path) {
    return path == "/" || path == "/index.html";
  }

  // The page document with <script src="/__hvk/bridge.js"> placed before anything else runs.
  static std::string inject_bridge_tag(std::string_view html);

  // The real path of the file under `root` that `path` names, or nothing when the path would
  // leave `root` (also through a link), names something hidden or is not plain.
  static std::filesystem::path resolve(const std::filesystem::path& root, std::string_view path);

  static std::string_view content_type_for(const std::filesystem::path& file);

 private:
  PageReply from_folder(const std::string& path) const;
  PageReply from_dev_server(const std::string& target) const;

  std::filesystem::path folder_;
  std::string dev_server_;
};

}  // namespace hvk
