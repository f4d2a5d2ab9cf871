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

// A value as it goes into a line, unable to start a new line or a new key=value: control
// characters, Unicode line separators and bytes that are not UTF-8 become \xNN, quotes and
// backslashes are escaped, and a value that is empty or needed any of this, or holds a blank or
// "=", is quoted. Every value from outside (method, path, address, name, error) goes through it.
std::string log_value(std::string_view value);

}  // namespace hvk::service
