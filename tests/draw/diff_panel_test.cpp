/*
 * Checks the diff panel drawing by building FileDiff values from patch text, selecting one through
 * a FileDiffMap and a DiffPanelInput, and drawing it into an offscreen raster through a
 * DrawnTextRecorder. Each test then compares the returned DiffPanelResult (header height, body
 * rect, hunk and discard-file button rects, content height), the recorded texts with their
 * positions, colours and styles, and sampled pixel colours against values derived from the theme
 * and the text measurements. The fixture replaces the raster and recorder on every draw, so
 * recorded texts and pixels always come from the latest draw only. Helpers such as
 * pair_split_rows, diff_metrics_for, elide_end, line_number_digits, token_color and DiffPanelCache
 * are also checked on their own against tables of cases.
 */
#include "draw/diff_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "drawn_text_recorder.h"
#include "engine/sample_repository.h"
#include "shell/button.h"
#include "shell/raster.h"

namespace gitclient {
namespace {

using draw_test::DrawnText;
using draw_test::DrawnTextRecorder;
using shell::Rect;
using shell::Theme;

// Two hunks: the first holds one removed and one added line, the second one added line, so the
// header counts read +2 and −1. The four raw lines before the first @@ are not drawn as rows, so
// the first hunk header is row 0 and the second is row 5.
constexpr const char* kTwoHunks =
    "diff --git a/src/lib.rs b/src/lib.rs\n"
    "index 1111111..2222222 100644\n"
    "--- a/src/lib.rs\n"
    "+++ b/src/lib.rs\n"
    "@@ -3,4 +3,4 @@ fn first()\n"
    " let a = 1;\n"
    "-let b = 2;\n"
    "+let b = 3;\n"
    " let c = 4;\n"
    "@@ -40,3 +40,4 @@ fn second()\n"
    " let x = 1;\n"
    "+let y = 2;\n"
    " let z = 3;\n";

// Builds a fresh diff on each call, so tests can compute metrics from an equal diff without
// touching the one stored in the map.
FileDiff two_hunks() {
  return file_diff_for_path("src/lib.rs", std::string(kTwoHunks));
}

// A FileDiff of at least `lines` numbered lines: hunks of six context lines,
// one removed and one added line.
FileDiff long_diff(std::size_t lines) {
  // The raw header has three lines and no index line; the unified content height check further
  // down subtracts exactly these three.
  std::string patch = "diff --git a/big.rs b/big.rs\n--- a/big.rs\n+++ b/big.rs\n";
  // Each block numbers seven lines: six context lines n..n+5, then the removed and the added line
  // share the number n+6. With lines = 7 the first block covers 1..7 and n ends at 8, so the loop
  // stops after one block.
  std::size_t n = 1;
  // Blocks are added while n has not passed `lines`, so the numbered count is `lines` rounded up
  // to a multiple of seven.
  while (n <= lines) {
    patch += "@@ -" + std::to_string(n) + ",8 +" + std::to_string(n) + ",8 @@ fn block()\n";
    for (int k = 0; k < 6; ++k, ++n) patch += " let value_" + std::to_string(n) + " = 1;\n";
    patch += "-let old_" + std::to_string(n) + " = 2;\n";
    patch += "+let new_" + std::to_string(n) + " = 2;\n";
    ++n;
  }
  return file_diff_for_path("big.rs", std::move(patch));
}

// Fixture for drawing tests: holds the light theme plus the raster and recorder of the latest
// draw, so helpers can sample pixels and look up drawn texts afterwards.
class DiffPanel : public ::testing::Test {
 protected:
  // Runs once before any test in the suite creates a raster, so every raster and text renderer
  // uses the offscreen platform.
  static void SetUpTestSuite() { draw_test::use_offscreen_platform(); }

  // Draws the panel into a fresh raster and returns the result.
  DiffPanelResult draw(const DiffPanelInput& input, double width = 900, double height = 500) {
    // Replacing the unique_ptrs destroys the previous recorder, so DrawnText pointers taken before
    // this call must not be used after it.
    raster = std::make_unique<shell::Raster>(width, height);
    recorder = std::make_unique<DrawnTextRecorder>(raster->text());
    // The panel always fills the whole raster from the origin; tests that need an offset panel
    // call draw_diff_panel directly.
    return draw_diff_panel(raster->canvas(), *recorder, theme, Rect{0, 0, width, height}, input);
  }

  // Builds an input that selects `path` on the given side. Only a pointer to `diffs` is stored, so
  // the map must outlive every draw of the returned input.
  DiffPanelInput select(const FileDiffMap& diffs, std::string path, ChangeArea area,
                        bool has_root = true) {
    DiffPanelInput in;
    in.selected = DiffSelection{std::move(path), area, {}};
    in.diffs = &diffs;
    in.has_root = has_root;
    return in;
  }

  // The fill of a button: a pixel just inside its left edge, vertically centred.
  shell::Color fill_of(const Rect& r) {
    // The point is 2.5 pixels in from the left edge and halfway down, which the tests use as a
    // sample of the button's fill colour.
    return raster->pixel_at(shell::Point{r.left + 2.5, (r.top + r.bottom) / 2});
  }

  Theme theme = Theme::light();
  std::unique_ptr<shell::Raster> raster;
  std::unique_ptr<DrawnTextRecorder> recorder;
};

// Three inputs that all have no drawable diff: the default input with nothing selected, a staged
// selection where only the unstaged diff exists, and a path that is not in the map.
TEST_F(DiffPanel, WithoutASelectedDiffShowsThePrompt) {
  FileDiffMap diffs;
  diffs[{"a.txt", false}] = two_hunks();
  // Nothing selected; a selection whose side has no diff; no map at all.
  const DiffPanelInput inputs[] = {
      DiffPanelInput{},
      select(diffs, "a.txt", ChangeArea::Staged),
      select(diffs, "missing.txt", ChangeArea::Unstaged),
  };
  for (const DiffPanelInput& in : inputs) {
    const DiffPanelResult r = draw(in);
    // The prompt must be the only visible text, so no header title, counts or buttons may be
    // drawn.
    EXPECT_EQ(recorder->visible_texts(),
              std::vector<std::string>{"Select a file to view its diff"});
    const DrawnText* prompt = recorder->find("Select a file to view its diff");
    ASSERT_NE(prompt, nullptr);
    // The prompt is placed 16 pixels from the panel's left edge, the same inset as the header
    // title.
    EXPECT_DOUBLE_EQ(prompt->at.x, 16);
    EXPECT_EQ(prompt->color, theme.colors.text_muted);
    EXPECT_TRUE(r.hunk_buttons.empty());
    EXPECT_FALSE(r.discard_file_button);
    // A point well below the prompt keeps the plain background, so neither a header band nor any
    // row tint was painted.
    EXPECT_EQ(raster->pixel_at({450, 300}), theme.colors.background);
  }
}

// Checks the header band geometry: its height is the larger of the semibold 13-point line height
// plus 18 and a floor of 36, and the body is the rest of the panel below it.
TEST_F(DiffPanel, HeaderBandHeightAndBodyBelowIt) {
  FileDiffMap diffs;
  diffs[{"src/lib.rs", false}] = two_hunks();
  const DiffPanelResult r = draw(select(diffs, "src/lib.rs", ChangeArea::Unstaged));
  // Worked example: a 16-pixel line height gives 16 + 18 = 34, which is below the floor, so the
  // header would be 36 tall.
  const double expected = std::max(
      raster->text().line_height(shell::TextStyle::ui(13, shell::FontWeight::Semibold)) + 18, 36.0);
  EXPECT_DOUBLE_EQ(r.header_height, expected);
  EXPECT_EQ(r.body, (Rect{0, expected, 900, 500}));
  // The header is surface with an edge line along its bottom.
  EXPECT_EQ(raster->pixel_at({300, 2}), theme.colors.surface);
  // The edge colour lies in the last half pixel of the header, just above the body's top.
  EXPECT_EQ(raster->pixel_at({300, expected - 0.5}), theme.colors.edge_on(theme.colors.surface));
}

// Binary and empty diffs show only a muted message in the body, and no rows or hunk buttons.
TEST_F(DiffPanel, BinaryAndEmptyDiffsShowOnlyTheirMessage) {
  FileDiffMap diffs;
  diffs[{"logo.png", false}] = file_diff_for_path(
      "logo.png", std::string("diff --git a/logo.png b/logo.png\nindex 1..2 100644\n"
                              "Binary files a/logo.png and b/logo.png differ\n"));
  diffs[{"empty.txt", false}] = file_diff_for_path("empty.txt", std::string());
  const FileDiff& binary = diffs[FileDiffKey{"logo.png", false}];
  // The binary diff still has lines, so the message must follow from is_binary and not from an
  // empty line list.
  ASSERT_TRUE(binary.is_binary);
  ASSERT_FALSE(binary.lines.empty());

  struct Case {
    const char* path;
    const char* message;
  };
  for (const Case& c : {Case{"logo.png", "Binary file \u2014 no textual diff"},
                        Case{"empty.txt", "No changes to display"}}) {
    const DiffPanelResult r = draw(select(diffs, c.path, ChangeArea::Unstaged));
    const DrawnText* msg = recorder->find(c.message);
    ASSERT_NE(msg, nullptr) << c.path;
    // The message sits 24 pixels right of the panel edge and 24 below the body's top, at size 14.
    EXPECT_DOUBLE_EQ(msg->at.x, 24);
    EXPECT_DOUBLE_EQ(msg->at.y, r.body.top + 24);
    EXPECT_DOUBLE_EQ(msg->style.size, 14);
    EXPECT_EQ(msg->color, theme.colors.text_muted);
    EXPECT_TRUE(r.hunk_buttons.empty());
    // Nothing but the header texts and the message.
    for (const DrawnText& d : recorder->drawn) {
      // Any visible text at or below the body's top must be the message itself; header texts lie
      // above the body.
      if (d.visible && d.at.y >= r.body.top) {
        EXPECT_EQ(d.text, c.message);
      }
    }
  }
}

// Checks the header: right-aligned change counts, the title, and a discard-file button that
// appears only for unstaged or untracked sides when a root is present.
TEST_F(DiffPanel, HeaderCountsTitleAndDiscardFileButton) {
  FileDiffMap diffs;
  diffs[{"src/lib.rs", false}] = two_hunks();
  diffs[{"src/lib.rs", true}] = two_hunks();
  FileDiff renamed = two_hunks();
  renamed.path = "src/new_lib.rs";
  renamed.old_path = "src/old_lib.rs";
  diffs[{"src/new_lib.rs", true}] = renamed;

  struct Case {
    const char* what;
    const char* path;
    ChangeArea area;
    bool has_root;
    PendingConfirmation pending;
    const char* button;  // nullptr: no discard-file button
    const char* title;
  };
  // The staged and no-root cases expect no button; the armed case expects the label "Discard
  // file?"; the renamed case expects the title "old  →  new".
  const Case cases[] = {
      {"unstaged", "src/lib.rs", ChangeArea::Unstaged, true, {}, "Discard file", "src/lib.rs"},
      {"untracked", "src/lib.rs", ChangeArea::Untracked, true, {}, "Discard file", "src/lib.rs"},
      {"armed", "src/lib.rs", ChangeArea::Unstaged, true, PendingConfirmation::discard_file(),
       "Discard file?", "src/lib.rs"},
      {"no root (sample)", "src/lib.rs", ChangeArea::Unstaged, false, {}, nullptr, "src/lib.rs"},
      {"staged", "src/lib.rs", ChangeArea::Staged, true, {}, nullptr, "src/lib.rs"},
      {"renamed",
       "src/new_lib.rs",
       ChangeArea::Staged,
       true,
       {},
       nullptr,
       "src/old_lib.rs  \u2192  src/new_lib.rs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiffPanelInput in = select(diffs, c.path, c.area, c.has_root);
    in.pending = c.pending;
    const DiffPanelResult r = draw(in);

    // The counts use U+2212 for the minus sign and two spaces between the parts; two_hunks gives
    // two added lines and one removed line.
    const DrawnText* counts = recorder->find("+2  \u22121");
    ASSERT_NE(counts, nullptr);
    // The counts text ends 16 pixels before the panel's right edge, in the code font at size 12.
    EXPECT_NEAR(counts->at.x + counts->width, 900 - 16, 1e-6);
    EXPECT_EQ(counts->style.family, shell::FontFamily::Code);
    EXPECT_DOUBLE_EQ(counts->style.size, 12);

    const DrawnText* title = recorder->find(c.title);
    ASSERT_NE(title, nullptr);
    EXPECT_DOUBLE_EQ(title->at.x, 16);
    EXPECT_EQ(title->color, theme.colors.text);

    if (c.button == nullptr) {
      EXPECT_FALSE(r.discard_file_button);
      EXPECT_EQ(recorder->find("Discard file"), nullptr);
      // Without a button there is nothing more to check in this case.
      continue;
    }
    ASSERT_TRUE(r.discard_file_button);
    const Rect b = *r.discard_file_button;
    ASSERT_NE(recorder->find(c.button), nullptr);
    // The button is as wide as its label measured at 11.5 semibold, plus 20.
    const double label_w =
        raster->text().measure_weighted(c.button, 11.5, shell::FontWeight::Semibold).width;
    EXPECT_NEAR(b.width(), label_w + 20, 1e-4);
    // The button ends 12 pixels left of the counts text and sits inset 6 pixels from the top and
    // bottom of the header.
    EXPECT_NEAR(b.right, counts->at.x - 12, 1e-9);
    EXPECT_DOUBLE_EQ(b.top, 6);
    EXPECT_DOUBLE_EQ(b.bottom, r.header_height - 6);
    // An armed discard-file confirmation draws the button Destructive; otherwise it is
    // QuietDestructive.
    const auto style = c.pending.is_discard_file() ? shell::ButtonStyle::Destructive
                                                   : shell::ButtonStyle::QuietDestructive;
    EXPECT_EQ(fill_of(b), (shell::Button{"", style}.colours(theme).fill));
  }
}

// Draws a 200-pixel-wide panel so that the long path cannot fit in the header.
TEST_F(DiffPanel, LongTitlesAreElidedButKeepFortyPixels) {
  FileDiffMap diffs;
  FileDiff d = two_hunks();
  d.path = "src/a/very/long/directory/structure/that/goes/on/and/on/forever/module.rs";
  diffs[{d.path, false}] = d;
  draw(select(diffs, d.path, ChangeArea::Unstaged), 200, 200);
  const DrawnText* title = nullptr;
  for (const DrawnText& t : recorder->drawn) {
    // Takes the last text above y 36 that starts with "src/", which is taken to be the title
    // within the header band.
    if (t.at.y < 36 && t.text.rfind("src/", 0) == 0) title = &t;
  }
  ASSERT_NE(title, nullptr);
  // The ellipsis is three bytes in UTF-8, so the last three bytes of an elided title are the
  // ellipsis.
  EXPECT_EQ(title->text.substr(title->text.size() - 3), "\u2026");
  // With a discard button the space is button left - 24, but never below 40.
  EXPECT_GT(title->width, 0);
  // At this width the room left of the button falls below 40, so the 40-pixel floor sets the
  // title's limit.
  EXPECT_LE(title->width, 40 + 1e-6);
}

// Checks the position, order and labels of the per-hunk buttons for both sides of the same diff.
TEST_F(DiffPanel, HunkButtonsOfUnstagedAndStagedDiffs) {
  FileDiffMap diffs;
  diffs[{"src/lib.rs", false}] = two_hunks();
  diffs[{"src/lib.rs", true}] = two_hunks();
  const double gap = theme.control_gap;

  // Unstaged: a stage and a discard button per hunk, stage button rightmost.
  DiffPanelResult r = draw(select(diffs, "src/lib.rs", ChangeArea::Unstaged));
  // Two buttons per hunk, in order: hunk 0 toggle, hunk 0 discard, hunk 1 toggle, hunk 1 discard.
  ASSERT_EQ(r.hunk_buttons.size(), 4u);
  const DiffMetrics m = diff_metrics(two_hunks(), raster->text(), theme);
  // The two HunkHeader lines; the four raw header lines are not rows.
  const std::size_t header_rows[] = {0, 5};
  for (std::size_t h = 0; h < 2; ++h) {
    const HunkButton& toggle = r.hunk_buttons[2 * h];
    const HunkButton& discard = r.hunk_buttons[2 * h + 1];
    EXPECT_EQ(toggle.hunk, h);
    EXPECT_FALSE(toggle.is_discard);
    EXPECT_EQ(discard.hunk, h);
    EXPECT_TRUE(discard.is_discard);
    const double row_top = r.body.top + static_cast<double>(header_rows[h]) * m.row_height;
    // The toggle button ends one control gap before the panel's right edge and is inset 2 pixels
    // from the top and bottom of its header row.
    EXPECT_NEAR(toggle.rect.right, 900 - gap, 1e-9);
    EXPECT_NEAR(toggle.rect.top, row_top + 2, 1e-9);
    EXPECT_NEAR(toggle.rect.bottom, row_top + m.row_height - 2, 1e-9);
    // Its width is the "Stage hunk" label measured at 11 semibold, plus 20.
    EXPECT_NEAR(
        toggle.rect.width(),
        raster->text().measure_weighted("Stage hunk", 11, shell::FontWeight::Semibold).width + 20,
        1e-4);
    // The discard button sits one control gap left of the toggle button.
    EXPECT_NEAR(discard.rect.right, toggle.rect.left - gap, 1e-9);
  }
  int stage_labels = 0, discard_labels = 0;
  for (const DrawnText& d : recorder->drawn) {
    stage_labels += d.text == "Stage hunk";
    discard_labels += d.text == "Discard";
    EXPECT_NE(d.text, "Unstage hunk");
  }
  // One label of each kind per hunk.
  EXPECT_EQ(stage_labels, 2);
  EXPECT_EQ(discard_labels, 2);

  // Staged: only "Unstage hunk", no discard.
  r = draw(select(diffs, "src/lib.rs", ChangeArea::Staged));
  // Staged sides get one button per hunk, with no discard.
  ASSERT_EQ(r.hunk_buttons.size(), 2u);
  for (const HunkButton& b : r.hunk_buttons) EXPECT_FALSE(b.is_discard);
  int unstage_labels = 0;
  for (const DrawnText& d : recorder->drawn) {
    unstage_labels += d.text == "Unstage hunk";
    EXPECT_NE(d.text, "Discard");
    EXPECT_NE(d.text, "Stage hunk");
  }
  EXPECT_EQ(unstage_labels, 2);
}

// Checks button styles for an armed discard confirmation on one hunk and for a hovered hunk.
TEST_F(DiffPanel, ArmedAndHoveredHunkButtons) {
  FileDiffMap diffs;
  diffs[{"src/lib.rs", false}] = two_hunks();
  const auto fill = [&](shell::ButtonStyle s) { return shell::Button{"", s}.colours(theme).fill; };

  // Hunk 1 armed: only its discard reads "Discard?" in the destructive style.
  DiffPanelInput in = select(diffs, "src/lib.rs", ChangeArea::Unstaged);
  // Arming hunk 1 affects button index 3 (its discard); index 1 is hunk 0's discard, which stays
  // QuietDestructive and keeps the label "Discard".
  in.pending = PendingConfirmation::discard_hunk(1);
  DiffPanelResult r = draw(in);
  ASSERT_EQ(r.hunk_buttons.size(), 4u);
  EXPECT_NE(recorder->find("Discard?"), nullptr);
  EXPECT_NE(recorder->find("Discard"), nullptr);
  const DrawnText* armed = recorder->find("Discard?");
  // The armed label is drawn below the bottom of hunk 0's discard button, so it belongs to a later
  // row.
  EXPECT_GT(armed->at.y, r.hunk_buttons[1].rect.bottom);  // on the second hunk's row
  EXPECT_EQ(fill_of(r.hunk_buttons[1].rect), fill(shell::ButtonStyle::QuietDestructive));
  EXPECT_EQ(fill_of(r.hunk_buttons[3].rect), fill(shell::ButtonStyle::Destructive));
  EXPECT_EQ(fill_of(r.hunk_buttons[0].rect), fill(shell::ButtonStyle::Plain));

  // Hovering hunk 0 emphasises both of its buttons, and only those.
  in.pending = PendingConfirmation::none();
  // Hovering hunk 0 raises its toggle to Emphasised and its discard to Destructive, while hunk 1
  // keeps the resting Plain and QuietDestructive styles.
  in.hovered_hunk = 0;
  r = draw(in);
  EXPECT_EQ(fill_of(r.hunk_buttons[0].rect), fill(shell::ButtonStyle::Emphasised));
  EXPECT_EQ(fill_of(r.hunk_buttons[1].rect), fill(shell::ButtonStyle::Destructive));
  EXPECT_EQ(fill_of(r.hunk_buttons[2].rect), fill(shell::ButtonStyle::Plain));
  EXPECT_EQ(fill_of(r.hunk_buttons[3].rect), fill(shell::ButtonStyle::QuietDestructive));
}

// Checks unified rows with highlighting off, so each line's text is drawn whole in one colour.
TEST_F(DiffPanel, UnifiedRowsNumbersMarkersAndColours) {
  FileDiffMap diffs;
  diffs[{"src/lib.rs", false}] = two_hunks();
  DiffPanelInput in = select(diffs, "src/lib.rs", ChangeArea::Unstaged);
  in.syntax_highlight = false;
  const DiffPanelResult r = draw(in);
  const DiffMetrics m = diff_metrics(two_hunks(), raster->text(), theme);
  // Row i of the body starts at body.top plus i row heights.
  const auto row_top = [&](int i) { return r.body.top + i * m.row_height; };

  // Row 3 (line 7, after the four raw header lines that are not drawn) is
  // "+let b = 3;": new number 4, marker, text 14 right of the marker.
  const DrawnText* added = recorder->find("let b = 3;");
  ASSERT_NE(added, nullptr);
  EXPECT_DOUBLE_EQ(added->at.x, m.code_x + 14);
  EXPECT_DOUBLE_EQ(added->at.y, row_top(3) + m.text_dy);
  EXPECT_EQ(added->color, theme.colors.text);
  bool marker = false, number = false;
  for (const DrawnText& d : recorder->drawn) {
    if (d.at.y != added->at.y) continue;
    if (d.text == "+") {
      marker = true;
      EXPECT_DOUBLE_EQ(d.at.x, m.code_x);
      EXPECT_EQ(d.color, theme.colors.success);
    }
    if (d.text == "4") {
      number = true;
      EXPECT_NEAR(d.at.x + d.width, m.new_number_right, 1e-9);
      EXPECT_EQ(d.color, theme.colors.text_muted);
    }
    // Only the new number column is filled on an added row; old number 3 must not be drawn on it.
    EXPECT_NE(d.text, "3");  // an added line has no old number
  }
  EXPECT_TRUE(marker);
  EXPECT_TRUE(number);

  // The row tints: added success and removed danger at alpha 28 over the background.
  const auto over_background = [&](shell::Color c) {
    const auto ch = [&](uint8_t f, uint8_t b) {
      return static_cast<uint8_t>((f * 28 + b * (255 - 28) + 127) / 255);
    };
    const shell::Color bg = theme.colors.background;
    return shell::Color{ch(c.r, bg.r), ch(c.g, bg.g), ch(c.b, bg.b), 255};
  };
  // Allows 2 units per channel for blending rounding in the raster.
  const auto near = [](shell::Color a, shell::Color b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
  };
  EXPECT_TRUE(near(raster->pixel_at({600, row_top(3) + 1}), over_background(theme.colors.success)));
  EXPECT_TRUE(near(raster->pixel_at({600, row_top(2) + 1}), over_background(theme.colors.danger)));
  // The hunk header row is painted in the surface colour, not tinted.
  EXPECT_EQ(raster->pixel_at({600, row_top(0) + 1}), theme.colors.surface);  // hunk band
  // Gutter rule in border colour on a context row.
  EXPECT_EQ(raster->pixel_at({m.code_x - m.pad + 0.5, row_top(4) + 2}), theme.colors.border);

  // The hunk header text in info; the raw file header is not drawn.
  const DrawnText* header = recorder->find("@@ -3,4 +3,4 @@ fn first()");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->color, theme.colors.info);
  // The hunk header text starts at code_x, where the + and - markers sit on line rows.
  EXPECT_DOUBLE_EQ(header->at.x, m.code_x);
  for (const char* raw : {"index 1111111..2222222 100644", "diff --git a/src/lib.rs b/src/lib.rs",
                          "--- a/src/lib.rs", "+++ b/src/lib.rs"}) {
    EXPECT_FALSE(recorder->was_drawn(raw)) << raw;
  }
}

// Checks draw_code_line directly: highlighted pieces are placed by the measured width of the text
// before them and coloured by token kind.
TEST_F(DiffPanel, SyntaxTokensAreColouredAndPlacedByTheirWidths) {
  shell::Raster line_raster(600, 40);
  DrawnTextRecorder rec(line_raster.text());
  std::vector<SyntaxToken> scratch;
  const std::string line = "let n = \"x\"; // done";
  // Arguments after the language are the origin, whether to highlight, the plain colour, and a
  // token buffer the call may reuse.
  draw_code_line(line_raster.canvas(), rec, theme, line, "rust", {10, 5}, true, theme.colors.text,
                 scratch);
  const auto width = [&](std::string_view s) {
    return line_raster.text().measure_styled(s, shell::TextStyle::code(12.5)).width;
  };
  // Each drawn piece is a stretch of the line, placed after the width of
  // everything before it.
  std::vector<std::pair<std::size_t, const DrawnText*>> pieces;
  std::size_t from = 0;
  for (const DrawnText& d : rec.drawn) {
    // Each piece is searched for from the end of the previous piece, so pieces must come in line
    // order and must not overlap.
    const std::size_t at = line.find(d.text, from);
    ASSERT_NE(at, std::string::npos) << d.text;
    // Placement check: with the origin at x 10, a piece starting at byte `at` must start at 10
    // plus the code-font width of the line's first `at` bytes.
    EXPECT_NEAR(d.at.x, 10 + width(std::string_view(line).substr(0, at)), 1e-9) << d.text;
    EXPECT_EQ(d.style.family, shell::FontFamily::Code);
    EXPECT_DOUBLE_EQ(d.style.size, 12.5);
    pieces.emplace_back(at, &d);
    from = at + d.text.size();
  }
  // Every token is drawn in its kind's colour.
  struct Want {
    const char* token;
    shell::Color color;
  };
  // Keywords use syntax_keyword, strings success, comments text_muted, operators and punctuation
  // text_soft, and plain names text.
  const Want want[] = {{"let", theme.colors.syntax_keyword}, {"n", theme.colors.text},
                       {"=", theme.colors.text_soft},        {"\"x\"", theme.colors.success},
                       {";", theme.colors.text_soft},        {"// done", theme.colors.text_muted}};
  std::size_t search = 0;
  for (const Want& w : want) {
    const std::size_t at = line.find(w.token, search);
    // Searching from the previous token's start plus one finds each token in order even when
    // tokens are adjacent.
    search = at + 1;
    const DrawnText* holder = nullptr;
    for (const auto& [begin, d] : pieces) {
      // A token counts as drawn in a piece when it lies wholly inside it, so one piece may carry
      // more than one token.
      if (begin <= at && at + std::strlen(w.token) <= begin + d->text.size()) holder = d;
    }
    ASSERT_NE(holder, nullptr) << w.token;
    EXPECT_EQ(holder->color, w.color) << w.token;
  }

  // With highlighting off the line is drawn whole in the plain colour.
  rec.reset();
  draw_code_line(line_raster.canvas(), rec, theme, "let n = 1;", "rust", {10, 5}, false,
                 theme.colors.text, scratch);
  ASSERT_EQ(rec.drawn.size(), 1u);
  EXPECT_EQ(rec.drawn[0].text, "let n = 1;");
  EXPECT_EQ(rec.drawn[0].color, theme.colors.text);
}

// Checks that highlighting still expands tabs to stops every four code columns.
TEST_F(DiffPanel, TabsKeepTheirPlaceInHighlightedLines) {
  shell::Raster line_raster(600, 40);
  DrawnTextRecorder rec(line_raster.text());
  std::vector<SyntaxToken> scratch;
  const std::string line = "\tx\t= 1";
  draw_code_line(line_raster.canvas(), rec, theme, line, "c", {0, 0}, true, theme.colors.text,
                 scratch);
  // code_advance gives the width of one code column.
  const double column = code_advance(line_raster.text());
  // Highlighted, a tab still reaches the next stop (every 4 columns): "x"
  // at column 4, "=" at column 8.
  const DrawnText* x = rec.find("x");
  ASSERT_NE(x, nullptr);
  EXPECT_NEAR(x->at.x, 4 * column, 1e-9);
  const DrawnText* eq = nullptr;
  for (const DrawnText& d : rec.drawn) {
    // The last piece starting with "=" is the one checked, in case highlighting splits the tail.
    if (d.text.rfind("=", 0) == 0) eq = &d;
  }
  ASSERT_NE(eq, nullptr);
  EXPECT_NEAR(eq->at.x, 8 * column, 1e-9);
}

TEST_F(DiffPanel, TokenColoursByKind) {
  const shell::Colors& c = theme.colors;
  const std::pair<TokenKind, shell::Color> table[] = {
      {TokenKind::Plain, c.text},        {TokenKind::Keyword, c.syntax_keyword},
      {TokenKind::String, c.success},    {TokenKind::Comment, c.text_muted},
      {TokenKind::Number, c.warning},    {TokenKind::TypeName, c.info},
      {TokenKind::Operator, c.text_soft}};
  // Each token kind maps to one theme colour.
  for (const auto& [kind, color] : table) EXPECT_EQ(token_color(theme, kind), color);
}

// At 330 pixels the hunk header no longer fits left of its buttons.
TEST_F(DiffPanel, HunkHeaderIsElidedBeforeItsButtons) {
  FileDiffMap diffs;
  diffs[{"src/lib.rs", false}] = two_hunks();
  const DiffPanelResult r = draw(select(diffs, "src/lib.rs", ChangeArea::Unstaged), 330, 300);
  ASSERT_EQ(r.hunk_buttons.size(), 4u);
  const DiffMetrics m = diff_metrics(two_hunks(), raster->text(), theme);
  const DrawnText* header = nullptr;
  for (const DrawnText& d : recorder->drawn) {
    // The hunk header is picked by its info colour and its "@@ -3" prefix.
    if (d.color == theme.colors.info && d.text.rfind("@@ -3", 0) == 0) header = &d;
  }
  ASSERT_NE(header, nullptr);
  // Trailing white space is dropped before the three-byte ellipsis, so the byte before it is not a
  // space.
  EXPECT_EQ(header->text.substr(header->text.size() - 3), "\u2026");
  EXPECT_NE(header->text[header->text.size() - 4], ' ');
  // hunk_buttons[1] is hunk 0's discard button, its leftmost button; the header must end at least
  // one control gap before it.
  EXPECT_LE(m.code_x + header->width, r.hunk_buttons[1].rect.left - theme.control_gap + 1e-6);
}

// Rows: 0 header; 1 keep|keep; 2 old one|new one; 3 old two|empty; 4 old three|empty; 5 keep
// too|keep too; 6 empty|appended.
TEST_F(DiffPanel, SplitLayoutPairsRuns) {
  FileDiffMap diffs;
  const std::string patch =
      "@@ -1,6 +1,4 @@\n"
      " keep\n"
      "-old one\n"
      "-old two\n"
      "-old three\n"
      "+new one\n"
      " keep too\n"
      "+appended\n";
  diffs[{"notes.txt", false}] = file_diff_for_path("notes.txt", patch);
  const FileDiff& d = diffs[{"notes.txt", false}];
  DiffPanelInput in = select(diffs, "notes.txt", ChangeArea::Unstaged);
  in.split = true;
  in.syntax_highlight = false;
  const DiffPanelResult r = draw(in, 800, 400);

  const DiffMetrics m = diff_metrics(d, raster->text(), theme);
  // With an 800-pixel panel the right half starts at x 400.
  const double mid = 400;
  const auto text_at = [&](const char* t) { return recorder->find(t); };
  // In each half, text starts at old_number_right plus pad plus 10.
  const double text_dx = m.old_number_right + m.pad + 10;
  // Row 2 pairs the first removed line with the added one.
  ASSERT_NE(text_at("old one"), nullptr);
  ASSERT_NE(text_at("new one"), nullptr);
  EXPECT_DOUBLE_EQ(text_at("old one")->at.y, text_at("new one")->at.y);
  EXPECT_DOUBLE_EQ(text_at("old one")->at.x, text_dx);
  EXPECT_DOUBLE_EQ(text_at("new one")->at.x, mid + text_dx);
  // The other removed lines face empty right cells, one row each.
  EXPECT_DOUBLE_EQ(text_at("old three")->at.y - text_at("old one")->at.y, 2 * m.row_height);
  // Context shows on both sides; the added line after it only on the right.
  int keep = 0;
  for (const DrawnText& t : recorder->drawn) keep += t.text == "keep too";
  EXPECT_EQ(keep, 2);
  EXPECT_DOUBLE_EQ(text_at("appended")->at.x, mid + text_dx);
  EXPECT_EQ(r.content_height, 7 * m.row_height + 8);  // 7 split rows, 8 lines
}

TEST_F(DiffPanel, SplitLayoutGivesNoNumbersToTheNoNewlineRemark) {
  // The remark is no line of either version: its rows show no numbers, and
  // the added line after it is line 2 of the new version.
  FileDiffMap diffs;
  const std::string patch =
      "@@ -1,2 +1,2 @@\n"
      " keep\n"
      "-old\n"
      "\\ No newline at end of file\n"
      "+new\n"
      "\\ No newline at end of file\n";
  diffs[{"notes.txt", false}] = file_diff_for_path("notes.txt", patch);
  DiffPanelInput in = select(diffs, "notes.txt", ChangeArea::Unstaged);
  in.split = true;
  in.syntax_highlight = false;
  draw(in, 800, 400);

  const auto is_number = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  std::vector<double> remark_rows;
  for (const DrawnText& t : recorder->drawn) {
    // Collects the y of every remark row; in split layout the remark may appear in both halves.
    if (t.text == "\\ No newline at end of file") remark_rows.push_back(t.at.y);
  }
  ASSERT_FALSE(remark_rows.empty());
  for (const DrawnText& t : recorder->drawn) {
    if (!is_number(t.text)) continue;
    for (const double y : remark_rows)
      EXPECT_NE(t.at.y, y) << "number " << t.text << " on a remark";
  }
  const DrawnText* added = recorder->find("new");
  ASSERT_NE(added, nullptr);
  const DrawnText* number = nullptr;
  for (const DrawnText& t : recorder->drawn) {
    // Restricting x to above 400 keeps only numbers in the right half, on the row of "new".
    if (is_number(t.text) && t.at.y == added->at.y && t.at.x > 400) number = &t;
  }
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->text, "2");
}

// Each SplitRow holds a left and a right index into the diff's lines, with the hunk header at
// index 0; nullopt is an empty cell.
TEST(SplitRows, Pairing) {
  using R = SplitRow;
  constexpr auto none = std::nullopt;
  struct Case {
    const char* what;
    const char* body;  // hunk lines after a header at index 0
    std::vector<SplitRow> want;
  };
  const Case cases[] = {
      {"three removed then one added",
       "-a\n-b\n-c\n+x\n",
       {R{0, 0}, R{1, 4}, R{2, none}, R{3, none}}},
      {"one removed then three added",
       "-a\n+x\n+y\n+z\n",
       {R{0, 0}, R{1, 2}, R{none, 3}, R{none, 4}}},
      {"added after context has an empty left cell", " a\n+x\n", {R{0, 0}, R{1, 1}, R{none, 2}}},
      {"removed run without added run",
       " a\n-b\n-c\n d\n",
       {R{0, 0}, R{1, 1}, R{2, none}, R{3, none}, R{4, 4}}},
      {"added before removed does not pair", "+x\n-a\n", {R{0, 0}, R{none, 1}, R{2, none}}},
  };
  for (const Case& c : cases) {
    const FileDiff d = file_diff_for_path("f.txt", std::string("@@ -1 +1 @@\n") + c.body);
    EXPECT_EQ(pair_split_rows(d), c.want) << c.what;
  }
  // An empty diff yields no rows.
  EXPECT_TRUE(pair_split_rows(FileDiff{}).empty());
}

// Checks the metrics that size the number columns and rows from the largest line number in a diff.
TEST_F(DiffPanel, LineNumberColumnsFollowTheLargestNumber) {
  const auto text = shell::make_text_renderer();
  const auto digits_width = [&](int n) {
    return text
        ->measure_styled(std::string(static_cast<std::size_t>(n), '0'),
                         shell::TextStyle::code(12.5))
        .width;
  };
  struct Case {
    uint32_t largest;
    int digits;
  };
  for (const Case& c :
       {Case{0, 2}, Case{9, 2}, Case{99, 2}, Case{100, 3}, Case{12345, 5}, Case{4294967295u, 10}}) {
    EXPECT_EQ(line_number_digits(c.largest), c.digits) << c.largest;
    const DiffMetrics m = diff_metrics_for(c.largest, *text, theme);
    const double w = digits_width(c.digits);
    const double p = theme.space_unit;
    // Each number column is 2 space units plus the digit width, with floors of 40 for the old
    // column and 44 for the new one; code starts 3 units further on, but never before x 96.
    EXPECT_DOUBLE_EQ(m.old_number_right, std::max(2 * p + w, 40.0));
    EXPECT_DOUBLE_EQ(m.new_number_right, m.old_number_right + std::max(2 * p + w, 44.0));
    EXPECT_DOUBLE_EQ(m.code_x, std::max(3 * p + m.new_number_right, 96.0));
    EXPECT_DOUBLE_EQ(m.pad, p);
  }
  // From a file: a one-digit file uses two digits, a five-digit one five.
  const FileDiff small = file_diff_for_path("a.txt", std::string("@@ -1,2 +1,2 @@\n a\n-b\n+c\n"));
  const FileDiff big =
      file_diff_for_path("a.txt", std::string("@@ -12340,2 +12344,2 @@\n a\n-b\n+c\n"));
  EXPECT_EQ(largest_line_number(small), 2u);
  EXPECT_EQ(largest_line_number(big), 12345u);
  // Both small and 10 need two digits, and 12345 and 99999 both need five, so their metrics match.
  EXPECT_DOUBLE_EQ(diff_metrics(small, *text, theme).old_number_right,
                   diff_metrics_for(10, *text, theme).old_number_right);
  EXPECT_DOUBLE_EQ(diff_metrics(big, *text, theme).new_number_right,
                   diff_metrics_for(99999, *text, theme).new_number_right);
  EXPECT_GT(diff_metrics(big, *text, theme).new_number_right,
            diff_metrics(small, *text, theme).new_number_right);

  const DiffMetrics m = diff_metrics(small, *text, theme);
  const double h = text->line_height(shell::TextStyle::code(12.5));
  // A row is the code line height plus 2, at least 18, with the text centred vertically in it.
  EXPECT_DOUBLE_EQ(m.row_height, std::max(h + 2, 18.0));
  EXPECT_DOUBLE_EQ(m.text_dy, (m.row_height - h) / 2);
}

// Checks elide_end, which cuts text at its end so that the result plus an ellipsis fits a width.
TEST_F(DiffPanel, ElideEnd) {
  const auto text = shell::make_text_renderer();
  const shell::TextStyle code = shell::TextStyle::code(12.5);
  const auto w = [&](std::string_view s) { return text->measure_styled(s, code).width; };
  const double e = w("\u2026");
  const std::string header = "@@ -12,5 +14,6 @@ fn main()";
  struct Case {
    const char* what;
    std::string text;
    double limit;
    std::string want;
  };
  // A limit of zero or below gives empty text; a positive limit below the ellipsis width still
  // gives the ellipsis alone.
  const Case cases[] = {
      {"empty text", "", 100, ""},
      {"zero limit", header, 0, ""},
      {"negative limit", header, -5, ""},
      {"fits", header, w(header), header},
      {"ellipsis alone when nothing fits", header, e - 0.1, "\u2026"},
      {"one character and the ellipsis", header, w("@") + e, "@\u2026"},
      {"white space before the ellipsis is dropped", "abc   defgh", w("abc  ") + e, "abc\u2026"},
      {"cut inside a word", "abcdefgh", w("abcd") + e + 0.01, "abcd\u2026"},
      {"whole characters of other scripts", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       w("\u00e9\u00e9") + e, "\u00e9\u00e9\u2026"},
  };
  for (const Case& c : cases) {
    const std::string got = elide_end(*text, c.text, code, c.limit);
    EXPECT_EQ(got, c.want) << c.what;
    // Below the ellipsis width the ellipsis alone is wider than the limit, so the width is only
    // checked from there on.
    if (c.limit >= e) {
      EXPECT_LE(w(got), c.limit + 1e-9) << c.what;
    }
  }
}

// Checks that drawing a very long diff only measures and draws rows near the scroll position, in
// both layouts, with one cache shared across them.
TEST_F(DiffPanel, OnlyVisibleRowsAreMeasuredOrDrawn) {
  FileDiffMap diffs;
  diffs[{"big.rs", false}] = long_diff(200000);
  const FileDiff& d = diffs[{"big.rs", false}];
  ASSERT_GT(d.lines.size(), 200000u);
  DiffPanelCache cache;
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "unified");
    DiffPanelInput in = select(diffs, "big.rs", ChangeArea::Unstaged);
    in.split = split;
    in.cache = &cache;
    const DiffMetrics m = diff_metrics(d, *shell::make_text_renderer(), theme);
    // Scrolls half a row past the start of row 150000, so a partial row shows at the top.
    in.scroll = 150000 * m.row_height + m.row_height / 2;  // half a row into line 150000
    const DiffPanelResult r = draw(in, 1280, 800);
    // The rows that fit in the body, rounded up, plus one for the partial row at the top.
    const std::size_t visible_rows =
        static_cast<std::size_t>(std::ceil((800 - r.header_height) / m.row_height)) + 1;
    // Loose budgets of 40 drawn texts and 60 measurements per visible row.
    EXPECT_LE(recorder->drawn.size(), visible_rows * 40);
    EXPECT_LE(recorder->measured.size(), visible_rows * 60);
    // Far rows never reach the text renderer.
    EXPECT_FALSE(recorder->was_measured("let value_2 = 1;"));
    EXPECT_FALSE(recorder->was_measured("value_2"));
    // Row 2 and the numbers near the end lie far outside the visible window, so they must never be
    // measured.
    EXPECT_FALSE(recorder->was_measured("199999"));
    // Every hunk button lies inside the body.
    for (const HunkButton& b : r.hunk_buttons) {
      EXPECT_GE(b.rect.top, r.body.top);
      EXPECT_LE(b.rect.bottom, r.body.bottom);
    }
    if (!split) {
      // The three raw header lines are not rows.
      EXPECT_EQ(r.content_height, static_cast<double>(d.lines.size() - 3) * m.row_height + 8);
    }
  }
}

// Checks that hunk buttons scrolled partly above the body are cut to its top.
TEST_F(DiffPanel, HunkButtonsAreCutToTheBody) {
  FileDiffMap diffs;
  diffs[{"src/lib.rs", false}] = two_hunks();
  DiffPanelInput in = select(diffs, "src/lib.rs", ChangeArea::Unstaged);
  const DiffMetrics m = diff_metrics(two_hunks(), *shell::make_text_renderer(), theme);
  // Hunk 0's rows are scrolled out entirely, and hunk 1's header row shows only its lower half.
  in.scroll = 5 * m.row_height + m.row_height / 2;  // second hunk header half scrolled away
  const DiffPanelResult r = draw(in);
  ASSERT_EQ(r.hunk_buttons.size(), 2u);
  for (const HunkButton& b : r.hunk_buttons) {
    EXPECT_EQ(b.hunk, 1u);
    EXPECT_DOUBLE_EQ(b.rect.top, r.body.top);  // nothing reaches into the header
  }
  // The clipped rect does not reach even one pixel above the body.
  EXPECT_FALSE(r.hunk_buttons[0].rect.contains({r.hunk_buttons[0].rect.left + 1, r.body.top - 1}));
}

// Checks that buttons stay inside a panel placed at x 300 that is only 100 pixels wide.
TEST_F(DiffPanel, ButtonsNeverReachOutsideThePanel) {
  FileDiffMap diffs;
  diffs[{"src/lib.rs", false}] = two_hunks();
  DiffPanelInput in = select(diffs, "src/lib.rs", ChangeArea::Unstaged);
  // A panel too narrow for its discard-file button, to the right of another panel.
  raster = std::make_unique<shell::Raster>(400, 300);
  recorder = std::make_unique<DrawnTextRecorder>(raster->text());
  const Rect panel{300, 0, 400, 300};
  const DiffPanelResult r = draw_diff_panel(raster->canvas(), *recorder, theme, panel, in);
  ASSERT_TRUE(r.discard_file_button);
  // The discard-file button is pushed or cut so that its left edge is not left of the panel's
  // edge.
  EXPECT_GE(r.discard_file_button->left, panel.left);
  for (const HunkButton& b : r.hunk_buttons) EXPECT_GE(b.rect.left, panel.left);
  // Nothing was painted left of the panel.
  EXPECT_EQ(raster->pixel_at({299, 20}).a, 0);

  // A scroll offset that is not a number draws as the top of the diff.
  in.scroll = std::nan("");
  // A NaN scroll gives the same hunk buttons as a scroll of 0; both draws use the default 900 ×
  // 500 panel.
  const DiffPanelResult top = draw(in);
  in.scroll = 0;
  EXPECT_EQ(top.hunk_buttons, draw(in).hunk_buttons);
}

// Checks that DiffPanelCache returns the same results as the uncached functions, keeps one entry,
// and switches when another diff is asked for.
TEST(DiffPanelCacheTest, KeepsScansPerDiffAndSwitchesWithTheDiff) {
  const FileDiff a = file_diff_for_path("a.txt", std::string("@@ -7,2 +7,2 @@\n-a\n+b\n c\n"));
  const FileDiff b = long_diff(1000);
  DiffPanelCache cache;
  EXPECT_EQ(cache.largest_line_number(a), 8u);
  const std::vector<SplitRow>* rows = &cache.split_rows(a);
  EXPECT_EQ(*rows, pair_split_rows(a));
  // A copy shares the buffers: the same entry serves it.
  const FileDiff copy = a;
  // Same address: the copy is served from the entry made for `a`, not recomputed.
  EXPECT_EQ(&cache.split_rows(copy), rows);
  // Another diff replaces the entry.
  EXPECT_EQ(cache.largest_line_number(b), largest_line_number(b));
  EXPECT_EQ(cache.split_rows(b), pair_split_rows(b));
  // After `b` replaced the entry, asking for `a` again still returns the correct values.
  EXPECT_EQ(cache.largest_line_number(a), 8u);
  EXPECT_EQ(cache.split_rows(a), pair_split_rows(a));
  // The changed words are found once per diff and kept for its copies.
  const WordChanges* words = &cache.word_changes(a);
  EXPECT_EQ(words->spans, word_changes(a).spans);
  EXPECT_EQ(&cache.word_changes(copy), words);
  EXPECT_EQ(cache.word_changes(b).spans, word_changes(b).spans);
}

// Draws every diff of the sample snapshot in both layouts, without a root, and checks buttons and
// counts.
TEST_F(DiffPanel, SampleRepositoryDiffsDrawInBothLayouts) {
  const LoadedSnapshot sample = sample_snapshot();
  for (const auto& [key, diff] : sample.diffs) {
    for (bool split : {false, true}) {
      DiffPanelInput in;
      // The key's staged flag picks the side; the last select argument passes has_root as false.
      const ChangeArea area = key.staged ? ChangeArea::Staged : ChangeArea::Unstaged;
      in = select(sample.diffs, key.path, area, false);
      in.split = split;
      const DiffPanelResult r = draw(in);
      EXPECT_FALSE(r.discard_file_button) << key.path;  // the sample has no root
      // Unstaged sides carry a discard button per hunk, even without a root;
      // both layouts carry the same buttons.
      const std::size_t per_hunk = key.staged ? 1 : 2;
      EXPECT_EQ(r.hunk_buttons.size(), per_hunk * diff.hunks.size()) << key.path;
      const std::string counts = diff_counts_text(diff);
      EXPECT_NE(recorder->find(counts), nullptr) << counts;
    }
  }
  // The staged diff of the renamed file is keyed by its new path; its title shows old and new
  // paths with an arrow.
  const FileDiff& renamed = sample.diffs.at(FileDiffKey{"src/gpu/device.rs", true});
  EXPECT_EQ(diff_title(renamed), "src/gpu/adapter.rs  \u2192  src/gpu/device.rs");
  EXPECT_EQ(diff_counts_text(renamed), "+2  \u22122");
}

}  // namespace
}  // namespace gitclient
