// Git's sorted tables of object ids with a 256-entry fan-out in front, as
// pack indexes and commit-graph files store them.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

namespace gitclient {

// A big-endian 32-bit number.
inline std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// The position of the 20-byte `id` in `ids` (sorted), whose fan-out entry
// N holds the count of ids whose first byte is at most N.
inline std::optional<std::uint32_t> find_in_fanout(const unsigned char* fanout,
                                                   const unsigned char* ids,
                                                   const unsigned char* id) {
  constexpr std::size_t size = 20;
  const unsigned first = id[0];
  std::uint32_t lo = first == 0 ? 0 : be32(fanout + 4 * (first - 1));
  std::uint32_t hi = be32(fanout + 4 * first);
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const int c = std::memcmp(ids + static_cast<std::size_t>(mid) * size, id, size);
    if (c == 0) return mid;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

}  // namespace gitclient
