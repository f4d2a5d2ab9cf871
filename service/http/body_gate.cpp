/*
 * Judges a request by its head: first the declared body against the route's limit, then, for an
 * upload, the sign-in and the quota. A request too large for its route is therefore refused
 * without touching the accounts or the database. Failures while checking the uploader become
 * refusals too, so no std::exception leaves that step.
 */
#include "service/http/body_gate.hpp"

#include "http/body_rules.hpp"
#include "service/http/status_mapping.hpp"

namespace hvk::service {
namespace {

constexpr const char* UPLOAD_PATH = "/api/modsUpload";

}  // namespace

std::uint64_t BodyGate::most_bytes(const std::string& method, const std::string& path) const {
  if (method == "POST") {
    if (path == "/api/auth/login" || path == "/api/auth/register" || path == "/api/auth/logout" ||
        path == "/api/modsFeedback")
      return SMALL_BODY_BYTES;
    if (path == UPLOAD_PATH) return app_.options().max_upload_bytes;
  }
  if (method == "PUT" && path == "/api/profile") return PROFILE_BODY_BYTES;
  // Paths are matched exactly, so a trailing slash or a new route without an entry here gets no
  // body at all.
  return 0;
}

std::optional<EarlyRefusal> BodyGate::check(const httplib::Request& req) const {
  if (const auto refusal = body_refusal(req, most_bytes(req.method, req.path)))
    return EarlyRefusal{refusal->status, refusal->message};
  if (req.method == "POST" && req.path == UPLOAD_PATH) return check_uploader(req);
  return std::nullopt;
}

std::optional<EarlyRefusal> BodyGate::check_uploader(const httplib::Request& req) const {
  try {
    const UserRecord user = app_.accounts().authenticate(req.get_header_value("Authorization"));
    // The quota is judged from the declared size, so an upload past it is never read.
    app_.mods().may_upload(user, declared_length(req).value_or(0));
  } catch (const Refusal& e) {
    // Refusal is itself a std::exception, so it must be caught before the general handler or it
    // would be answered with 500.
    return EarlyRefusal{status_of(e.kind()), e.what()};
  } catch (const StoreUnavailable& e) {
    log_->error("event=store_unavailable method={} path={} error={}", log_value(req.method),
                log_value(req.path), log_value(e.what()));
    return EarlyRefusal{STORE_UNAVAILABLE_STATUS, "数据库不可用"};
  } catch (const std::exception& e) {
    log_->error("event=failure method={} path={} error={}", log_value(req.method),
                log_value(req.path), log_value(e.what()));
    return EarlyRefusal{500, "服务内部错误"};
  }
  return std::nullopt;
}

}  // namespace hvk::service
