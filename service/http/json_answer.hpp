#pragma once

// How the service writes an answer: every one is a JSON object, a refusal {"ok": false, "error"}.

#include <httplib.h>

#include <string>

#include "backend/core/json.hpp"

namespace hvk::service {

inline constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

inline void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(dump_line(body), JSON_TYPE);
}

inline void refuse(httplib::Response& res, int status, const std::string& message) {
  answer(res, status, {{"ok", false}, {"error", message}});
}

}  // namespace hvk::service
