/*
 * Validates and decodes UTF-8 through one private decoder, sequence_length, which gives either the
 * length and value of a well-formed sequence at a byte offset or the length of the maximal
 * ill-formed subpart there. Validation walks the input with it, lossy conversion puts U+FFFD in
 * place of each ill-formed subpart, and utf8_next and trimming decode scalars one by one. Escaping
 * guesses a length from each lead byte and checks that slice with is_valid_utf8. No state is kept
 * between calls.
 */
#include "support/utf8.h"

namespace gitclient {
namespace {

// Length of the well-formed sequence at `pos`, or 0 when ill-formed. For an
// ill-formed sequence `consumed` is the length of its maximal subpart (>= 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& consumed,
                            char32_t& value) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(pos);
  consumed = 1;
  if (c0 < 0x80) {
    value = c0;
    return 1;
  }
  std::size_t need = 0;
  // lo and hi bound only the first continuation byte: E0 and F0 raise lo to forbid overlong forms,
  // ED lowers hi to forbid surrogates, F4 lowers hi to stay at or below U+10FFFF; the loop resets
  // them to 80..BF after that byte.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong two-byte forms, so they fall through with F5..FF and stray
  // continuation bytes to the ill-formed case.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1;
    value = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2;
    value = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3;
    value = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // A sequence cut off by the end of the input is ill-formed; consumed then covers the bytes
    // accepted so far.
    if (pos + i >= s.size()) return 0;
    const unsigned char c = b(pos + i);
    if (c < lo || c > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // For E2 82 AC, value starts at 2, becomes (2<<6)|2 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
    value = (value << 6) | (c & 0x3F);
    // consumed grows only after a byte is accepted, so for E2 82 41 the maximal subpart is E2 82
    // and 41 is decoded next.
    consumed = i + 1;
  }
  return need + 1;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Fast path over ASCII.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t consumed = 0;
    char32_t v = 0;
    const std::size_t n = sequence_length(bytes, pos, consumed, v);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  // Valid input is copied whole, skipping the rebuild.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t consumed = 0;
    char32_t v = 0;
    const std::size_t n = sequence_length(bytes, pos, consumed, v);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Advancing by consumed gives one U+FFFD per maximal subpart: F0 9F 41 becomes U+FFFD
      // followed by A.
      pos += consumed;
    } else {
      out.append(bytes.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

std::optional<std::string> utf8_strict(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

char32_t utf8_next(std::string_view text, std::size_t& pos) {
  std::size_t consumed = 0;
  char32_t v = 0;
  const std::size_t n = sequence_length(text, pos, consumed, v);
  if (n == 0) {
    // Unlike utf8_lossy this skips a single byte, so a truncated E2 82 yields two U+FFFD.
    pos += 1;
    return 0xFFFD;
  }
  pos += n;
  return v;
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const char32_t c = utf8_next(text, next);
    // Ill-formed bytes decode to U+FFFD, which is not a space, so trimming stops at them.
    if (!is_unicode_space(c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the previous scalar.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t p = start;
    const char32_t c = utf8_next(text, p);
    // When decoding from start does not end exactly at end, the tail is no single well-formed
    // scalar and trimming stops instead of cutting into it.
    if (p != end || !is_unicode_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string escape_invalid_utf8(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    // Bytes that cannot lead, such as 80 or F8, also get a guessed length, then fail validation
    // and are escaped.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (pos + length <= bytes.size() && is_valid_utf8(bytes.substr(pos, length))) {
      out.append(bytes.substr(pos, length));
      pos += length;
      continue;
    }
    out += "\\x";
    out += kDigits[lead >> 4];
    out += kDigits[lead & 0x0F];
    // Only the lead byte is escaped and the following bytes are examined afresh, so C3 41 becomes
    // \xc3 followed by A.
    ++pos;
  }
  return out;
}

}  // namespace gitclient
