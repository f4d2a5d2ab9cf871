/*
 * Translates failure kinds to the words that records carry and back, searching one table in both
 * directions.
 */
#include "backend/core/failure_kind.hpp"

#include <array>
#include <utility>

namespace hvk {
namespace {

// A new kind needs a row here, or to_string calls it "unknown". The words are not always the
// enum's names: DENIED is "refused".
constexpr std::array<std::pair<FailureKind, std::string_view>, 14> NAMES{{
    {FailureKind::NETWORK, "network"},
    {FailureKind::DNS, "dns"},
    {FailureKind::TIMEOUT, "timeout"},
    {FailureKind::TLS, "tls"},
    {FailureKind::SERVER, "server"},
    {FailureKind::DENIED, "refused"},
    {FailureKind::NOT_FOUND, "not_found"},
    {FailureKind::DISK_FULL, "disk_full"},
    {FailureKind::NO_PERMISSION, "no_permission"},
    {FailureKind::BAD_INPUT, "bad_input"},
    {FailureKind::CANCELED, "canceled"},
    {FailureKind::CORRUPT, "corrupt"},
    {FailureKind::BLOCKED, "blocked"},
    {FailureKind::UNKNOWN, "unknown"},
}};

}  // namespace

std::string_view to_string(FailureKind kind) {
  for (const auto& [each, name] : NAMES)
    if (each == kind) return name;
  return "unknown";
}

std::optional<FailureKind> failure_kind_named(std::string_view name) {
  for (const auto& [kind, each] : NAMES)
    if (each == name) return kind;
  // An unfamiliar word gives nothing, unlike "unknown", which gives UNKNOWN.
  return std::nullopt;
}

}  // namespace hvk
