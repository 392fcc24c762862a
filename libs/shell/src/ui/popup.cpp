/*
 * Lays out and draws popup menus and tooltips. place_menu sizes a panel from the widest label and
 * shortcut, places it at a point or under an anchor rectangle, keeps it inside the window and
 * returns one row per entry. draw_menu paints that layout, so it needs the same entries and
 * check_column that place_menu was given. draw_tooltip measures, places and draws in one call,
 * preferring the space below its anchor.
 */
#include "shell/popup.h"

#include <algorithm>

#include "shell/surface.h"

namespace shell {
namespace {

constexpr TextStyle kItemStyle = TextStyle::ui(13);
constexpr TextStyle kShortcutStyle = TextStyle::ui(12);
constexpr TextStyle kTipStyle = TextStyle::ui(12);
constexpr double kRadius = 9;
constexpr double kItemHeight = 30;
constexpr double kCheckRoom = 30;   // the check mark's column
constexpr double kLabelInset = 14;  // labels without a check column
constexpr double kShortcutGap = 28;
constexpr double kListPad = 6;
constexpr double kEdge = 4;  // kept between a popup and the window's edge
constexpr double kTipPadX = 8;
constexpr double kTipPadY = 5;
constexpr double kTipGap = 6;
constexpr double kTipMaxWidth = 480;

// A check mark in [left, left + 12] centred on `mid`.
void check_mark(Canvas& canvas, double left, double mid, Color c) {
  canvas.line(Point{left, mid}, Point{left + 4, mid + 4}, 1.6, c);
  canvas.line(Point{left + 4, mid + 4}, Point{left + 11, mid - 4}, 1.6, c);
}

}  // namespace

MenuLayout place_menu(const TextRenderer& text, const std::vector<MenuEntry>& entries,
                      const MenuAnchor& anchor, const Rect& window, bool check_column) {
  double widest_label = 0;
  double widest_shortcut = 0;
  for (const MenuEntry& e : entries) {
    widest_label = std::max(widest_label, text.measure_styled(e.label, kItemStyle).width);
    if (!e.shortcut.empty()) {
      widest_shortcut =
          std::max(widest_shortcut, text.measure_styled(e.shortcut, kShortcutStyle).width);
    }
  }
  // The same lead is used in draw_menu, so the label column lines up with the width computed here.
  const double lead = check_column ? kCheckRoom : kLabelInset;
  // For example, with a check column, a 100-wide label and a 40-wide shortcut, the width is 30 +
  // 100 + 28 + 40 + 20 = 218, capped at the window width minus 8.
  const double width = std::min(
      lead + widest_label + (widest_shortcut > 0 ? kShortcutGap : 0) + widest_shortcut + 20,
      std::max(window.width() - 2 * kEdge, 0.0));
  const double height = 2 * kListPad + kItemHeight * static_cast<double>(entries.size());
  double left = anchor.at.x;
  double top = anchor.at.y;
  // Under an anchor, the menu's right edge meets the anchor's right edge, or the window edge if
  // that is nearer, and it sits 4 below the anchor.
  if (anchor.below) {
    left = std::min(anchor.below->right, window.right - kEdge) - width;
    top = anchor.below->bottom + 4;
  }
  // The max keeps the upper bound at least the lower, so a menu wider than the window is pinned to
  // its left edge rather than given an invalid clamp range.
  left = std::clamp(left, window.left + kEdge,
                    std::max(window.left + kEdge, window.right - kEdge - width));
  if (top + height > window.bottom - kEdge) {
    // No room below the pointer: the menu opens upwards from it.
    top = anchor.below ? window.bottom - kEdge - height : top - height;
  }
  // Applied last, so a menu taller than the window keeps its top and runs past the bottom.
  top = std::max(top, window.top + kEdge);
  MenuLayout out;
  out.panel = Rect{left, top, left + width, top + height};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double item_top = top + kListPad + kItemHeight * static_cast<double>(i);
    // Rows are inset 4 on each side and stacked 30 apart after the top padding.
    out.items.push_back(Rect{left + 4, item_top, left + width - 4, item_top + kItemHeight});
  }
  return out;
}

void draw_menu(Canvas& canvas, const TextRenderer& text, const Theme& theme,
               const MenuLayout& layout, const std::vector<MenuEntry>& entries,
               std::optional<std::size_t> current, bool check_column) {
  // An empty panel draws nothing, not even the card.
  if (layout.panel.is_empty()) return;
  const Colors& c = theme.colors;
  surface::card(canvas, theme, layout.panel, kRadius, c.background);
  const double line_h = text.line_height(kItemStyle);
  const double shortcut_h = text.line_height(kShortcutStyle);
  const double lead = check_column ? kCheckRoom : kLabelInset;
  // Everything in the loop is clipped to the panel, including long labels.
  ClipGuard clip(canvas, layout.panel);
  // Stops at the shorter of entries and rows if they disagree.
  for (std::size_t i = 0; i < entries.size() && i < layout.items.size(); ++i) {
    const MenuEntry& e = entries[i];
    const Rect& item = layout.items[i];
    if (current == i) canvas.fill_rounded_rect(item, 6, c.accent_soft);
    if (e.checked) check_mark(canvas, item.left + 9, item.top + kItemHeight / 2, c.accent);
    // The label may run from the lead column to 10 short of the row's right edge.
    double label_room = item.right - 10 - (layout.panel.left + lead);
    if (!e.shortcut.empty()) {
      const double w = text.measure_styled(e.shortcut, kShortcutStyle).width;
      text.draw_text_styled(canvas, e.shortcut,
                            Point{item.right - 10 - w, item.top + (kItemHeight - shortcut_h) / 2},
                            kShortcutStyle, c.text_muted);
      // The shortcut takes its width plus the gap from the label's room before eliding.
      label_room -= w + kShortcutGap;
    }
    text.draw_text_styled(canvas, text.elide_to_width_styled(e.label, kItemStyle, label_room),
                          Point{layout.panel.left + lead, item.top + (kItemHeight - line_h) / 2},
                          kItemStyle, e.danger ? c.danger : c.text);
  }
}

Rect draw_tooltip(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                  const std::string& tip, const Rect& anchor, const Rect& window) {
  if (tip.empty()) return Rect{};
  const Colors& c = theme.colors;
  // For example, a 300-wide window leaves 300 - 8 - 16 = 276 for text, and wide windows are capped
  // at 480.
  const double room =
      std::min(kTipMaxWidth, std::max(window.width() - 2 * kEdge - 2 * kTipPadX, 0.0));
  const std::string shown = text.elide_to_width_styled(tip, kTipStyle, room);
  const double w = text.measure_styled(shown, kTipStyle).width + 2 * kTipPadX;
  const double h = text.line_height(kTipStyle) + 2 * kTipPadY;
  // The same clamp as for menus: a tip wider than the window starts at its left edge.
  double left = std::clamp(anchor.left, window.left + kEdge,
                           std::max(window.left + kEdge, window.right - kEdge - w));
  double top = anchor.bottom + kTipGap;
  // Flips above the anchor when the space below is too small; the max below then keeps it inside
  // the top.
  if (top + h > window.bottom - kEdge) top = anchor.top - kTipGap - h;
  top = std::max(top, window.top + kEdge);
  const Rect panel{left, top, left + w, top + h};
  // The text's colour on the page's: inverted, so the tip stands apart.
  canvas.fill_rounded_rect(panel, 6, c.text);
  text.draw_text_styled(canvas, shown, Point{left + kTipPadX, top + kTipPadY}, kTipStyle,
                        c.background);
  // Returns the drawn panel, or a default Rect when the tip is empty.
  return panel;
}

}  // namespace shell
