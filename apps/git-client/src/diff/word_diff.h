// Changed words: where removed and added lines of a hunk pair up, the parts
// of each line that differ from its partner. Computed once per diff and kept
// beside it; the views only look spans up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "diff/diff_model.h"

namespace gitclient {

// Bytes [begin, end) of the text of line `line` (an index into
// FileDiff::lines) differ from the line it is paired with.
struct ChangedSpan {
  uint32_t line = 0;
  uint32_t begin = 0;
  uint32_t end = 0;

  friend bool operator==(const ChangedSpan&, const ChangedSpan&) = default;
};

struct WordChanges {
  // Sorted by line, then by begin; spans of one line never overlap.
  std::vector<ChangedSpan> spans;

  // The spans of line `line`, in order (empty when the line has none).
  std::span<const ChangedSpan> for_line(std::size_t line) const;
};

// Pairs the lines of every block of removed lines followed by added lines
// inside a hunk, first with first, and marks the words that differ in each
// pair. A pair whose lines share too little (less than a third of the longer
// line, not counting white space) is left unmarked: the whole line changed
// and its own tint says so. Lines are compared token by token (runs of
// letters, digits and underscores, runs of white space, single other
// characters); very long pairs are compared by common prefix and suffix only,
// so the work stays linear in the size of the diff.
WordChanges word_changes(const FileDiff& diff);

}  // namespace gitclient
