#include "draw/diff_panel_cache.h"

#include <algorithm>

namespace gitclient {

std::vector<SplitRow> pair_split_rows(const FileDiff& diff) {
  const std::size_t n = diff.lines.size();
  std::vector<SplitRow> rows;
  rows.reserve(n);
  std::size_t k = 0;
  while (k < n) {
    const DiffLineKind kind = diff.lines[k].kind;
    if (kind == DiffLineKind::Added) {
      rows.push_back(SplitRow{std::nullopt, k});
      ++k;
      continue;
    }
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
  held_ = diff;
  largest_ = 0;
  added_ = 0;
  removed_ = 0;
  for (const DiffLine& line : diff.lines) {
    if (line.has_old) largest_ = std::max(largest_, line.old_number);
    if (line.has_new) largest_ = std::max(largest_, line.new_number);
    added_ += line.kind == DiffLineKind::Added;
    removed_ += line.kind == DiffLineKind::Removed;
  }
  split_.reset();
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
    if (!widest_ || widest_tab_ != tab_width) {
      widest_ = rows_->widest;
      widest_tab_ = tab_width;
    }
  }
  return *rows_;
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
  if (index >= held_->lines.size()) return nullptr;
  const std::string_view line = held_->lines[index].text;
  if (line.size() <= LONG_LINE_BYTES) return nullptr;
  if (marks_tab_ != tab_width) {
    marks_.clear();
    marks_tab_ = tab_width;
  }
  // A handful of long lines show at once; keep the map from growing
  // without bound while scrolling through many of them.
  if (marks_.size() > 256) marks_.clear();
  auto it = marks_.find(index);
  if (it == marks_.end()) it = marks_.emplace(index, column_marks(line, tab_width)).first;
  return &it->second;
}

void DiffPanelCache::clear() {
  held_.reset();
  largest_ = 0;
  added_ = 0;
  removed_ = 0;
  split_.reset();
  words_.reset();
  lazy_words_.clear();
  rows_.reset();
  widest_.reset();
  marks_.clear();
}

}  // namespace gitclient
