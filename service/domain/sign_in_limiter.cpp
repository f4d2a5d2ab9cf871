/*
 * Counts a sign-in before its password is checked and forgives it afterwards if it was good. begin
 * records one event for the name and one for the address and returns what succeeded needs to erase
 * them. An attempt never passed to succeeded stays counted.
 */
#include "service/domain/sign_in_limiter.hpp"

#include "service/domain/counted_events.hpp"
#include "service/domain/input_rules.hpp"
#include "service/domain/refusal.hpp"
#include "service/domain/tokens.hpp"

namespace hvk::service {
namespace {

std::string name_subject(const std::string& username) {
  if (const auto key = name_key(username)) return "signin-name:" + *key;
  // Any bytes at all: the digest keeps them out of the database and apart from every real name.
  return "signin-badname:" + sha256_hex(username);
}

std::string address_subject(const std::string& address) {
  return "signin-addr:" + address;
}

}  // namespace

SignInLimiter::Attempt SignInLimiter::begin(const std::string& username,
                                            const std::string& address) {
  Attempt attempt{name_subject(username), 0};
  const Admission admission = admit_events(
      storage_,
      {{attempt.name_subject, limits_.per_name}, {address_subject(address), limits_.per_address}},
      clock_(), limits_.window_seconds);
  // The wait is rounded up to whole minutes: 900 seconds give (900 + 59) / 60 = 15, and 61 would
  // give 2.
  if (!admission.admitted())
    throw Refusal(RefusalKind::TOO_MANY, "登录失败次数过多，请 " +
                                             std::to_string((limits_.window_seconds + 59) / 60) +
                                             " 分钟后再试");
  // Event 1 belongs to the address, second in the list above.
  attempt.address_event = admission.events.at(1);
  return attempt;
}

void SignInLimiter::succeeded(const Attempt& attempt) {
  storage_.clear_events(attempt.name_subject);
  storage_.remove_event(attempt.address_event);
}

}  // namespace hvk::service
