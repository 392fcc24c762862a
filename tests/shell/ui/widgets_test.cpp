/*
 * Tests the drawn widgets: avatar initials and painting, button colours per style and state,
 * button painting, card surfaces, and the semantic actions bound to each role. Painting tests
 * clear a Raster to a known colour, draw, then sample single pixels or count pixels by colour.
 * There is no fixture, so each painting test selects the offscreen platform itself before drawing.
 */
#include <gtest/gtest.h>

#include "shell/avatar.h"
#include "shell/button.h"
#include "shell/raster.h"
#include "shell/semantic_bindings.h"
#include "shell/surface.h"
#include "ui_test_support.h"

namespace {

using shell::Button;
using shell::ButtonStyle;
using shell::Color;
using shell::Rect;
using shell::Theme;

TEST(Avatar, InitialsForNames) {
  struct Case {
    const char* name;
    const char* initials;
  };
  // Only the first and last counting words contribute. Blank names give "?", and a word counts
  // only if it has a letter. In the cases shown, the first letter or digit of a word is taken, so
  // "R2" gives R and "3po" gives 3.
  const Case cases[] = {
      {"Ada Lovelace", "AL"},
      {"ada lovelace", "AL"},
      {"Grace Brewster Murray Hopper", "GH"},
      {"Linus", "L"},
      {"  spaced   out  ", "SO"},
      {"", "?"},
      {"   ", "?"},
      {"-- (bot)", "B"},               // words without letters do not count
      {"\u00e9mile zola", "\u00c9Z"},  // non-ASCII letters are upper-cased whole
      {"\u674e \u5c0f\u9f99", "\u674e\u5c0f"},
      {"jane.doe@example.com", "J"},
      {"R2 D2", "RD"},
      {"3po", "3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::Avatar::initials_for_name(c.name), c.initials) << c.name;
  }
}

TEST(Avatar, DrawsAFilledCircleWithWhiteInitials) {
  ui_test::use_offscreen_platform();
  shell::Raster raster(40, 40);
  raster.clear(Theme::light().colors.surface);
  const Color fill = Theme::light().colors.categorical(2);
  // Taking 32 as the diameter, the circle is centred at (20, 20) with radius 16. (6, 20) lies 14
  // from the centre and (4.5, 4.5) about 21.9.
  shell::Avatar::for_name("Ada Lovelace", fill).draw_at(raster.canvas(), raster.text(), {4, 4}, 32);
  EXPECT_EQ(raster.pixel_at({6, 20}), fill);  // inside the circle's edge
  EXPECT_EQ(raster.pixel_at({4.5, 4.5}), Theme::light().colors.surface);  // outside the circle
  const shell::Image img = raster.image();
  int white = 0;
  // Counts pixels above 240 in every channel. More than 20 shows the white initials were drawn.
  for (const Color& c : img.pixels) white += c.r > 240 && c.g > 240 && c.b > 240;
  EXPECT_GT(white, 20);  // the initials
}

// Each style looks different, hovering and disabling change the look, and
// the label is drawn centred in the label colour.
TEST(Button, StylesAndStatesAreDistinct) {
  ui_test::use_offscreen_platform();
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    // Collects each style's normal fill within one theme, so every style must differ from all
    // earlier ones.
    std::vector<Color> fills;
    for (auto style : {ButtonStyle::Plain, ButtonStyle::Emphasised, ButtonStyle::Destructive,
                       ButtonStyle::QuietDestructive}) {
      const Button b = Button::plain("Stage hunk").with_style(style);
      const auto normal = b.colours(theme);
      // Button(b) copies, so b keeps its normal state for the lines after it.
      const auto hovered = Button(b).with_hovered(true).colours(theme);
      const auto disabled = Button(b).with_disabled(true).colours(theme);
      EXPECT_NE(normal.fill, hovered.fill);
      EXPECT_NE(normal.label, disabled.label);
      // Every style's label must reach a contrast of 4.5 on its own fill.
      EXPECT_GE(ui_test::contrast(normal.label, normal.fill), 4.5) << static_cast<int>(style);
      for (const Color& f : fills) EXPECT_NE(f, normal.fill);
      fills.push_back(normal.fill);
    }
  }
  const Theme theme = Theme::light();
  EXPECT_EQ(Button::emphasised("Push").colours(theme).fill, theme.colors.accent);
  EXPECT_EQ(Button::emphasised("Push").colours(theme).label, Color::white());
  EXPECT_EQ(Button::plain("x").with_style(ButtonStyle::Destructive).colours(theme).fill,
            theme.colors.danger);
}

TEST(Button, PaintsFillAndCentredLabel) {
  ui_test::use_offscreen_platform();
  const Theme theme = Theme::light();
  shell::Raster raster(160, 40);
  raster.clear(theme.colors.surface);
  // The loops below treat this rect as spanning x 10 to 150 and y 5 to 35.
  const Rect r{10, 5, 150, 35};
  Button::emphasised("Commit 2 files")
      .with_text_size(12)
      .paint(raster.canvas(), raster.text(), theme, r);
  // (12, 20) is just inside the left edge, clear of the label.
  EXPECT_EQ(raster.pixel_at({12, 20}), theme.colors.accent);
  EXPECT_EQ(raster.pixel_at({10.2, 5.2}), theme.colors.surface);  // rounded corner
  const shell::Image img = raster.image();
  int left = 0, right = 0;
  for (int y = 5; y < 35; ++y) {
    for (int x = 10; x < 150; ++x) {
      const Color c = img.at(x, y);
      // Bright pixels (red and green above 200) are label pixels on the accent. They are split at
      // x 80, the rect's horizontal centre, (10 + 150) / 2.
      if (c.r > 200 && c.g > 200) (x < 80 ? left : right)++;
    }
  }
  EXPECT_GT(left, 10);
  EXPECT_GT(right, 10);
  // The two sides must differ by less than half their total: left 60 and right 40 passes, since 20
  // < 50.
  EXPECT_LT(std::abs(left - right), (left + right) / 2);  // roughly centred
}

TEST(Surface, CardsAreFilledWithAnEdge) {
  ui_test::use_offscreen_platform();
  const Theme theme = Theme::light();
  shell::Raster raster(100, 100);
  raster.clear(theme.colors.background);
  shell::surface::card(raster.canvas(), theme, Rect{10, 10, 90, 90}, 10, theme.colors.surface);
  // y 10.5 is just inside the card's top, so it shows the edge colour. (10.5, 10.5) lies in the
  // rounded corner and keeps the background.
  EXPECT_EQ(raster.pixel_at({50, 10.5}), shell::surface::edge_on(theme, theme.colors.surface));
  EXPECT_EQ(raster.pixel_at({50, 50}), theme.colors.surface);
  EXPECT_EQ(raster.pixel_at({10.5, 10.5}), theme.colors.background);
}

TEST(SemanticBindings, ActionsByRole) {
  using shell::Role;
  using shell::SemanticAction;
  // Buttons must have exactly Activate then Focus. Text inputs only need SetValue among theirs,
  // and status text has no actions.
  EXPECT_EQ(shell::semantic_action_bindings(Role::Button),
            (std::vector{SemanticAction::Activate, SemanticAction::Focus}));
  const auto input = shell::semantic_action_bindings(Role::TextInput);
  EXPECT_NE(std::find(input.begin(), input.end(), SemanticAction::SetValue), input.end());
  EXPECT_TRUE(shell::semantic_action_bindings(Role::StatusText).empty());
}

}  // namespace
