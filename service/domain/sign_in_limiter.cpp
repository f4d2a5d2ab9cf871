#include "service/domain/sign_in_limiter.hpp"

#include "backend/core/text.hpp"
#include "service/domain/refusal.hpp"

namespace hvk::service {
namespace {

std::string name_subject(const std::string& username) {
  return "name:" + ascii_lower(username);
}
std::string address_subject(const std::string& address) {
  return "addr:" + address;
}

}  // namespace

void SignInLimiter::check(const std::string& username, const std::string& address) {
  const std::int64_t since = clock_() - limits_.window_seconds;
  if (storage_.failures_since(name_subject(username), since) >= limits_.per_name ||
      storage_.failures_since(address_subject(address), since) >= limits_.per_address)
    throw Refusal(RefusalKind::TOO_MANY, "登录失败次数过多，请 " +
                                             std::to_string((limits_.window_seconds + 59) / 60) +
                                             " 分钟后再试");
}

void SignInLimiter::failed(const std::string& username, const std::string& address) {
  const std::int64_t now = clock_();
  storage_.note_failure(name_subject(username), now);
  storage_.note_failure(address_subject(address), now);
}

void SignInLimiter::succeeded(const std::string& username) {
  storage_.clear_failures(name_subject(username));
}

}  // namespace hvk::service
