// The columns of code text in the diff view: tabs expanded to tab stops,
// the rows a diff's lines take in the body (one per line, or several when
// long lines wrap at the body's edge), and the drawing of the columns of one
// row that lie inside the clip. The code font is monospaced, so a column is
// one advance wide and every position is computed, never measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "diff/diff_model.h"
#include "diff/highlight.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr int DEFAULT_TAB_WIDTH = 4;
inline constexpr int MIN_TAB_WIDTH = 1;
inline constexpr int MAX_TAB_WIDTH = 16;

// Lines longer than this are highlighted from the first visible column only
// (the tokenizer keeps no state, so only a token cut by the left edge may
// read differently), and are scanned from the nearest column mark.
inline constexpr std::size_t LONG_LINE_BYTES = 4096;
// Columns between two marks of a long line.
inline constexpr uint32_t COLUMN_MARK_STEP = 1024;

// `tab_width` kept to [MIN_TAB_WIDTH, MAX_TAB_WIDTH].
int clamp_tab_width(int tab_width);

// The column after the character that starts at byte `at` of `s`, which
// starts at column `column`: a tab reaches the next multiple of `tab_width`,
// every other character takes one column. Returns the byte after it in `at`.
uint64_t advance_column(std::string_view s, std::size_t& at, uint64_t column, int tab_width);

// Columns of the whole of `s`.
uint64_t display_columns(std::string_view s, int tab_width);

// A place to start scanning a line from: the byte and its column.
struct ColumnMark {
  uint32_t byte = 0;
  uint64_t column = 0;
};

// One row of the body: a stretch of one line.
struct DiffRow {
  uint32_t line = 0;          // index into FileDiff::lines
  uint32_t begin = 0;         // byte offsets into the line's text
  uint32_t end = 0;           // one past the row's last byte
  uint32_t column = 0;        // column of `begin`
  bool continuation = false;  // a wrapped line's second or later row

  friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

// The rows of the unified layout, and the widest code line.
struct DiffRowLayout {
  std::vector<DiffRow> rows;
  uint64_t widest = 0;  // columns of the widest context, added or removed line
};

// Where `line` starts a new row when wrapped to `columns` (the first row,
// at byte 0, not included): a row ends before the first character that
// would reach past `columns` columns from the row's start; a row holds at
// least one character.
std::vector<ColumnMark> wrap_breaks(std::string_view line, int tab_width, uint32_t columns);

// Appends the rows of line `index` of `diff` to `out`: one, or with
// `wrap_columns` above 0 several when a context, added or removed line is
// longer than that. Returns the line's columns (0 for other lines).
uint64_t append_line_rows(const FileDiff& diff, std::size_t index, int tab_width,
                          uint32_t wrap_columns, std::vector<DiffRow>& out);

// Rows of the unified layout: every line but the file's raw header (its
// leading Meta lines), one row each; with `wrap_columns` above 0 a context,
// added or removed line longer than that continues on further rows.
DiffRowLayout layout_unified_rows(const FileDiff& diff, int tab_width, uint32_t wrap_columns);

// Columns of the widest context, added or removed line.
uint64_t widest_code_line(const FileDiff& diff, int tab_width);

// The first character at or after every COLUMN_MARK_STEP-th column of `line`.
std::vector<ColumnMark> column_marks(std::string_view line, int tab_width);

// How the columns of one row are drawn.
struct CodeColumnsStyle {
  std::string_view language;  // for the tokenizer
  bool syntax = true;
  shell::Color plain;  // text colour when not highlighting
  int tab_width = DEFAULT_TAB_WIDTH;
  double advance = 7.5;  // width of one column
  bool show_whitespace = false;
  // From this byte of the line on, white space is trailing and tinted as an
  // error (only while whitespace is shown); npos for none.
  std::size_t trailing_from = std::string_view::npos;
};

// Draws `line`'s bytes [begin, end), of which `begin` sits at `column` with
// its left edge at x = `left`, on the row [row_top, row_top + row_height)
// with the text's top at `text_top`. Only the characters inside the canvas's
// clip are laid out and drawn; `marks` (may be null) lets a long line start
// near the first visible column. `scratch` is reused between calls.
void draw_code_columns(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, std::string_view line, std::size_t begin,
                       std::size_t end, uint64_t column, double left, double text_top,
                       double row_top, double row_height, const CodeColumnsStyle& style,
                       const std::vector<ColumnMark>* marks, std::vector<SyntaxToken>& scratch);

// The byte where `line`'s trailing spaces and tabs start; npos when it ends
// in something else (or is empty).
std::size_t trailing_white_space(std::string_view line);

}  // namespace gitclient
