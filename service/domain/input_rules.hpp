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

// Whether a stored text may hold line feeds and tabs (feedback, descriptions) or is one line.
enum class TextShape { ONE_LINE, LINES };

// The text without control characters (C0, DEL and C1), which a terminal or a log would act on;
// LINES keeps line feeds and tabs. `text` is valid UTF-8.
std::string without_controls(std::string_view text, TextShape shape);

// Valid UTF-8 without control characters (see without_controls), trimmed and at most `max` code
// points, else a 400 saying `what`.
std::string bounded_text(std::string_view text, std::size_t max, const std::string& what,
                         TextShape shape = TextShape::ONE_LINE);

// Usernames: 3 to 32 of ASCII letters, digits, "_", "-", "." and CJK ideographs.
bool valid_username(std::string_view name);
// The one folding of user names, used wherever a name is kept unique, looked up or counted: ASCII
// letters lower-cased (a valid name holds no other letters with case). Nothing for a name that is
// not valid, so that such a name matches no account.
std::optional<std::string> name_key(std::string_view name);
bool valid_password(std::string_view password);
bool valid_phone(std::string_view phone);
bool valid_email(std::string_view email);

// A positive whole number in decimal, nothing else.
std::optional<std::int64_t> positive_id(std::string_view text);

}  // namespace hvk::service
