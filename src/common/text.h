// Text helpers shared by every module: UTF-8 in our own strings, UTF-16 at
// the Win32 calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// Converts UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// Converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// Converts UTF-16 to UTF-8, or nothing when the text has an unpaired surrogate.
std::optional<std::string> strict_utf16_to_utf8(std::u16string_view text);
// Returns the text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

// How much of an outside text (a file's content, a parser's context, another
// program's reply) a message quotes.
inline constexpr std::size_t kQuotedTextLimit = 200;

// The text whole when it has at most `max_characters` characters, else its
// first `max_characters` characters and "…". An invalid byte counts as one
// character, so a cut never splits a valid one.
std::string cut_text(std::string_view text, std::size_t max_characters = kQuotedTextLimit);
// The same, keeping the text's last characters after "…": for a parser's
// context, whose end is where it stopped.
std::string cut_text_keeping_end(std::string_view text, std::size_t max_characters = kQuotedTextLimit);

// ASCII-only case folding, as the system compares display ids.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
std::string to_ascii_lower(std::string_view text);

// The text between double quotes, as the debug form of an error shows it:
// \\ \" \t \r \n \0 escaped, other non-printable characters written as
// \u{hex}, invalid UTF-8 replaced by U+FFFD, everything else unchanged.
std::string debug_quote(std::string_view text);

// Control characters (U+0000-U+001F, U+007F-U+009F) in a text that is shown
// on one line: as spaces, or escaped (\t \r \n \0, others \u{hex}) where
// the text is read back. Everything else is left as it is.
std::string controls_as_spaces(std::string_view text);
std::string escape_controls(std::string_view text);

}  // namespace orvo
