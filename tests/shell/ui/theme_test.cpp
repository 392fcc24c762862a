/*
 * Checks both themes' colour roles against contrast ratios computed by the ui_test helpers, the
 * lift and edge_on blending helpers, lookup by kind, and fixed spacing lengths. both_themes builds
 * fresh light and dark themes, so each loop runs the same assertions on both. A later test checks
 * that the desktop colour-scheme query gives no preference when no session bus is reachable. That
 * test saves the environment variables, changes them for the query, then restores them.
 */
#include <gtest/gtest.h>

#include "shell/theme.h"
#include "ui_test_support.h"

namespace {

using shell::Color;
using shell::Theme;

struct ThemeCase {
  const char* name;
  Theme theme;
};

std::vector<ThemeCase> both_themes() {
  // The names are only used to label failure messages.
  return {{"light", Theme::light()}, {"dark", Theme::dark()}};
}

TEST(Theme, BodyTextMeetsWcagAaOnBothBackgrounds) {
  for (const auto& [name, t] : both_themes()) {
    const auto& c = t.colors;
    for (const auto& [role, fg] : {std::pair{"text", c.text}, std::pair{"text_muted", c.text_muted},
                                   std::pair{"text_soft", c.text_soft}}) {
      // A ratio of 4.5 is the AA threshold for body text. Each text role is checked against both
      // the background and the surface.
      EXPECT_GE(ui_test::contrast(fg, c.background), 4.5)
          << name << " " << role << " on background";
      EXPECT_GE(ui_test::contrast(fg, c.surface), 4.5) << name << " " << role << " on surface";
    }
  }
}

TEST(Theme, WhiteLabelsReadOnAccentFills) {
  for (const auto& [name, t] : both_themes()) {
    // White labels must reach the same 4.5 ratio on the accent fill in both themes.
    EXPECT_GE(ui_test::contrast(Color::white(), t.colors.accent), 4.5) << name;
  }
}

TEST(Theme, LiftMovesTowardTheBackground) {
  for (const auto& [name, t] : both_themes()) {
    const auto& c = t.colors;
    // lift(x, 0) returns the role unchanged and lift(x, 1) returns the background exactly.
    EXPECT_EQ(c.lift(c.success, 0), c.success) << name;
    EXPECT_EQ(c.lift(c.success, 1), c.background) << name;
    // 0.72 is most of the way: closer to the background than to the role.
    const Color pale = c.lift(c.success, 0.72);
    // A colour mostly moved toward the background contrasts less with the background than with its
    // source role.
    EXPECT_LT(ui_test::contrast(pale, c.background), ui_test::contrast(pale, c.success)) << name;
    // Alpha is kept (tints stay tints).
    EXPECT_EQ(c.lift(c.danger.with_alpha(28), 0.5).a, 28) << name;
  }
}

TEST(Theme, EdgesAreVisibleButQuietOnTheirFill) {
  for (const auto& [name, t] : both_themes()) {
    const auto& c = t.colors;
    for (Color fill : {c.surface, c.background, c.accent}) {
      // An edge must differ from its fill (ratio above 1.1) yet stay subtle (below 2.0). This is
      // checked on surface, background and accent.
      const double ratio = ui_test::contrast(c.edge_on(fill), fill);
      EXPECT_GT(ratio, 1.1) << name;
      EXPECT_LT(ratio, 2.0) << name;
    }
  }
}

TEST(Theme, KindsAndLengths) {
  EXPECT_EQ(Theme::of_kind(shell::ThemeKind::Dark).kind, shell::ThemeKind::Dark);
  EXPECT_EQ(Theme::of_kind(shell::ThemeKind::Light).kind, shell::ThemeKind::Light);
  const Theme t = Theme::light();
  EXPECT_EQ(t.space_unit, 4);
  EXPECT_EQ(t.control_gap, 8);
  EXPECT_EQ(t.panel_inset, 12);
  EXPECT_EQ(t.min_text_width, 40);
  // Categorical colours wrap around.
  EXPECT_EQ(t.colors.categorical(7), t.colors.categorical(1));
  // The dark theme's background must have lower relative luminance than the light one's.
  EXPECT_LT(ui_test::luminance(Theme::dark().colors.background),
            ui_test::luminance(Theme::light().colors.background));
}

}  // namespace

#include "support/repo_fixture.h"
#include "ui/desktop_theme.h"

namespace {

// Without a session bus there is no preference: the window is light unless
// asked otherwise (and no bus is started to find out).
TEST(DesktopTheme, FailsSoftToLightWithoutABus) {
  // A fresh, empty runtime directory, so nothing in it can act as a session bus.
  testing_support::TempDir runtime("ui-runtime");
  const char* saved_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The values are copied now because a later setenv or unsetenv may invalidate the pointers
  // getenv returned.
  const std::string bus = saved_bus ? saved_bus : "";
  const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string rt = saved_runtime ? saved_runtime : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  // With no bus there is no desktop preference at all.
  EXPECT_FALSE(shell::ui::desktop_color_scheme().has_value());
  EXPECT_EQ(shell::ui::window_theme(std::nullopt), shell::ThemeKind::Light);
  EXPECT_EQ(shell::ui::window_theme(shell::ThemeKind::Dark), shell::ThemeKind::Dark);
  // Restores each variable to its earlier state, unsetting XDG_RUNTIME_DIR if it was absent. The
  // EXPECTs above do not abort, so this is reached.
  if (saved_bus) setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  if (saved_runtime) {
    setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
