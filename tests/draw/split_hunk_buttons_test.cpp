// The side-by-side layout carries the unified layout's hunk buttons on its
// hunk header rows, and colours text by the file's language as unified does.
#include "draw/hunk_buttons.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diff/diff_header.h"
#include "draw/diff_panel.h"
#include "drawn_text_recorder.h"
#include "shell/raster.h"

namespace gitclient {
namespace {

using draw_test::DrawnText;
using draw_test::DrawnTextRecorder;
using shell::Rect;
using shell::Theme;

constexpr const char* kTwoHunks =
    "diff --git a/src/lib.rs b/src/lib.rs\n"
    "index 1111111..2222222 100644\n"
    "--- a/src/lib.rs\n"
    "+++ b/src/lib.rs\n"
    "@@ -3,4 +3,4 @@ fn first()\n"
    " let a = 1;\n"
    "-fn b() -> u8 { 2 }\n"
    "+fn b() -> u8 { 3 }\n"
    " let c = 4;\n"
    "@@ -40,3 +40,4 @@ fn second()\n"
    " let x = 1;\n"
    "+let y = 2;\n"
    " let z = 3;\n";

class SplitLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { draw_test::use_offscreen_platform(); }
  void SetUp() override {
    diffs[{"src/lib.rs", false}] = file_diff_for_path("src/lib.rs", std::string(kTwoHunks));
    diffs[{"src/lib.rs", true}] = diffs[{"src/lib.rs", false}];
  }

  DiffPanelResult draw(DiffPanelInput in, bool split, double width = 900) {
    in.split = split;
    raster = std::make_unique<shell::Raster>(width, 400);
    recorder = std::make_unique<DrawnTextRecorder>(raster->text());
    return draw_diff_panel(raster->canvas(), *recorder, theme, Rect{0, 0, width, 400}, in);
  }
  DiffPanelInput select(ChangeArea area) const {
    DiffPanelInput in;
    in.selected = DiffSelection{"src/lib.rs", area, {}};
    in.diffs = &diffs;
    in.has_root = true;
    return in;
  }
  // The labels of the hunk buttons drawn, in drawing order.
  std::vector<std::string> button_labels() const {
    std::vector<std::string> out;
    for (const DrawnText& d : recorder->drawn) {
      if (d.text == STAGE_HUNK_LABEL || d.text == UNSTAGE_HUNK_LABEL ||
          d.text == DISCARD_HUNK_LABEL || d.text == DISCARD_HUNK_ARMED_LABEL) {
        out.push_back(d.text);
      }
    }
    return out;
  }
  shell::Color fill_of(const Rect& r) {
    return raster->pixel_at(shell::Point{r.left + 2.5, (r.top + r.bottom) / 2});
  }

  Theme theme = Theme::light();
  FileDiffMap diffs;
  std::unique_ptr<shell::Raster> raster;
  std::unique_ptr<DrawnTextRecorder> recorder;
};

TEST_F(SplitLayout, HunkButtonsMatchTheUnifiedLayout) {
  struct Case {
    const char* what;
    ChangeArea area;
    PendingConfirmation pending;
    std::optional<std::size_t> hovered;
  };
  const Case cases[] = {
      {"unstaged", ChangeArea::Unstaged, {}, std::nullopt},
      {"staged", ChangeArea::Staged, {}, std::nullopt},
      {"armed discard", ChangeArea::Unstaged, PendingConfirmation::discard_hunk(1), std::nullopt},
      {"hovered", ChangeArea::Unstaged, {}, 0},
  };
  const DiffMetrics m =
      diff_metrics(diffs[{"src/lib.rs", false}], *shell::make_text_renderer(), theme);
  // The header rows: lines 4 and 9 unified; rows 4 and 8 side by side (the
  // removed and added lines share a row).
  const double unified_rows[] = {4, 9};
  const double split_rows[] = {4, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiffPanelInput in = select(c.area);
    in.pending = c.pending;
    in.hovered_hunk = c.hovered;
    const DiffPanelResult unified = draw(in, false);
    const std::vector<std::string> unified_labels = button_labels();
    std::vector<shell::Color> unified_fills;
    for (const HunkButton& b : unified.hunk_buttons) unified_fills.push_back(fill_of(b.rect));

    const DiffPanelResult split = draw(in, true);
    ASSERT_EQ(split.hunk_buttons.size(), unified.hunk_buttons.size());
    ASSERT_FALSE(split.hunk_buttons.empty());
    EXPECT_EQ(button_labels(), unified_labels);
    for (std::size_t i = 0; i < split.hunk_buttons.size(); ++i) {
      const HunkButton& s = split.hunk_buttons[i];
      const HunkButton& u = unified.hunk_buttons[i];
      EXPECT_EQ(s.hunk, u.hunk);
      EXPECT_EQ(s.is_discard, u.is_discard);
      EXPECT_DOUBLE_EQ(s.rect.left, u.rect.left);
      EXPECT_DOUBLE_EQ(s.rect.right, u.rect.right);
      // Same place within the header row.
      EXPECT_NEAR(s.rect.top - split_rows[s.hunk] * m.row_height,
                  u.rect.top - unified_rows[u.hunk] * m.row_height, 1e-9);
      EXPECT_NEAR(s.rect.height(), u.rect.height(), 1e-9);
      EXPECT_EQ(fill_of(s.rect), unified_fills[i]);
    }
    // "Discard file" stays in the header band.
    EXPECT_EQ(split.discard_file_button.has_value(), c.area != ChangeArea::Staged);
    if (split.discard_file_button) {
      EXPECT_EQ(*split.discard_file_button, *unified.discard_file_button);
    }
  }
}

TEST_F(SplitLayout, HeaderTextEndsBeforeTheButtonsAndReadOnlyHasNone) {
  const DiffPanelResult r = draw(select(ChangeArea::Unstaged), true, 760);
  ASSERT_EQ(r.hunk_buttons.size(), 4u);
  // The right cell's header is cut short before its buttons; the left one is
  // whole (and cut by its half).
  const double limit = r.hunk_buttons[1].rect.left - theme.control_gap;
  int whole = 0, elided = 0;
  for (const DrawnText& d : recorder->drawn) {
    if (d.color != theme.colors.info || d.text.rfind("@@ -3", 0) != 0) continue;
    if (d.at.x > 380) {
      ++elided;
      EXPECT_EQ(d.text.substr(d.text.size() - 3), "\u2026");
      EXPECT_LE(d.at.x + d.width, limit + 1e-6);
    } else {
      ++whole;
      EXPECT_EQ(d.text, "@@ -3,4 +3,4 @@ fn first()");
    }
  }
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(elided, 1);

  // A read-only body (a stash's diff) has no buttons in either layout.
  for (const bool split : {false, true}) {
    DiffBodyOptions options;
    options.split = split;
    options.read_only = true;
    EXPECT_TRUE(draw_diff_body(raster->canvas(), *recorder, theme, Rect{0, 0, 900, 400},
                               diffs[{"src/lib.rs", false}], options)
                    .empty());
  }
}

TEST_F(SplitLayout, TextIsColouredByTheFilesLanguage) {
  // "fn" is a keyword of "rust" only: the language-neutral rules leave it
  // plain. The added line "fn b() -> u8 { 3 }" is row 6 side by side (right
  // cell) and row 7 unified, counting the file's raw header lines, which
  // are not drawn; its pieces must be coloured alike.
  const FileDiff& diff = diffs[{"src/lib.rs", false}];
  const DiffMetrics m = diff_metrics(diff, *shell::make_text_renderer(), theme);
  const double hidden = static_cast<double>(leading_meta_lines(diff));
  const auto pieces = [&](bool split) {
    const DiffPanelResult r = draw(select(ChangeArea::Unstaged), split);
    const double y = r.body.top + ((split ? 6 : 7) - hidden) * m.row_height + m.text_dy;
    std::vector<std::pair<std::string, shell::Color>> out;
    for (const DrawnText& d : recorder->drawn) {
      if (d.at.y == y && d.at.x > (split ? 450 + m.old_number_right + m.pad + 1 : m.code_x + 1))
        out.emplace_back(d.text, d.color);
    }
    return out;
  };
  const auto split = pieces(true);
  ASSERT_FALSE(split.empty());
  EXPECT_EQ(split.front().first.rfind("fn", 0), 0u);
  EXPECT_EQ(split.front().second, theme.colors.syntax_keyword);
  EXPECT_EQ(split, pieces(false));
}

}  // namespace
}  // namespace gitclient
