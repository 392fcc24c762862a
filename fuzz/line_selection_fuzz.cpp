// parse_line_selection on arbitrary text (the text scripts give the line
// actions). Beyond not crashing: what it accepts names real lines (1 or
// more, ranges forwards), and the text written back for one side's lines
// reads as exactly those lines.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "diff/line_selection.h"
#include "fuzz_check.h"

using namespace gitclient;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(fuzzing::as_text(data, size));
  auto parsed = parse_line_selection(input);
  if (!parsed.ok()) return 0;
  FUZZ_CHECK(!parsed->empty(), "an accepted selection names lines");
  std::set<uint32_t> added;
  for (const LineRange& r : parsed->ranges) {
    FUZZ_CHECK(r.first >= 1 && r.first <= r.last, fuzzing::escaped(input));
    FUZZ_CHECK(parsed->contains(r.side, r.first) && parsed->contains(r.side, r.last), "");
    // Small ranges of the added side, to write back below.
    if (r.side == LineSide::Added && r.last - r.first < 64 && added.size() < 1024) {
      for (uint32_t n = r.first; n <= r.last; ++n) added.insert(n);
    }
  }
  if (added.empty()) return 0;
  const std::string text =
      line_selection_text(LineSide::Added, std::vector<uint32_t>(added.begin(), added.end()));
  auto again = parse_line_selection(text);
  FUZZ_CHECK(again.ok(), text);
  std::set<uint32_t> back;
  for (const LineRange& r : again->ranges) {
    FUZZ_CHECK(r.side == LineSide::Added, text);
    for (uint32_t n = r.first; n <= r.last; ++n) back.insert(n);
  }
  FUZZ_CHECK(back == added, text);
  return 0;
}
