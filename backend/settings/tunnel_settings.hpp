#pragma once

// The tunnel settings, kept in the `frp` record: the tunnel server, the one proxy and the client
// program. An empty stored value reads as its default.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backend/core/endpoints.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

// Defaults of the tunnel server and of the one proxy.
struct DefaultFrpc {
  std::string_view server_addr;
  std::int64_t server_port;
};
struct DefaultProxy {
  std::string_view name;
  std::string_view type;
  std::string_view local_ip;
  std::int64_t local_port;
};
inline constexpr DefaultFrpc DEFAULT_FRPC{endpoints::TUNNEL_SERVER_HOST, 7000};
inline constexpr DefaultProxy DEFAULT_PROXY{"rw-game", "tcp", "127.0.0.1", 5123};
inline constexpr std::string_view DEFAULT_AUTH_TOKEN = "";

// A stored port that is no whole number (a hand-edited file).
class FrpSettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TunnelSettings {
  // The remembered on/off state shown by the page; it starts nothing by itself.
  bool enabled = false;
  std::string server_addr{DEFAULT_FRPC.server_addr};
  std::int64_t server_port = DEFAULT_FRPC.server_port;
  // A secret: empty means no authentication.
  std::string auth_token{DEFAULT_AUTH_TOKEN};
  std::string proxy_name{DEFAULT_PROXY.name};
  std::string proxy_type{DEFAULT_PROXY.type};
  std::string local_ip{DEFAULT_PROXY.local_ip};
  std::int64_t local_port = DEFAULT_PROXY.local_port;
  // A client executable chosen by the user; empty means the supplied one.
  std::string frpc_path;

  bool operator==(const TunnelSettings&) const = default;
};

// Changes to the `frp` record: each given member is stored as it is, the others are kept.
struct TunnelChange {
  std::optional<bool> enabled;
  std::optional<std::string> server_addr;
  std::optional<std::int64_t> server_port;
  std::optional<std::string> auth_token;
  std::optional<std::string> proxy_name;
  std::optional<std::string> proxy_type;
  std::optional<std::string> local_ip;
  std::optional<std::int64_t> local_port;
  std::optional<std::string> frpc_path;
};

// The settings with defaults filled in; throws FrpSettingsError for a port that cannot be read.
TunnelSettings read_tunnel_settings(const Config& config);

// Stores the given members in one read-change-put-back (a record that is no object starts empty)
// and saves.
void update_tunnel_settings(Config& config, const TunnelChange& change);

}  // namespace hvk
