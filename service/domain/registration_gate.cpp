/*
 * Decides whether a new account may be opened. check_open judges the mode and the invite code and
 * counts nothing; admit then records the registration under two subjects, its address and the
 * total, and hands back the event ids. If the registration fails later, the caller passes those
 * ids to take_back, which frees the places.
 */
#include "service/domain/registration_gate.hpp"

#include "backend/core/text.hpp"
#include "service/domain/counted_events.hpp"
#include "service/domain/refusal.hpp"
#include "service/domain/tokens.hpp"

namespace hvk::service {
void RegistrationGate::check_open(const std::string& invite_code) const {
  if (rules_.mode == RegistrationMode::OPEN) return;
  if (rules_.mode == RegistrationMode::CLOSED) throw Refusal(RefusalKind::FORBIDDEN, "注册已关闭");
  const std::string_view given = trim(invite_code);
  bool known = false;
  // Every code is compared in full, so timing does not tell how close a guess came.
  for (const std::string& code : rules_.invite_codes)
    known = same_text(code, given) || known;
  if (given.empty()) throw Refusal(RefusalKind::FORBIDDEN, "注册需要邀请码");
  if (!known) throw Refusal(RefusalKind::FORBIDDEN, "邀请码无效");
}

std::vector<std::int64_t> RegistrationGate::admit(const std::string& address) {
  const Admission admission = admit_events(
      storage_,
      {{"register-addr:" + address, rules_.per_address}, {"register-all", rules_.per_hour}},
      clock_(), REGISTRATION_WINDOW_SECONDS);
  // refused_by is the position in the list above, so 0 means the address limit and 1 the total;
  // reordering the list would swap the messages.
  if (admission.refused_by == 0u)
    throw Refusal(RefusalKind::TOO_MANY, "此网络地址注册过于频繁，请 1 小时后再试");
  if (admission.refused_by) throw Refusal(RefusalKind::TOO_MANY, "当前注册人数过多，请稍后再试");
  return admission.events;
}

void RegistrationGate::take_back(const std::vector<std::int64_t>& events) {
  take_back_events(storage_, events);
}

}  // namespace hvk::service
