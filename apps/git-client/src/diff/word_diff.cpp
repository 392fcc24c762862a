#include "diff/word_diff.h"

#include <algorithm>
#include <string_view>

namespace gitclient {
namespace {

// A pair's middle (after the common prefix and suffix) is compared token by
// token only while its table stays this small...
constexpr std::size_t kPairCells = 64 * 1024;
// ...and while its block of WORD_BLOCK_PAIRS pairs has not used this many
// cells; past either, the middle counts as changed as a whole.
constexpr std::size_t kBlockCells = 1024 * 1024;

struct Token {
  uint32_t begin = 0;
  uint32_t end = 0;
};

enum class CharClass : uint8_t { Word = 0, Space = 1, Other = 2 };

CharClass class_of(unsigned char c) {
  if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') return CharClass::Space;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
      c >= 0x80) {
    return CharClass::Word;
  }
  return CharClass::Other;
}

void tokenize(std::string_view text, std::vector<Token>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const CharClass k = class_of(static_cast<unsigned char>(text[i]));
    std::size_t j = i + 1;
    if (k != CharClass::Other) {
      while (j < text.size() && class_of(static_cast<unsigned char>(text[j])) == k) ++j;
    }
    out.push_back(Token{static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
    i = j;
  }
}

bool is_space(std::string_view text, const Token& t) {
  return class_of(static_cast<unsigned char>(text[t.begin])) == CharClass::Space;
}

std::string_view slice(std::string_view text, const Token& t) {
  return text.substr(t.begin, t.end - t.begin);
}

std::size_t non_space_bytes(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return class_of(static_cast<unsigned char>(c)) != CharClass::Space;
  }));
}

// Marks in `common_a`/`common_b` the tokens of one longest common
// subsequence of a[a0, a1) and b[b0, b1).
void mark_common(std::string_view ta, const std::vector<Token>& a, std::size_t a0, std::size_t a1,
                 std::string_view tb, const std::vector<Token>& b, std::size_t b0, std::size_t b1,
                 std::vector<char>& common_a, std::vector<char>& common_b,
                 std::vector<uint32_t>& table) {
  const std::size_t n = a1 - a0;
  const std::size_t m = b1 - b0;
  table.assign((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> uint32_t& { return table[i * (m + 1) + j]; };
  // Suffix lengths, so the walk below goes forwards.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = slice(ta, a[a0 + i]) == slice(tb, b[b0 + j])
                     ? at(i + 1, j + 1) + 1
                     : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n && j < m) {
    if (slice(ta, a[a0 + i]) == slice(tb, b[b0 + j])) {
      common_a[a0 + i] = 1;
      common_b[b0 + j] = 1;
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
}

// Spans of the tokens not marked common; changed tokens separated only by
// white space make one span, and white space at a span's ends is left out
// unless the span is nothing else.
void emit_spans(uint32_t line, std::string_view text, const std::vector<Token>& tokens,
                const std::vector<char>& common, std::vector<ChangedSpan>& out) {
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (common[i]) {
      ++i;
      continue;
    }
    ChangedSpan span{line, tokens[i].begin, tokens[i].end};
    std::size_t j = i + 1;
    while (j < tokens.size()) {
      if (!common[j]) {
        span.end = tokens[j].end;
        ++j;
        continue;
      }
      // A common run of white space between two changed tokens joins them.
      std::size_t k = j;
      while (k < tokens.size() && common[k] && is_space(text, tokens[k])) ++k;
      if (k > j && k < tokens.size() && !common[k]) {
        j = k;
        continue;
      }
      break;
    }
    // White space at either end of a span with words in it stays unmarked.
    uint32_t b = span.begin;
    uint32_t e = span.end;
    while (b < e && class_of(static_cast<unsigned char>(text[b])) == CharClass::Space) ++b;
    while (e > b && class_of(static_cast<unsigned char>(text[e - 1])) == CharClass::Space) --e;
    if (b < e) {
      span.begin = b;
      span.end = e;
    }
    out.push_back(span);
    i = j;
  }
}

struct Scratch {
  std::vector<Token> a;
  std::vector<Token> b;
  std::vector<char> common_a;
  std::vector<char> common_b;
  std::vector<uint32_t> table;
  std::size_t cells_used = 0;
};

// Compares removed line `ra` with added line `rb`; appends their spans.
void compare_pair(const FileDiff& diff, std::size_t ra, std::size_t rb, Scratch& s,
                  std::vector<ChangedSpan>& removed, std::vector<ChangedSpan>& added) {
  const std::string_view ta = diff.lines[ra].text;
  const std::string_view tb = diff.lines[rb].text;
  if (ta == tb) return;
  tokenize(ta, s.a);
  tokenize(tb, s.b);
  const std::size_t na = s.a.size();
  const std::size_t nb = s.b.size();
  s.common_a.assign(na, 0);
  s.common_b.assign(nb, 0);
  std::size_t prefix = 0;
  while (prefix < na && prefix < nb && slice(ta, s.a[prefix]) == slice(tb, s.b[prefix])) {
    s.common_a[prefix] = s.common_b[prefix] = 1;
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < na - prefix && suffix < nb - prefix &&
         slice(ta, s.a[na - 1 - suffix]) == slice(tb, s.b[nb - 1 - suffix])) {
    s.common_a[na - 1 - suffix] = s.common_b[nb - 1 - suffix] = 1;
    ++suffix;
  }
  const std::size_t mid_a = na - prefix - suffix;
  const std::size_t mid_b = nb - prefix - suffix;
  const std::size_t cells = (mid_a + 1) * (mid_b + 1);
  if (mid_a > 0 && mid_b > 0 && cells <= kPairCells && s.cells_used + cells <= kBlockCells) {
    s.cells_used += cells;
    mark_common(ta, s.a, prefix, na - suffix, tb, s.b, prefix, nb - suffix, s.common_a, s.common_b,
                s.table);
  }
  // Too little in common: the line changed as a whole.
  std::size_t shared = 0;
  for (std::size_t i = 0; i < na; ++i) {
    if (s.common_a[i] && !is_space(ta, s.a[i])) shared += s.a[i].end - s.a[i].begin;
  }
  const std::size_t longer = std::max(non_space_bytes(ta), non_space_bytes(tb));
  if (shared * 3 < longer) return;
  emit_spans(static_cast<uint32_t>(ra), ta, s.a, s.common_a, removed);
  emit_spans(static_cast<uint32_t>(rb), tb, s.b, s.common_b, added);
}

}  // namespace

std::span<const ChangedSpan> WordChanges::for_line(std::size_t line) const {
  const auto first =
      std::lower_bound(spans.begin(), spans.end(), line,
                       [](const ChangedSpan& s, std::size_t l) { return s.line < l; });
  auto last = first;
  while (last != spans.end() && last->line == line) ++last;
  return {first, last};
}

std::vector<PairRun> pair_runs(const FileDiff& diff) {
  std::vector<PairRun> runs;
  const std::size_t n = diff.lines.size();
  std::size_t i = 0;
  while (i < n) {
    if (diff.lines[i].kind != DiffLineKind::Removed) {
      ++i;
      continue;
    }
    const std::size_t removed_begin = i;
    const uint32_t hunk = diff.lines[removed_begin].hunk;
    while (i < n && diff.lines[i].kind == DiffLineKind::Removed && diff.lines[i].hunk == hunk) ++i;
    const std::size_t added_begin = i;
    while (i < n && diff.lines[i].kind == DiffLineKind::Added && diff.lines[i].hunk == hunk) ++i;
    const std::size_t pairs = std::min(added_begin - removed_begin, i - added_begin);
    if (pairs > 0) {
      runs.push_back(PairRun{static_cast<uint32_t>(removed_begin),
                             static_cast<uint32_t>(added_begin), static_cast<uint32_t>(pairs)});
    }
  }
  return runs;
}

namespace {

// Compares the pairs [first, first + WORD_BLOCK_PAIRS) of `run` (as many as
// it has) with one budget; appends the spans of their removed and added lines.
void compare_block(const FileDiff& diff, const PairRun& run, uint32_t first, Scratch& scratch,
                   std::vector<ChangedSpan>& removed, std::vector<ChangedSpan>& added) {
  scratch.cells_used = 0;
  const uint32_t last = std::min(run.pairs, first + WORD_BLOCK_PAIRS);
  for (uint32_t p = first; p < last; ++p) {
    compare_pair(diff, run.removed + p, run.added + p, scratch, removed, added);
  }
}

}  // namespace

WordChanges word_changes(const FileDiff& diff) {
  WordChanges out;
  Scratch scratch;
  std::vector<ChangedSpan> removed;
  std::vector<ChangedSpan> added;
  for (const PairRun& run : pair_runs(diff)) {
    removed.clear();
    added.clear();
    for (uint32_t first = 0; first < run.pairs; first += WORD_BLOCK_PAIRS) {
      compare_block(diff, run, first, scratch, removed, added);
    }
    out.spans.insert(out.spans.end(), removed.begin(), removed.end());
    out.spans.insert(out.spans.end(), added.begin(), added.end());
  }
  return out;
}

std::span<const ChangedSpan> LazyWordChanges::for_line(const FileDiff& diff, std::size_t line) {
  if (!runs_) runs_ = pair_runs(diff);
  const std::vector<PairRun>& runs = *runs_;
  // The last run starting at or before the line.
  auto it = std::upper_bound(runs.begin(), runs.end(), line,
                             [](std::size_t l, const PairRun& r) { return l < r.removed; });
  if (it == runs.begin()) return {};
  --it;
  uint32_t pair = 0;
  if (line < it->removed + it->pairs) {
    pair = static_cast<uint32_t>(line - it->removed);
  } else if (line >= it->added && line < it->added + it->pairs) {
    pair = static_cast<uint32_t>(line - it->added);
  } else {
    return {};
  }
  const uint32_t block = pair / WORD_BLOCK_PAIRS;
  const uint64_t key = (static_cast<uint64_t>(it - runs.begin()) << 32) | block;
  auto found = blocks_.find(key);
  if (found == blocks_.end()) {
    Scratch scratch;
    std::vector<ChangedSpan> removed;
    std::vector<ChangedSpan> added;
    compare_block(diff, *it, block * WORD_BLOCK_PAIRS, scratch, removed, added);
    // Added lines come after removed ones, so the block stays sorted by line.
    removed.insert(removed.end(), added.begin(), added.end());
    found = blocks_.emplace(key, std::move(removed)).first;
  }
  const std::vector<ChangedSpan>& spans = found->second;
  const auto first =
      std::lower_bound(spans.begin(), spans.end(), line,
                       [](const ChangedSpan& s, std::size_t l) { return s.line < l; });
  auto last = first;
  while (last != spans.end() && last->line == line) ++last;
  return {first, last};
}

void LazyWordChanges::clear() {
  runs_.reset();
  blocks_.clear();
}

}  // namespace gitclient
