#pragma once

// The tunnel settings as one plain value, and the client configuration file made from them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/core/endpoints.hpp"
#include "backend/core/json.hpp"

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

struct FrpConfig {
  // The remembered on/off state shown by the page; it starts nothing by itself.
  bool enabled = false;
  std::string server_addr{DEFAULT_FRPC.server_addr};
  std::int64_t server_port = DEFAULT_FRPC.server_port;
  // A secret: empty means no authentication lines in the file.
  std::string auth_token{DEFAULT_AUTH_TOKEN};
  std::string proxy_name{DEFAULT_PROXY.name};
  std::string proxy_type{DEFAULT_PROXY.type};
  std::string local_ip{DEFAULT_PROXY.local_ip};
  std::int64_t local_port = DEFAULT_PROXY.local_port;
  // A client executable chosen by the user; empty means the supplied one.
  std::string frpc_path;

  // The client's configuration file: TOML in the layout of frp 0.50 and later, lines ended by
  // `line_end` (the system's text line end unless told otherwise), one after the last line.
  std::string to_ini(std::string_view line_end) const;
  std::string to_ini() const;

  // The nine fields in order, as the page sees them.
  json to_json() const;

  bool operator==(const FrpConfig&) const = default;
};

// The refusal of a port outside 1..65535, naming its setting ("server_port" or "local_port");
// nothing for a port in range.
std::optional<std::string> port_refusal(std::string_view setting, std::int64_t port);

// `value` as a TOML basic string: quoted, with quotes, backslashes and control characters
// escaped; invalid UTF-8 becomes U+FFFD so the file always parses.
std::string toml_basic_string(std::string_view value);

}  // namespace hvk
