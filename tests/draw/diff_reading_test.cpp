// Reading a diff: tab stops, whitespace marks, wrapped rows, the sideways
// offset and the file header's summary in place of the raw header lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "diff/diff_header.h"
#include "draw/diff_panel.h"
#include "draw/diff_text_layout.h"
#include "drawn_text_recorder.h"
#include "shell/raster.h"

namespace gitclient {
namespace {

using draw_test::DrawnText;
using draw_test::DrawnTextRecorder;
using shell::Rect;
using shell::Theme;

FileDiff patch_of(std::string path, std::string body) {
  std::string patch = "diff --git a/" + path + " b/" + path + "\nindex 1..2 100644\n--- a/" + path +
                      "\n+++ b/" + path + "\n" + body;
  return file_diff_for_path(std::move(path), std::move(patch));
}

class DiffReading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { draw_test::use_offscreen_platform(); }

  DiffPanelResult draw(const FileDiff& diff, DiffPanelInput in, double width = 900,
                       double height = 500) {
    diffs.clear();
    diffs[{diff.path, false}] = diff;
    in.selected = DiffSelection{diff.path, ChangeArea::Unstaged, {}};
    in.diffs = &diffs;
    in.has_root = true;
    in.syntax_highlight = false;
    raster = std::make_unique<shell::Raster>(width, height);
    recorder = std::make_unique<DrawnTextRecorder>(raster->text());
    return draw_diff_panel(raster->canvas(), *recorder, theme, Rect{0, 0, width, height}, in);
  }
  double advance() const { return code_advance(raster->text()); }
  DiffMetrics metrics(const FileDiff& d) const { return diff_metrics(d, raster->text(), theme); }
  // The first drawn text equal to `s` on any row, or null.
  const DrawnText* drawn(std::string_view s) const { return recorder->find(s); }

  Theme theme = Theme::light();
  FileDiffMap diffs;
  std::unique_ptr<shell::Raster> raster;
  std::unique_ptr<DrawnTextRecorder> recorder;
};

TEST_F(DiffReading, TabsReachTheNextTabStop) {
  struct Case {
    int tab_width;
    const char* line;
    const char* piece;  // a stretch drawn on its own after a tab
    int column;         // where it starts
  };
  const Case cases[] = {
      {4, "\tx\t= 1", "x", 4}, {4, "\tx\t= 1", "= 1", 8},   {4, "ab\tc", "c", 4},
      {4, "abcd\te", "e", 8},  {8, "\tx\t= 1", "x", 8},     {8, "\tx\t= 1", "= 1", 16},
      {8, "ab\tc", "c", 8},    {8, "abcdefgh\ti", "i", 16}, {2, "a\tb", "b", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.tab_width));
    shell::Raster line_raster(600, 40);
    DrawnTextRecorder rec(line_raster.text());
    std::vector<SyntaxToken> scratch;
    draw_code_line(line_raster.canvas(), rec, theme, c.line, "c", {10, 0}, false, theme.colors.text,
                   scratch, c.tab_width);
    const DrawnText* d = rec.find(c.piece);
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(d->at.x, 10 + c.column * code_advance(line_raster.text()), 1e-6);
    if (std::string_view(c.line).ends_with(c.piece)) {
      EXPECT_EQ(display_columns(c.line, c.tab_width),
                static_cast<uint64_t>(c.column) + std::string_view(c.piece).size());
    }
  }
}

TEST_F(DiffReading, TheBodyUsesTheTabWidthOfTheSettings) {
  const FileDiff d = patch_of("a.c", "@@ -1 +1 @@\n-x\n+\tint y;\n");
  for (const int tab : {4, 8}) {
    DiffPanelInput in;
    in.tab_width = tab;
    const DiffPanelResult r = draw(d, in);
    const DrawnText* t = drawn("int y;");
    ASSERT_NE(t, nullptr) << tab;
    EXPECT_NEAR(t->at.x, r.body.left + metrics(d).code_x + 14 + tab * advance(), 1e-6) << tab;
  }
}

TEST_F(DiffReading, WhitespaceMarksAndTrailingTintOnlyWhenShown) {
  // Row 0 the hunk header, row 1 the removed line, row 2 the added line
  // "\tx = 1;  " (tab, spaces, two trailing spaces), row 3 a context line
  // with trailing spaces of its own.
  const FileDiff d = patch_of("a.c", "@@ -1,2 +1,2 @@\n-x\n+\tx = 1;  \n ctx  \n");
  const auto pixels = [&](bool shown) {
    DiffPanelInput in;
    in.show_whitespace = shown;
    const DiffPanelResult r = draw(d, in);
    const DiffMetrics m = metrics(d);
    const double adv = advance();
    const double left = r.body.left + m.code_x + 14;
    const auto mid = [&](int row) { return r.body.top + (row + 0.5) * m.row_height; };
    struct Seen {
      shell::Color tab, space, trailing, row, context_trailing, context_row;
    } s{};
    s.tab = raster->pixel_at({left + 2 * adv, mid(2)});              // across the tab
    s.space = raster->pixel_at({left + 5.5 * adv, mid(2)});          // the blank after "x"
    s.trailing = raster->pixel_at({left + 10.5 * adv, mid(2) - 4});  // a trailing blank
    s.row = raster->pixel_at({left + 30 * adv, mid(2) - 4});         // past the text
    s.context_trailing = raster->pixel_at({left + 3.5 * adv, mid(3) - 4});
    s.context_row = raster->pixel_at({left + 30 * adv, mid(3) - 4});
    return s;
  };
  const auto off = pixels(false);
  const auto on = pixels(true);
  // Off: only the row's tint where the white space is.
  EXPECT_EQ(off.tab, off.row);
  EXPECT_EQ(off.space, off.row);
  EXPECT_EQ(off.trailing, off.row);
  // On: the tab's arrow, the space's dot and the trailing blanks' error tint.
  EXPECT_NE(on.tab, on.row);
  EXPECT_NE(on.space, on.row);
  EXPECT_NE(on.trailing, on.row);
  // Towards the danger colour.
  const auto distance = [](shell::Color a, shell::Color b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
  };
  EXPECT_LT(distance(on.trailing, theme.colors.danger), distance(on.row, theme.colors.danger));
  // Trailing blanks of a context line are not an error.
  EXPECT_EQ(on.context_trailing, on.context_row);
}

TEST_F(DiffReading, WrappedLinesContinueOnRowsWithoutNumbers) {
  const std::string long_line(300, 'w');
  const FileDiff d = patch_of(
      "a.txt", "@@ -1,2 +1,3 @@\n first\n+" + long_line + "\n last\n@@ -40 +41 @@\n-old\n+new\n");
  DiffPanelInput in;
  in.wrap_lines = true;
  const DiffPanelResult r = draw(d, in);
  const DiffMetrics m = metrics(d);
  const uint32_t columns = wrap_columns_for(r.body.width(), m, advance());
  ASSERT_GT(columns, 20u);
  ASSERT_LT(columns, 300u);
  const std::size_t long_rows = (300 + columns - 1) / columns;
  ASSERT_GE(long_rows, 2u);

  // Rows: hunk header, "first", the long line's rows, "last", hunk header,
  // "-old", "+new".
  const std::size_t rows = 1 + 1 + long_rows + 1 + 3;
  EXPECT_DOUBLE_EQ(r.content_height, static_cast<double>(rows) * m.row_height + 8);
  const auto text_top = [&](std::size_t row) {
    return r.body.top + static_cast<double>(row) * m.row_height + m.text_dy;
  };
  // Each row of the long line draws one stretch of `columns` characters
  // (the last the rest), all starting at the text column.
  for (std::size_t k = 0; k < long_rows; ++k) {
    const std::size_t size = k + 1 < long_rows ? columns : 300 - columns * (long_rows - 1);
    const DrawnText* piece = nullptr;
    for (const DrawnText& t : recorder->drawn) {
      if (t.at.y == text_top(2 + k) && t.text == std::string(size, 'w')) piece = &t;
    }
    ASSERT_NE(piece, nullptr) << "row " << k;
    EXPECT_NEAR(piece->at.x, r.body.left + m.code_x + 14, 1e-6);
    EXPECT_LE(piece->at.x + piece->width, r.body.right);
  }
  // Numbers and the marker only on the line's first row.
  std::vector<std::string> first_row, continuation;
  for (const DrawnText& t : recorder->drawn) {
    if (t.at.y == text_top(2)) first_row.push_back(t.text);
    if (t.at.y == text_top(3)) continuation.push_back(t.text);
  }
  EXPECT_NE(std::find(first_row.begin(), first_row.end(), "2"), first_row.end());
  EXPECT_NE(std::find(first_row.begin(), first_row.end(), "+"), first_row.end());
  EXPECT_EQ(continuation, std::vector<std::string>{std::string(columns, 'w')});
  // "last" follows the wrapped rows with its numbers 2 and 3.
  const DrawnText* last = drawn("last");
  ASSERT_NE(last, nullptr);
  EXPECT_DOUBLE_EQ(last->at.y, text_top(2 + long_rows));

  // The second hunk's buttons sit on its header row below the wrapped rows.
  ASSERT_EQ(r.hunk_buttons.size(), 4u);
  const double header_top = r.body.top + static_cast<double>(3 + long_rows) * m.row_height;
  EXPECT_EQ(r.hunk_buttons[2].hunk, 1u);
  EXPECT_NEAR(r.hunk_buttons[2].rect.top, header_top + 2, 1e-9);
  // Wrapping leaves nothing to scroll sideways.
  EXPECT_EQ(r.hscroll_limit, 0);

  // Unwrapped: one row per line, the rest of the long line reached sideways.
  in.wrap_lines = false;
  const DiffPanelResult flat = draw(d, in);
  EXPECT_DOUBLE_EQ(flat.content_height, 7 * m.row_height + 8);
  EXPECT_NEAR(flat.hscroll_limit, 300 * advance() + 2 * m.pad - (flat.body.width() - m.code_x - 14),
              1e-6);
  EXPECT_NEAR(flat.hunk_buttons[2].rect.top, flat.body.top + 4 * m.row_height + 2, 1e-9);
}

// Side by side, each half wraps at its own edge; a pair takes as many rows
// as its taller cell, and the shorter cell stays its line's (tinted, hit by
// the pointer) down to the pair's last row.
TEST_F(DiffReading, WrappedSplitPairsTakeTheTallerCellsRows) {
  const std::string long_line(300, 'w');
  const FileDiff d = patch_of("a.txt", "@@ -1,3 +1,3 @@\n first\n-short\n+" + long_line +
                                           "\n last\n@@ -40 +41 @@\n-old\n+new\n");
  // Lines: 4 raw header lines, then the header (4), "first" (5), "-short"
  // (6), the long line (7), "last" (8), the second header (9), "-old" (10),
  // "+new" (11).
  ASSERT_EQ(d.lines[6].kind, DiffLineKind::Removed);
  ASSERT_EQ(d.lines[7].kind, DiffLineKind::Added);
  DiffPanelInput in;
  in.split = true;
  in.wrap_lines = true;
  in.show_whitespace = true;
  const DiffPanelResult r = draw(d, in);
  const DiffMetrics m = metrics(d);
  const double mid = r.body.left + r.body.width() / 2;
  const uint32_t columns = split_wrap_columns_for(r.body.width(), m, advance());
  ASSERT_GT(columns, 20u);
  ASSERT_LT(columns, 150u);
  const std::size_t long_rows = (300 + columns - 1) / columns;
  ASSERT_GE(long_rows, 3u);

  // Rows: header, "first", the pair's rows, "last", header, the old/new pair.
  EXPECT_DOUBLE_EQ(r.content_height,
                   static_cast<double>(1 + 1 + long_rows + 1 + 2) * m.row_height + 8);
  const auto row_top = [&](std::size_t row) {
    return r.body.top + static_cast<double>(row) * m.row_height;
  };
  // The right cell draws the long line a half's width at a time, inside its half.
  for (std::size_t k = 0; k < long_rows; ++k) {
    const std::size_t size = k + 1 < long_rows ? columns : 300 - columns * (long_rows - 1);
    std::vector<const DrawnText*> on_row;
    for (const DrawnText& t : recorder->drawn) {
      if (t.at.y == row_top(2 + k) + m.text_dy) on_row.push_back(&t);
    }
    std::vector<std::string> texts;
    for (const DrawnText* t : on_row) texts.push_back(t->text);
    SCOPED_TRACE("row " + std::to_string(k));
    const auto piece = std::find_if(on_row.begin(), on_row.end(), [&](const DrawnText* t) {
      return t->text == std::string(size, 'w');
    });
    ASSERT_NE(piece, on_row.end());
    EXPECT_NEAR((*piece)->at.x, mid + m.old_number_right + m.pad + 10, 1e-6);
    EXPECT_LE((*piece)->at.x + (*piece)->width, r.body.right);
    // Numbers (old 2 left, new 2 right) and "short" only on the pair's first row.
    if (k == 0) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), "2"), 2);
      EXPECT_EQ(std::count(texts.begin(), texts.end(), "short"), 1);
    } else {
      EXPECT_EQ(texts, std::vector<std::string>{std::string(size, 'w')});
    }
  }
  // The left cell keeps its removed tint on the pair's last row; the row
  // under "first" (context) does not have it.
  const shell::Point left_cell{r.body.left + 4, row_top(1 + long_rows) + m.row_height / 2};
  const shell::Point context_cell{r.body.left + 4, row_top(1) + m.row_height / 2};
  EXPECT_NE(raster->pixel_at(left_cell), raster->pixel_at(context_cell));
  const DrawnText* last = drawn("last");
  ASSERT_NE(last, nullptr);
  EXPECT_DOUBLE_EQ(last->at.y, row_top(2 + long_rows) + m.text_dy);

  // Every row of the pair is hit as its line, in either cell.
  std::vector<double> short_tops;
  std::vector<double> long_tops;
  for (const DiffRowHit& hit : r.rows) {
    if (hit.line == 6) short_tops.push_back(hit.rect.top);
    if (hit.line == 7) long_tops.push_back(hit.rect.top);
  }
  ASSERT_EQ(short_tops.size(), long_rows);
  EXPECT_EQ(short_tops, long_tops);
  EXPECT_DOUBLE_EQ(short_tops.back(), row_top(1 + long_rows));
  // The second hunk's buttons sit on its header row below the wrapped rows,
  // in the right half.
  ASSERT_EQ(r.hunk_buttons.size(), 4u);
  EXPECT_EQ(r.hunk_buttons[2].hunk, 1u);
  EXPECT_NEAR(r.hunk_buttons[2].rect.top, row_top(3 + long_rows) + 2, 1e-9);
  EXPECT_GT(r.hunk_buttons[2].rect.left, mid);
  EXPECT_EQ(r.hscroll_limit, 0);

  // Unwrapped: one row per pair, the rest reached sideways.
  in.wrap_lines = false;
  const DiffPanelResult flat = draw(d, in);
  EXPECT_DOUBLE_EQ(flat.content_height, 6 * m.row_height + 8);
  EXPECT_GT(flat.hscroll_limit, 0);
  EXPECT_NEAR(flat.hunk_buttons[2].rect.top, flat.body.top + 4 * m.row_height + 2, 1e-9);
}

TEST_F(DiffReading, SidewaysOffsetMovesTheTextNotTheGutter) {
  const FileDiff d = patch_of("a.txt", "@@ -1 +1 @@\n-old\n+0123456789abcdefghij\n");
  DiffPanelInput in;
  in.hscroll = 0;
  const DiffPanelResult r = draw(d, in);
  const DiffMetrics m = metrics(d);
  const double left = r.body.left + m.code_x + 14;
  const DrawnText* whole = drawn("0123456789abcdefghij");
  ASSERT_NE(whole, nullptr);
  const DrawnText* number = drawn("1");
  ASSERT_NE(number, nullptr);
  const double number_x = number->at.x;

  in.hscroll = 5 * advance();
  draw(d, in);
  // The first five characters are left of the text column: not drawn.
  const DrawnText* rest = drawn("56789abcdefghij");
  ASSERT_NE(rest, nullptr);
  EXPECT_NEAR(rest->at.x, left, 1e-6);
  ASSERT_NE(drawn("1"), nullptr);
  EXPECT_DOUBLE_EQ(drawn("1")->at.x, number_x);
  EXPECT_NE(drawn("+"), nullptr);
}

TEST_F(DiffReading, AHugeLineDrawsOnlyItsVisibleColumns) {
  // One 10 MB line, unwrapped far to the right and wrapped far down.
  std::string huge;
  huge.reserve(10'000'000);
  for (int i = 0; huge.size() < 10'000'000; ++i) huge += "token" + std::to_string(i % 1000) + ' ';
  const FileDiff d = patch_of("huge.txt", "@@ -0,0 +1 @@\n+" + huge + "\n");
  DiffPanelCache cache;
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrapped" : "unwrapped");
    DiffPanelInput in;
    in.cache = &cache;
    in.wrap_lines = wrap;
    in.show_whitespace = true;
    const DiffPanelResult first = draw(d, in, 1280, 800);
    if (wrap) {
      EXPECT_GT(first.content_height, 50'000 * metrics(d).row_height);
      in.scroll = first.content_height / 2;
    } else {
      EXPECT_GT(first.hscroll_limit, 5'000'000 * advance());
      in.hscroll = first.hscroll_limit / 2;
    }
    draw(d, in, 1280, 800);
    std::size_t drawn_bytes = 0;
    for (const DrawnText& t : recorder->drawn) drawn_bytes += t.text.size();
    EXPECT_GT(drawn_bytes, 100u);
    EXPECT_LT(drawn_bytes, 20'000u);
    for (const std::string& m : recorder->measured) EXPECT_LT(m.size(), 1000u);
  }
}

TEST_F(DiffReading, HeaderSaysWhatTheRawHeaderLinesSaid) {
  struct Case {
    const char* name;
    std::string path;
    std::string patch;
    std::string title;
    std::string summary;
  };
  const Case cases[] = {
      {"rename", "new.rs",
       "diff --git a/old.rs b/new.rs\nsimilarity index 92%\nrename from old.rs\n"
       "rename to new.rs\nindex 1..2 100644\n--- a/old.rs\n+++ b/new.rs\n"
       "@@ -1 +1 @@\n-a\n+b\n",
       "old.rs  \u2192  new.rs", "similarity 92%"},
      {"mode", "run.sh", "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n",
       "run.sh", "mode 100644 \u2192 100755"},
      {"binary", "img.png",
       "diff --git a/img.png b/img.png\nindex 1..2 100644\n"
       "Binary files a/img.png and b/img.png differ\n",
       "img.png", "binary"},
      {"new", "n.txt",
       "diff --git a/n.txt b/n.txt\nnew file mode 100644\nindex 0..1\n--- /dev/null\n"
       "+++ b/n.txt\n@@ -0,0 +1 @@\n+hi\n",
       "n.txt", "new file"},
      {"deleted", "d.txt",
       "diff --git a/d.txt b/d.txt\ndeleted file mode 100644\nindex 1..0\n"
       "--- a/d.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-bye\n",
       "d.txt", "deleted"},
      {"new executable", "x",
       "diff --git a/x b/x\nnew file mode 100755\n--- /dev/null\n+++ b/x\n"
       "@@ -0,0 +1 @@\n+x\n",
       "x", "new file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDiff d = file_diff_for_path(c.path, c.patch);
    if (std::string(c.name) == "rename") d.old_path = "old.rs";
    EXPECT_EQ(diff_header_summary(d), c.summary);
    const DiffPanelResult r = draw(d, DiffPanelInput{}, 1000, 300);
    const DrawnText* title = drawn(c.title);
    const DrawnText* summary = drawn(c.summary);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(summary, nullptr);
    EXPECT_LT(summary->at.y, r.body.top);  // in the header band
    EXPECT_GT(summary->at.x, title->at.x + title->width);
    EXPECT_EQ(summary->color, theme.colors.text_muted);
    // None of the raw header lines is drawn.
    for (const DrawnText& t : recorder->drawn) {
      EXPECT_NE(t.text.rfind("diff --git", 0), 0u) << t.text;
      EXPECT_NE(t.text.rfind("index ", 0), 0u) << t.text;
      EXPECT_NE(t.text.rfind("--- ", 0), 0u) << t.text;
      EXPECT_NE(t.text.rfind("+++ ", 0), 0u) << t.text;
      EXPECT_NE(t.text.rfind("old mode", 0), 0u) << t.text;
    }
  }
  // Several facts at once, in a fixed order.
  FileDiff both = file_diff_for_path(
      "b.sh", std::string("diff --git a/a.sh b/b.sh\nold mode 100644\nnew mode 100755\n"
                          "similarity index 100%\nrename from a.sh\nrename to b.sh\n"));
  EXPECT_EQ(diff_header_summary(both), "similarity 100%  \u00b7  mode 100644 \u2192 100755");
  const FileHeaderSummary s = file_header_summary(both);
  EXPECT_EQ(s.similarity, 100);
  EXPECT_EQ(s.old_mode, "100644");
  EXPECT_EQ(s.new_mode, "100755");
}

TEST(DiffRowLayoutTest, WrapBreaksKeepTabStopsAndWholeCharacters) {
  // "é" is two bytes and one column; a tab that would cross the edge moves
  // to the next row.
  const std::string line = "ab\u00e9d\tefghij";
  const std::vector<ColumnMark> breaks = wrap_breaks(line, 4, 5);
  ASSERT_EQ(breaks.size(), 2u);
  EXPECT_EQ(breaks[0].byte, 5u);  // before the tab: "abéd" is 4 columns, the tab reaches 8
  EXPECT_EQ(breaks[0].column, 4u);
  // The second row holds the tab (columns 4 to 8) and "e"; "f" would end
  // at column 10, six from the row's start.
  EXPECT_EQ(breaks[1].byte, 7u);
  EXPECT_EQ(breaks[1].column, 9u);
}

}  // namespace
}  // namespace gitclient
