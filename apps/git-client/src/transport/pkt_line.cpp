/*
 * Reads and writes git pkt-line packets over a SubtransportStream. PktReader keeps one buffer
 * whose unread bytes lie between start_ and end_. fill() compacts that window and tops it up,
 * read_pkt() decodes one packet from it, and next() and peek() share a one-packet lookahead.
 * read_raw() empties the window before reading the stream directly, once packets give way to raw
 * pack bytes. consumed_ counts every byte handed out, so callers can bound how much they read, and
 * pkt_line() and write_all() frame and send outgoing packets.
 */
#include "transport/pkt_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gitclient {

namespace {

// Room for one whole packet and a read's worth beyond it.
constexpr std::size_t BUFFER_SIZE = PKT_LINE_MAX + 16384;

// Accepts either letter case; any other character gives -1, which read_pkt turns into a length
// error.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

PktReader::PktReader(SubtransportStream& stream) : stream_(stream), buffer_(BUFFER_SIZE) {}

// need is at most PKT_LINE_MAX here, which BUFFER_SIZE always covers; the result is false when a
// read returns 0 before need bytes are in.
Result<bool> PktReader::fill(std::size_t need) {
  if (end_ - start_ >= need) return true;
  if (start_ > 0) {
    // Sliding the unread bytes to the front frees the whole tail, and it is also what ends the
    // lifetime of earlier payload views.
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  while (end_ < need) {
    auto got = stream_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (!got.ok()) return std::move(got).error();
    if (*got == 0) return false;
    end_ += std::min(*got, buffer_.size() - end_);
  }
  return true;
}

Result<Pkt> PktReader::next() {
  if (peeked_) {
    const Pkt pkt = *peeked_;
    peeked_.reset();
    return pkt;
  }
  return read_pkt();
}

Result<Pkt> PktReader::peek() {
  if (!peeked_) {
    auto pkt = read_pkt();
    if (!pkt.ok()) return std::move(pkt).error();
    peeked_ = *pkt;
  }
  return *peeked_;
}

Result<Pkt> PktReader::read_pkt() {
  auto header = fill(4);
  if (!header.ok()) return std::move(header).error();
  if (!*header) return Error(MSG_PKT_ENDED);
  std::size_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int v = hex_value(buffer_[start_ + i]);
    if (v < 0) return Error(MSG_PKT_BAD_LENGTH);
    // Big-endian hex: "0009" gives 9, a 5-byte payload after the four length digits.
    length = length * 16 + static_cast<std::size_t>(v);
  }
  // Lengths 0, 1 and 2 are the flush, delimiter and response-end markers, which have no payload; 3
  // frames nothing and is rejected.
  if (length < 4) {
    start_ += 4;
    consumed_ += 4;
    Pkt special;
    if (length == 0) {
      special.kind = PktKind::Flush;
    } else if (length == 1) {
      special.kind = PktKind::Delim;
    } else if (length == 2) {
      special.kind = PktKind::ResponseEnd;
    } else {
      return Error(MSG_PKT_BAD_LENGTH);
    }
    return special;
  }
  if (length > PKT_LINE_MAX) return Error(MSG_PKT_TOO_LONG);
  auto body = fill(length);
  if (!body.ok()) return std::move(body).error();
  if (!*body) return Error(MSG_PKT_ENDED);
  Pkt pkt;
  pkt.kind = PktKind::Data;
  // The view points into buffer_, so a later fill may move or overwrite its bytes.
  pkt.data = std::string_view(buffer_.data() + start_ + 4, length - 4);
  start_ += length;
  consumed_ += length;
  return pkt;
}

Result<bool> PktReader::at_raw_pack() {
  auto header = fill(4);
  if (!header.ok()) return std::move(header).error();
  // Only looks: the four bytes stay buffered for read_raw.
  return *header && std::string_view(buffer_.data() + start_, 4) == "PACK";
}

Result<std::size_t> PktReader::read_raw(char* buffer, std::size_t size) {
  if (size == 0) return std::size_t{0};
  // Bytes buffered beyond the last packet must go out first, or the pack would lose its start.
  if (end_ > start_) {
    const std::size_t n = std::min(size, end_ - start_);
    std::memcpy(buffer, buffer_.data() + start_, n);
    start_ += n;
    consumed_ += n;
    return n;
  }
  auto got = stream_.read(buffer, size);
  if (!got.ok()) return std::move(got).error();
  consumed_ += *got;
  return *got;
}

std::string pkt_line(std::string_view payload) {
  char length[5];
  // The length counts its own four digits: a 5-byte payload gives "0009". The terminating NUL is
  // dropped by keeping only 4 characters.
  std::snprintf(length, sizeof length, "%04zx", payload.size() + 4);
  std::string out(length, 4);
  out += payload;
  return out;
}

Status write_all(SubtransportStream& stream, std::string_view bytes) {
  while (!bytes.empty()) {
    auto took = stream.write(bytes.data(), bytes.size());
    if (!took.ok()) return std::move(took).error();
    // A write that takes nothing would otherwise loop forever.
    if (*took == 0) return Error("failed to write whole buffer");
    bytes.remove_prefix(std::min(*took, bytes.size()));
  }
  return {};
}

}  // namespace gitclient
