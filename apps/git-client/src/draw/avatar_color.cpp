/*
 * Maps a person's text to one of six theme colours: avatar_color_index appends one 0xFF byte,
 * hashes it with siphash13 and takes the remainder by 6, and avatar_color looks that index up in
 * the theme. siphash13 runs one SipState round per 8-byte little-endian word and three after the
 * final marker, so the same text gets the same colour on any machine.
 */
#include "draw/avatar_color.h"

#include <cstring>
#include <string>

namespace gitclient {
namespace {

// b must lie in 1..63, since 64 - b of 64 would be an undefined shift; this file passes only 13,
// 16, 17, 21 and 32.
constexpr uint64_t rotl(uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

// p[0] becomes the lowest byte, whatever the machine's byte order.
uint64_t load_le64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t len = bytes.size();
  // For len 13, full is 8: the loop takes one word and the last five bytes go into `last`.
  const std::size_t full = len - len % 8;
  for (std::size_t i = 0; i < full; i += 8) {
    const uint64_t m = load_le64(data + i);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The length's low byte goes in the top byte and the tail bytes fill the bytes below it; len 13
  // starts at 0x0D << 56.
  uint64_t last = static_cast<uint64_t>(len & 0xFF) << 56;
  for (std::size_t i = 0; i < len % 8; ++i)
    last |= static_cast<uint64_t>(data[full + i]) << (8 * i);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  // Finalization: the 0xFF mark on v2, then three rounds.
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::size_t avatar_color_index(std::string_view text) {
  std::string bytes(text);
  bytes.push_back(static_cast<char>(0xFF));
  // The remainder by 6 keeps the index within 0..5.
  return static_cast<std::size_t>(siphash13(0, 0, bytes) % 6);
}

shell::Color avatar_color(const shell::Theme& theme, std::string_view text) {
  return theme.colors.categorical(avatar_color_index(text));
}

}  // namespace gitclient
