// The conflict views: regions of a conflicted file, the "Conflicts" section
// at the head of the changes panel, and the colours of the regions.
#include "draw/conflicts_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drawn_text_recorder.h"
#include "shell/raster.h"

namespace gitclient {
namespace {

using draw_test::DrawnTextRecorder;
using shell::Rect;
using shell::Theme;
using L = ConflictLineKind;

// Reduces each line that conflict_lines returns to its kind, so a whole case compares as one
// vector; content with no lines gives an empty vector.
std::vector<L> kinds_of(std::string_view content) {
  std::vector<L> out;
  for (const ConflictLine& line : conflict_lines(content)) out.push_back(line.kind);
  return out;
}

// Markers count only inside an open region, so in the third case "=======" and ">>>>>>> x", seen
// before any "<<<<<<<", stay Common.
TEST(ConflictLines, RegionsBetweenTheMarkers) {
  struct Case {
    const char* content;
    std::vector<L> kinds;
  };
  // In the fourth case "======= " with a trailing space, "========" with eight signs and
  // ">>>>>>>x" with no space all stay region text; only the bare "=======" and ">>>>>>> b" end
  // their parts. The second case shows that "\r\n" after the closing marker still leaves it a
  // Marker.
  const std::vector<Case> cases{
      {"a\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> side\nz\n",
       {L::Common, L::Marker, L::Ours, L::Marker, L::Theirs, L::Marker, L::Common}},
      // The diff3 style with the common ancestor between ours and theirs.
      {"<<<<<<< HEAD\no\n||||||| base\nb\n=======\nt\n>>>>>>> x\r\n",
       {L::Marker, L::Ours, L::Marker, L::Base, L::Marker, L::Theirs, L::Marker}},
      // Marker-like lines outside a conflict are plain text.
      {"=======\n>>>>>>> x\n||||||| y\n", {L::Common, L::Common, L::Common}},
      // Inside a region, only the exact markers count.
      {"<<<<<<< a\n======= \n========\n=======\n>>>>>>>x\n>>>>>>> b\n",
       {L::Marker, L::Ours, L::Ours, L::Marker, L::Theirs, L::Marker}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(kinds_of(c.content), c.kinds);
  }
  // A "\r\n" ending is cut from the line's text, and text after the last newline still forms a
  // line: "x\r\ny" gives the lines "x" and "y".
  const auto lines = conflict_lines("x\r\ny");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "x");
  EXPECT_EQ(lines[1].text, "y");
}

TEST(ConflictTexts, KindsOperationsAndAborts) {
  EXPECT_EQ(conflict_kind_text(ConflictKind::BothModified), "both modified");
  EXPECT_EQ(conflict_kind_text(ConflictKind::BothAdded), "both added");
  EXPECT_EQ(conflict_kind_text(ConflictKind::DeletedByUs), "deleted by us");
  EXPECT_EQ(conflict_kind_text(ConflictKind::DeletedByThem), "deleted by them");
  EXPECT_EQ(conflict_kind_text(ConflictKind::AddedByUs), "added by us");
  EXPECT_EQ(conflict_kind_text(ConflictKind::AddedByThem), "added by them");
  // Merge, cherry-pick and revert name the operation's second field and then the head label passed
  // as the second argument, each with its own preposition.
  EXPECT_EQ(operation_text({OperationKind::Merge, "feature/x", ""}, "main"),
            "Merging feature/x into main");
  EXPECT_EQ(operation_text({OperationKind::CherryPick, "abc1234", ""}, "main"),
            "Cherry-picking abc1234 onto main");
  EXPECT_EQ(operation_text({OperationKind::Revert, "abc1234", ""}, "main"),
            "Reverting abc1234 on main");
  // Rebase instead names its third field as the target and leaves the head label, here "detached @
  // 1", out.
  EXPECT_EQ(operation_text({OperationKind::Rebase, "topic", "def5678"}, "detached @ 1"),
            "Rebasing topic onto def5678");
  // A default-constructed operation gives empty text.
  EXPECT_EQ(operation_text({}, "main"), "");
  EXPECT_EQ(abort_label(OperationKind::Merge), "Abort merge");
  EXPECT_EQ(abort_label(OperationKind::CherryPick), "Abort cherry-pick");
  EXPECT_EQ(abort_label(OperationKind::Revert), "Abort revert");
  // Of the four kinds checked, only rebase gets an empty abort label.
  EXPECT_EQ(abort_label(OperationKind::Rebase), "");
}

// Relative luminance and contrast ratio (WCAG).
double luminance(shell::Color c) {
  // Linearises one 8-bit sRGB channel: the value is scaled to 0..1, divided by 12.92 up to 0.03928
  // and put through the 2.4 power curve above that, so 0 gives 0 and 255 gives 1.
  const auto channel = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}
double contrast(shell::Color a, shell::Color b) {
  const double x = luminance(a), y = luminance(b);
  // The larger luminance goes on top, so the ratio is at least 1 in either argument order; black
  // against white gives (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(ConflictView, RegionsAreTintedApartAndTheirTextStaysReadableInBothThemes) {
  draw_test::use_offscreen_platform();
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    SCOPED_TRACE(theme.kind == shell::ThemeKind::Dark ? "dark" : "light");
    ConflictEntry e;
    e.path = "f.txt";
    // The seven lines become rows in order: 0 "a", 1 marker, 2 ours, 3 marker, 4 theirs, 5 marker,
    // 6 "z".
    e.content = "a\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> side\nz\n";
    shell::Raster raster(600, 400);
    DrawnTextRecorder recorder(raster.text());
    const ConflictViewResult r = draw_conflict_view(raster.canvas(), recorder, theme,
                                                    Rect{0, 0, 600, 400}, e, 0, true, false);
    // All three buttons must be drawn, and they must lie left to right: take ours, take theirs,
    // mark resolved.
    EXPECT_FALSE(r.take_ours.is_empty());
    EXPECT_FALSE(r.take_theirs.is_empty());
    EXPECT_FALSE(r.mark_resolved.is_empty());
    EXPECT_LT(r.take_ours.right, r.take_theirs.left);
    EXPECT_LT(r.take_theirs.right, r.mark_resolved.left);
    ASSERT_GT(r.content_height, 7 * 10.0);

    // One row per line: sample the row fill in the middle of each row.
    const double rh = (r.content_height - 8) / 7;
    // The row height treats content_height as seven equal rows plus 8 px. For example, a
    // content_height of 148 gives rh 20, so row i is sampled at body.top + 10 + 20 i.
    std::vector<shell::Color> fills;
    for (int i = 0; i < 7; ++i) {
      fills.push_back(raster.pixel_at({400, r.body.top + (i + 0.5) * rh}));
    }
    EXPECT_EQ(fills[0], theme.colors.background);
    EXPECT_EQ(fills[6], theme.colors.background);
    EXPECT_NE(fills[2], fills[0]);  // ours tinted
    EXPECT_NE(fills[4], fills[0]);  // theirs tinted
    EXPECT_NE(fills[2], fills[4]);  // in different colours
    EXPECT_NE(fills[1], fills[2]);  // markers apart from ours
    EXPECT_NE(fills[3], fills[4]);  // and from theirs
    EXPECT_EQ(fills[1], fills[3]);  // all markers alike
    // Body text on the marker, ours and theirs fills must reach 4.5:1, and the marker's line
    // colour must reach 3:1 against its own fill.
    for (int i : {1, 2, 4}) EXPECT_GE(contrast(theme.colors.text, fills[i]), 4.5) << i;
    EXPECT_GE(contrast(conflict_line_color(theme, L::Marker), fills[1]), 3.0);

    // The stripes of ours and theirs differ too.
    EXPECT_NE(conflict_line_color(theme, L::Ours), conflict_line_color(theme, L::Theirs));
  }
}

TEST(ConflictView, WithoutARepositoryThereAreNoButtons) {
  draw_test::use_offscreen_platform();
  ConflictEntry e;
  e.path = "f.bin";
  e.binary = true;
  shell::Raster raster(600, 300);
  DrawnTextRecorder recorder(raster.text());
  // A binary entry is drawn with CONFLICT_BINARY_TEXT in place of its lines; with the two flags
  // set this way, no take or resolve buttons come back.
  const ConflictViewResult r = draw_conflict_view(raster.canvas(), recorder, Theme::light(),
                                                  Rect{0, 0, 600, 300}, e, 0, false, true);
  EXPECT_TRUE(r.take_ours.is_empty());
  EXPECT_TRUE(r.mark_resolved.is_empty());
  // find returns the recorded text item, or nullptr when nothing with that text was drawn.
  EXPECT_NE(recorder.find(std::string(CONFLICT_BINARY_TEXT)), nullptr);
}

TEST(ConflictSection, HeadsTheChangesPanelWithItsCountAndKinds) {
  draw_test::use_offscreen_platform();
  RepoSnapshot s;
  // Two conflicts of different kinds plus one staged change, so the conflicts section is placed
  // relative to an existing staged section.
  s.conflicts = {ConflictEntry{"src/a.c", ConflictKind::BothModified, "", false, false},
                 ConflictEntry{"b.txt", ConflictKind::DeletedByUs, "", false, true}};
  ChangeEntry staged;
  staged.path = "c.txt";
  staged.area = ChangeArea::Staged;
  s.staged = {staged};
  shell::Raster raster(320, 700);
  DrawnTextRecorder recorder(raster.text());
  ChangesPanelInput input = ChangesPanelInput::of(s, std::nullopt);
  input.selected_conflict = 1;
  const ChangesPanelResult r =
      draw_changes_panel(raster.canvas(), recorder, Theme::light(), Rect{0, 0, 320, 700}, 0, input);
  const auto* title = recorder.find(std::string(CONFLICTS_SECTION_TITLE));
  const auto* staged_title = recorder.find(std::string(STAGED_SECTION_TITLE));
  ASSERT_NE(title, nullptr);
  ASSERT_NE(staged_title, nullptr);
  // y grows downward, so the smaller y puts the Conflicts title above the Staged one.
  EXPECT_LT(title->at.y, staged_title->at.y);
  EXPECT_NE(recorder.find("both modified"), nullptr);
  EXPECT_NE(recorder.find("deleted by us"), nullptr);
  // The count pill shows the number of conflicts, here two.
  EXPECT_NE(recorder.find("2"), nullptr);  // the pill
  std::vector<std::size_t> rows;
  for (const ChangesHit& h : r.hits) {
    if (h.kind == ChangesHitKind::ConflictRow) rows.push_back(h.index);
  }
  // Each conflict row reports its index into s.conflicts, with one hit per row in the order 0 then
  // 1.
  EXPECT_EQ(rows, (std::vector<std::size_t>{0, 1}));
  // Nothing staged-looking for them: one unstage button, for c.txt only.
  std::size_t buttons = 0;
  // Each comparison adds 0 or 1. Conflict rows add none, so the single RowButton is the one for
  // c.txt.
  for (const ChangesHit& h : r.hits) buttons += h.kind == ChangesHitKind::RowButton;
  EXPECT_EQ(buttons, 1u);
}

}  // namespace
}  // namespace gitclient
