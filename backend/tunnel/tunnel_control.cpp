/*
 * Turns loose JSON edits into a typed change of the stored settings, and runs the client through
 * the manager with those settings. An edit is collected and checked in full before config_ is
 * touched, then applied and read back. Starting reads the settings afresh, and the enabled flag is
 * written only after the manager reports success.
 */
#include "backend/tunnel/tunnel_control.hpp"

#include <optional>
#include <string>

#include "backend/core/text.hpp"

namespace hvk {
namespace {

// The value as text, `fallback` when it is empty in the loose sense.
std::string text_or(const json& value, std::string_view fallback) {
  return truthy(value) ? as_text(value) : std::string(fallback);
}

std::string trimmed(const std::string& text) {
  return std::string(trim(text));
}

// 0 stays storable: it is the empty value, read back as the default port.
std::optional<std::string> stored_port_refusal(std::string_view setting, std::int64_t port) {
  return port == 0 ? std::nullopt : port_refusal(setting, port);
}

}  // namespace

FrpConfig TunnelControl::read_frp_config() const {
  return FrpConfig{read_tunnel_settings(config_)};
}

Outcome<FrpConfig> TunnelControl::set_frp_config(const json& updates) {
  if (!updates.is_object()) return Failure{FailureKind::BAD_INPUT, "参数错误"};
  // A missing key leaves its field of the change unset. A key with an empty value is still an
  // edit: an empty proxy_name stores the default name.
  const auto given = [&](const char* key) -> std::optional<json> {
    const auto it = updates.find(key);
    if (it == updates.end()) return std::nullopt;
    return *it;
  };

  // Checked as a whole first: a refused value leaves nothing behind, not even in memory.
  TunnelChange change;
  if (const auto v = given("enabled")) change.enabled = truthy(*v);
  if (const auto v = given("server_addr")) change.server_addr = trimmed(text_or(*v, ""));
  if (const auto v = given("server_port")) {
    const auto port = whole_number(*v);
    if (!port) return Failure{FailureKind::BAD_INPUT, "server_port 必须是数字"};
    if (const auto refused = stored_port_refusal("server_port", *port))
      return Failure{FailureKind::BAD_INPUT, *refused};
    change.server_port = *port;
  }
  // Kept exactly as given, unlike the address and the path, which are trimmed.
  if (const auto v = given("auth_token")) change.auth_token = text_or(*v, "");
  if (const auto v = given("proxy_name"))
    change.proxy_name = trimmed(text_or(*v, DEFAULT_PROXY.name));
  if (const auto v = given("proxy_type")) {
    // Normalised before the comparison, so " UDP " is accepted and stored as "udp".
    const std::string type = ascii_lower(trimmed(text_or(*v, DEFAULT_PROXY.type)));
    if (type != "tcp" && type != "udp")
      return Failure{FailureKind::BAD_INPUT, "proxy_type 必须是 tcp 或 udp"};
    change.proxy_type = type;
  }
  if (const auto v = given("local_ip"))
    change.local_ip = trimmed(text_or(*v, DEFAULT_PROXY.local_ip));
  if (const auto v = given("local_port")) {
    const auto port = whole_number(*v);
    if (!port) return Failure{FailureKind::BAD_INPUT, "local_port 必须是数字"};
    if (const auto refused = stored_port_refusal("local_port", *port))
      return Failure{FailureKind::BAD_INPUT, *refused};
    change.local_port = *port;
  }
  if (const auto v = given("frpc_path")) change.frpc_path = trimmed(text_or(*v, ""));

  // Stays in scope until the return, so the update and the read back share one hold; the checks
  // above run without it.
  const auto hold = config_.hold();
  update_tunnel_settings(config_, change);
  return read_frp_config();
}

Outcome<FrpStart> TunnelControl::start_frp() {
  auto result = manager_.start(read_frp_config());
  // A client that was already running is a success too, so enabled is set then as well.
  if (result) remember_enabled(true);
  return result;
}

Outcome<FrpStop> TunnelControl::stop_frp() {
  auto result = manager_.stop();
  // Also reached when nothing ran. After a failed stop the flag keeps its value, though the
  // manager no longer tracks the client.
  if (result) remember_enabled(false);
  return result;
}

FrpStatus TunnelControl::get_frp_status() {
  return manager_.status(read_frp_config());
}

void TunnelControl::remember_enabled(bool enabled) {
  // Sets no other field, so this update carries the flag alone.
  TunnelChange change;
  change.enabled = enabled;
  update_tunnel_settings(config_, change);
}

}  // namespace hvk
