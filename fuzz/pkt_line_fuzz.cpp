// PktReader on arbitrary server bytes, delivered in reads of a size the
// first input byte chooses. Every packet read is exactly the bytes it came
// from (pkt_line gives them back, the length digits' case aside), no payload
// is longer than git allows, and failures carry one of the documented
// messages.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "transport/pkt_line.h"

using namespace gitclient;
using fuzzing::escaped;

namespace {

// The input as a server stream, `chunk` bytes per read at most.
class BytesStream final : public SubtransportStream {
 public:
  BytesStream(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, chunk_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  Result<std::size_t> write(const char*, std::size_t size) override { return size; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const std::set<std::string> kMessages = {MSG_PKT_TOO_LONG, MSG_PKT_BAD_LENGTH, MSG_PKT_ENDED};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 97;
  const std::string_view input = fuzzing::as_text(data + 1, size - 1);
  BytesStream stream(input, chunk);
  PktReader reader(stream);
  for (int i = 0; i < 4096; ++i) {
    const std::uint64_t before = reader.consumed();
    auto pkt = reader.next();
    if (!pkt.ok()) {
      FUZZ_CHECK(kMessages.count(pkt.error().chain()) == 1, pkt.error().chain());
      break;
    }
    const std::uint64_t after = reader.consumed();
    FUZZ_CHECK(after <= input.size(), escaped(input));
    const std::string_view taken = input.substr(before, after - before);
    std::string expected;
    switch (pkt->kind) {
      case PktKind::Data:
        FUZZ_CHECK(pkt->data.size() <= PKT_LINE_MAX - 4, escaped(taken.substr(0, 8)));
        expected = pkt_line(pkt->data);
        break;
      case PktKind::Flush:
        expected = "0000";
        break;
      case PktKind::Delim:
        expected = "0001";
        break;
      case PktKind::ResponseEnd:
        expected = "0002";
        break;
    }
    FUZZ_CHECK(lower(taken.substr(0, 4)) == expected.substr(0, 4) &&
                   taken.substr(4) == std::string_view(expected).substr(4),
               escaped(taken.substr(0, 64)));
    if (pkt->kind == PktKind::Flush) {
      auto raw = reader.at_raw_pack();
      if (!raw.ok() || !*raw) continue;
      // The rest is a pack: read_raw gives back every remaining byte.
      std::string rest;
      char buffer[256];
      for (;;) {
        auto got = reader.read_raw(buffer, sizeof buffer);
        FUZZ_CHECK(got.ok(), "");
        if (*got == 0) break;
        rest.append(buffer, *got);
      }
      FUZZ_CHECK(rest == input.substr(after), escaped(rest.substr(0, 64)));
      break;
    }
  }
  return 0;
}
