#pragma once

// The checks every piece of outside text passes before the service keeps it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/core/json.hpp"

namespace hvk::service {

inline constexpr std::size_t MAX_FEEDBACK = 500;  // code points, as Halvik cuts it

// The request body as a JSON object (nesting bounded); a BAD_INPUT Refusal otherwise.
json body_object(std::string_view body);

// The member as text: absent or null gives empty; anything but a string is a 400.
std::string text_field(const json& object, std::string_view key);

// Trimmed, valid UTF-8 and at most `max` code points, else a 400 saying `what`.
std::string bounded_text(std::string_view text, std::size_t max, const std::string& what);

// Usernames: 3 to 32 of ASCII letters, digits, "_", "-", "." and CJK ideographs.
bool valid_username(std::string_view name);
bool valid_password(std::string_view password);
bool valid_phone(std::string_view phone);
bool valid_email(std::string_view email);

// A positive whole number in decimal, nothing else.
std::optional<std::int64_t> positive_id(std::string_view text);

}  // namespace hvk::service
