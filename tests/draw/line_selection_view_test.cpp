// Picking lines in the diff view: how a pick resolves against its diff, and
// the picked hunk's header carrying the line buttons instead of its own.
#include "draw/line_selection_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diff/diff_header.h"
#include "draw/diff_panel.h"
#include "drawn_text_recorder.h"
#include "shell/raster.h"

namespace gitclient {
namespace {

using draw_test::DrawnTextRecorder;
using shell::Rect;

// Display lines: 4 and 9 are the hunk headers; 6 removes old line 4, 7 adds
// new line 4, 11 adds new line 41; the rest is context or file header.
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

// Parses the two-hunk text as the unstaged diff of src/lib.rs.
FileDiff two_hunks() {
  return file_diff_for_path("src/lib.rs", std::string(kTwoHunks));
}

// Builds a pick on src/lib.rs from an anchor and a cursor, both display-line indices. The last
// field is always false here.
LinePick pick(std::size_t anchor, std::size_t cursor, bool staged = false) {
  return LinePick{"src/lib.rs", staged, anchor, cursor, false};
}

struct ResolveCase {
  std::string name;
  std::optional<LinePick> pick;
  // Expected text like "-4,+4" names each picked change by its sign and old or new line number.
  std::string text;  // empty: resolves to nothing
};

// Prints the case name so failing parameters are readable.
void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << c.name;
}

class ResolvePick : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePick, NamesThePickedChangesOfTheAnchorsHunk) {
  const FileDiff diff = two_hunks();
  // The pick is resolved for the unstaged side of src/lib.rs. A pick that resolves to nothing is
  // compared as an empty string.
  const auto picked = resolve_pick(&diff, "src/lib.rs", false, GetParam().pick);
  EXPECT_EQ(picked ? picked_lines_text(diff, *picked) : "", GetParam().text);
}

// A backwards range is normalised (7→5 gives the same lines as 5→7). A range that runs into
// another hunk is cut to the anchor's hunk. Context-only picks, header anchors, picks on the
// staged side, picks past the end and no pick at all resolve to nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ResolvePick,
                         ::testing::Values(ResolveCase{"one_line", pick(7, 7), "+4"},
                                           ResolveCase{"backwards_range", pick(7, 5), "-4,+4"},
                                           ResolveCase{"cut_to_the_anchors_hunk", pick(6, 11),
                                                       "-4,+4"},
                                           ResolveCase{"context_only", pick(5, 5), ""},
                                           ResolveCase{"header_anchor", pick(4, 7), ""},
                                           ResolveCase{"other_side", pick(7, 7, true), ""},
                                           ResolveCase{"lines_gone", pick(7, 40), ""},
                                           ResolveCase{"none", std::nullopt, ""}),
                         [](const auto& info) { return info.param.name; });

class LineButtons : public ::testing::Test {
 protected:
  // Switches to the offscreen platform once for the whole suite.
  static void SetUpTestSuite() { draw_test::use_offscreen_platform(); }

  DiffPanelResult draw(ChangeArea area, std::optional<LinePick> line_pick,
                       PendingConfirmation pending = {}) {
    // Diffs are keyed by path and a staged flag, so each side needs its own entry.
    diffs[{"src/lib.rs", area == ChangeArea::Staged}] = two_hunks();
    raster = std::make_unique<shell::Raster>(900, 500);
    recorder = std::make_unique<DrawnTextRecorder>(raster->text());
    DiffPanelInput in;
    in.selected = DiffSelection{"src/lib.rs", area, {}};
    in.diffs = &diffs;
    in.has_root = true;
    in.line_pick = std::move(line_pick);
    in.pending = std::move(pending);
    return draw_diff_panel(raster->canvas(), *recorder, theme, Rect{0, 0, 900, 500}, in);
  }

  FileDiffMap diffs;
  shell::Theme theme = shell::Theme::light();
  std::unique_ptr<shell::Raster> raster;
  std::unique_ptr<DrawnTextRecorder> recorder;
};

TEST_F(LineButtons, ThePickedHunkCarriesTheLineButtonsInsteadOfItsOwn) {
  const DiffPanelResult r = draw(ChangeArea::Unstaged, pick(6, 7));
  ASSERT_EQ(r.line_buttons.size(), 2u);
  EXPECT_EQ(r.line_buttons[0].kind, LineButtonKind::Stage);
  EXPECT_EQ(r.line_buttons[1].kind, LineButtonKind::Discard);
  EXPECT_LT(r.line_buttons[1].rect.right, r.line_buttons[0].rect.left);
  ASSERT_EQ(r.hunk_buttons.size(), 2u);  // the other hunk's two
  // Hunk 0's own buttons are replaced by the line buttons, so only hunk 1's two remain.
  for (const HunkButton& b : r.hunk_buttons) EXPECT_EQ(b.hunk, 1u);
  EXPECT_NE(recorder->find("Stage lines"), nullptr);
  EXPECT_NE(recorder->find("Discard lines"), nullptr);
  // Every drawn line (all but the file's raw header) is recorded for
  // picking, the picked ones tinted.
  const std::size_t hidden = leading_meta_lines(two_hunks());
  // Every displayed line after the leading meta lines gets a row, and each row records its
  // display-line index.
  ASSERT_EQ(r.rows.size(), two_hunks().lines.size() - hidden);
  EXPECT_EQ(r.rows[6 - hidden].line, 6u);
  // The picked row 6 is tinted, so its pixel differs from context row 5 at the same x.
  EXPECT_NE(raster->pixel_at({450, r.rows[6 - hidden].rect.center().y}),
            raster->pixel_at({450, r.rows[5 - hidden].rect.center().y}));
}

TEST_F(LineButtons, StagedSideAndArmedDiscard) {
  // A pick on the staged side offers only Unstage.
  DiffPanelResult r = draw(ChangeArea::Staged, pick(11, 11, true));
  ASSERT_EQ(r.line_buttons.size(), 1u);
  EXPECT_EQ(r.line_buttons[0].kind, LineButtonKind::Unstage);
  EXPECT_NE(recorder->find("Unstage lines"), nullptr);

  // A pending discard_lines relabels the button "Discard lines?". This pick is in hunk 1, so hunk
  // 0 keeps its buttons.
  r = draw(ChangeArea::Unstaged, pick(11, 11), PendingConfirmation::discard_lines());
  ASSERT_EQ(r.line_buttons.size(), 2u);
  EXPECT_NE(recorder->find("Discard lines?"), nullptr);
  for (const HunkButton& b : r.hunk_buttons) EXPECT_EQ(b.hunk, 0u);
}

TEST_F(LineButtons, NoPickKeepsTheHunkButtons) {
  // A context-only pick resolves to nothing, so both hunks keep two buttons each.
  const DiffPanelResult r = draw(ChangeArea::Unstaged, pick(5, 5));
  EXPECT_TRUE(r.line_buttons.empty());
  EXPECT_EQ(r.hunk_buttons.size(), 4u);
}

}  // namespace
}  // namespace gitclient
