#pragma once

// Structured log lines: one event per line, "key=value" pairs after the level, on standard error.
// Bodies, queries, passwords and tokens are never logged.

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>

namespace hvk::service {

using Logger = std::shared_ptr<spdlog::logger>;

Logger make_service_logger();

// A value as it goes into a line: quoted when it holds blanks, quotes or "=".
std::string log_value(std::string_view value);

}  // namespace hvk::service
