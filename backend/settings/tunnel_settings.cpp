/*
 * Maps the `frp` record to TunnelSettings and back. Reading fills each empty member with its
 * default; writing touches only the members given, so defaults are not written into the store by a
 * read. Ports are checked for being whole numbers here, not for their range.
 */
#include "backend/settings/tunnel_settings.hpp"

#include "backend/core/json.hpp"

namespace hvk {
namespace {

constexpr const char* RECORD = "frp";

// The value as text, `fallback` when it is empty in the loose sense.
std::string text_or(const json& value, std::string_view fallback) {
  return truthy(value) ? as_text(value) : std::string(fallback);
}

std::int64_t stored_whole_number(const json& record, const char* key, std::int64_t fallback) {
  const json value = member(record, key);
  // An empty port is not an error: 0 or "" takes the fallback, while a text such as "abc" reaches
  // the throw.
  if (!truthy(value)) return fallback;
  if (const auto n = whole_number(value)) return *n;
  throw FrpSettingsError(std::string("frp.") + key + " 不是整数：" + dump_line(value));
}

}  // namespace

TunnelSettings read_tunnel_settings(const Config& config) {
  // One get returns an independent copy of the whole record, so the members belong together
  // without holding the lock.
  const json record = config.get(RECORD);
  TunnelSettings settings;
  settings.enabled = truthy(member(record, "enabled"));
  settings.server_addr = text_or(member(record, "server_addr"), DEFAULT_FRPC.server_addr);
  settings.server_port = stored_whole_number(record, "server_port", DEFAULT_FRPC.server_port);
  settings.auth_token = text_or(member(record, "auth_token"), DEFAULT_AUTH_TOKEN);
  settings.proxy_name = text_or(member(record, "proxy_name"), DEFAULT_PROXY.name);
  settings.proxy_type = text_or(member(record, "proxy_type"), DEFAULT_PROXY.type);
  settings.local_ip = text_or(member(record, "local_ip"), DEFAULT_PROXY.local_ip);
  settings.local_port = stored_whole_number(record, "local_port", DEFAULT_PROXY.local_port);
  settings.frpc_path = text_or(member(record, "frpc_path"), "");
  return settings;
}

void update_tunnel_settings(Config& config, const TunnelChange& change) {
  const auto hold = config.hold();
  json record = config.get(RECORD);
  if (!record.is_object()) record = json::object();
  // Tests whether the optional is filled, not its content: a given false or "" is stored, so an
  // empty auth_token clears the old one.
  const auto put = [&record](const char* key, const auto& value) {
    if (value) record[key] = *value;
  };
  put("enabled", change.enabled);
  put("server_addr", change.server_addr);
  put("server_port", change.server_port);
  put("auth_token", change.auth_token);
  put("proxy_name", change.proxy_name);
  put("proxy_type", change.proxy_type);
  put("local_ip", change.local_ip);
  put("local_port", change.local_port);
  put("frpc_path", change.frpc_path);
  // The whole record goes back under its key, with the members not given as they were read.
  config.set(RECORD, std::move(record));
  config.save();
}

}  // namespace hvk
