// The view menu of the top bar: a button beside the diff-layout switch and
// the syntax toggle that opens a short list of reading settings for the
// diff ("Wrap long lines", "Show whitespace"), each with a check mark when
// on. Its labels are catalogue texts the application puts in the state.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/a11y.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view ID_VIEW_MENU = "git.view-menu";
inline constexpr std::string_view ID_VIEW_WRAP_LINES = "git.view.wrap-lines";
inline constexpr std::string_view ID_VIEW_SHOW_WHITESPACE = "git.view.show-whitespace";
// The colour theme, chosen in the menu.
inline constexpr std::string_view ID_VIEW_THEME_SYSTEM = "git.view.theme-system";
inline constexpr std::string_view ID_VIEW_THEME_LIGHT = "git.view.theme-light";
inline constexpr std::string_view ID_VIEW_THEME_DARK = "git.view.theme-dark";
inline constexpr std::string_view ID_VIEW_THEME_HIGH_CONTRAST = "git.view.theme-high-contrast";

// The menu's entries, in their order.
enum class ViewMenuItem : uint8_t {
  WrapLines = 0,
  ShowWhitespace = 1,
  ThemeSystem = 2,
  ThemeLight = 3,
  ThemeDark = 4,
  ThemeHighContrast = 5,
};
inline constexpr std::size_t VIEW_MENU_ITEMS = 6;

// The colour theme the window is drawn in: the desktop's, or one chosen.
enum class ThemeChoice : uint8_t { System = 0, Light = 1, Dark = 2, HighContrast = 3 };

// Catalogue texts of the menu.
struct ViewMenuLabels {
  std::string menu = "View";
  std::string wrap_lines = "Wrap long lines";
  std::string show_whitespace = "Show whitespace";
  std::string theme_system = "System theme";
  std::string theme_light = "Light theme";
  std::string theme_dark = "Dark theme";
  std::string theme_high_contrast = "High-contrast theme";
};

// The menu as the state holds it.
struct ViewMenuState {
  bool open = false;
  std::size_t row = 0;  // the entry the keyboard is on
};

// What a frame drew of the menu.
struct ViewMenuFrame {
  shell::Rect button;
  shell::Rect panel;                                 // empty while closed
  std::array<shell::Rect, VIEW_MENU_ITEMS> items{};  // empty while closed
};

// Width of the menu button.
double view_menu_button_width(const shell::TextRenderer& text, const ViewMenuLabels& labels);

// Draws the button (pressed-looking while open).
void draw_view_menu_button(shell::Canvas& canvas, const shell::TextRenderer& text,
                           const shell::Theme& theme, const shell::Rect& r,
                           const ViewMenuLabels& labels, bool open);

// Draws the open list below `button`, right-aligned to it and kept inside
// `window`; fills the frame's panel and items.
void draw_view_menu_list(shell::Canvas& canvas, const shell::TextRenderer& text,
                         const shell::Theme& theme, const shell::Rect& window,
                         const ViewMenuLabels& labels, const ViewMenuState& menu, bool wrap_lines,
                         bool show_whitespace, ThemeChoice theme_choice, ViewMenuFrame& frame);

// The menu's automation nodes: the button, and the entries while open (each
// selected when its setting is on, a theme when it is the chosen one).
void add_view_menu_controls(std::vector<shell::AccessNode>& out, const ViewMenuLabels& labels,
                            const ViewMenuState& menu, const ViewMenuFrame& frame, bool wrap_lines,
                            bool show_whitespace, ThemeChoice theme_choice);

}  // namespace gitclient
