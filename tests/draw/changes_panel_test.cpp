/*
 * Tests for drawing the changes panel. Each fixture test builds a RepoSnapshot and draws it with
 * draw_changes_panel into an offscreen raster. The text goes through a DrawnTextRecorder that logs
 * every measured and drawn string. The tests then check the returned hits, the list rectangle, the
 * content height, the recorded text positions and colours, and sampled pixels. Because the
 * fixture's draw rebuilds the raster, recorder and metrics on every call, kinds and count_drawn
 * always describe the most recent draw. Several tests call the panel's free helpers directly:
 * summary length, labels, status letters and counts text.
 */
#include "draw/changes_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "draw/avatar_color.h"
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
using K = ChangesHitKind;

// Builds a ChangeEntry from its fields; added and removed default to zero, so a row with no counts
// needs only path, area and kind.
ChangeEntry entry(std::string path, ChangeArea area, ChangeKind kind, uint32_t added = 0,
                  uint32_t removed = 0) {
  ChangeEntry e;
  e.path = std::move(path);
  e.area = area;
  e.kind = kind;
  e.added = added;
  e.removed = removed;
  return e;
}

// Fixture that owns the raster and recorder of the last draw, plus the metrics measured with that
// raster's text renderer.
class ChangesPanel : public ::testing::Test {
 protected:
  // Runs once before the suite's tests, so the offscreen platform is in place before any raster or
  // text renderer is created.
  static void SetUpTestSuite() { draw_test::use_offscreen_platform(); }

  // Each call replaces raster and recorder, destroying the previous ones, so a DrawnText pointer
  // from recorder->find is only good until the next draw call.
  ChangesPanelResult draw(const ChangesPanelInput& input, double scroll = 0, double width = 320,
                          double height = 700) {
    raster = std::make_unique<shell::Raster>(width, height);
    recorder = std::make_unique<DrawnTextRecorder>(raster->text());
    panel = Rect{0, 0, width, height};
    // Metrics come from the same text renderer the panel uses, so expected geometry matches the
    // panel's own measurements exactly.
    metrics = changes_metrics(raster->text(), theme);
    // The recorder is handed in as the text interface, so every measure and draw of a string is
    // logged for later find, count and was_measured checks.
    return draw_changes_panel(raster->canvas(), *recorder, theme, panel, scroll, input);
  }

  // Keeps the hits in the order the panel emitted them; several tests compare this order against
  // an expected drawing order.
  std::vector<K> kinds(const ChangesPanelResult& r) {
    std::vector<K> out;
    for (const ChangesHit& h : r.hits) out.push_back(h.kind);
    return out;
  }

  // Counts only visible draws whose text matches exactly; the bool adds as 0 or 1.
  int count_drawn(std::string_view text) {
    int n = 0;
    for (const DrawnText& d : recorder->drawn) n += d.visible && d.text == text;
    return n;
  }

  // Light theme; every colour expectation below reads from this same instance.
  Theme theme = Theme::light();
  std::unique_ptr<shell::Raster> raster;
  std::unique_ptr<DrawnTextRecorder> recorder;
  Rect panel;
  ChangesMetrics metrics;
};

// Each height is a font line height plus padding, floored at a minimum: e.g. entry_height is
// max(line height of 12.5 semibold UI text + 12, 30).
TEST_F(ChangesPanel, MetricsFollowTheTextRenderer) {
  const auto text = shell::make_text_renderer();
  const auto lh = [&](double size, shell::FontWeight w) {
    return text->line_height(shell::TextStyle::ui(size, w));
  };
  using W = shell::FontWeight;
  const ChangesMetrics m = changes_metrics(*text, theme);
  EXPECT_DOUBLE_EQ(m.entry_height, std::max(lh(12.5, W::Semibold) + 12, 30.0));
  EXPECT_DOUBLE_EQ(m.entry_gap, theme.space_unit);
  EXPECT_DOUBLE_EQ(m.section_header_height, std::max(lh(12, W::Bold) + 12, 30.0));
  EXPECT_DOUBLE_EQ(m.empty_height, std::max(lh(12, W::Regular) + 6, 22.0));
  EXPECT_DOUBLE_EQ(m.identity_height, std::max(lh(11.5, W::Regular), 22.0));
  // Five rows of the message editor (code font).
  const double row = std::ceil(text->line_height(shell::TextStyle::code(12.5)) + 4);
  EXPECT_DOUBLE_EQ(m.message_height, std::max(5 * row + 15, 110.0));
  EXPECT_DOUBLE_EQ(m.button_height, std::max(lh(12, W::Bold) + 12, 30.0));
  const double p = theme.panel_inset;
  EXPECT_DOUBLE_EQ(m.toggle_height, std::max(lh(11, W::Regular) + 6, 24.0));
  // Commit area stacks inset, identity, 10, message, 6, toggle, 6, button, inset; its floor is 150
  // + 6 + toggle height.
  EXPECT_DOUBLE_EQ(m.commit_area_height, std::max(p + m.identity_height + 10 + m.message_height +
                                                      6 + m.toggle_height + 6 + m.button_height + p,
                                                  150.0 + 6 + m.toggle_height));
}

TEST(SummaryLength, CountsTheFirstLinesCharactersAndMarksPastFifty) {
  struct Case {
    std::string message;
    std::size_t length;
    std::string shown;
  };
  const Case cases[] = {
      {"", 0, "0"},
      {"Fix it\n\nBody that is much longer than the summary line", 6, "6"},
      {"\u00fcber caf\u00e9", 9, "9"},
      {std::string(50, 'a'), 50, "50"},
      {std::string(51, 'a') + "\nb", 51, "51/50"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summary_length(c.message), c.length) << c.message;
    EXPECT_EQ(summary_length_text(c.length), c.shown);
  }
}

// With no entries at all, each of the three sections still draws its header, a "0" pill and a
// placeholder band.
TEST_F(ChangesPanel, NoChangesShowsThreeEmptySections) {
  RepoSnapshot s;
  s.head_label = "main";
  s.user_name = "Ada Lovelace";
  s.user_email = "ada@example.com";
  const ChangesPanelResult r = draw(ChangesPanelInput::of(s, std::nullopt));

  EXPECT_EQ(count_drawn("\u2014 nothing here \u2014"), 3);
  EXPECT_EQ(count_drawn("0"), 3);  // the pills
  for (const char* title : {"Staged Changes", "Unstaged Changes", "Untracked Files"}) {
    const DrawnText* t = recorder->find(title);
    ASSERT_NE(t, nullptr) << title;
    // Section titles start at x 14 in the muted text colour.
    EXPECT_DOUBLE_EQ(t->at.x, 14);
    EXPECT_EQ(t->color, theme.colors.text_muted);
  }
  // The bulk links are drawn only when their section has entries.
  EXPECT_EQ(recorder->find("Stage all"), nullptr);
  EXPECT_EQ(recorder->find("Unstage all"), nullptr);
  // Only the switches and the message input are clickable; the commit
  // button is disabled, and without a commit there is nothing to amend.
  EXPECT_EQ(kinds(r), (std::vector<K>{K::SkipHooksToggle, K::SignToggle, K::MessageInput}));
  ASSERT_NE(recorder->find("Commit"), nullptr);
  // The commit area sits at the bottom; the list is the full width above it, from y 0 to the
  // commit area's top.
  const double commit_top = 700 - metrics.commit_area_height;
  EXPECT_EQ(r.list, (Rect{0, 0, 320, commit_top}));
  // Header, gap, band: three times.
  EXPECT_DOUBLE_EQ(r.list_content_height,
                   3 * (metrics.section_header_height + metrics.entry_gap + metrics.empty_height));
  const DrawnText* empty = recorder->find("\u2014 nothing here \u2014");
  // The placeholder is indented to x 20, six further than the titles.
  EXPECT_DOUBLE_EQ(empty->at.x, 20);
}

// While a remote operation runs, or without a message, nothing here can
// change the repository: the links and row glyphs turn faint and the commit
// button is drawn disabled, though their hits stay so a click can say why.
TEST_F(ChangesPanel, ControlsThatCannotActLookDisabled) {
  const LoadedSnapshot sample = sample_snapshot();
  ChangesPanelInput input = ChangesPanelInput::of(sample.snapshot, std::nullopt);
  // Samples the commit button's fill 4 px inside its left edge at its vertical centre. It returns
  // a default Color when there is no commit hit, which then differs from the enabled fill.
  const auto commit_fill = [&](const ChangesPanelResult& r) {
    for (const ChangesHit& h : r.hits) {
      if (h.kind == K::CommitButton) {
        return raster->image().at(static_cast<int>(h.rect.left + 4),
                                  static_cast<int>(h.rect.center().y));
      }
    }
    return shell::Color{};
  };
  const shell::Color enabled = commit_fill(draw(input, 0, 320, 900));
  EXPECT_EQ(recorder->find("Stage all")->color, theme.colors.accent);
  // "+" is the stage glyph of the unstaged and untracked rows, drawn in success while actions are
  // possible.
  EXPECT_EQ(recorder->find("+")->color, theme.colors.success);

  // A blank message alone changes the button's fill away from the enabled look.
  input.commit_message_blank = true;
  EXPECT_NE(commit_fill(draw(input, 0, 320, 900)), enabled);
  // The blank flag is reset first so this draw tests remote_running on its own.
  input.commit_message_blank = false;
  input.remote_running = true;
  const ChangesPanelResult busy = draw(input, 0, 320, 900);
  EXPECT_NE(commit_fill(busy), enabled);
  EXPECT_EQ(recorder->find("Stage all")->color, theme.colors.text_faint);
  EXPECT_EQ(recorder->find("Unstage all")->color, theme.colors.text_faint);
  EXPECT_EQ(recorder->find("+")->color, theme.colors.text_faint);
  // Even while faint, the Stage all link keeps its hit so a click can still be handled.
  EXPECT_NE(std::find_if(busy.hits.begin(), busy.hits.end(),
                         [](const ChangesHit& h) { return h.kind == K::StageAllLink; }),
            busy.hits.end());
}

// Expected order: each section's bulk link, then a RowButton and a SelectRow per entry. Staged
// comes first with Unstage all, then Unstaged and Untracked with Stage all. The commit area's four
// hits come last.
TEST_F(ChangesPanel, HitsOfTheSampleRepositoryInDrawingOrder) {
  const LoadedSnapshot sample = sample_snapshot();
  const RepoSnapshot& s = sample.snapshot;
  const ChangesPanelResult r =
      draw(ChangesPanelInput::of(s, SelectedChange{ChangeArea::Staged, 0}), 0, 320, 900);
  std::vector<K> want{K::UnstageAllLink};
  for (std::size_t i = 0; i < s.staged.size(); ++i) {
    want.insert(want.end(), {K::RowButton, K::SelectRow});
  }
  want.push_back(K::StageAllLink);
  for (std::size_t i = 0; i < s.unstaged.size(); ++i) {
    want.insert(want.end(), {K::RowButton, K::SelectRow});
  }
  want.push_back(K::StageAllLink);
  for (std::size_t i = 0; i < s.untracked.size(); ++i) {
    want.insert(want.end(), {K::RowButton, K::SelectRow});
  }
  want.insert(want.end(), {K::SkipHooksToggle, K::SignToggle, K::MessageInput, K::CommitButton});
  ASSERT_EQ(kinds(r), want);

  // Areas and indexes of the rows, and the geometry of the first section.
  const double eh = metrics.entry_height;
  const double gap = metrics.entry_gap;
  // k starts at 1 to skip the first section's link; each row takes two hits, and the ++k below
  // skips the next section's link.
  std::size_t k = 1;
  const std::pair<ChangeArea, std::size_t> lists[] = {{ChangeArea::Staged, s.staged.size()},
                                                      {ChangeArea::Unstaged, s.unstaged.size()},
                                                      {ChangeArea::Untracked, s.untracked.size()}};
  for (const auto& [area, size] : lists) {
    for (std::size_t i = 0; i < size; ++i, k += 2) {
      EXPECT_EQ(r.hits[k].area, area);
      EXPECT_EQ(r.hits[k].index, i);
      EXPECT_EQ(r.hits[k + 1].area, area);
      EXPECT_EQ(r.hits[k + 1].index, i);
    }
    ++k;  // the next section's link
  }
  // Rows begin below the section header and one entry gap.
  const double first_row = metrics.section_header_height + gap;
  const Rect button = r.hits[1].rect;
  // The row button is eh * 2 / 3 wide and ends 8 in from the right edge (312 on a 320 panel). It
  // is inset vertically by space_unit top and bottom.
  EXPECT_NEAR(button.left, 320 - 8 - eh * 2 / 3, 1e-9);
  EXPECT_DOUBLE_EQ(button.right, 312);
  EXPECT_DOUBLE_EQ(button.top, first_row + theme.space_unit);
  EXPECT_DOUBLE_EQ(button.bottom, first_row + eh - theme.space_unit);
  // The select area spans from x 0 to space_unit left of the button, covering the full row height.
  EXPECT_EQ(r.hits[2].rect, (Rect{0, first_row, button.left - theme.space_unit, first_row + eh}));
  EXPECT_DOUBLE_EQ(r.hits[4].rect.top, first_row + eh + gap);  // second row
  // The link runs from 4 left of its label to the panel's right edge.
  const DrawnText* unstage_all = recorder->find("Unstage all");
  ASSERT_NE(unstage_all, nullptr);
  // The link's hit covers the whole header height, from 4 left of the label to the panel edge,
  // while the label itself ends 14 short of the edge.
  EXPECT_EQ(r.hits[0].rect, (Rect{unstage_all->at.x - 4, 0, 320, metrics.section_header_height}));
  EXPECT_NEAR(unstage_all->at.x + unstage_all->width, 320 - 14, 1e-9);
  EXPECT_EQ(unstage_all->color, theme.colors.accent);
  // The next section starts 8 below the last row.
  const double unstaged_top = first_row + 3 * eh + 2 * gap + 8;
  EXPECT_DOUBLE_EQ(r.hits[7].rect.top, unstaged_top);
  EXPECT_EQ(r.hits[7].kind, K::StageAllLink);
  EXPECT_EQ(r.hits[7].area, ChangeArea::Unstaged);

  // The selected row is filled pale with an accent bar at its left.
  EXPECT_EQ(raster->pixel_at({1, first_row + eh / 2}), theme.colors.accent);
  // The selected staged row's fill is the success colour lifted by 0.72.
  EXPECT_EQ(raster->pixel_at({8, first_row + 2}), theme.colors.lift(theme.colors.success, 0.72));
  // The second staged row is unselected, so it shows the plain surface.
  EXPECT_EQ(raster->pixel_at({8, first_row + eh + gap + 2}), theme.colors.surface);

  // The commit label counts the staged entries: three in the sample.
  EXPECT_EQ(count_drawn("Commit 3 files"), 1);
  EXPECT_EQ(count_drawn("Elin Sandberg <elin.sandberg@example.com>"), 1);
  EXPECT_EQ(count_drawn("on main"), 1);
}

TEST_F(ChangesPanel, RowTextsNamesDirectoriesAndCounts) {
  RepoSnapshot s;
  s.staged = {entry("README", ChangeArea::Staged, ChangeKind::Conflicted, 3, 1)};
  s.unstaged = {entry("src/render/scene.rs", ChangeArea::Unstaged, ChangeKind::Modified, 24, 6),
                entry("assets/logo.png", ChangeArea::Unstaged, ChangeKind::Modified, 0, 0)};
  const ChangesPanelResult r = draw(ChangesPanelInput::of(s, std::nullopt));

  // No slash: the whole path is the name, no directory.
  const DrawnText* readme = recorder->find("README");
  ASSERT_NE(readme, nullptr);
  // With a single status glyph at x 14, the file name starts at x 32.
  EXPECT_DOUBLE_EQ(readme->at.x, 32);
  EXPECT_EQ(readme->style.weight, shell::FontWeight::Semibold);
  // A conflict in the staged section: "!" in danger at x 14; an unstage glyph.
  const DrawnText* bang = recorder->find("!");
  ASSERT_NE(bang, nullptr);
  EXPECT_DOUBLE_EQ(bang->at.x, 14);
  EXPECT_EQ(bang->color, theme.colors.danger);
  const DrawnText* minus = recorder->find("\u2212");
  ASSERT_NE(minus, nullptr);
  EXPECT_EQ(minus->color, theme.colors.danger);

  // Two slashes: the name after the last, the directory before it, 6 after the name.
  const DrawnText* name = recorder->find("scene.rs");
  const DrawnText* dir = recorder->find("src/render");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(dir, nullptr);
  // The directory follows the name after a 6 px gap, in muted colour.
  EXPECT_NEAR(dir->at.x, name->at.x + name->width + 6, 1e-9);
  EXPECT_EQ(dir->color, theme.colors.text_muted);
  // Counts right-aligned 8 left of the button.
  const DrawnText* counts = recorder->find("+24 -6");
  ASSERT_NE(counts, nullptr);
  const ChangesHit* button = nullptr;
  for (const ChangesHit& h : r.hits) {
    if (h.kind == K::RowButton && h.area == ChangeArea::Unstaged && h.index == 0) button = &h;
  }
  ASSERT_NE(button, nullptr);
  // The counts text ends 8 left of the row's button and uses the code font.
  EXPECT_NEAR(counts->at.x + counts->width, button->rect.left - 8, 1e-9);
  EXPECT_EQ(counts->style.family, shell::FontFamily::Code);
  // The directory must end at least 8 before the counts begin.
  EXPECT_LE(dir->at.x + dir->width, counts->at.x - 8 + 1e-9);
  // Plus glyphs in success for the unstaged rows.
  int plus = 0;
  for (const DrawnText& d : recorder->drawn) {
    if (d.text == "+") {
      ++plus;
      EXPECT_EQ(d.color, theme.colors.success);
    }
  }
  // Only the two unstaged rows have "+"; the staged row used the minus glyph.
  EXPECT_EQ(plus, 2);
  // A row without counts shows none.
  EXPECT_EQ(recorder->find("+0 -0"), nullptr);
  EXPECT_NE(recorder->find("logo.png"), nullptr);
}

TEST_F(ChangesPanel, NarrowRowsElideNamesAndDropDirectories) {
  RepoSnapshot s;
  s.unstaged = {entry("some/deeply/nested/directory/an_extremely_long_file_name_indeed.rs",
                      ChangeArea::Unstaged, ChangeKind::Modified, 1200, 3400)};
  // Width 240 leaves too little room for the long name next to the large counts.
  draw(ChangesPanelInput::of(s, std::nullopt), 0, 240);
  const DrawnText* counts = recorder->find("+1200 -3400");
  ASSERT_NE(counts, nullptr);
  const DrawnText* name = nullptr;
  for (const DrawnText& d : recorder->drawn) {
    // rfind(prefix, 0) == 0 is a starts-with test.
    if (d.visible && d.text.rfind("an_extremely", 0) == 0) name = &d;
  }
  ASSERT_NE(name, nullptr);
  // The ellipsis U+2026 takes 3 bytes in UTF-8, so the last three bytes of the elided name are
  // compared.
  EXPECT_EQ(name->text.substr(name->text.size() - 3), "\u2026");
  EXPECT_LE(name->at.x + name->width, counts->at.x - 8 + 1e-6);
  // Rather than being shortened, the directory is dropped entirely, and no drawn text starts with
  // it.
  EXPECT_EQ(recorder->find("some/deeply/nested/directory"), nullptr);
  for (const DrawnText& d : recorder->drawn) {
    EXPECT_NE(d.text.rfind("some/", 0), 0u) << "the directory has no room: " << d.text;
  }
}

TEST_F(ChangesPanel, CommitButtonLabelAndHit) {
  struct Case {
    std::size_t staged;
    const char* label;
  };
  for (const Case& c : {Case{0, "Commit"}, Case{1, "Commit 1 file"}, Case{2, "Commit 2 files"},
                        Case{12, "Commit 12 files"}}) {
    EXPECT_EQ(commit_button_label(c.staged), c.label);
    RepoSnapshot s;
    for (std::size_t i = 0; i < c.staged; ++i) {
      s.staged.push_back(entry("f" + std::to_string(i), ChangeArea::Staged, ChangeKind::Added));
    }
    const ChangesPanelResult r = draw(ChangesPanelInput::of(s, std::nullopt));
    const DrawnText* label = recorder->find(c.label);
    ASSERT_NE(label, nullptr) << c.label;
    const ChangesHit* hit = nullptr;
    for (const ChangesHit& h : r.hits) {
      if (h.kind == K::CommitButton) hit = &h;
    }
    // Expected label colour comes from the shared emphasised button style, disabled exactly when
    // nothing is staged.
    const shell::Button look = shell::Button::emphasised(c.label).with_disabled(c.staged == 0);
    EXPECT_EQ(label->color, look.colours(theme).label) << c.label;
    // With zero staged files the button is drawn but has no hit.
    if (c.staged == 0) {
      EXPECT_EQ(hit, nullptr);
      continue;
    }
    ASSERT_NE(hit, nullptr) << c.label;
    const double p = theme.panel_inset;
    const double label_w =
        raster->text().measure_weighted(c.label, 12, shell::FontWeight::Semibold).width;
    EXPECT_DOUBLE_EQ(hit->rect.right, 320 - p);
    EXPECT_DOUBLE_EQ(hit->rect.bottom, 700 - p);
    EXPECT_DOUBLE_EQ(hit->rect.height(), metrics.button_height);
    // The button sits at the bottom-right inset, with width of label plus an inset each side,
    // floored at 138: "Commit 12 files" may exceed the floor.
    EXPECT_DOUBLE_EQ(hit->rect.width(), std::max(label_w + 2 * p, 138.0));
    // An enabled button is filled with the accent colour.
    EXPECT_EQ(raster->pixel_at({hit->rect.left + 4, hit->rect.top + hit->rect.height() / 2}),
              theme.colors.accent);
  }
}

TEST_F(ChangesPanel, CommitAreaIdentityMessageInputAndBranch) {
  struct Case {
    const char* name;
    const char* email;
    const char* identity;
  };
  for (const Case& c : {Case{"Ada Lovelace", "ada@example.com", "Ada Lovelace <ada@example.com>"},
                        Case{"", "ada@example.com", "Set git identity"}}) {
    RepoSnapshot s;
    s.head_label = "feature/blur";
    s.user_name = c.name;
    s.user_email = c.email;
    const ChangesPanelResult r = draw(ChangesPanelInput::of(s, std::nullopt));
    const double p = theme.panel_inset;
    const double top = 700 - metrics.commit_area_height;
    const double ih = metrics.identity_height;

    const DrawnText* identity = recorder->find(c.identity);
    ASSERT_NE(identity, nullptr) << c.identity;
    // The identity text starts after the square avatar, whose side is identity_height, plus
    // control_gap.
    EXPECT_DOUBLE_EQ(identity->at.x, p + ih + theme.control_gap);
    EXPECT_EQ(identity->color, theme.colors.text_muted);
    // The avatar is drawn either way, in the e-mail's colour.
    EXPECT_EQ(raster->pixel_at({p + 2, top + p + ih / 2}), avatar_color(theme, c.email));

    // The message input starts 10 below the identity line and stops above the button, the toggle
    // and two gaps of 6.
    EXPECT_EQ(r.message_input,
              (Rect{p, top + p + ih + 10, 320 - p,
                    700 - p - metrics.button_height - 6 - metrics.toggle_height - 6}));
    ASSERT_FALSE(r.hits.empty());
    // Nothing is staged, so the commit button has no hit and the message input is the last hit.
    EXPECT_EQ(r.hits.back().kind, K::MessageInput);
    EXPECT_EQ(r.hits.back().rect, r.message_input);

    const DrawnText* branch = recorder->find("on feature/blur");
    ASSERT_NE(branch, nullptr);
    EXPECT_DOUBLE_EQ(branch->at.x, p);
    // The commit area is background with an edge line on top.
    EXPECT_EQ(raster->pixel_at({160, top + 0.5}), theme.colors.edge_on(theme.colors.surface));
    EXPECT_EQ(raster->pixel_at({300, top + 4}), theme.colors.background);
  }
}

TEST_F(ChangesPanel, ScrolledRowsAreCutToTheListAndFarRowsSkipped) {
  RepoSnapshot s;
  // 20000 unstaged rows in 50 directories make the list far taller than any panel.
  for (int i = 0; i < 20000; ++i) {
    s.unstaged.push_back(entry("dir" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".rs",
                               ChangeArea::Unstaged, ChangeKind::Modified, 1, 1));
  }
  const ChangesMetrics m = changes_metrics(*shell::make_text_renderer(), theme);
  const double step = m.entry_height + m.entry_gap;
  // The empty staged section takes header + gap + empty band; the unstaged header and its gap
  // follow, then row 0.
  const double rows_top = 2 * m.section_header_height + 2 * m.entry_gap + m.empty_height;
  // Row 10000 half under the top edge.
  const double scroll = rows_top + 10000 * step + m.entry_height / 2;
  const ChangesPanelResult r = draw(ChangesPanelInput::of(s, std::nullopt), scroll, 320, 800);

  ASSERT_FALSE(r.hits.empty());
  std::size_t lowest = SIZE_MAX, highest = 0;
  for (const ChangesHit& h : r.hits) {
    if (h.kind != K::SelectRow && h.kind != K::RowButton) continue;
    EXPECT_GE(h.rect.top, r.list.top);
    EXPECT_LE(h.rect.bottom, r.list.bottom);
    lowest = std::min(lowest, h.index);
    highest = std::max(highest, h.index);
  }
  // Row 10000 is only half visible yet still has hits, with its rects cut to the list as the
  // checks above demand.
  EXPECT_EQ(lowest, 10000u);
  // A bound on the rows that fit the list height, plus two partial ones at the edges.
  const std::size_t visible = static_cast<std::size_t>(r.list.height() / step) + 2;
  EXPECT_LE(highest - lowest, visible);
  // Nothing of the rows far away reached the text renderer.
  EXPECT_FALSE(recorder->was_measured("file0.rs"));
  EXPECT_FALSE(recorder->was_measured("file19999.rs"));
  EXPECT_TRUE(recorder->was_measured("file10001.rs"));
  // At most 12 measurements per visible row, plus 40 for headers and the commit area.
  EXPECT_LE(recorder->measured.size(), visible * 12 + 40);
  // The headers are off screen: no link hit.
  for (const ChangesHit& h : r.hits) EXPECT_NE(h.kind, K::StageAllLink);
  // Content height: rows_top, 19999 steps, the last row, the 8 before the next section, then the
  // empty untracked section.
  EXPECT_NEAR(r.list_content_height,
              rows_top + 19999 * step + m.entry_height + 8 + m.section_header_height + m.entry_gap +
                  m.empty_height,
              1e-6);
}

TEST_F(ChangesPanel, HeaderLinkScrolledUnderTheCommitAreaIsNotClickable) {
  RepoSnapshot s;
  s.unstaged = {entry("a.txt", ChangeArea::Unstaged, ChangeKind::Modified, 1, 0)};
  // A panel so short that the unstaged header straddles the list's bottom.
  const ChangesMetrics m = changes_metrics(*shell::make_text_renderer(), theme);
  // The list height is the empty staged section plus half a header, so the unstaged header is cut
  // in half at the list bottom.
  const double height = m.commit_area_height + m.section_header_height + m.entry_gap +
                        m.empty_height + m.section_header_height / 2;
  const ChangesPanelResult r = draw(ChangesPanelInput::of(s, std::nullopt), 0, 320, height);
  const ChangesHit* link = nullptr;
  for (const ChangesHit& h : r.hits) {
    if (h.kind == K::StageAllLink) link = &h;
    if (h.kind == K::SelectRow || h.kind == K::RowButton || h.kind == K::StageAllLink ||
        h.kind == K::UnstageAllLink || h.kind == K::ConflictRow) {
      EXPECT_LE(h.rect.bottom, r.list.bottom);
    }
  }
  ASSERT_NE(link, nullptr);
  // The link's hit is clipped to the list, not left extending under the commit area.
  EXPECT_DOUBLE_EQ(link->rect.bottom, r.list.bottom);
}

TEST_F(ChangesPanel, AScrollOffsetThatIsNotANumberDrawsTheTop) {
  const LoadedSnapshot sample = sample_snapshot();
  const ChangesPanelInput in = ChangesPanelInput::of(sample.snapshot, std::nullopt);
  // A NaN scroll must yield exactly the same hits as scroll 0.
  const ChangesPanelResult nan = draw(in, std::nan(""));
  EXPECT_EQ(nan.hits, draw(in, 0).hits);
}

TEST_F(ChangesPanel, StatusLettersAndColours) {
  const shell::Colors& c = theme.colors;
  struct Case {
    ChangeKind kind;
    const char* letter;
    shell::Color color;
  };
  // Each change kind maps to one letter and a theme colour; added and untracked share success,
  // deleted and conflicted share danger.
  const Case cases[] = {
      {ChangeKind::Added, "A", c.success},     {ChangeKind::Modified, "M", c.warning},
      {ChangeKind::Deleted, "D", c.danger},    {ChangeKind::Renamed, "R", c.info},
      {ChangeKind::Untracked, "?", c.success}, {ChangeKind::Conflicted, "!", c.danger}};
  for (const Case& k : cases) {
    EXPECT_EQ(status_letter(k.kind), k.letter);
    EXPECT_EQ(status_color(theme, k.kind), k.color) << k.letter;
  }
}

TEST_F(ChangesPanel, CountsAndIdentityTexts) {
  EXPECT_EQ(change_counts_text(24, 6), "+24 -6");
  EXPECT_EQ(change_counts_text(0, 41), "+0 -41");
  EXPECT_EQ(identity_text("Ada", "ada@example.com"), "Ada <ada@example.com>");
  // An empty name replaces the whole identity text with the prompt, e-mail included.
  EXPECT_EQ(identity_text("", "ada@example.com"), "Set git identity");
}

// The same path in two areas gives two independent rows, each with its own counts and selection
// state.
TEST_F(ChangesPanel, AFileInBothSectionsHasTwoRowsWithTheirOwnCounts) {
  RepoSnapshot s;
  s.staged = {entry("src/app.rs", ChangeArea::Staged, ChangeKind::Modified, 5, 2)};
  s.unstaged = {entry("src/app.rs", ChangeArea::Unstaged, ChangeKind::Modified, 1, 7)};
  const ChangesPanelResult r =
      draw(ChangesPanelInput::of(s, SelectedChange{ChangeArea::Unstaged, 0}));
  EXPECT_EQ(count_drawn("app.rs"), 2);
  EXPECT_EQ(count_drawn("+5 -2"), 1);
  EXPECT_EQ(count_drawn("+1 -7"), 1);
  // Only the unstaged row is selected.
  const ChangesHit* staged_row = nullptr;
  const ChangesHit* unstaged_row = nullptr;
  for (const ChangesHit& h : r.hits) {
    if (h.kind != K::SelectRow) continue;
    (h.area == ChangeArea::Staged ? staged_row : unstaged_row) = &h;
  }
  ASSERT_NE(staged_row, nullptr);
  ASSERT_NE(unstaged_row, nullptr);
  // Only the unstaged row shows the pale selection fill; the staged row of the same file stays
  // surface.
  const shell::Color pale = theme.colors.lift(theme.colors.success, 0.72);
  EXPECT_EQ(raster->pixel_at({8, unstaged_row->rect.top + 2}), pale);
  EXPECT_EQ(raster->pixel_at({8, staged_row->rect.top + 2}), theme.colors.surface);
}

}  // namespace
}  // namespace gitclient
