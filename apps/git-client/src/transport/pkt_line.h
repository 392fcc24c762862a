// Git's pkt-line framing (protocol v0) read from and written for a
// subtransport stream: four hexadecimal digits of length, then the payload;
// "0000" is a flush. Every buffer held is bounded by the protocol's largest
// packet (65520 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "transport/subtransport.h"

namespace gitclient {

// The largest packet git sends or accepts, length digits included.
inline constexpr std::size_t PKT_LINE_MAX = 65520;
inline constexpr const char* MSG_PKT_TOO_LONG =
    "Git server sent a packet line longer than 65520 bytes";
inline constexpr const char* MSG_PKT_BAD_LENGTH = "Git server sent an invalid packet line length";
inline constexpr const char* MSG_PKT_ENDED = "Git server ended the conversation early";

enum class PktKind : uint8_t { Data = 0, Flush = 1, Delim = 2, ResponseEnd = 3 };

struct Pkt {
  PktKind kind = PktKind::Flush;
  // The payload of a data packet; valid until the next call on the reader.
  std::string_view data;
};

// Reads packets from a stream through one buffer of at most PKT_LINE_MAX
// bytes (plus the bytes a read brought beyond the packet).
class PktReader {
 public:
  explicit PktReader(SubtransportStream& stream);

  // The next packet; an error when the stream ends first or the length is
  // invalid or above PKT_LINE_MAX.
  Result<Pkt> next();
  // The next packet, left to be returned again by next().
  Result<Pkt> peek();
  // True when the next bytes are "PACK", a pack sent without side band.
  Result<bool> at_raw_pack();
  // Bytes after the packets (a pack sent without side band); 0 at the end.
  Result<std::size_t> read_raw(char* buffer, std::size_t size);
  // Every byte taken from the stream so far.
  std::uint64_t consumed() const { return consumed_; }

 private:
  // Makes at least `need` bytes available; false when the stream ended first.
  Result<bool> fill(std::size_t need);
  Result<Pkt> read_pkt();

  SubtransportStream& stream_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::uint64_t consumed_ = 0;
  std::optional<Pkt> peeked_;
};

// `payload` framed as one packet (payload at most PKT_LINE_MAX - 4 bytes).
std::string pkt_line(std::string_view payload);
inline constexpr std::string_view PKT_FLUSH = "0000";

// Writes all of `bytes` to the stream.
Status write_all(SubtransportStream& stream, std::string_view bytes);

}  // namespace gitclient
