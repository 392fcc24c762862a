// UTF-8 helpers: validation, lossy conversion and scalar decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gitclient {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs, <= U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD (maximal subparts,
// as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

// `bytes` shown as text: valid UTF-8 stays as it is and every byte that is
// not part of a well-formed sequence becomes the four characters `\xNN`
// (lower-case hexadecimal), as a file name that is not UTF-8 is shown.
std::string escape_invalid_utf8(std::string_view bytes);

// `bytes` when valid UTF-8, otherwise nothing.
std::optional<std::string> utf8_strict(std::string_view bytes);
inline std::optional<std::string> utf8_strict(const char* bytes) {
  if (bytes == nullptr) return std::nullopt;
  return utf8_strict(std::string_view(bytes));
}

// Decodes the scalar value starting at `pos` of valid UTF-8 text and advances
// `pos` past it. Ill-formed input yields U+FFFD and advances by one byte.
char32_t utf8_next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 encoding of `c`.
void utf8_append(std::string& out, char32_t c);

// White space as Unicode counts it (White_Space property): the ASCII blanks
// and line ends, NEL, no-break spaces, the typographic spaces and the line
// and paragraph separators.
bool is_unicode_space(char32_t c);

// Trims ASCII and Unicode white space at both ends.
std::string_view trim_whitespace(std::string_view text);

}  // namespace gitclient
