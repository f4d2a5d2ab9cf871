/*
 * Checks that each kind in the table turns into its word and that the word turns back into the
 * same kind.
 */
#include "backend/core/failure_kind.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

TEST(FailureKind, ReadsAsItsRecordWordAndBack) {
  // A kind without a row here goes unchecked. The word can differ from the enumerator's name:
  // DENIED reads "refused".
  const struct {
    FailureKind kind;
    const char* word;
  } cases[] = {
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.kind), c.word);
    EXPECT_EQ(failure_kind_named(c.word), c.kind);
  }
  // A word that belongs to no kind gives nullopt and not UNKNOWN.
  EXPECT_EQ(failure_kind_named("REJECT"), std::nullopt);
}

}  // namespace
}  // namespace hvk
