#pragma once

// UTF-8 text helpers with the semantics the user-facing rules rely on (Unicode white space,
// counts in code points rather than bytes).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hvk {

// True for the code points that count as white space in Unicode (as str.isspace would say).
bool is_unicode_space(char32_t cp);

// Removes Unicode white space from both ends.
std::string_view trim(std::string_view text);

// Removes Unicode white space from the end only.
std::string_view trim_end(std::string_view text);

// ASCII letters lower-cased; everything else unchanged.
std::string ascii_lower(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Decodes one code point at `pos` and advances past it; a byte that begins no valid sequence
// (a stray byte) gives nothing and is passed by itself. The one UTF-8 decoder.
std::optional<char32_t> decode_code_point(std::string_view text, std::size_t& pos);

// As decode_code_point, with a stray byte read as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);

std::size_t code_point_count(std::string_view text);

// At most `count` code points from the start.
std::string_view first_code_points(std::string_view text, std::size_t count);

void append_utf8(std::string& out, char32_t cp);

// The text with every byte that is not part of a valid UTF-8 sequence left out.
std::string drop_invalid_utf8(std::string_view text);

// The text between single quotes (double quotes when it holds a single quote and no double quote),
// with backslashes, that quote and control characters escaped: how the log shows a value quoted.
std::string quoted_repr(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Every line break (LF or CR LF) as CR LF: the files the game's own tools and Windows editors read.
std::string with_crlf(std::string_view text);

}  // namespace hvk
