// Lines of a file's diff picked one by one, as the line actions name them:
// a comma-separated list of "+N" (line N of the new side, an added line),
// "-N" (line N of the old side, a removed line) and the ranges "+N..M" and
// "-N..M" (every line from N to M of that side).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace gitclient {

// Which side of the diff a line number counts on.
enum class LineSide : uint8_t { Added = 0, Removed = 1 };

// Lines `first` to `last` (both included, 1-based) of one side.
struct LineRange {
  LineSide side = LineSide::Added;
  uint32_t first = 1;
  uint32_t last = 1;

  friend bool operator==(const LineRange&, const LineRange&) = default;
};

struct LineSelection {
  std::vector<LineRange> ranges;  // in the order written

  bool empty() const { return ranges.empty(); }
  // Whether line `number` of `side` is named.
  bool contains(LineSide side, uint32_t number) const;

  friend bool operator==(const LineSelection&, const LineSelection&) = default;
};

// Reads the text form. Blanks around items are allowed; an empty text, an
// item that is not one of the four forms, a line 0 or a range that runs
// backwards is an error that quotes the item.
Result<LineSelection> parse_line_selection(std::string_view text);

// The text form of the lines `numbers` of `side` (in any order), runs of
// consecutive numbers written as ranges: {3, 4, 5, 9} of Added gives
// "+3..5,+9".
std::string line_selection_text(LineSide side, std::vector<uint32_t> numbers);

// The two joined with "," (either may be empty).
std::string join_line_selections(const std::string& a, const std::string& b);

}  // namespace gitclient
