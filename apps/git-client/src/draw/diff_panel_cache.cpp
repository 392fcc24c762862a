/*
 * Pairs and lays out a FileDiff's lines for the side-by-side view, finds its largest line number,
 * and implements DiffPanelCache, which keeps these scans between frames. Every cache accessor
 * first calls hold, which compares the given diff's line buffer address and size with the held
 * copy. A match returns at once; otherwise the diff is copied in, its counts and largest number
 * are rescanned, and every derived result is dropped. Derived results are then computed on first
 * request, and the layouts and widest width are rebuilt when the tab width or wrap width asked for
 * differs from the one they were made with.
 */
#include "draw/diff_panel_cache.h"

#include <algorithm>

#include "diff/diff_header.h"

namespace gitclient {

std::vector<SplitRow> pair_split_rows(const FileDiff& diff) {
  const std::size_t n = diff.lines.size();
  std::vector<SplitRow> rows;
  rows.reserve(n);
  std::size_t k = 0;
  while (k < n) {
    const DiffLineKind kind = diff.lines[k].kind;
    // An added line that reaches here had no removed run just before it, so it faces an empty left
    // cell.
    if (kind == DiffLineKind::Added) {
      rows.push_back(SplitRow{std::nullopt, k});
      ++k;
      continue;
    }
    // Context, hunk header and meta lines put the same index in both cells.
    if (kind != DiffLineKind::Removed) {
      rows.push_back(SplitRow{k, k});
      ++k;
      continue;
    }
    // A removed run [k, j) and the added run [j, i) right after it.
    std::size_t j = k;
    while (j < n && diff.lines[j].kind == DiffLineKind::Removed) ++j;
    std::size_t i = j;
    while (i < n && diff.lines[i].kind == DiffLineKind::Added) ++i;
    const std::size_t removed = j - k;
    const std::size_t added = i - j;
    for (std::size_t r = 0; r < std::max(removed, added); ++r) {
      SplitRow row;
      if (r < removed) row.left = k + r;
      if (r < added) row.right = j + r;
      rows.push_back(row);
    }
    k = i;
  }
  return rows;
}

SplitRowLayout layout_split_rows(const FileDiff& diff, const std::vector<SplitRow>& pairs,
                                 int tab_width, uint32_t wrap_columns) {
  SplitRowLayout out;
  // The raw file header's lines pair with themselves, one row each, first.
  const std::size_t skipped = std::min(leading_meta_lines(diff), pairs.size());
  // skipped is at most pairs.size(), so this subtraction cannot wrap around.
  out.rows.reserve(pairs.size() - skipped);
  std::vector<DiffRow> left;
  std::vector<DiffRow> right;
  for (std::size_t k = skipped; k < pairs.size(); ++k) {
    const SplitRow& pair = pairs[k];
    left.clear();
    right.clear();
    if (pair.left) {
      out.widest =
          std::max(out.widest, append_line_rows(diff, *pair.left, tab_width, wrap_columns, left));
    }
    // Equal indexes copy the left rows instead of laying the line out twice, so its width counts
    // once toward widest.
    if (pair.right == pair.left) {
      right = left;  // a line shown on both sides: context, hunk header
    } else if (pair.right) {
      out.widest =
          std::max(out.widest, append_line_rows(diff, *pair.right, tab_width, wrap_columns, right));
    }
    // Example: a left cell that wraps onto 3 rows beside a right cell of 1 row makes 3 rows, and
    // the right cell's second and third are empty pieces.
    const std::size_t height = std::max(left.size(), right.size());
    for (std::size_t r = 0; r < height; ++r) {
      SplitLayoutRow row;
      // The shorter cell continues empty, as part of its line.
      const auto piece = [r](const std::vector<DiffRow>& rows) -> std::optional<DiffRow> {
        if (rows.empty()) return std::nullopt;
        if (r < rows.size()) return rows[r];
        const DiffRow& last = rows.back();
        // The empty piece begins and ends at the last piece's end and keeps its line and column.
        return DiffRow{last.line, last.end, last.end, last.column, true};
      };
      row.left = piece(left);
      row.right = piece(right);
      out.rows.push_back(row);
    }
  }
  return out;
}

uint32_t largest_line_number(const FileDiff& diff) {
  uint32_t n = 0;
  for (const DiffLine& line : diff.lines) {
    if (line.has_old) n = std::max(n, line.old_number);
    if (line.has_new) n = std::max(n, line.new_number);
  }
  return n;
}

void DiffPanelCache::hold(const FileDiff& diff) {
  // The scans depend only on the lines, which are immutable and shared by
  // every copy: the list's buffer identifies them while the copy is held.
  if (held_ && held_->lines.data() == diff.lines.data() &&
      held_->lines.size() == diff.lines.size()) {
    return;
  }
  // The copy keeps the line buffer alive, so no later diff can reuse the address the early return
  // compares.
  held_ = diff;
  largest_ = 0;
  added_ = 0;
  removed_ = 0;
  for (const DiffLine& line : diff.lines) {
    if (line.has_old) largest_ = std::max(largest_, line.old_number);
    if (line.has_new) largest_ = std::max(largest_, line.new_number);
    // The comparison adds 1 for a matching line and 0 otherwise.
    added_ += line.kind == DiffLineKind::Added;
    removed_ += line.kind == DiffLineKind::Removed;
  }
  // Every result below was built from the previous diff, so all are dropped; each is rebuilt on
  // its next request.
  split_.reset();
  split_layout_.reset();
  words_.reset();
  lazy_words_.clear();
  rows_.reset();
  widest_.reset();
  marks_.clear();
}

uint32_t DiffPanelCache::added(const FileDiff& diff) {
  hold(diff);
  return added_;
}

uint32_t DiffPanelCache::removed(const FileDiff& diff) {
  hold(diff);
  return removed_;
}

uint32_t DiffPanelCache::largest_line_number(const FileDiff& diff) {
  hold(diff);
  return largest_;
}

const std::vector<SplitRow>& DiffPanelCache::split_rows(const FileDiff& diff) {
  hold(diff);
  if (!split_) split_ = pair_split_rows(*held_);
  return *split_;
}

const WordChanges& DiffPanelCache::word_changes(const FileDiff& diff) {
  hold(diff);
  if (!words_) words_ = gitclient::word_changes(*held_);
  return *words_;
}

LazyWordChanges& DiffPanelCache::lazy_words(const FileDiff& diff) {
  hold(diff);
  return lazy_words_;
}

const DiffRowLayout& DiffPanelCache::unified_rows(const FileDiff& diff, int tab_width,
                                                  uint32_t wrap_columns) {
  hold(diff);
  if (!rows_ || rows_tab_ != tab_width || rows_wrap_ != wrap_columns) {
    rows_ = layout_unified_rows(*held_, tab_width, wrap_columns);
    rows_tab_ = tab_width;
    rows_wrap_ = wrap_columns;
    // The fresh layout already measured the widest line at this tab width, so it fills widest_
    // when that is missing or was made at another tab width.
    if (!widest_ || widest_tab_ != tab_width) {
      widest_ = rows_->widest;
      widest_tab_ = tab_width;
    }
  }
  return *rows_;
}

const SplitRowLayout& DiffPanelCache::split_layout(const FileDiff& diff, int tab_width,
                                                   uint32_t wrap_columns) {
  // split_rows calls hold, so held_ describes `diff` before it is laid out.
  const std::vector<SplitRow>& pairs = split_rows(diff);
  if (!split_layout_ || split_layout_tab_ != tab_width || split_layout_wrap_ != wrap_columns) {
    split_layout_ = layout_split_rows(*held_, pairs, tab_width, wrap_columns);
    split_layout_tab_ = tab_width;
    split_layout_wrap_ = wrap_columns;
  }
  return *split_layout_;
}

uint64_t DiffPanelCache::widest(const FileDiff& diff, int tab_width) {
  hold(diff);
  if (!widest_ || widest_tab_ != tab_width) {
    widest_ = widest_code_line(*held_, tab_width);
    widest_tab_ = tab_width;
  }
  return *widest_;
}

const std::vector<ColumnMark>* DiffPanelCache::marks(const FileDiff& diff, std::size_t index,
                                                     int tab_width) {
  hold(diff);
  // Out-of-range indexes and lines no longer than LONG_LINE_BYTES get null, so only long lines are
  // ever stored.
  if (index >= held_->lines.size()) return nullptr;
  const std::string_view line = held_->lines[index].text;
  if (line.size() <= LONG_LINE_BYTES) return nullptr;
  // Marks depend on the tab width, so a new width drops every stored line's marks.
  if (marks_tab_ != tab_width) {
    marks_.clear();
    marks_tab_ = tab_width;
  }
  // A handful of long lines show at once; keep the map from growing
  // without bound while scrolling through many of them.
  if (marks_.size() > 256) marks_.clear();
  auto it = marks_.find(index);
  // The returned pointer stays valid until a later call clears the map: a new tab width, more than
  // 256 entries, a different diff, or clear.
  if (it == marks_.end()) it = marks_.emplace(index, column_marks(line, tab_width)).first;
  return &it->second;
}

// Unlike hold, this also drops the held copy, so the next accessor always rescans whatever diff it
// is given.
void DiffPanelCache::clear() {
  held_.reset();
  largest_ = 0;
  added_ = 0;
  removed_ = 0;
  split_.reset();
  split_layout_.reset();
  words_.reset();
  lazy_words_.clear();
  rows_.reset();
  widest_.reset();
  marks_.clear();
}

}  // namespace gitclient
