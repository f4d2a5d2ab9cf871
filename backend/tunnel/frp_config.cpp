/*
 * Renders the tunnel settings as the client's TOML file and as JSON for the page. Texts placed in
 * the file go through toml_basic_string, so a quote or line break in a setting cannot end its
 * string early. Port ranges are not checked while rendering; port_refusal is the separate test for
 * that.
 */
#include "backend/tunnel/frp_config.hpp"

#include <cstdio>

#include "backend/core/text.hpp"
#include "backend/platform/private_file.hpp"

namespace hvk {

std::string toml_basic_string(std::string_view value) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < value.size();) {
    // Moves pos past the code point it returns, which is why the loop header has no increment.
    const char32_t cp = next_code_point(value, pos);
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\b':
        out += "\\b";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\f':
        out += "\\f";
        break;
      case U'\r':
        out += "\\r";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(cp));
          out += escaped;
        } else {
          append_utf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

std::optional<std::string> port_refusal(std::string_view setting, std::int64_t port) {
  if (port >= 1 && port <= 65535) return std::nullopt;
  return std::string(setting) + " 必须在 1 到 65535 之间";
}

std::string FrpConfig::to_ini(std::string_view line_end) const {
  std::string text;
  const auto line = [&](std::string_view content) {
    text += content;
    text += line_end;
  };
  const auto key = [&](std::string_view name, const std::string& value) {
    line(std::string(name) + " = " + value);
  };
  key("serverAddr", toml_basic_string(server_addr));
  key("serverPort", std::to_string(server_port));
  // An empty token leaves out both keys, so the file asks for no authentication.
  if (!auth_token.empty()) {
    key("auth.method", toml_basic_string("token"));
    key("auth.token", toml_basic_string(auth_token));
  }
  line("");
  // Keys after this header belong to the proxy's table, so the server and auth keys must be
  // written before it.
  line("[[proxies]]");
  key("name", toml_basic_string(proxy_name));
  key("type", toml_basic_string(proxy_type));
  key("localIP", toml_basic_string(local_ip));
  key("localPort", std::to_string(local_port));
  return text;
}

std::string FrpConfig::to_ini() const {
  return to_ini(platform::TEXT_LINE_END);
}

json FrpConfig::to_json() const {
  return json{
      {"enabled", enabled},       {"server_addr", server_addr}, {"server_port", server_port},
      {"auth_token", auth_token}, {"proxy_name", proxy_name},   {"proxy_type", proxy_type},
      {"local_ip", local_ip},     {"local_port", local_port},   {"frpc_path", frpc_path}};
}

}  // namespace hvk
