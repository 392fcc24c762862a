// The whole-file scans of the diff view (the side-by-side pairing of lines,
// the largest line number, the added and removed counts and the changed
// words), and a cache that keeps them between frames so a long diff costs
// only its visible rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "diff/diff_model.h"
#include "diff/word_diff.h"
#include "draw/diff_text_layout.h"

namespace gitclient {

// One row of the side-by-side layout: the line shown in the left (old) cell
// and the one in the right (new) cell, as indexes into FileDiff::lines. Both
// equal when the same line shows on both sides (context, hunk header, meta).
struct SplitRow {
  std::optional<std::size_t> left;
  std::optional<std::size_t> right;

  friend bool operator==(const SplitRow&, const SplitRow&) = default;
};

// The rows of the side-by-side layout: a run of removed lines is paired with
// the run of added lines right after it, first with first; the longer run's
// extra lines face an empty cell. Every other line is a row of its own.
std::vector<SplitRow> pair_split_rows(const FileDiff& diff);

// One row of the side-by-side layout as drawn: the stretch of a line shown
// in each cell (none: the cell is empty). A pair whose longer side wraps
// onto more rows takes them all; the shorter side's extra cells show an
// empty continuation of its line (begin == end), tinted as the line.
struct SplitLayoutRow {
  std::optional<DiffRow> left;
  std::optional<DiffRow> right;

  friend bool operator==(const SplitLayoutRow&, const SplitLayoutRow&) = default;
};

// The rows of the side-by-side layout, and the widest code line.
struct SplitRowLayout {
  std::vector<SplitLayoutRow> rows;
  uint64_t widest = 0;  // columns of the widest context, added or removed line
};

// Rows of the side-by-side layout of `pairs` (pair_split_rows of `diff`),
// the file's raw header left out: one per pair, or with `wrap_columns` above
// 0 as many as the taller of its two cells wraps onto (the rows of each cell
// as append_line_rows lays them out).
SplitRowLayout layout_split_rows(const FileDiff& diff, const std::vector<SplitRow>& pairs,
                                 int tab_width, uint32_t wrap_columns);

// The greatest old or new line number of any line; 0 when no line has one.
uint32_t largest_line_number(const FileDiff& diff);

// Remembers the scans of the last diff shown. Owned by the caller and passed
// to every drawing; a different FileDiff (other buffers) replaces the entry.
// The cache holds a copy of the FileDiff it describes, so the buffers that
// identify it cannot be freed and reused by another diff while it is kept.
class DiffPanelCache {
 public:
  // The largest line number of `diff`.
  uint32_t largest_line_number(const FileDiff& diff);
  // The side-by-side rows of `diff`, paired on first use.
  const std::vector<SplitRow>& split_rows(const FileDiff& diff);
  // added_count and removed_count of `diff`.
  uint32_t added(const FileDiff& diff);
  uint32_t removed(const FileDiff& diff);
  // The changed words of all of `diff`'s paired lines, found on first use.
  const WordChanges& word_changes(const FileDiff& diff);
  // The changed words of `diff` as the body draws them: a block of pairs at
  // a time, when a line of it is first drawn.
  LazyWordChanges& lazy_words(const FileDiff& diff);

  // The unified rows of `diff` for a tab width and wrap width (0: no
  // wrapping), laid out when either changes.
  const DiffRowLayout& unified_rows(const FileDiff& diff, int tab_width, uint32_t wrap_columns);
  // The side-by-side rows of `diff` for a tab width and wrap width (0: no
  // wrapping), laid out when either changes.
  const SplitRowLayout& split_layout(const FileDiff& diff, int tab_width, uint32_t wrap_columns);
  // Columns of the widest code line of `diff` at a tab width.
  uint64_t widest(const FileDiff& diff, int tab_width);
  // The column marks of line `index` when it is longer than
  // LONG_LINE_BYTES; null for a shorter line.
  const std::vector<ColumnMark>* marks(const FileDiff& diff, std::size_t index, int tab_width);

  // Drops the kept diff (and its buffers).
  void clear();

 private:
  // Makes the entry describe `diff`.
  void hold(const FileDiff& diff);

  std::optional<FileDiff> held_;
  uint32_t largest_ = 0;
  uint32_t added_ = 0;
  uint32_t removed_ = 0;
  std::optional<std::vector<SplitRow>> split_;
  std::optional<WordChanges> words_;
  LazyWordChanges lazy_words_;
  // The rows, for rows_tab_ and rows_wrap_.
  std::optional<DiffRowLayout> rows_;
  int rows_tab_ = 0;
  uint32_t rows_wrap_ = 0;
  std::optional<SplitRowLayout> split_layout_;
  int split_layout_tab_ = 0;
  uint32_t split_layout_wrap_ = 0;
  std::optional<uint64_t> widest_;
  int widest_tab_ = 0;
  // Column marks of long lines at marks_tab_, by line index.
  std::unordered_map<std::size_t, std::vector<ColumnMark>> marks_;
  int marks_tab_ = 0;
};

}  // namespace gitclient
