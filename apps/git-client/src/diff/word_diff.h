// Changed words: where removed and added lines of a hunk pair up, the parts
// of each line that differ from its partner. The pairing is one cheap pass
// over the lines; the words are compared a block of pairs at a time, when a
// line of the block is first looked up, and kept beside the diff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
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

// A run of removed lines followed by added lines inside one hunk: removed
// line `removed + k` pairs with added line `added + k` for k below `pairs`.
struct PairRun {
  uint32_t removed = 0;
  uint32_t added = 0;
  uint32_t pairs = 0;

  friend bool operator==(const PairRun&, const PairRun&) = default;
};

// The runs of `diff` that pair at least one line, in line order.
std::vector<PairRun> pair_runs(const FileDiff& diff);

// Pairs the lines of every block of removed lines followed by added lines
// inside a hunk, first with first, and marks the words that differ in each
// pair. A pair whose lines share too little (less than a third of the longer
// line, not counting white space) is left unmarked: the whole line changed
// and its own tint says so. Lines are compared token by token (runs of
// letters, digits and underscores, runs of white space, single other
// characters); very long pairs, and pairs past a budget shared by every
// WORD_BLOCK_PAIRS pairs of a run, are compared by common prefix and suffix
// only, so the work stays linear in the size of the diff.
WordChanges word_changes(const FileDiff& diff);

// Pairs compared together (and sharing one budget) by the lazy lookup.
inline constexpr uint32_t WORD_BLOCK_PAIRS = 32;

// The changed words of one diff found block by block: a lookup compares the
// block of pairs its line belongs to on first use and keeps the result, so
// showing a few lines of a long hunk costs only their blocks. The spans are
// those word_changes gives. Every call must pass the same diff (or a copy
// sharing its lines) until clear().
class LazyWordChanges {
 public:
  // The spans of line `line`, in order (empty when the line has none).
  std::span<const ChangedSpan> for_line(const FileDiff& diff, std::size_t line);
  // Blocks compared so far.
  std::size_t blocks_done() const { return blocks_.size(); }
  void clear();

 private:
  std::optional<std::vector<PairRun>> runs_;
  // The spans of one block (its removed lines' then its added lines'), by
  // run index and block number.
  std::unordered_map<uint64_t, std::vector<ChangedSpan>> blocks_;
};

}  // namespace gitclient
