#include "host/window/forwarding_page.hpp"

#include <cerrno>
#include <system_error>

#include "backend/core/json.hpp"
#include "backend/core/path_text.hpp"
#include "backend/platform/private_file.hpp"
#include "host/access_token.hpp"

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace hvk {
namespace {

// A folder that no other user can look into, made in one step where the system allows it.
std::filesystem::path make_private_folder(const std::filesystem::path& parent) {
  const std::string name = "halvik-" + AccessToken::generate().reveal().substr(0, 24);
#ifdef _WIN32
  // The user's temporary folder is private by its access rules, which a new folder inherits.
  const std::filesystem::path folder = parent / name;
  std::error_code ec;
  // create_directory returns false without an error when the folder already exists. That counts as
  // a failure too, since an existing folder may have other access rights.
  if (!std::filesystem::create_directory(folder, ec))
    throw std::filesystem::filesystem_error("cannot make a private folder", folder,
                                            ec ? ec : std::make_error_code(std::errc::file_exists));
  return folder;
#else
  // mkdtemp replaces the six X in place and creates the folder with access for its owner only, so
  // the string holds the real path afterwards.
  std::string pattern = (parent / (name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::filesystem::filesystem_error("cannot make a private folder", pattern,
                                            std::error_code(errno, std::generic_category()));
  return pattern;
#endif
}

// Percent-encodes everything of a UTF-8 path but unreserved characters and separators.
std::string file_url(const std::filesystem::path& file) {
  std::string text = path_text(file);
#ifdef _WIN32
  for (char& c : text)
    if (c == '\\') c = '/';
  text.insert(0, "/");
#endif
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : text) {
    // Bytes above 127 may be negative as char; unsigned, the shift below stays within 0 to 15. A
    // space, 0x20, becomes %20.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' ||
        c == ':') {
      out += c;
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 15];
    }
  }
  return out;
}

// Escapes text for a double-quoted attribute; the ampersand of a query string becomes &amp; and
// the browser turns it back.
std::string html_attribute(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

ForwardingPage::ForwardingPage(const std::filesystem::path& parent, std::string_view target)
    : folder_(make_private_folder(parent)), file_(folder_ / "halvik.html") {
  // The destructor does not run when a constructor throws, so the folder made above has to be
  // removed here.
  try {
    platform::write_private_file(file_, document(target));
  } catch (...) {
    remove();
    throw;
  }
}

std::string ForwardingPage::address() const {
  return file_url(file_);
}

void ForwardingPage::remove() noexcept {
  // An empty folder_ marks the page as removed. file_ keeps its value, so address() still returns
  // the old address.
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  folder_.clear();
}

std::string ForwardingPage::document(std::string_view target) {
  std::string script_target = dump_line(json(std::string(target)), true);
  // Kept out of the script's text whatever the address holds.
  for (std::size_t at = 0; (at = script_target.find('<', at)) != std::string::npos;)
    script_target.replace(at, 1, "\\u003c");
  const std::string attribute = html_attribute(target);
  // The target appears three times: as a refresh that works without scripts, as a script call that
  // replaces the history entry, and as a link to click by hand.
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\"><title>Halvik</title>"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         attribute + "\"><script>location.replace(" + script_target +
         ");</script></head><body><a href=\"" + attribute + "\">Halvik</a></body></html>\n";
}

}  // namespace hvk
