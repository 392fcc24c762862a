/*
 * Converts bytes to lower-case hexadecimal and back, one byte to each pair of digits.
 */
#include "support/hex.h"

namespace gitclient {

std::string hex_encode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // High nibble first: byte 0xA7 gives 'a', then '7'.
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::optional<std::string> hex_decode(std::string_view text) {
  // An odd length cannot form whole pairs, so it fails before any digit is read.
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Example: "7F" gives 7 << 4 | 15 = 127.
    out += static_cast<char>((high << 4) | low);
  }
  return out;
}

}  // namespace gitclient
