#include "backend/tunnel/tunnel_control.hpp"

#include <optional>
#include <string>

#include "backend/core/text.hpp"

namespace hvk {
namespace {

constexpr const char* RECORD = "frp";

// The value as text, `fallback` when it is empty in the loose sense.
std::string text_or(const json& value, std::string_view fallback) {
  return truthy(value) ? as_text(value) : std::string(fallback);
}

std::string trimmed(const std::string& text) {
  return std::string(trim(text));
}

std::int64_t stored_whole_number(const json& record, const char* key, std::int64_t fallback) {
  const json value = member(record, key);
  if (!truthy(value)) return fallback;
  if (const auto n = whole_number(value)) return *n;
  throw FrpSettingsError(std::string("frp.") + key + " 不是整数：" + dump_line(value));
}

json stored_record(const Config& config) {
  json record = config.get(RECORD);
  return record.is_object() ? record : json::object();
}

// 0 stays storable: it is the empty value, read back as the default port.
std::optional<std::string> stored_port_refusal(std::string_view setting, std::int64_t port) {
  return port == 0 ? std::nullopt : port_refusal(setting, port);
}

}  // namespace

FrpConfig TunnelControl::read_frp_config() const {
  const json record = config_.get(RECORD);
  FrpConfig cfg;
  cfg.enabled = truthy(member(record, "enabled"));
  cfg.server_addr = text_or(member(record, "server_addr"), DEFAULT_FRPC.server_addr);
  cfg.server_port = stored_whole_number(record, "server_port", DEFAULT_FRPC.server_port);
  cfg.auth_token = text_or(member(record, "auth_token"), DEFAULT_AUTH_TOKEN);
  cfg.proxy_name = text_or(member(record, "proxy_name"), DEFAULT_PROXY.name);
  cfg.proxy_type = text_or(member(record, "proxy_type"), DEFAULT_PROXY.type);
  cfg.local_ip = text_or(member(record, "local_ip"), DEFAULT_PROXY.local_ip);
  cfg.local_port = stored_whole_number(record, "local_port", DEFAULT_PROXY.local_port);
  cfg.frpc_path = text_or(member(record, "frpc_path"), "");
  return cfg;
}

Outcome<FrpConfig> TunnelControl::set_frp_config(const json& updates) {
  if (!updates.is_object()) return Failure{FailureKind::BAD_INPUT, "参数错误"};
  const auto given = [&](const char* key) -> std::optional<json> {
    const auto it = updates.find(key);
    if (it == updates.end()) return std::nullopt;
    return *it;
  };

  const auto hold = config_.hold();
  // The edit is made on a copy: a refused value leaves nothing behind, not even in memory.
  json record = stored_record(config_);
  if (const auto v = given("enabled")) record["enabled"] = truthy(*v);
  if (const auto v = given("server_addr")) record["server_addr"] = trimmed(text_or(*v, ""));
  if (const auto v = given("server_port")) {
    const auto port = whole_number(*v);
    if (!port) return Failure{FailureKind::BAD_INPUT, "server_port 必须是数字"};
    if (const auto refused = stored_port_refusal("server_port", *port))
      return Failure{FailureKind::BAD_INPUT, *refused};
    record["server_port"] = *port;
  }
  if (const auto v = given("auth_token")) record["auth_token"] = text_or(*v, "");
  if (const auto v = given("proxy_name"))
    record["proxy_name"] = trimmed(text_or(*v, DEFAULT_PROXY.name));
  if (const auto v = given("proxy_type")) {
    const std::string type = ascii_lower(trimmed(text_or(*v, DEFAULT_PROXY.type)));
    if (type != "tcp" && type != "udp")
      return Failure{FailureKind::BAD_INPUT, "proxy_type 必须是 tcp 或 udp"};
    record["proxy_type"] = type;
  }
  if (const auto v = given("local_ip"))
    record["local_ip"] = trimmed(text_or(*v, DEFAULT_PROXY.local_ip));
  if (const auto v = given("local_port")) {
    const auto port = whole_number(*v);
    if (!port) return Failure{FailureKind::BAD_INPUT, "local_port 必须是数字"};
    if (const auto refused = stored_port_refusal("local_port", *port))
      return Failure{FailureKind::BAD_INPUT, *refused};
    record["local_port"] = *port;
  }
  if (const auto v = given("frpc_path")) record["frpc_path"] = trimmed(text_or(*v, ""));

  config_.set(RECORD, std::move(record));
  config_.save();
  return read_frp_config();
}

Outcome<FrpStart> TunnelControl::start_frp() {
  auto result = manager_.start(read_frp_config());
  if (result) remember_enabled(true);
  return result;
}

Outcome<FrpStop> TunnelControl::stop_frp() {
  auto result = manager_.stop();
  if (result) remember_enabled(false);
  return result;
}

FrpStatus TunnelControl::get_frp_status() {
  return manager_.status(read_frp_config());
}

void TunnelControl::remember_enabled(bool enabled) {
  const auto hold = config_.hold();
  json record = stored_record(config_);
  record["enabled"] = enabled;
  config_.set(RECORD, std::move(record));
  config_.save();
}

}  // namespace hvk
