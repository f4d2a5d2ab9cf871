#pragma once

// What sort of failure ended an action, decided once where the fault happens and carried beside
// its text to the page, which chooses its words from it.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hvk {

enum class FailureKind {
  // The remote could not be reached: refused connection, unreachable network.
  NETWORK,
  // The server's name does not resolve.
  DNS,
  TIMEOUT,
  // The secure connection or its certificate failed.
  TLS,
  // The remote answered with a server error (5xx, 429) or an answer that cannot be read.
  SERVER,
  // The remote or the program refused the request itself: sign-in needed, a 403, a type not
  // accepted for upload. (Not REFUSED: the resolver's headers take that name as a macro.)
  DENIED,
  // A remote 404, or a file or program that is missing.
  NOT_FOUND,
  DISK_FULL,
  NO_PERMISSION,
  // The page's arguments or a setting the user typed.
  BAD_INPUT,
  CANCELED,
  // An archive or file that cannot be read.
  CORRUPT,
  // A downloaded file of a type the game folder does not take, thrown away: unlike a remote's
  // refusal, trying again would only fetch it again.
  BLOCKED,
  UNKNOWN
};

// The word records carry: "network", "not_found", ...
std::string_view to_string(FailureKind kind);
std::optional<FailureKind> failure_kind_named(std::string_view name);

// A fault that already knows its kind; what() is the text the user reads.
class KindedError : public std::runtime_error {
 public:
  KindedError(FailureKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  FailureKind kind() const noexcept { return kind_; }

 private:
  FailureKind kind_;
};

}  // namespace hvk
