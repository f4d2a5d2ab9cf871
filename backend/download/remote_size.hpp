#pragma once

// The size of a remote file before it is downloaded: what its server announces for a HEAD
// request. Servers may announce nothing, or something untrue; callers only show it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/net/http_client.hpp"

namespace hvk {

struct RemoteSize {
  // The first size announced by one of the links; nothing when none announced one.
  std::optional<std::int64_t> bytes;
  // How many links answered at all, whatever they said.
  int answers = 0;
  // Why the links that got no answer failed, in link order.
  std::vector<std::string> failures;
  // The kind of the last of those failures.
  FailureKind failure_kind = FailureKind::UNKNOWN;
};

// Asks each distinct, non-empty link in turn until one announces a size. A link that answers
// with an error status, or with no or a zero length, announces nothing.
RemoteSize remote_file_size(const HttpSession& session, const std::vector<std::string>& links,
                            std::chrono::milliseconds timeout);

}  // namespace hvk
