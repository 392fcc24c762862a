// The history list and the commit detail, drawn offscreen: row rectangles,
// lanes, dots and edges, badges and their elision, selection, skipping of
// off-screen rows, and the detail's fields and layout.
#include "draw/history_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "draw/draw_recorder.h"
#include "engine/graph_layout.h"
#include "engine/sample_repository.h"
#include "engine/snapshot.h"
#include "shell/raster.h"
#include "shell/theme.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using draw_recording::RecordingCanvas;
using draw_recording::RecordingText;
using draw_recording::Shape;
using shell::Color;
using shell::Rect;

// Compares only the r, g and b channels, each within `tolerance`, so pixel reads from the raster
// can be checked against theme colours without exact equality.
bool near(Color a, Color b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string hex_id(std::size_t n) {
  char buf[48];
  // Builds a 40-character id: `n + 0xabc000` as 7 hex digits, then `n` zero-padded to 33 hex
  // digits. For example, n = 1 gives "0abc001" followed by 32 zeros and a final "1". The first 7
  // characters therefore differ per commit, which keeps the drawn short ids distinct.
  std::snprintf(buf, sizeof buf, "%07zx%033zx", n + 0xabc000, n);
  return buf;
}

// A linear history of `n` synthetic commits, newest first.
std::vector<CommitInfo> linear_history(std::size_t n) {
  // Each row's only parent is the next row's id. The last row has no parent, so it is the root,
  // and the layout stays in a single lane.
  std::vector<CommitInfo> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows[i].id = hex_id(i);
    rows[i].summary = "Change number " + std::to_string(i);
    rows[i].author_name = "Ada Lovelace";
    rows[i].author_email = "ada@example.com";
    // The date string is not grammatical for i = 0 ("1 days ago"); the tests only search for it by
    // value.
    rows[i].relative_date = std::to_string(i + 1) + " days ago";
    if (i + 1 < n) rows[i].parents = {hex_id(i + 1)};
  }
  return rows;
}

// Splits on '\n' with getline. A trailing newline adds no empty final entry, so git output with
// three commits gives exactly three lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class HistoryViewTest : public ::testing::Test {
 protected:
  // Runs before every test, so each test's rasters are built on the offscreen platform.
  void SetUp() override { draw_recording::use_offscreen_platform(); }

  // Draws the list into `list` on a fresh raster, recording everything.
  HistoryListResult draw_list(const Rect& list, const std::vector<CommitInfo>& commits,
                              const GraphLayout& graph, std::size_t selected, double scroll = 0,
                              double scale = 1.0) {
    // The raster is 10 units larger than the list's right and bottom, so probes at the list's far
    // edges stay inside it. Every call replaces the raster and both recorders, so `canvas` and
    // `text` hold only the latest draw; tests that draw twice rely on this.
    raster = std::make_unique<shell::Raster>(list.right + 10, list.bottom + 10, scale);
    canvas = std::make_unique<RecordingCanvas>(raster->canvas());
    text = std::make_unique<RecordingText>(raster->text());
    // Selection is an index into `commits`. Passing `commits.size()` or more selects nothing.
    return draw_history_list(*canvas, *text, theme, list, commits, graph, selected, scroll);
  }

  // Returns whatever draw_commit_detail returns. ScrollMovesTheContentUp treats it as a height and
  // compares it with text positions.
  double draw_detail(const Rect& panel, const CommitInfo& commit, double scroll = 0) {
    raster = std::make_unique<shell::Raster>(panel.right + 10, panel.bottom + 10);
    canvas = std::make_unique<RecordingCanvas>(raster->canvas());
    text = std::make_unique<RecordingText>(raster->text());
    return draw_commit_detail(*canvas, *text, theme, panel, commit, scroll);
  }

  // Every expected colour below is read from this light theme, never hard-coded.
  shell::Theme theme = shell::Theme::light();
  std::unique_ptr<shell::Raster> raster;
  std::unique_ptr<RecordingCanvas> canvas;
  std::unique_ptr<RecordingText> text;
};

TEST_F(HistoryViewTest, LaneCentresFollowTheLaneGrid) {
  struct Case {
    double left;
    std::size_t lane;
    double x;
  };
  // The cases fit lane_x = left + 25 + 18 * lane. For example, left 100 and lane 2 gives 100 + 25
  // + 36 = 161, and left −20 and lane 5 gives −20 + 25 + 90 = 95.
  for (const Case& c : {Case{0, 0, 25}, Case{0, 1, 43}, Case{100, 2, 161}, Case{-20, 5, 95}}) {
    EXPECT_DOUBLE_EQ(lane_x(c.left, c.lane), c.x) << c.left << " lane " << c.lane;
  }
  // The text column: 16 + 18 per lane (at least one) + 8 + 6.
  EXPECT_DOUBLE_EQ(history_text_x(10, 0), 58);
  // A graph width of 0 is counted as one lane, so it matches width 1: 10 + 16 + 18 + 14 = 58.
  EXPECT_DOUBLE_EQ(history_text_x(10, 1), 58);
  // With three lanes: 10 + 16 + 54 + 14 = 94.
  EXPECT_DOUBLE_EQ(history_text_x(10, 3), 94);
}

TEST_F(HistoryViewTest, MetricsComeFromLineHeights) {
  auto r = shell::Raster(10, 10);
  const shell::TextRenderer& t = r.text();
  const HistoryMetrics m = history_metrics(t, theme);
  const double badge_line = t.line_height(shell::TextStyle::ui(12, shell::FontWeight::Semibold));
  // The badge height is the semibold 12 line height plus 2.5, but never below 18.
  EXPECT_DOUBLE_EQ(m.badge_height, std::max(badge_line + 2.5, 18.0));
  EXPECT_DOUBLE_EQ(m.summary_height,
                   t.line_height(shell::TextStyle::ui(13, shell::FontWeight::Semibold)));
  EXPECT_DOUBLE_EQ(m.author_height, t.line_height(shell::TextStyle::ui(12)));
  // The row stacks the badge line after a 9-unit top inset, a 3-unit gap, the summary, 2 units,
  // the author line and one space unit, with a floor of 68. The 9 and 3 reappear as the badge top
  // and the summary-after-badges offset in the badge tests.
  EXPECT_DOUBLE_EQ(m.row_height, std::max(m.badge_height + 9 + 3 + m.summary_height + 2 +
                                              m.author_height + theme.space_unit,
                                          68.0));
  EXPECT_DOUBLE_EQ(m.row_gap, theme.space_unit);
  // Content height is rows times pitch plus 8. An empty history is therefore 8 tall, not 0.
  EXPECT_DOUBLE_EQ(history_content_height(400, m), 400 * (m.row_height + m.row_gap) + 8);
  EXPECT_DOUBLE_EQ(history_content_height(0, m), 8);
}

// A real linear history, laid out and drawn: one lane, straight edges in
// lane_a, the text column at list left + 48, rows in git's order.
TEST_F(HistoryViewTest, LinearRepositoryDrawsOneStraightLane) {
  // This is a real git repository. Its three commits give a linear history whose subjects and ids
  // are later read back with git log.
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "First line of work");
  repo.commit_files({{"a.txt", "two\n"}}, "Second line of work");
  repo.commit_files({{"b.txt", "three\n"}}, "Third line of work");
  auto loaded = load_snapshot(repo.str());
  ASSERT_TRUE(loaded);
  std::vector<CommitInfo> commits = loaded->snapshot.commits;
  const GraphLayout graph = layout_graph(commits);
  // A linear history needs exactly one lane.
  ASSERT_EQ(graph.width, 1u);

  const Rect list{10, 20, 610, 620};
  const HistoryListResult out = draw_list(list, commits, graph, commits.size());
  const HistoryMetrics& m = out.metrics;

  ASSERT_EQ(out.rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Row i starts at list.top + i × (row_height + row_gap) and spans the full list width.
    const double top = 20 + i * (m.row_height + m.row_gap);
    EXPECT_EQ(out.rows[i], (Rect{10, top, 610, top + m.row_height})) << i;
  }

  const auto dots = canvas->of_kind(Shape::Kind::Circle);
  ASSERT_EQ(dots.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // A dot sits at its lane centre, lane_x(10, 0) = 35, vertically centred in its row.
    EXPECT_DOUBLE_EQ(dots[i].a.x, lane_x(10, 0));
    EXPECT_DOUBLE_EQ(dots[i].a.y, out.rows[i].center().y);
    // A plain (non-merge) commit's dot has radius 5.
    EXPECT_DOUBLE_EQ(dots[i].radius, 5);
    EXPECT_EQ(dots[i].color, theme.colors.lane_a);
    EXPECT_TRUE(near(raster->pixel_at(dots[i].a), theme.colors.lane_a));
  }
  // No edge changes lanes, so no curves are drawn.
  EXPECT_TRUE(canvas->of_kind(Shape::Kind::Bezier).empty());
  const auto edges = canvas->of_kind(Shape::Kind::Line);
  // Three commits linked parent to parent give two edges.
  ASSERT_EQ(edges.size(), 2u);
  for (const Shape& e : edges) {
    // Each edge is a vertical 2-unit stroke at x = 35, the lane-0 centre for a list starting at
    // 10.
    EXPECT_DOUBLE_EQ(e.a.x, 35);
    EXPECT_DOUBLE_EQ(e.b.x, 35);
    EXPECT_DOUBLE_EQ(e.width, 2);
    EXPECT_EQ(e.color, theme.colors.lane_a);
  }
  // Between two dots the edge shows in lane_a.
  EXPECT_TRUE(
      near(raster->pixel_at({35, out.rows[0].bottom + m.row_gap / 2 + 3}), theme.colors.lane_a));

  // Summaries and short ids agree with git, in git's order, at list left + 48.
  const auto subjects = lines_of(repo.git({"log", "--format=%s"}));
  // Both git log calls list newest first, which is the order of `commits` and of the rows.
  const auto ids = lines_of(repo.git({"log", "--format=%H"}));
  ASSERT_EQ(subjects.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto drawn = text->find(subjects[i]);
    ASSERT_EQ(drawn.size(), 1u) << subjects[i];
    // The text column is at 58 = history_text_x(10, 1), that is, list left + 48.
    EXPECT_DOUBLE_EQ(drawn[0].at.x, 58);
    // The newest row carries HEAD and main, so its summary is on the second line.
    const double summary_top =
        i == 0 ? out.rows[i].top + m.badge_top + m.badge_height + m.summary_after_badges
               : out.rows[i].top + m.summary_top;
    // Rows without badges put the summary at the fixed summary_top. The badged first row puts it
    // below the badge line.
    EXPECT_DOUBLE_EQ(drawn[0].at.y, summary_top);
    // The short id is the first 7 characters of the full id.
    const auto sid = text->find(ids[i].substr(0, 7));
    ASSERT_EQ(sid.size(), 1u);
    EXPECT_EQ(sid[0].style.family, shell::FontFamily::Code);
    const double sid_right =
        sid[0].at.x + raster->text().measure_styled(ids[i].substr(0, 7), sid[0].style).width;
    // The short id is right-aligned to list.right − 14 = 596: its left x plus its measured width
    // lands there.
    EXPECT_NEAR(sid_right, 610 - 14, 1e-9);
    // The short id is drawn at a fixed 10 below the row top, on the badge line.
    EXPECT_DOUBLE_EQ(sid[0].at.y, out.rows[i].top + 10);
  }
  // The author line: "·  " and the relative date after the author's name.
  const auto date = text->find("\u00B7  " + commits[0].relative_date);
  // The three commits were made moments apart, so they share one relative date and the same text
  // is found three times.
  ASSERT_EQ(date.size(), 3u);  // all three are "just now"
  EXPECT_EQ(date[0].color, theme.colors.text_muted);
  // The date string is muted and drawn at size 11.5.
  EXPECT_DOUBLE_EQ(date[0].style.size, 11.5);
}

// The sample's merge: a large dot with a hole, and the link to the second
// parent curving into lane 1 in lane 1's colour.
TEST_F(HistoryViewTest, MergeDotHasHoleAndSecondParentCurves) {
  LoadedSnapshot sample = sample_snapshot();
  std::vector<CommitInfo>& commits = sample.snapshot.commits;
  const GraphLayout graph = layout_graph(commits);
  // The sample history has a merge, so it needs two lanes.
  ASSERT_EQ(graph.width, 2u);

  const Rect list{0, 0, 640, 700};
  // This draw uses raster scale 2.0 (the last argument). The pixel probes below still use list
  // coordinates.
  const HistoryListResult out = draw_list(list, commits, graph, commits.size(), 0, 2.0);
  const double c0 = out.rows[0].center().y;
  const double c1 = out.rows[1].center().y;
  const double x0 = lane_x(0, 0);
  const double x1 = lane_x(0, 1);

  std::vector<Shape> at_merge;
  for (const Shape& s : canvas->of_kind(Shape::Kind::Circle)) {
    // Exact equality works here because the dot centre and the row centre come from the same
    // computation.
    if (s.a.y == c0) at_merge.push_back(s);
  }
  // A merge is drawn as two circles: a 6.5-radius dot in the lane colour, then a 2-radius
  // background-coloured hole on top.
  ASSERT_EQ(at_merge.size(), 2u);
  EXPECT_DOUBLE_EQ(at_merge[0].radius, 6.5);
  EXPECT_EQ(at_merge[0].color, theme.colors.lane_a);
  EXPECT_DOUBLE_EQ(at_merge[1].radius, 2);
  EXPECT_EQ(at_merge[1].color, theme.colors.background);
  // The hole is small, so its centre is allowed a wider tolerance of 24.
  EXPECT_TRUE(near(raster->pixel_at({x0, c0}), theme.colors.background, 24));
  // 4.5 from the centre lies between the hole (radius 2) and the rim (radius 6.5).
  EXPECT_TRUE(near(raster->pixel_at({x0 + 4.5, c0}), theme.colors.lane_a));
  // A plain commit's dot stays small: 6 away from its centre is background.
  EXPECT_TRUE(near(raster->pixel_at({x0 + 6, out.rows[2].center().y}), theme.colors.background));

  const auto curves = canvas->of_kind(Shape::Kind::Bezier);
  const auto to_second = std::find_if(curves.begin(), curves.end(),
                                      [&](const Shape& s) { return s.a.y == c0 && s.b.y == c1; });
  ASSERT_NE(to_second, curves.end());
  const double mid = (c0 + c1) / 2;
  EXPECT_DOUBLE_EQ(to_second->a.x, x0);
  EXPECT_DOUBLE_EQ(to_second->b.x, x1);
  // The control points sit straight below the start and straight above the end, both at mid
  // height. This makes the curve leave and enter its lanes vertically.
  EXPECT_DOUBLE_EQ(to_second->c1.x, x0);
  EXPECT_DOUBLE_EQ(to_second->c1.y, mid);
  EXPECT_DOUBLE_EQ(to_second->c2.x, x1);
  EXPECT_DOUBLE_EQ(to_second->c2.y, mid);
  // Success is the palette's second entry, lane 1's colour.
  EXPECT_EQ(to_second->color, theme.colors.success);
  // A point on the curve off the separator line that crosses its middle.
  const double t = 0.3, u = 1 - t;
  // This is the cubic Bézier at t = 0.3. With control x values x0, x0, x1, x1, the x terms fold
  // into two weights. For y, both middle terms are `mid`, and 3u²t + 3ut² = 3ut because u + t = 1.
  const shell::Point on_curve{x0 * (u * u * u + 3 * u * u * t) + x1 * (3 * u * t * t + t * t * t),
                              c0 * u * u * u + mid * 3 * u * t + c1 * t * t * t};
  EXPECT_TRUE(near(raster->pixel_at(on_curve), theme.colors.success, 12));
  // The link from lane 1 back into lane 0 takes the larger lane's colour.
  const auto back = std::find_if(curves.begin(), curves.end(),
                                 [&](const Shape& s) { return s.a.x == x1 && s.b.x == x0; });
  ASSERT_NE(back, curves.end());
  EXPECT_EQ(back->color, theme.colors.success);
}

TEST_F(HistoryViewTest, HeadAndBranchBadgesShareTheFirstLine) {
  LoadedSnapshot sample = sample_snapshot();
  std::vector<CommitInfo>& commits = sample.snapshot.commits;
  const GraphLayout graph = layout_graph(commits);
  const Rect list{0, 0, 640, 300};
  const HistoryListResult out = draw_list(list, commits, graph, commits.size());
  const HistoryMetrics& m = out.metrics;
  const Rect row = out.rows[0];
  // With two lanes, history_text_x(0, 2) = 16 + 36 + 14 = 66.
  const double text_x = history_text_x(0, 2);

  std::vector<Shape> pills;
  for (const Shape& s : canvas->of_kind(Shape::Kind::FillRounded)) {
    // Badges are found by their top edge, which is 9 below the row top.
    if (s.rect.top == row.top + 9) pills.push_back(s);
  }
  ASSERT_EQ(pills.size(), 2u);
  EXPECT_DOUBLE_EQ(pills[0].rect.left, text_x);
  EXPECT_DOUBLE_EQ(pills[0].rect.height(), m.badge_height);
  // A radius of half the height gives fully rounded ends.
  EXPECT_DOUBLE_EQ(pills[0].radius, m.badge_height / 2);
  // The HEAD pill is filled with accent and the branch pill with accent_soft.
  EXPECT_EQ(pills[0].color, theme.colors.accent);
  // Consecutive pills are separated by 6.
  EXPECT_DOUBLE_EQ(pills[1].rect.left, pills[0].rect.right + 6);
  EXPECT_EQ(pills[1].color, theme.colors.accent_soft);

  const auto head = text->find("HEAD");
  const auto main = text->find("main");
  ASSERT_EQ(head.size(), 1u);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(head[0].color, Color::white());
  EXPECT_EQ(main[0].color, theme.colors.text);
  // Labels are inset 6 from the pill's left edge, and the pill is the label width plus 12 (6 on
  // each side).
  EXPECT_DOUBLE_EQ(head[0].at.x, text_x + 6);
  EXPECT_DOUBLE_EQ(pills[0].rect.width(),
                   raster->text().measure_styled("HEAD", head[0].style).width + 12);
  EXPECT_EQ(head[0].style.weight, shell::FontWeight::Semibold);
  // The label starts inside the pill's vertical span.
  EXPECT_LT(head[0].at.y, row.top + 9 + m.badge_height);

  const auto summary = text->find(commits[0].summary);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_DOUBLE_EQ(summary[0].at.x, text_x);
  // The summary starts 3 below the badge line: row top + 9 + badge_height + 3.
  EXPECT_DOUBLE_EQ(summary[0].at.y, row.top + 9 + m.badge_height + 3);
  EXPECT_DOUBLE_EQ(summary[0].style.size, 13);
}

// A shallow clone's boundary commit carries git's "grafted" mark as a badge
// after its refs, and its summary moves under the badge line; other rows
// carry no mark.
TEST_F(HistoryViewTest, ShallowBoundaryRowIsMarkedGrafted) {
  std::vector<CommitInfo> commits = linear_history(3);
  // Only the root row (index 2) is a boundary, so only it should show the mark.
  commits[2].shallow_boundary = true;
  const GraphLayout graph = layout_graph(commits);
  const Rect list{0, 0, 640, 300};
  const HistoryListResult out = draw_list(list, commits, graph, commits.size());
  const auto mark = text->find("grafted");
  ASSERT_EQ(mark.size(), 1u);
  const Rect boundary_row = out.rows[2];
  EXPECT_GT(mark[0].at.y, boundary_row.top);
  // The mark sits within the badge line, between the row top and the bottom of the badge line.
  EXPECT_LT(mark[0].at.y, boundary_row.top + out.metrics.badge_top + out.metrics.badge_height);
  const auto summary = text->find(commits[2].summary);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_DOUBLE_EQ(summary[0].at.y, boundary_row.top + out.metrics.badge_top +
                                        out.metrics.badge_height +
                                        out.metrics.summary_after_badges);
}

TEST_F(HistoryViewTest, BadgesThatDoNotFitAreShortenedOrDropped) {
  // This name is far wider than the 300-wide list allows, which forces the elision paths.
  const std::string long_name = "feature/an-extraordinarily-long-branch-name-for-a-narrow-list";
  struct Case {
    const char* name;
    std::vector<RefLabel> refs;
    std::vector<std::string> whole;  // labels drawn unshortened
    bool first_shortened;
    std::vector<std::string> dropped;  // labels not drawn at all
  };
  // In the first case the first badge is shortened with an ellipsis and the one after it is
  // dropped. In the second, HEAD fits whole, while the too-wide branch and the tag after it are
  // both dropped.
  const std::vector<Case> cases{
      {"first too wide",
       {{long_name, RefKind::LocalBranch}, {"HEAD", RefKind::Head}},
       {},
       true,
       {"HEAD"}},
      {"second too wide",
       {{"HEAD", RefKind::Head}, {long_name, RefKind::LocalBranch}, {"v1", RefKind::Tag}},
       {"HEAD"},
       false,
       {"v1"}},
  };
  for (const Case& c : cases) {
    std::vector<CommitInfo> commits = linear_history(1);
    commits[0].refs = c.refs;
    const GraphLayout graph = layout_graph(commits);
    const Rect list{0, 0, 300, 200};
    // Index 1 is past the end of a one-row list, so no row is selected.
    const HistoryListResult out = draw_list(list, commits, graph, 1);
    for (const std::string& w : c.whole) EXPECT_TRUE(text->drew(w)) << c.name << " " << w;
    for (const std::string& d : c.dropped) EXPECT_FALSE(text->drew(d)) << c.name << " " << d;
    // In neither case is the long name drawn in full.
    EXPECT_FALSE(text->drew(long_name)) << c.name;
    bool shortened = false;
    for (const auto& d : text->draws) {
      // A shortened label is longer than the 3-byte UTF-8 ellipsis, ends with it, and its first 4
      // bytes begin the long name.
      if (d.text.size() > 3 && d.text.ends_with("\u2026") &&
          long_name.starts_with(d.text.substr(0, 4))) {
        shortened = true;
      }
    }
    EXPECT_EQ(shortened, c.first_shortened) << c.name;
    // Every pill ends before the short id's left edge − control_gap.
    const auto sid = text->find(commits[0].id.substr(0, 7));
    ASSERT_EQ(sid.size(), 1u);
    for (const Shape& s : canvas->of_kind(Shape::Kind::FillRounded)) {
      // The pills must leave control_gap before the short id. The 1e-9 absorbs rounding.
      EXPECT_LE(s.rect.right, sid[0].at.x - theme.control_gap + 1e-9) << c.name;
    }
    // One pill per whole label, plus one for a shortened label. Dropped labels get no pill.
    EXPECT_EQ(canvas->of_kind(Shape::Kind::FillRounded).size(),
              c.whole.size() + (c.first_shortened ? 1 : 0))
        << c.name;
    // Badges put the summary on the second line.
    const auto summary = text->find(commits[0].summary);
    ASSERT_EQ(summary.size(), 1u);
    // Even when badges are elided, any badge still moves the summary below the badge line.
    EXPECT_DOUBLE_EQ(summary[0].at.y, out.rows[0].top + 9 + out.metrics.badge_height + 3);
  }
}

TEST_F(HistoryViewTest, SelectedRowIsTintedWithAnAccentBar) {
  LoadedSnapshot sample = sample_snapshot();
  std::vector<CommitInfo>& commits = sample.snapshot.commits;
  const GraphLayout graph = layout_graph(commits);
  const Rect list{0, 0, 600, 700};
  // The selection tint is the success colour lifted by 0.72.
  const Color tint = theme.colors.lift(theme.colors.success, 0.72);

  // Selects row 1 of the sample.
  HistoryListResult out = draw_list(list, commits, graph, 1);
  const Rect sel = out.rows[1];
  // At x = 1 and x = 2.5 the pixel is the accent bar, while x = 4 is already the tint. The bar
  // ends between 2.5 and 4.
  EXPECT_TRUE(near(raster->pixel_at({1, sel.center().y}), theme.colors.accent));
  EXPECT_TRUE(near(raster->pixel_at({2.5, sel.top + 1}), theme.colors.accent));
  EXPECT_TRUE(near(raster->pixel_at({4, sel.center().y}), tint));
  // The tint reaches x = 590, near the list's right edge, and the row's bottom.
  EXPECT_TRUE(near(raster->pixel_at({590, sel.bottom - 2}), tint));
  // Other rows keep the background, and the gap between rows is not tinted.
  EXPECT_TRUE(near(raster->pixel_at({1, out.rows[2].center().y}), theme.colors.background));
  // One unit below the selected row, in the row gap, the background shows.
  EXPECT_TRUE(near(raster->pixel_at({590, sel.bottom + 1}), theme.colors.background));

  // An index past the end selects nothing.
  out = draw_list(list, commits, graph, commits.size());
  for (const Rect& r : out.rows) {
    EXPECT_TRUE(near(raster->pixel_at({1, r.center().y}), theme.colors.background));
  }
}

TEST_F(HistoryViewTest, SeparatorsSitInTheGapBetweenRows) {
  std::vector<CommitInfo> commits = linear_history(3);
  const GraphLayout graph = layout_graph(commits);
  const HistoryListResult out = draw_list(Rect{0, 0, 400, 400}, commits, graph, 3);
  // Separators are 1-unit-high fills in success lifted by 0.35; the filter below relies on that
  // colour and height.
  const Color line = theme.colors.lift(theme.colors.success, 0.35);
  std::vector<Shape> seps;
  for (const Shape& s : canvas->of_kind(Shape::Kind::FillRect)) {
    if (s.color == line && s.rect.height() == 1) seps.push_back(s);
  }
  // There is one separator per row, including one under the last row.
  ASSERT_EQ(seps.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Each separator sits halfway into the gap below its row, inset 8 from both list edges.
    EXPECT_DOUBLE_EQ(seps[i].rect.top, out.rows[i].bottom + out.metrics.row_gap / 2);
    EXPECT_DOUBLE_EQ(seps[i].rect.left, 8);
    EXPECT_DOUBLE_EQ(seps[i].rect.right, 392);
  }
}

// 400 rows: every rectangle is recorded, but only rows meeting the list are
// measured or drawn, and only edges whose span meets it are stroked.
TEST_F(HistoryViewTest, OffscreenRowsAreRecordedButNeverMeasured) {
  // This builds the full window's worth of rows, as many rows as HISTORY_WINDOW.
  std::vector<CommitInfo> commits = linear_history(HISTORY_WINDOW);
  const GraphLayout graph = layout_graph(commits);
  const Rect list{0, 100, 700, 700};
  // A scroll of 5000 moves the rows up by 5000, so only rows near that offset meet the list.
  const double scroll = 5000;
  const HistoryListResult out = draw_list(list, commits, graph, 0, scroll);
  const double pitch = out.metrics.row_height + out.metrics.row_gap;

  ASSERT_EQ(out.rows.size(), HISTORY_WINDOW);
  std::size_t visible = 0;
  for (std::size_t i = 0; i < out.rows.size(); ++i) {
    // Rows are laid out even when off-screen: top = list.top − scroll + i × pitch.
    const double top = 100 - scroll + i * pitch;
    ASSERT_DOUBLE_EQ(out.rows[i].top, top) << i;
    ASSERT_DOUBLE_EQ(out.rows[i].height(), out.metrics.row_height) << i;
    const bool meets = out.rows[i].intersects(list);
    visible += meets ? 1 : 0;
    // `touched` counts any measure or draw of the text. Off-screen rows must do neither.
    EXPECT_EQ(text->touched(commits[i].summary), meets) << i;
    EXPECT_EQ(text->touched(commits[i].id.substr(0, 7)), meets) << i;
  }
  // A 600-tall list holds only a handful of rows at this pitch.
  EXPECT_GT(visible, 5u);
  EXPECT_LT(visible, 12u);

  std::size_t expected_edges = 0;
  for (const GraphEdge& e : graph.edges) {
    const double y0 = out.rows[e.row].center().y;
    const double y1 = out.rows[e.parent_row].center().y;
    // An edge counts when its span between row centres overlaps the list vertically, including an
    // edge that passes through the list with both ends off-screen.
    if (std::max(y0, y1) >= list.top && std::min(y0, y1) <= list.bottom) ++expected_edges;
  }
  const auto lines = canvas->of_kind(Shape::Kind::Line);
  EXPECT_EQ(lines.size(), expected_edges);
  for (const Shape& l : lines) {
    EXPECT_GE(std::max(l.a.y, l.b.y), list.top);
    EXPECT_LE(std::min(l.a.y, l.b.y), list.bottom);
  }
  // Each visible row is a plain commit with one dot, so the dot count equals the visible row
  // count.
  EXPECT_EQ(canvas->of_kind(Shape::Kind::Circle).size(), visible);
}

TEST_F(HistoryViewTest, EmptyHistoryAndMissingLanes) {
  const Rect list{0, 0, 300, 300};
  // An empty history with an empty layout draws nothing but the list background.
  const HistoryListResult empty = draw_list(list, {}, GraphLayout{}, 0);
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_TRUE(text->draws.empty());
  // The one recorded shape is the background fill.
  ASSERT_EQ(canvas->shapes.size(), 1u);
  EXPECT_EQ(canvas->shapes[0].color, theme.colors.background);
  EXPECT_TRUE(near(raster->pixel_at({150, 150}), theme.colors.background));

  // A layout that knows fewer rows than the list: the dot falls back to lane 0.
  std::vector<CommitInfo> commits = linear_history(2);
  // This layout knows a lane only for row 0 (lane 1) and has no edges. Row 1 has no entry.
  GraphLayout partial;
  partial.row_lanes = {1};
  partial.width = 2;
  draw_list(list, commits, partial, 2);
  const auto dots = canvas->of_kind(Shape::Kind::Circle);
  ASSERT_EQ(dots.size(), 2u);
  // Row 0 is drawn in lane 1 with lane 1's colour. Row 1 falls back to lane 0 and lane_a.
  EXPECT_DOUBLE_EQ(dots[0].a.x, lane_x(0, 1));
  EXPECT_EQ(dots[0].color, theme.colors.success);
  EXPECT_DOUBLE_EQ(dots[1].a.x, lane_x(0, 0));
  EXPECT_EQ(dots[1].color, theme.colors.lane_a);
}

TEST_F(HistoryViewTest, LanePaletteRepeatsEverySixLanes) {
  const shell::Colors& c = theme.colors;
  // Lane colours cycle in this order.
  const std::vector<Color> palette{c.lane_a, c.success, c.warning, c.info, c.lane_b, c.danger};
  for (std::size_t lane = 0; lane < 13; ++lane) {
    // For example, lane 7 maps to palette[1] (success) and lane 12 to palette[0] (lane_a).
    EXPECT_EQ(lane_color(theme, lane), palette[lane % 6]) << lane;
  }
}

// ---- commit detail -------------------------------------------------------

struct DetailLayout {
  // The avatar's top edge and the y of the separator line, both recovered from recorded shapes.
  double avatar_top = 0;
  double line_y = 0;
};

class CommitDetailTest : public HistoryViewTest {
 protected:
  // Where the avatar and the separator line were drawn.
  DetailLayout layout_of(const Rect& panel) const {
    DetailLayout l;
    for (const Shape& s : canvas->of_kind(Shape::Kind::Circle)) {
      // The avatar is the only circle of radius 16; its top is its centre minus 16.
      if (s.radius == 16) l.avatar_top = s.a.y - 16;
    }
    for (const Shape& s : canvas->of_kind(Shape::Kind::FillRect)) {
      // The separator is a 1-unit fill inset 20 from both panel sides. If several match, the last
      // one wins.
      if (s.rect.height() == 1 && s.rect.left == panel.left + 20 &&
          s.rect.right == panel.right - 20) {
        l.line_y = s.rect.top;
      }
    }
    return l;
  }
  // Field labels are found as muted size-12 text drawn at exactly x.
  std::vector<std::string> labels_at(double x) const {
    std::vector<std::string> out;
    for (const auto& d : text->draws) {
      if (d.at.x == x && d.color == theme.colors.text_muted && d.style.size == 12) {
        out.push_back(d.text);
      }
    }
    return out;
  }
};

TEST_F(CommitDetailTest, FieldsAppearOnlyWhenTheCommitHasThem) {
  const LoadedSnapshot sample = sample_snapshot();
  // Labels are drawn at panel.left + 20 = 320 and values at panel.left + 90 = 390.
  const Rect panel{300, 50, 900, 750};
  struct Case {
    std::size_t row;
    std::vector<std::string> labels;
  };
  // Row 0: merge with refs; row 2: one parent, no refs; row 7: the root, with a tag.
  for (const Case& c :
       {Case{0, {"commit", "date", "parents", "refs"}}, Case{2, {"commit", "date", "parents"}},
        Case{7, {"commit", "date", "refs"}}}) {
    const CommitInfo& commit = sample.snapshot.commits[c.row];
    draw_detail(panel, commit);
    std::vector<std::string> labels = labels_at(320);
    // The "Changed files" heading matches the same style and x, so it is removed before comparing.
    labels.erase(std::remove(labels.begin(), labels.end(), "Changed files"), labels.end());
    EXPECT_EQ(labels, c.labels) << c.row;
    const DetailLayout l = layout_of(panel);
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      const auto d = text->find(c.labels[i]);
      ASSERT_EQ(d.size(), 1u);
      // Label rows start 44 below the avatar top and are 22 apart.
      EXPECT_DOUBLE_EQ(d[0].at.y, l.avatar_top + 44 + 22 * i) << c.labels[i];
    }
    // The separator is 8 below the last label row. For four labels that is avatar_top + 44 + 88 +
    // 8.
    EXPECT_DOUBLE_EQ(l.line_y, l.avatar_top + 44 + 22 * c.labels.size() + 8) << c.row;
    const auto id = text->find(commit.id);
    ASSERT_EQ(id.size(), 1u);
    EXPECT_DOUBLE_EQ(id[0].at.x, 390);
    EXPECT_EQ(id[0].style.family, shell::FontFamily::Code);
  }
  draw_detail(panel, sample.snapshot.commits[0]);
  // The parents are drawn as short ids joined by ", ", and so are the ref names.
  EXPECT_TRUE(text->drew("b2c3d4e, 9f8e7d6"));
  EXPECT_TRUE(text->drew("HEAD, main"));
}

TEST_F(CommitDetailTest, HeaderPlacesSummaryAvatarAndIdentity) {
  const LoadedSnapshot sample = sample_snapshot();
  const CommitInfo& commit = sample.snapshot.commits[1];
  const Rect panel{0, 0, 520, 600};
  draw_detail(panel, commit);
  const auto summary = text->find(commit.summary);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_TRUE(summary[0].wrapped);
  // The summary wraps at panel width − 40 = 480, starting 20 in from the panel's top-left corner.
  EXPECT_DOUBLE_EQ(summary[0].at.x, 20);
  EXPECT_DOUBLE_EQ(summary[0].at.y, 20);
  EXPECT_DOUBLE_EQ(summary[0].wrap_width, 480);
  EXPECT_EQ(summary[0].style.weight, shell::FontWeight::Bold);
  const double h = raster->text().measure_wrapped(commit.summary, 480, summary[0].style);
  const DetailLayout l = layout_of(panel);
  // The avatar starts 14 below the summary's wrapped height.
  EXPECT_DOUBLE_EQ(l.avatar_top, 20 + h + 14);
  const auto name = text->find(commit.author_name);
  ASSERT_EQ(name.size(), 1u);
  // The name starts at 62, which is 20 + 42 (the 32-wide avatar plus a gap), level with the avatar
  // top.
  EXPECT_DOUBLE_EQ(name[0].at.x, 62);
  EXPECT_DOUBLE_EQ(name[0].at.y, l.avatar_top);
  const auto email = text->find(commit.author_email);
  ASSERT_EQ(email.size(), 1u);
  // The email is drawn 17 below the name, muted.
  EXPECT_DOUBLE_EQ(email[0].at.y, l.avatar_top + 17);
  EXPECT_EQ(email[0].color, theme.colors.text_muted);
  // Panel: surface with an edge along its left side.
  EXPECT_TRUE(near(raster->pixel_at({300, 590}), theme.colors.surface));
  EXPECT_TRUE(near(raster->pixel_at({0.5, 590}), theme.colors.edge_on(theme.colors.surface)));
}

TEST_F(CommitDetailTest, ChangedFilesFollowTheBodyOrTheLine) {
  // The commit is a copy, so its files and body can be changed freely.
  CommitInfo commit = sample_snapshot().snapshot.commits[0];
  commit.files = {
      ChangeEntry{
          "src/render/pipeline.rs", std::nullopt, 58, 0, ChangeArea::Staged, ChangeKind::Added, {}},
      ChangeEntry{
          "src/legacy/blit.rs", std::nullopt, 0, 41, ChangeArea::Staged, ChangeKind::Deleted, {}},
  };
  // Content starts at panel.left + 20 = 120 and wraps at 600 − 40 = 560.
  const Rect panel{100, 0, 700, 900};
  for (const bool with_body : {false, true}) {
    if (!with_body) commit.body.clear();
    if (with_body) commit.body = "A body paragraph\nthat runs over two lines.";
    draw_detail(panel, commit);
    const DetailLayout l = layout_of(panel);
    const auto label = text->find("Changed files");
    ASSERT_EQ(label.size(), 1u);
    // Without a body, the heading is 14 below the separator. With a body, the body takes that spot
    // and the heading follows its wrapped height plus 18.
    double expected = l.line_y + 14;
    if (with_body) {
      const auto body = text->find(commit.body);
      ASSERT_EQ(body.size(), 1u);
      EXPECT_DOUBLE_EQ(body[0].at.y, l.line_y + 14);
      EXPECT_EQ(body[0].color, theme.colors.text_soft);
      expected += raster->text().measure_wrapped(commit.body, 560, body[0].style) + 18;
    }
    EXPECT_DOUBLE_EQ(label[0].at.y, expected) << with_body;
    EXPECT_DOUBLE_EQ(label[0].at.x, 120);

    const auto a = text->find("A");
    const auto d = text->find("D");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(d.size(), 1u);
    // File rows start 24 below the heading and are 24 apart.
    EXPECT_DOUBLE_EQ(a[0].at.y, expected + 24);
    EXPECT_DOUBLE_EQ(d[0].at.y, expected + 48);
    // Added files are marked in success and deleted files in danger.
    EXPECT_EQ(a[0].color, theme.colors.success);
    EXPECT_EQ(d[0].color, theme.colors.danger);
    const auto path = text->find("src/render/pipeline.rs");
    ASSERT_EQ(path.size(), 1u);
    // The path is drawn 18 to the right of the status letter, at 138.
    EXPECT_DOUBLE_EQ(path[0].at.x, 138);
    const auto counts = text->find("+58 -0");
    ASSERT_EQ(counts.size(), 1u);
    // The counts sit 1 below the row top and are right-aligned to panel.right − 20 = 680.
    EXPECT_DOUBLE_EQ(counts[0].at.y, expected + 24 + 1);
    EXPECT_NEAR(counts[0].at.x + raster->text().measure_styled("+58 -0", counts[0].style).width,
                680, 1e-9);
    EXPECT_TRUE(text->drew("+0 -41"));
  }
}

TEST_F(CommitDetailTest, ScrollMovesTheContentUp) {
  const CommitInfo commit = sample_snapshot().snapshot.commits[2];
  // The checks below assume this commit has no files.
  ASSERT_TRUE(commit.files.empty());
  const Rect panel{0, 40, 500, 400};
  const double height = draw_detail(panel, commit, 0);
  // The first label's y with no scroll.
  const double y0 = text->find("commit")[0].at.y;
  draw_detail(panel, commit, 30);
  // A scroll of 30 moves the content up by exactly 30.
  EXPECT_DOUBLE_EQ(text->find("commit")[0].at.y, y0 - 30);
  // The returned height reaches past the first label's offset below the panel top (40).
  EXPECT_GT(height, y0 - 40);
  // Without files the changed-files section is absent.
  EXPECT_FALSE(text->drew("Changed files"));
}

}  // namespace
}  // namespace gitclient
