/*
 * Creates accounts, signs users in and out, and finds the user behind a bearer token. Registration
 * and login both check the input and the captcha first, count the attempt next, and only then pay
 * for the password hash; both end in sign_in(). Storage is given only the SHA-256 of a token, so
 * logout() and authenticate() hash the presented one to find its session. Refusals travel as
 * exceptions, though logout() ignores a missing or overlong token silently.
 */
#include "service/domain/accounts.hpp"

#include "backend/core/text.hpp"
#include "service/domain/input_rules.hpp"
#include "service/domain/passwords.hpp"
#include "service/domain/refusal.hpp"
#include "service/domain/tokens.hpp"

namespace hvk::service {
namespace {

// Longer than any token we hand out; longer headers are not worth a digest.
constexpr std::size_t MAX_TOKEN_LENGTH = 128;

}  // namespace

// The scheme matches in any letter case, so "bearer abc" gives "abc". A different scheme, or
// nothing after it, gives an empty string, which callers treat as no token.
std::string bearer_token(const std::string& authorization) {
  constexpr std::string_view scheme = "Bearer ";
  if (authorization.size() <= scheme.size() ||
      ascii_lower(authorization.substr(0, scheme.size())) != "bearer ")
    return "";
  return std::string(trim(std::string_view(authorization).substr(scheme.size())));
}

json Accounts::register_user(const json& body, const std::string& address) {
  gate_.check_open(text_field(body, "invite_code"));
  const std::string username(trim(text_field(body, "username")));
  // Not trimmed, unlike the other fields: spaces at the ends are part of the password, and login()
  // has to read it the same way.
  const std::string password = text_field(body, "password");
  const std::string phone(trim(without_controls(text_field(body, "phone"), TextShape::ONE_LINE)));
  const std::string email(trim(without_controls(text_field(body, "email"), TextShape::ONE_LINE)));
  if (!valid_username(username))
    throw Refusal(RefusalKind::BAD_INPUT, "用户名须为 3 到 32 个字母、数字、汉字或 _ - .");
  if (!valid_password(password))
    throw Refusal(RefusalKind::BAD_INPUT, "密码长度须为 8 到 128 个字符");
  if (!valid_phone(phone)) throw Refusal(RefusalKind::BAD_INPUT, "手机号格式不正确");
  if (!valid_email(email)) throw Refusal(RefusalKind::BAD_INPUT, "邮箱格式不正确");
  captchas_.check(text_field(body, "captcha_id"), text_field(body, "captcha_answer"));
  // Spares the hash for a name already taken, but does not settle the matter: another registration
  // can take the name before create_user() runs, and its empty result decides.
  if (storage_.find_user(username)) throw Refusal(RefusalKind::CONFLICT, "用户名已被注册");
  // Counted before the hash, the expensive part; given back if the name went to someone else.
  const std::vector<std::int64_t> counted = gate_.admit(address);
  std::optional<UserRecord> created;
  try {
    created = storage_.create_user({0, username, hash_password(password), phone, email, clock_()});
  } catch (...) {
    gate_.take_back(counted);
    throw;
  }
  if (!created) {
    gate_.take_back(counted);
    throw Refusal(RefusalKind::CONFLICT, "用户名已被注册");
  }
  return sign_in(*created);
}

json Accounts::login(const json& body, const std::string& address) {
  const std::string username(trim(text_field(body, "username")));
  const std::string password = text_field(body, "password");
  if (username.empty() || password.empty())
    throw Refusal(RefusalKind::BAD_INPUT, "请填写用户名和密码");
  // Refused with the answer a wrong password gets, before a captcha or a hash is spent on it.
  // Sizes are in bytes: 128 characters of UTF-8 take at most 512, so a permitted password fits.
  if (username.size() > 256 || password.size() > 1024)
    throw Refusal(RefusalKind::NOT_SIGNED_IN, "用户名或密码错误");
  captchas_.check(text_field(body, "captcha_id"), text_field(body, "captcha_answer"));
  // Counted before the hash, so parallel tries cannot all slip past the limit.
  const SignInLimiter::Attempt attempt = limiter_.begin(username, address);
  // A name that is not valid finds nobody; like an unknown name it costs one hash too, so
  // timing does not tell which names exist.
  const auto user = valid_username(username) ? storage_.find_user(username) : std::nullopt;
  // The hash check must stand on the left: with the operands swapped, && would skip it for an
  // unknown name and the answer would come back sooner.
  const bool good = verify_password(user ? user->password_hash : decoy_hash(), password) && user;
  if (!good) throw Refusal(RefusalKind::NOT_SIGNED_IN, "用户名或密码错误");
  // A failed try has already left by the exception above, so what begin() counted for it is not
  // cleared here.
  limiter_.succeeded(attempt);
  return sign_in(*user);
}

json Accounts::sign_in(const UserRecord& user) {
  const std::string token = new_token();
  const std::int64_t now = clock_();
  const std::int64_t expires = now + token_lifetime_;
  // Only the digest is stored, so the reply below is the one place the token itself is handed out.
  storage_.create_session(sha256_hex(token), user.id, now, expires);
  return {{"ok", true},
          {"username", user.username},
          {"token", token},
          {"expires_at", time_text(expires)}};
}

void Accounts::logout(const std::string& authorization) {
  const std::string token = bearer_token(authorization);
  if (token.empty() || token.size() > MAX_TOKEN_LENGTH) return;
  storage_.end_session(sha256_hex(token));
}

UserRecord Accounts::authenticate(const std::string& authorization) {
  const std::string token = bearer_token(authorization);
  if (token.empty()) throw Refusal(RefusalKind::NOT_SIGNED_IN, "请先登录");
  if (token.size() <= MAX_TOKEN_LENGTH) {
    // An unknown session and an overlong token both fall through to the same refusal.
    if (auto user = storage_.session_user(sha256_hex(token), clock_())) return *user;
  }
  throw Refusal(RefusalKind::NOT_SIGNED_IN, "登录已失效，请重新登录");
}

json Accounts::me(const UserRecord& user) {
  return {{"ok", true},
          {"username", user.username},
          {"phone", user.phone},
          {"email", user.email},
          {"created_at", time_text(user.created_at)},
          {"mods_uploaded", storage_.count_mods_by(user.id)}};
}

}  // namespace hvk::service
