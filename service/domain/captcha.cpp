/*
 * Makes small sums and checks the replies to them. issue() stores the answer under a random id and
 * sends back only that id and the question; check() takes the stored answer out and compares the
 * trimmed reply with it.
 */
#include "service/domain/captcha.hpp"

#include <sodium.h>

#include "backend/core/text.hpp"
#include "service/domain/refusal.hpp"
#include "service/domain/tokens.hpp"

namespace hvk::service {
namespace {

constexpr std::size_t MAX_ID_LENGTH = 64;

int random_below(std::uint32_t bound) {
  return static_cast<int>(randombytes_uniform(bound));
}

}  // namespace

json Captchas::issue(const std::string& address) {
  const int a = 1 + random_below(20);
  const int b = 1 + random_below(20);
  // Subtraction is possible only when a >= b, so no answer is negative: 7 and 12 must become 7 +
  // 12 = 19, while 12 and 7 may become 12 - 7 = 5.
  const bool add = random_below(2) == 0 || a < b;
  const int answer = add ? a + b : a - b;
  const std::string id = random_hex(16);
  const std::int64_t now = clock_();
  // Stored first, then counted with the others (itself included): concurrent requests cannot
  // pass the caps together.
  storage_.put_captcha(id, std::to_string(answer), now + lifetime_, address);
  const LiveCaptchas live = storage_.live_captchas(address, now);
  // The new challenge is in both counts, so with a cap of 10 the tenth passes and the eleventh is
  // removed.
  if (live.of_address > limits_.per_address || live.total > limits_.total) {
    storage_.take_captcha(id, now);
    throw Refusal(RefusalKind::TOO_MANY, "验证码请求过多，请稍后再试");
  }
  return {{"ok", true},
          {"captcha_id", id},
          {"question", std::to_string(a) + (add ? " + " : " - ") + std::to_string(b) + " = ?"},
          {"image", ""},
          {"expires_in", lifetime_}};
}

void Captchas::check(const std::string& id, const std::string& answer) {
  if (id.empty() || id.size() > MAX_ID_LENGTH)
    throw Refusal(RefusalKind::BAD_INPUT, "请先获取验证码");
  const auto expected = storage_.take_captcha(id, clock_());
  if (!expected || !same_text(*expected, trim(answer)))
    throw Refusal(RefusalKind::BAD_INPUT, "验证码错误或已过期，请换一个再试");
}

}  // namespace hvk::service
