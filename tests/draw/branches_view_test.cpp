// The branches screen drawn offscreen: its hit list against the snapshot,
// the header texts, the cards and what happens when they are full.
#include "draw/branches_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "draw/draw_recorder.h"
#include "draw/history_view.h"
#include "engine/sample_repository.h"
#include "engine/snapshot.h"
#include "shell/button.h"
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
using Hit = BranchesHit;

// Compares pixel colours channel by channel within a tolerance of 3; alpha is not compared.
bool near(Color a, Color b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// Collects names in hit order: checkout-row names when `checkout` is true, otherwise delete-glyph
// names. Other hit kinds are skipped.
std::vector<std::string> names_of(const std::vector<Hit>& hits, bool checkout) {
  std::vector<std::string> out;
  for (const Hit& h : hits) {
    if (checkout) {
      if (auto* c = std::get_if<Hit::CheckoutRow>(&h.target)) out.push_back(c->name);
    } else {
      if (auto* d = std::get_if<Hit::DeleteGlyph>(&h.target)) out.push_back(d->name);
    }
  }
  return out;
}

// Formats a hit's rect and target for failure messages. `std::visit` with `if constexpr` prints
// only the alternative that is held.
std::string describe(const Hit& h) {
  std::ostringstream s;
  s << "(" << h.rect.left << "," << h.rect.top << "," << h.rect.right << "," << h.rect.bottom
    << ") ";
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, Hit::RemoteButton>) s << "button " << int(t.kind);
        if constexpr (std::is_same_v<T, Hit::CheckoutRow>) s << "checkout " << t.name;
        if constexpr (std::is_same_v<T, Hit::DeleteGlyph>) s << "delete " << t.name;
        if constexpr (std::is_same_v<T, Hit::ApplyLink>) s << "apply " << t.index;
        if constexpr (std::is_same_v<T, Hit::RebaseOntoLink>) s << "rebase onto " << t.name;
      },
      h.target);
  return s.str();
}

// Each `draw()` call replaces `raster`, `canvas` and `text` with fresh ones sized to the screen,
// so recordings from an earlier draw in the same test are gone. `width_of` measures through the
// current raster, so it must come after a `draw()`.
class BranchesViewTest : public ::testing::Test {
 protected:
  void SetUp() override { draw_recording::use_offscreen_platform(); }

  // The hovered button, whether the branch input is shown, and the optional card state can vary.
  // The other arguments to `draw_branches_screen` are fixed at empty or default.
  std::vector<Hit> draw(const Rect& screen, const RepoSnapshot& snapshot,
                        std::optional<RemoteButtonKind> hovered = std::nullopt,
                        bool branch_input = false, BranchCards* cards = nullptr) {
    raster = std::make_unique<shell::Raster>(screen.right, screen.bottom);
    canvas = std::make_unique<RecordingCanvas>(raster->canvas());
    text = std::make_unique<RecordingText>(raster->text());
    return draw_branches_screen(*canvas, *text, theme, screen, snapshot, hovered, branch_input, {},
                                false, StashTagControls{}, cards);
  }

  double width_of(const std::string& s, const shell::TextStyle& style) const {
    return raster->text().measure_styled(s, style).width;
  }

  shell::Theme theme = shell::Theme::light();
  std::unique_ptr<shell::Raster> raster;
  std::unique_ptr<RecordingCanvas> canvas;
  std::unique_ptr<RecordingText> text;
};

// The whole hit list of the sample repository on a 1000 × 700 screen:
// buttons, then per branch row its "Rebase onto" link, "✕" and checkout region (none for the
// current branch, no "✕" for remote-tracking ones), then the stash links.
TEST_F(BranchesViewTest, SampleHitsFollowTheRows) {
  const RepoSnapshot s = sample_snapshot().snapshot;
  const std::vector<Hit> hits = draw(Rect{0, 0, 1000, 700}, s);
  // Rows area of the branches card: x 16..492, rows from y 124, 26 apart.
  const double apply_w = width_of("Apply", shell::TextStyle::ui(11));
  // The Apply link ends at the rows' right, 492. It starts 14, the text width and another 6 to the
  // left of that.
  const double apply_left = 492 - 14 - apply_w - 6;
  // "Rebase onto" left of each other branch's id, 170 + 8 from the rows' right.
  const double link_w =
      width_of("Rebase onto", shell::TextStyle::ui(11.5, shell::FontWeight::Semibold));
  // The link is kept no further left than 16 + 30 + 40 = 86.
  const double link_left = std::max(16.0 + 30 + 40, 492 - 170 - link_w - 8);
  // A link's hit rect pads its text by 2 on each side, starts 1 above the row top and ends 19
  // below it.
  const auto link = [&](double top) {
    return Rect{link_left - 2, top - 1, link_left + link_w + 2, top + 19};
  };
  // Order matters. The three buttons come first. Then each row gives its link, its "✕" if local,
  // and its checkout region; the current "main" row has no checkout or "✕" entry. Local checkout
  // regions stop at 452, clear of the "✕"; remote rows reach 476. Row tops step by 26 (150, 176,
  // 202, 228). The two stash Apply links follow.
  const std::vector<Hit> expected{
      {Rect{752, 13, 824, 43}, Hit::RemoteButton{RemoteButtonKind::Fetch}},
      {Rect{832, 13, 904, 43}, Hit::RemoteButton{RemoteButtonKind::Pull}},
      {Rect{912, 13, 984, 43}, Hit::RemoteButton{RemoteButtonKind::Push}},
      {link(150), Hit::RebaseOntoLink{"feature/compute-blur"}},
      {Rect{460, 150, 476, 166}, Hit::DeleteGlyph{"feature/compute-blur"}},
      {Rect{16, 148, 452, 170}, Hit::CheckoutRow{"feature/compute-blur"}},
      {link(176), Hit::RebaseOntoLink{"fix/scene-leak"}},
      {Rect{460, 176, 476, 192}, Hit::DeleteGlyph{"fix/scene-leak"}},
      {Rect{16, 174, 452, 196}, Hit::CheckoutRow{"fix/scene-leak"}},
      {link(202), Hit::RebaseOntoLink{"origin/main"}},
      {Rect{16, 200, 476, 222}, Hit::CheckoutRow{"origin/main"}},
      {link(228), Hit::RebaseOntoLink{"origin/feature/compute-blur"}},
      {Rect{16, 226, 476, 248}, Hit::CheckoutRow{"origin/feature/compute-blur"}},
      {Rect{apply_left, 436, 492, 456}, Hit::ApplyLink{0}},
      {Rect{apply_left, 462, 492, 482}, Hit::ApplyLink{1}},
  };
  ASSERT_EQ(hits.size(), expected.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // Compares hit by hit so the message names the first differing index and both hits.
    EXPECT_EQ(hits[i], expected[i])
        << i << ": " << describe(hits[i]) << " vs " << describe(expected[i]);
  }

  // Header texts.
  const auto title = text->find("main");
  // "main" is drawn twice, first as the title at (16, 12) in size 14, later as the current branch
  // row.
  ASSERT_FALSE(title.empty());
  EXPECT_DOUBLE_EQ(title[0].at.x, 16);
  EXPECT_DOUBLE_EQ(title[0].at.y, 12);
  EXPECT_DOUBLE_EQ(title[0].style.size, 14);
  // The subtitle is the upstream name, two spaces, then ↑ with the ahead count and ↓ with the
  // behind count.
  const auto subtitle = text->find("origin/main  \u21912 \u21930");
  ASSERT_EQ(subtitle.size(), 1u);
  EXPECT_DOUBLE_EQ(subtitle[0].at.y, 32);
  EXPECT_EQ(subtitle[0].color, theme.colors.text_muted);

  // The current branch is bold in accent; the "✕" is danger at Rt − 30.
  const auto current = text->find("main");
  // Index 1 is the row draw, because the title is drawn first. The row is bold, in accent, at x
  // 46.
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[1].color, theme.colors.accent);
  EXPECT_EQ(current[1].style.weight, shell::FontWeight::Bold);
  EXPECT_DOUBLE_EQ(current[1].at.x, 46);
  const auto crosses = text->find("\u2715");
  // There are two crosses, one for each non-current local branch, drawn in danger colour at 462.
  ASSERT_EQ(crosses.size(), 2u);
  EXPECT_DOUBLE_EQ(crosses[0].at.x, 462);
  EXPECT_EQ(crosses[0].color, theme.colors.danger);

  // Stash rows: "stash@{N}" in accent code text, the message after it.
  const auto ref0 = text->find("stash@{0}");
  // The stash ref is drawn once, in accent and the code font, at (32, 439).
  ASSERT_EQ(ref0.size(), 1u);
  EXPECT_EQ(ref0[0].color, theme.colors.accent);
  EXPECT_EQ(ref0[0].style.family, shell::FontFamily::Code);
  EXPECT_DOUBLE_EQ(ref0[0].at.x, 32);
  EXPECT_DOUBLE_EQ(ref0[0].at.y, 439);
  EXPECT_TRUE(text->drew("stash@{1}"));
}

// With a current branch, the subtitle is the upstream, or "no upstream", followed by the counts.
// When the first branch is not current, the subtitle is just "detached" and the counts are not
// shown.
TEST_F(BranchesViewTest, SubtitleByCurrentBranch) {
  struct Case {
    const char* name;
    bool current;
    std::optional<std::string> upstream;
    uint32_t ahead, behind;
    std::string subtitle;
  };
  const std::vector<Case> cases{
      {"tracking", true, "origin/main", 3, 7, "origin/main  \u21913 \u21937"},
      {"no upstream", true, std::nullopt, 0, 0, "no upstream  \u21910 \u21930"},
      {"detached", false, "origin/main", 2, 0, "detached"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the sample snapshot, so earlier cases leave no trace.
    RepoSnapshot s = sample_snapshot().snapshot;
    s.branches[0].is_current = c.current;
    s.branches[0].upstream = c.upstream;
    s.branches[0].ahead = c.ahead;
    s.branches[0].behind = c.behind;
    draw(Rect{0, 0, 1000, 700}, s);
    const auto sub = text->find(c.subtitle);
    ASSERT_EQ(sub.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(sub[0].at.x, 16) << c.name;
    EXPECT_DOUBLE_EQ(sub[0].at.y, 32) << c.name;
  }
}

// Detached HEAD: no branch is current, so every row can be checked out and
// every local branch can be deleted.
TEST_F(BranchesViewTest, DetachedHeadOffersEveryBranch) {
  RepoSnapshot s = sample_snapshot().snapshot;
  // `head_label` supplies the title, which is drawn beside the "detached" subtitle.
  s.head_label = "detached @ 7d6e5f4";
  for (BranchInfo& b : s.branches) b.is_current = false;
  const std::vector<Hit> hits = draw(Rect{0, 0, 1000, 700}, s);
  EXPECT_EQ(names_of(hits, true),
            (std::vector<std::string>{"main", "feature/compute-blur", "fix/scene-leak",
                                      "origin/main", "origin/feature/compute-blur"}));
  // Remote-tracking branches get no "✕" even when no branch is current.
  EXPECT_EQ(names_of(hits, false),
            (std::vector<std::string>{"main", "feature/compute-blur", "fix/scene-leak"}));
  EXPECT_TRUE(text->drew("detached"));
  EXPECT_TRUE(text->drew("detached @ 7d6e5f4"));
}

TEST_F(BranchesViewTest, AheadBehindOnlyForBranchesOutOfStep) {
  const RepoSnapshot s = sample_snapshot().snapshot;
  draw(Rect{0, 0, 1000, 700}, s);
  // feature/compute-blur: 4 ahead, 1 behind, local (id ends at Rt − 40).
  const shell::TextStyle id_style = shell::TextStyle::code(11);
  const auto ab = text->find("\u21914 \u21931");
  ASSERT_EQ(ab.size(), 1u);
  // A local row's id ends at the rows' right minus 40, and the ahead/behind text ends 10 before
  // the id's left.
  const double id_left = 492 - 40 - width_of("9f8e7d6", id_style);
  EXPECT_NEAR(ab[0].at.x + width_of("\u21914 \u21931", ab[0].style), id_left - 10, 1e-9);
  EXPECT_DOUBLE_EQ(ab[0].at.y, 151);
  EXPECT_DOUBLE_EQ(ab[0].style.size, 10.5);
  // The remote-tracking rows are in step: no arrows on rows 3 and 4.
  for (const auto& d : text->draws) {
    // Any arrow text must sit above y 200, where the in-step remote-tracking rows begin.
    if (d.text.starts_with("\u2191")) {
      EXPECT_LT(d.at.y, 200) << d.text;
    }
  }
  // Their ids end at Rt − 16.
  const auto id = text->find("7d6e5f4");
  ASSERT_FALSE(id.empty());
  // A remote row has no "✕", so its id ends at 476, which is 492 − 16, drawn in faint text.
  EXPECT_NEAR(id[0].at.x + width_of("7d6e5f4", id_style), 476, 1e-9);
  EXPECT_EQ(id[0].color, theme.colors.text_faint);
}

TEST_F(BranchesViewTest, NoStashesShowsTheEmptyTextAndAZeroPill) {
  RepoSnapshot s = sample_snapshot().snapshot;
  s.stashes.clear();
  const std::vector<Hit> hits = draw(Rect{0, 0, 1000, 700}, s);
  // With no stashes there is no ApplyLink hit at all.
  for (const Hit& h : hits) EXPECT_FALSE(std::holds_alternative<Hit::ApplyLink>(h.target));
  const auto empty = text->find("No stashed changes");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_DOUBLE_EQ(empty[0].at.x, 32);
  EXPECT_DOUBLE_EQ(empty[0].at.y, 440);
  EXPECT_EQ(empty[0].color, theme.colors.text_faint);
  // The stash card's count reads "0", drawn once in muted text.
  const auto zero = text->find("0");
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0].color, theme.colors.text_muted);
  // The pill sits behind it, in success lifted by 0.72.
  const Color pill = theme.colors.lift(theme.colors.success, 0.72);
  const auto pills = canvas->of_kind(Shape::Kind::FillRounded);
  EXPECT_TRUE(std::any_of(pills.begin(), pills.end(), [&](const Shape& p) {
    // The count's pill starts 6 to the left of its text.
    return p.color == pill && p.rect.left == zero[0].at.x - 6;
  }));
}

// More branches than the card holds: the rows that fit are drawn and
// clickable, the rest are left out, nothing scrolls.
TEST_F(BranchesViewTest, FullCardScrollsItsRows) {
  RepoSnapshot s;
  s.head_label = "main";
  // 40 remote-tracking branches, topic-100 to topic-139. Remote rows have no "✕".
  for (int i = 0; i < 40; ++i) {
    BranchInfo b;
    b.name = "origin/topic-" + std::to_string(100 + i);
    b.target = "abcdef0";
    b.is_remote = true;
    s.branches.push_back(b);
  }
  // Screen 400 high: cards 148 high, branch rows area y 120..208, so rows
  // with tops 124, 150 and 176 show whole; the one at 202 shows cut by the
  // card and has no hit, the ones below are not drawn.
  BranchCards cards;
  // Passing `cards` lets the draw report each card's viewport and content height and read its
  // scroll offset. Index 0 is the branches card.
  std::vector<Hit> hits = draw(Rect{0, 0, 1000, 400}, s, std::nullopt, false, &cards);
  EXPECT_EQ(names_of(hits, true),
            (std::vector<std::string>{"origin/topic-100", "origin/topic-101", "origin/topic-102"}));
  EXPECT_FALSE(text->touched("origin/topic-104"));
  // The count shows all 40 branches even though only a few rows are drawn.
  EXPECT_TRUE(text->drew("40"));
  // Below the rows area the card is plain surface.
  EXPECT_TRUE(near(raster->pixel_at({100, 213}), theme.colors.surface));
  EXPECT_EQ(cards.viewport[0], (Rect{16, 120, 492, 208}));
  // Rows start 4 below the area's top (124 vs 120) and step by 26, so the content is 4 + 40 × 26 =
  // 1044 high.
  EXPECT_DOUBLE_EQ(cards.content_height[0], 4 + 40 * 26);

  // Scrolled past the end: the offset comes back to the last rows.
  cards.scroll[0] = 5000;
  // This redraw starts from a scroll offset of 5000, far past the end of the 1044-high content.
  hits = draw(Rect{0, 0, 1000, 400}, s, std::nullopt, false, &cards);
  // The offset is clamped to the content height minus the viewport height: 1044 − 88 = 956, where
  // 88 is 208 − 120.
  EXPECT_DOUBLE_EQ(cards.scroll[0], 4 + 40 * 26 - 88);
  const std::vector<std::string> last = names_of(hits, true);
  ASSERT_FALSE(last.empty());
  // After clamping, the last visible row is topic-139, and topic-100 is no longer drawn at all.
  EXPECT_EQ(last.back(), "origin/topic-139");
  EXPECT_FALSE(text->touched("origin/topic-100"));
}

TEST_F(BranchesViewTest, HoveredButtonUsesItsHoveredLook) {
  const RepoSnapshot s = sample_snapshot().snapshot;
  const Rect screen{0, 0, 1000, 700};
  // Samples 8 in from each button's left edge, at y 28, halfway down the buttons' 13..43 span.
  const shell::Point pull_fill{832 + 8, 28};
  const shell::Point push_fill{912 + 8, 28};
  const auto plain = shell::Button::plain("Pull");
  const auto push = shell::Button::emphasised("Push");

  draw(screen, s);
  // Unhovered, Pull has the plain fill and Push, being emphasised, fills with accent.
  EXPECT_TRUE(near(raster->pixel_at(pull_fill), plain.colours(theme).fill));
  EXPECT_TRUE(near(raster->pixel_at(push_fill), theme.colors.accent));

  // Hovering Pull changes only Pull's fill; Push keeps its normal fill.
  draw(screen, s, RemoteButtonKind::Pull);
  EXPECT_TRUE(near(raster->pixel_at(pull_fill),
                   shell::Button::plain("Pull").with_hovered(true).colours(theme).fill));
  EXPECT_TRUE(near(raster->pixel_at(push_fill), push.colours(theme).fill));

  // `remote_button_kind` maps a raw integer to a kind, 1 to Pull, and gives nullopt for 255.
  EXPECT_EQ(remote_button_kind(1), RemoteButtonKind::Pull);
  EXPECT_EQ(remote_button_kind(255), std::nullopt);
}

TEST_F(BranchesViewTest, TagsAreBadgesWithTargetAndMessage) {
  const RepoSnapshot s = sample_snapshot().snapshot;
  draw(Rect{0, 0, 1000, 700}, s);
  // Tags card rows area: x 508..984 from y 120.
  const auto name = text->find("v0.4.0");
  // A tag name is drawn in background colour on a warning-filled pill. The pill's left is 524 =
  // 508 + 16, and the name sits 6 inside it.
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0].color, theme.colors.background);
  EXPECT_DOUBLE_EQ(name[0].at.x, 508 + 16 + 6);
  const Color fill = theme.colors.warning;
  const auto pills = canvas->of_kind(Shape::Kind::FillRounded);
  const auto pill = std::find_if(pills.begin(), pills.end(), [&](const Shape& p) {
    return p.color == fill && p.rect.left == 524 && p.rect.top == 124;
  });
  ASSERT_NE(pill, pills.end());
  const double bw = pill->rect.width();
  const auto msg = text->find("Release 0.4.0");
  ASSERT_EQ(msg.size(), 1u);
  // The message starts 8 after the pill's right edge: 524 + bw + 8 = 508 + 24 + bw + 8.
  EXPECT_DOUBLE_EQ(msg[0].at.x, 508 + 24 + bw + 8);
  // The lightweight tag has no message; its target is right-aligned.
  const auto target = text->find("8a9b0c1");
  // The test takes the last draw of that id. It must end at 968 = 984 − 16.
  ASSERT_FALSE(target.empty());
  const auto last = target.back();
  EXPECT_NEAR(last.at.x + width_of("8a9b0c1", last.style), 968, 1e-9);
}

TEST_F(BranchesViewTest, CardFrameTitlePillAndRowsArea) {
  raster = std::make_unique<shell::Raster>(400, 300);
  canvas = std::make_unique<RecordingCanvas>(raster->canvas());
  text = std::make_unique<RecordingText>(raster->text());
  const Rect card{20, 30, 320, 250};
  // `draw_card` returns the rows area: the card's width, from 48 below its top (78) to 12 above
  // its bottom (238). The 12 argument is the count shown in the pill.
  const Rect rows = draw_card(*canvas, *text, theme, card, "Remotes", 12);
  EXPECT_EQ(rows, (Rect{20, 78, 320, 238}));
  const auto title = text->find("Remotes");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_DOUBLE_EQ(title[0].at.x, 36);
  // The title's vertical centre is at 50, which is card top + 20, and it starts 16 in from the
  // card's left.
  EXPECT_DOUBLE_EQ(title[0].at.y + raster->text().line_height(title[0].style) / 2, 50);
  EXPECT_EQ(title[0].style.weight, shell::FontWeight::Bold);
  const auto count = text->find("12");
  ASSERT_EQ(count.size(), 1u);
  // The count text starts 8 after the title and a further 6 inside its pill.
  EXPECT_DOUBLE_EQ(count[0].at.x, 36 + width_of("Remotes", title[0].style) + 8 + 6);
  const Color line = theme.colors.lift(theme.colors.success, 0.35);
  // At y 70.5 the card shows success lifted by 0.35. Inside the rows area the card is plain
  // surface.
  EXPECT_TRUE(near(raster->pixel_at({160, 70.5}), line));
  EXPECT_TRUE(near(raster->pixel_at({160, 200}), theme.colors.surface));
}

TEST_F(BranchesViewTest, BranchInputPlacementLeavesRoomOrNothing) {
  struct Case {
    double width;
    std::optional<BranchInputPlacement> expected;
  };
  // At width 1280 the 180-wide input and 70-wide button sit toward the right, 8 apart. At 700 the
  // input shrinks to 142 and the pair ends at 400. At 600 there is no room, so nothing is placed.
  const std::vector<Case> cases{
      {1280, BranchInputPlacement{Rect{722, 14, 902, 42}, Rect{910, 14, 980, 42}}},
      {700, BranchInputPlacement{Rect{180, 14, 322, 42}, Rect{330, 14, 400, 42}}},
      {600, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = branch_input_placement(Rect{0, 0, c.width, 600});
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.width;
    if (got) {
      EXPECT_EQ(got->input, c.expected->input) << c.width;
      EXPECT_EQ(got->button, c.expected->button) << c.width;
    }
  }
  // With the input shown, a long branch name stops before it.
  RepoSnapshot s = sample_snapshot().snapshot;
  // A 160-character head label is far wider than the space left of the input.
  s.head_label = std::string(160, 'x');
  draw(Rect{0, 0, 1280, 700}, s, std::nullopt, true);
  const auto& d = text->draws;
  // The title is found by its y of 12. It must end in an ellipsis and finish at least 16 before
  // the input's left edge at 722.
  const auto title = std::find_if(d.begin(), d.end(), [](const auto& t) { return t.at.y == 12; });
  ASSERT_NE(title, d.end());
  EXPECT_TRUE(title->text.ends_with("\u2026"));
  EXPECT_LE(title->at.x + width_of(title->text, title->style), 722 - 16 + 1e-9);
}

// A real repository cross-checked with git: checkout regions for every
// branch but the current one, "✕" for the other local branches, the
// upstream and ahead count in the subtitle, one "Apply" per stash.
TEST_F(BranchesViewTest, RealRepositoryAgreesWithGit) {
  // A bare repository serves as origin. main and topic are pushed with upstreams; a second commit
  // then leaves main one ahead, and one change is stashed.
  testing_support::TempDir remote_dir;
  testing_support::run({"git", "init", "-q", "--bare", remote_dir.str()});
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "First");
  repo.git({"branch", "topic"});
  repo.git({"remote", "add", "origin", remote_dir.str()});
  repo.git({"push", "-q", "-u", "origin", "main", "topic"});
  repo.commit_files({{"a.txt", "two\n"}}, "Second");
  repo.write("a.txt", "dirty\n");
  repo.git({"stash", "push", "-q", "-m", "half done"});

  auto loaded = load_snapshot(repo.str());
  ASSERT_TRUE(loaded);
  const std::vector<Hit> hits = draw(Rect{0, 0, 1100, 720}, loaded->snapshot);

  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<std::string> all;
  // Expected checkout names are every local and remote-tracking short ref except the current
  // branch, main.
  std::istringstream refs(
      repo.git({"for-each-ref", "--format=%(refname:short)", "refs/heads", "refs/remotes"}));
  for (std::string line; std::getline(refs, line);) {
    if (line != "main") all.push_back(line);
  }
  EXPECT_EQ(sorted(names_of(hits, true)), sorted(all));
  // topic is the only non-current local branch, so it alone gets a "✕".
  EXPECT_EQ(names_of(hits, false), std::vector<std::string>{"topic"});

  std::istringstream counts(
      repo.git({"rev-list", "--left-right", "--count", "main...origin/main"}));
  int ahead = -1, behind = -1;
  counts >> ahead >> behind;
  EXPECT_TRUE(text->drew("origin/main  \u2191" + std::to_string(ahead) + " \u2193" +
                         std::to_string(behind)));
  EXPECT_EQ(ahead, 1);

  std::size_t applies = 0;
  for (const Hit& h : hits) {
    // ApplyLink indices count up from 0 in hit order, one per stash.
    if (auto* a = std::get_if<Hit::ApplyLink>(&h.target)) {
      EXPECT_EQ(a->index, applies);
      ++applies;
    }
  }
  EXPECT_EQ(applies, 1u);
  EXPECT_TRUE(text->drew("stash@{0}"));
  // The remote's name and its URL, here the bare directory's path, are both drawn.
  EXPECT_TRUE(text->drew("origin"));
  EXPECT_TRUE(text->drew(remote_dir.str()));
}

}  // namespace
}  // namespace gitclient
