/*
 * Measures code lines in columns and uses those counts to lay out and draw them. A tab moves to
 * the next tab stop, and each UTF-8 character counts as one column. wrap_breaks and
 * append_line_rows split a line into rows no wider than the wrap width, and layout_unified_rows
 * builds those rows for every line after the leading meta lines. draw_code_columns draws only the
 * bytes of one row that fall inside the canvas clip. advance_column is the one step all scans
 * share, so a column found while laying out agrees with the one found while drawing. column_marks
 * records restart points so that drawing a far-scrolled long line need not scan from byte 0.
 */
#include "draw/diff_text_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "diff/diff_header.h"
#include "draw/diff_panel.h"

namespace gitclient {
namespace {

using shell::Canvas;
using shell::Color;
using shell::Point;
using shell::Rect;

// Every run of code text is drawn in this style, but its x comes from columns times the advance,
// never from measuring with it.
const shell::TextStyle kCode = shell::TextStyle::code(DIFF_CODE_SIZE);

// Whitespace marks and the trailing-whitespace tint.
constexpr uint8_t kTrailingAlpha = 80;

// Only these three kinds are wrapped, counted toward the widest line and drawn column by column;
// any other kind keeps one unwrapped row.
bool is_code_kind(DiffLineKind kind) {
  return kind == DiffLineKind::Context || kind == DiffLineKind::Added ||
         kind == DiffLineKind::Removed;
}

// A UTF-8 continuation byte has the pattern 10xxxxxx, so counting only the other bytes gives one
// column per encoded character: a two-byte "é" counts 1.
bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Columns of `s`, which holds no tab.
uint64_t plain_columns(std::string_view s) {
  uint64_t n = 0;
  for (const char c : s) n += !is_continuation_byte(c);
  return n;
}

// A tab drawn as a faint arrow across its width.
void draw_tab_mark(Canvas& canvas, double left, double right, double mid, Color c) {
  // The arrow is inset 2 px at each end, so a tab narrower than 6 px would leave under 2 px of
  // shaft and draws nothing.
  const double a = left + 2;
  const double b = right - 2;
  if (b - a < 2) return;
  canvas.line(Point{a, mid}, Point{b, mid}, 1, c);
  // Two 3 px strokes back from the tip form the arrowhead.
  canvas.line(Point{b - 3, mid - 3}, Point{b, mid}, 1, c);
  canvas.line(Point{b - 3, mid + 3}, Point{b, mid}, 1, c);
}

}  // namespace

// Every column computation goes through this, so a zero or negative width from settings can never
// reach the tab-stop division.
int clamp_tab_width(int tab_width) {
  return std::clamp(tab_width, MIN_TAB_WIDTH, MAX_TAB_WIDTH);
}

uint64_t advance_column(std::string_view s, std::size_t& at, uint64_t column, int tab_width) {
  // Consumes the lead byte here and its continuation bytes below, so `at` always ends on the next
  // character's start.
  const char c = s[at++];
  if (c == '\t') {
    const uint64_t tab = static_cast<uint64_t>(clamp_tab_width(tab_width));
    // Tab stop: with width 4, a tab at column 5 goes to (5/4+1)*4 = 8 and a tab at column 8 goes
    // to 12, so a tab takes 1 to tab_width columns.
    return (column / tab + 1) * tab;
  }
  while (at < s.size() && is_continuation_byte(s[at])) ++at;
  return column + 1;
}

// Applies the same rule as advance_column in one pass without a byte index; for example "a\tb" at
// width 4 goes 1, then 4, then 5.
uint64_t display_columns(std::string_view s, int tab_width) {
  const uint64_t tab = static_cast<uint64_t>(clamp_tab_width(tab_width));
  uint64_t column = 0;
  for (const char c : s) {
    if (c == '\t') {
      column = (column / tab + 1) * tab;
    } else {
      column += !is_continuation_byte(c);
    }
  }
  return column;
}

// Walks the line one character at a time, keeping the byte and column where the current row began,
// and starts a new row at any character whose end would push the row past `columns`.
std::vector<ColumnMark> wrap_breaks(std::string_view line, int tab_width, uint32_t columns) {
  std::vector<ColumnMark> breaks;
  // Zero columns means no wrapping, so no breaks are returned.
  if (columns == 0) return breaks;
  std::size_t at = 0;
  uint64_t column = 0;
  std::size_t row_start = 0;
  uint64_t row_column = 0;
  while (at < line.size()) {
    const std::size_t b = at;
    const uint64_t next = advance_column(line, at, column, tab_width);
    // `b > row_start` keeps at least one character per row. With columns 4, "abcdef" breaks at
    // byte 4, because 'e' would end at column 5 and 5 - 0 > 4.
    if (next - row_column > columns && b > row_start) {
      // The recorded column is where the break character starts, which becomes the next row's
      // starting column.
      breaks.push_back(ColumnMark{static_cast<uint32_t>(b), column});
      row_start = b;
      row_column = column;
    }
    column = next;
  }
  return breaks;
}

// Non-code lines and lines that fit get one row covering the whole text at column 0; a longer code
// line gets one row ending at each break, then a last row.
uint64_t append_line_rows(const FileDiff& diff, std::size_t index, int tab_width,
                          uint32_t wrap_columns, std::vector<DiffRow>& out) {
  const DiffLine& line = diff.lines[index];
  const auto size = static_cast<uint32_t>(line.text.size());
  const auto at = static_cast<uint32_t>(index);
  if (!is_code_kind(line.kind)) {
    out.push_back(DiffRow{at, 0, size, 0, false});
    // Returning 0 keeps non-code lines out of the widest-line measure.
    return 0;
  }
  const uint64_t columns = display_columns(line.text, tab_width);
  if (wrap_columns == 0 || columns <= wrap_columns) {
    out.push_back(DiffRow{at, 0, size, 0, false});
    return columns;
  }
  uint32_t begin = 0;
  uint64_t column = 0;
  bool continuation = false;
  // Each break closes the row before it and opens the next; only the first row is not flagged as a
  // continuation.
  for (const ColumnMark& b : wrap_breaks(line.text, tab_width, wrap_columns)) {
    out.push_back(DiffRow{at, begin, b.byte, static_cast<uint32_t>(column), continuation});
    begin = b.byte;
    column = b.column;
    continuation = true;
  }
  // The last row runs from the last break to the end of the text.
  out.push_back(DiffRow{at, begin, size, static_cast<uint32_t>(column), true});
  return columns;
}

// Row line indices still point into diff.lines, but the leading meta lines get no rows; widest is
// the largest value append_line_rows returns, so only code lines count.
DiffRowLayout layout_unified_rows(const FileDiff& diff, int tab_width, uint32_t wrap_columns) {
  DiffRowLayout out;
  const std::size_t n = diff.lines.size();
  const std::size_t first = leading_meta_lines(diff);
  // One row per line is reserved; wrapped lines grow the vector past this.
  out.rows.reserve(n - first);
  for (std::size_t i = first; i < n; ++i) {
    out.widest = std::max(out.widest, append_line_rows(diff, i, tab_width, wrap_columns, out.rows));
  }
  return out;
}

// Uses the same measure as the layout's widest, taken over every line of the diff without building
// rows.
uint64_t widest_code_line(const FileDiff& diff, int tab_width) {
  uint64_t widest = 0;
  for (const DiffLine& line : diff.lines) {
    if (is_code_kind(line.kind)) widest = std::max(widest, display_columns(line.text, tab_width));
  }
  return widest;
}

// The first mark is at or after column COLUMN_MARK_STEP, and each later one is at or after the
// next multiple past the previous mark's column.
std::vector<ColumnMark> column_marks(std::string_view line, int tab_width) {
  std::vector<ColumnMark> marks;
  std::size_t at = 0;
  uint64_t column = 0;
  uint64_t next_mark = COLUMN_MARK_STEP;
  while (at < line.size()) {
    // The check runs before advancing, so each mark pairs a character's start byte with the column
    // it begins at.
    if (column >= next_mark) {
      marks.push_back(ColumnMark{static_cast<uint32_t>(at), column});
      // With step 1024, a tab jumping from 1022 to 1026 yields a mark at 1026, and the next target
      // becomes (1026/1024+1)*1024 = 2048.
      next_mark = (column / COLUMN_MARK_STEP + 1) * COLUMN_MARK_STEP;
    }
    column = advance_column(line, at, column, tab_width);
  }
  return marks;
}

// Scans back over spaces and tabs: "ab  " gives 2, "  " gives 0, and "ab" gives npos because
// nothing was skipped.
std::size_t trailing_white_space(std::string_view line) {
  std::size_t k = line.size();
  while (k > 0 && (line[k - 1] == ' ' || line[k - 1] == '\t')) --k;
  return k == line.size() ? std::string_view::npos : k;
}

// Works over one visible byte range [vb, ve) in three passes: the optional trailing tint and
// whitespace marks, tokenizing into `scratch`, then drawing same-coloured runs at computed x
// positions.
void draw_code_columns(Canvas& canvas, const shell::TextRenderer& text, const shell::Theme& theme,
                       std::string_view line, std::size_t begin, std::size_t end, uint64_t column,
                       double left, double text_top, double row_top, double row_height,
                       const CodeColumnsStyle& style, const std::vector<ColumnMark>* marks,
                       std::vector<SyntaxToken>& scratch) {
  // Clamping `end` to the text means an empty or inverted range draws nothing.
  end = std::min(end, line.size());
  if (begin >= end) return;
  const Rect clip = canvas.clip_bounds();
  // A non-positive advance falls back to 1, so the column arithmetic below never divides by zero
  // or runs backwards.
  const double adv = style.advance > 0 ? style.advance : 1;
  if (left >= clip.right || clip.is_empty()) return;
  const int tab = clamp_tab_width(style.tab_width);

  // The visible columns [lo, hi).
  uint64_t lo = column;
  // lo is the first column reaching the clip's left edge: with left 100, clip.left 130 and advance
  // 7.5, floor(4) = 4 columns are skipped. hi adds one column past the right edge so a partly
  // shown character is kept.
  if (clip.left > left) lo += static_cast<uint64_t>(std::floor((clip.left - left) / adv));
  const uint64_t hi = column + static_cast<uint64_t>(std::ceil((clip.right - left) / adv)) + 1;

  // The first character reaching into the visible columns.
  std::size_t b = begin;
  uint64_t c = column;
  // Marks are used only when lo lies more than one step past the row start. The last mark at or
  // before lo is taken, and only if it falls inside this row's bytes and columns.
  if (marks != nullptr && !marks->empty() && lo > column + COLUMN_MARK_STEP) {
    auto it = std::upper_bound(marks->begin(), marks->end(), lo,
                               [](uint64_t v, const ColumnMark& m) { return v < m.column; });
    if (it != marks->begin()) {
      --it;
      if (it->byte >= begin && it->byte < end && it->column >= column) {
        b = it->byte;
        c = it->column;
      }
    }
  }
  // Skips whole characters that end at or before lo, so a tab straddling lo is kept and drawn from
  // its own start column.
  while (b < end) {
    std::size_t nb = b;
    const uint64_t nc = advance_column(line, nb, c, tab);
    if (nc > lo) break;
    b = nb;
    c = nc;
  }
  const std::size_t vb = b;
  const uint64_t vc = c;
  while (b < end && c < hi) c = advance_column(line, b, c, tab);
  const std::size_t ve = b;
  // No part of the row lies inside the clip.
  if (vb >= ve) return;
  // x is measured from the row's start column, so x_of(column) equals `left`.
  const auto x_of = [&](uint64_t col) { return left + static_cast<double>(col - column) * adv; };

  if (style.show_whitespace) {
    const Color faint = theme.colors.text_faint;
    const double mid = row_top + row_height / 2;
    std::optional<double> tint_left;
    double tint_right = 0;
    b = vb;
    c = vc;
    // Marks are drawn after the tint, so both loops walk the same bytes.
    while (b < ve) {
      const std::size_t at = b;
      const uint64_t nc = advance_column(line, b, c, tab);
      // Every visible character at or after trailing_from widens one tint rectangle, from the
      // first such character's left edge to the last one's right edge; with npos nothing
      // qualifies.
      if (at >= style.trailing_from) {
        if (!tint_left) tint_left = x_of(c);
        tint_right = x_of(nc);
      }
      c = nc;
    }
    if (tint_left) {
      canvas.fill_rect(Rect{*tint_left, row_top, tint_right, row_top + row_height},
                       theme.colors.danger.with_alpha(kTrailingAlpha));
    }
    b = vb;
    c = vc;
    while (b < ve) {
      const char ch = line[b];
      const uint64_t nc = advance_column(line, b, c, tab);
      if (ch == ' ') {
        // A space is a small dot centred in its single column.
        canvas.fill_circle(Point{x_of(c) + adv / 2, mid}, 1.1, faint);
      } else if (ch == '\t') {
        // A tab's arrow spans its real width, up to the next tab stop.
        draw_tab_mark(canvas, x_of(c), x_of(nc), mid, faint);
      }
      c = nc;
    }
  }

  // Clearing here keeps tokens from an earlier row out of this one.
  scratch.clear();
  if (style.syntax) {
    // A long line is highlighted from its first visible character on.
    if (line.size() <= LONG_LINE_BYTES) {
      // A short line is tokenized whole, so a token beginning left of the clip keeps its kind;
      // parts outside [vb, ve) are trimmed below.
      highlight_line(line, style.language, scratch);
    } else {
      highlight_line(line.substr(vb, ve - vb), style.language, scratch);
    }
  } else {
    // Without highlighting, the visible bytes form one token, coloured with style.plain.
    scratch.push_back(SyntaxToken{line.substr(vb, ve - vb), TokenKind::Plain});
  }

  // Runs of one colour between tabs are drawn whole, at the column they
  // start at; blanks join any run (they draw nothing).
  std::size_t run_begin = vb;
  std::size_t run_end = vb;
  uint64_t run_column = vc;
  std::optional<Color> run_color;
  // Draws the pending run at its start column, then forgets its colour; a run of only blanks never
  // got a colour and draws nothing.
  const auto flush = [&] {
    if (run_end > run_begin && run_color) {
      text.draw_text_styled(canvas, line.substr(run_begin, run_end - run_begin),
                            Point{x_of(run_column), text_top}, kCode, *run_color);
    }
    run_color.reset();
  };
  c = vc;
  for (const SyntaxToken& token : scratch) {
    // A token's byte range is taken from where its text view starts relative to line.data().
    const auto tb = static_cast<std::size_t>(token.text.data() - line.data());
    const std::size_t te = tb + token.text.size();
    // A token ending before vb is skipped, and the first token starting at or past ve ends the
    // walk.
    if (te <= vb) continue;
    if (tb >= ve) break;
    const Color color = style.syntax ? token_color(theme, token.kind) : style.plain;
    // A token cut by vb or ve is drawn only within the visible range.
    std::size_t p = std::max(tb, vb);
    const std::size_t q = std::min(te, ve);
    while (p < q) {
      // A tab draws no glyph: it ends the current run, and the next run starts at the tab stop.
      if (line[p] == '\t') {
        flush();
        std::size_t at = p;
        c = advance_column(line, at, c, tab);
        p = at;
        run_begin = run_end = p;
        run_column = c;
        continue;
      }
      // Searched within the token only: a long line is never scanned whole.
      const std::size_t tab_at = line.substr(p, q - p).find('\t');
      const std::size_t stop = tab_at == std::string_view::npos ? q : p + tab_at;
      const std::string_view piece = line.substr(p, stop - p);
      // A spaces-only piece neither sets nor changes the run colour, so blanks never split a run,
      // but it still extends run_end and the column.
      const bool blank = piece.find_first_not_of(' ') == std::string_view::npos;
      // A coloured piece of another colour closes the run before it and opens a new one at its own
      // byte and column.
      if (!blank && run_color && *run_color != color) {
        flush();
        run_begin = run_end = p;
        run_column = c;
      }
      if (!blank) run_color = color;
      run_end = stop;
      // The piece holds no tab, so it takes one column per character.
      c += plain_columns(piece);
      p = stop;
    }
  }
  // Draws the last open run.
  flush();
}

}  // namespace gitclient
