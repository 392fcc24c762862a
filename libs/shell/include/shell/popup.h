// Popups drawn on the canvas over everything else: a menu of entries (a
// check mark column, the label, the shortcut on the right) and a tooltip.
// The application keeps their state; these only place and draw them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace shell {

// One entry of a popup menu.
struct MenuEntry {
  std::string label;
  std::string shortcut;  // shown right-aligned; empty for none
  bool checked = false;  // a check mark in front (menus with a check column)
  bool danger = false;   // drawn in the danger colour (an armed destructive entry)
};

// Where a menu opens: its panel's top-left corner at `at`, or, with
// `below` set, under that rectangle and right-aligned to it. Either way the
// panel is kept inside the window (moved up or left when it would leave it).
struct MenuAnchor {
  Point at;
  std::optional<Rect> below;
};

// What a drawn menu occupies: its panel and each entry's row.
struct MenuLayout {
  Rect panel;
  std::vector<Rect> items;
};

// Places a menu of `entries` inside `window`; `check_column` leaves room
// for check marks in front of the labels.
MenuLayout place_menu(const TextRenderer& text, const std::vector<MenuEntry>& entries,
                      const MenuAnchor& anchor, const Rect& window, bool check_column);

// Draws the placed menu with `current` (the keyboard's entry) highlighted.
void draw_menu(Canvas& canvas, const TextRenderer& text, const Theme& theme,
               const MenuLayout& layout, const std::vector<MenuEntry>& entries,
               std::optional<std::size_t> current, bool check_column);

// Draws `tip` in a small panel below `anchor` (above it when there is no
// room below), inside `window`; returns the panel.
Rect draw_tooltip(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                  const std::string& tip, const Rect& anchor, const Rect& window);

}  // namespace shell
