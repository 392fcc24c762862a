/*
 * Draws the View menu's button and, when the menu is open, the shell popup listing line wrapping,
 * whitespace display and the four theme choices with their checks. It also describes both as
 * automation nodes. ViewMenuFrame links the steps: frame.button must already be set,
 * draw_view_menu_list fills panel and items from the shell's layout, and add_view_menu_controls
 * reads those rects. The list therefore has to be drawn before the controls are added in the same
 * frame.
 */
#include "draw/view_menu.h"

#include <algorithm>

#include "shell/popup.h"
#include "shell/surface.h"

namespace gitclient {
namespace {

using shell::Color;
using shell::FontWeight;
using shell::Point;
using shell::Rect;
using shell::TextStyle;

constexpr TextStyle kButtonStyle = TextStyle::ui(12, FontWeight::Semibold);
constexpr double kPadding = 24;
constexpr double kRadius = 9;
constexpr double kChevronRoom = 12;

}  // namespace

double view_menu_button_width(const shell::TextRenderer& text, const ViewMenuLabels& labels) {
  // The width is the label plus 24 px of padding plus 12 px reserved for the chevron.
  return text.measure_styled(labels.menu, kButtonStyle).width + kPadding + kChevronRoom;
}

void draw_view_menu_button(shell::Canvas& canvas, const shell::TextRenderer& text,
                           const shell::Theme& theme, const Rect& r, const ViewMenuLabels& labels,
                           bool open) {
  const shell::Colors& c = theme.colors;
  shell::surface::card(canvas, theme, r, kRadius, open ? c.accent_soft : c.background);
  const double label_w = text.measure_styled(labels.menu, kButtonStyle).width;
  // The label is centred in the width minus the chevron room, so label and chevron are centred
  // together. For example, a 100 px button with a 52 px label starts the label 18 px in.
  const double label_left = r.left + (r.width() - kChevronRoom - label_w) / 2;
  const double label_top = r.top + (r.height() - text.line_height(kButtonStyle)) / 2;
  const Color fg = open ? c.accent : c.text_muted;
  text.draw_text_styled(canvas, labels.menu, Point{label_left, label_top}, kButtonStyle, fg);
  // A small chevron pointing down.
  const double cx = label_left + label_w + 8;
  const double cy = r.top + r.height() / 2;
  canvas.line(Point{cx - 3, cy - 1.5}, Point{cx, cy + 1.5}, 1.4, fg);
  canvas.line(Point{cx, cy + 1.5}, Point{cx + 3, cy - 1.5}, 1.4, fg);
}

void draw_view_menu_list(shell::Canvas& canvas, const shell::TextRenderer& text,
                         const shell::Theme& theme, const Rect& window,
                         const ViewMenuLabels& labels, const ViewMenuState& menu, bool wrap_lines,
                         bool show_whitespace, ThemeChoice theme_choice, ViewMenuFrame& frame) {
  // Both are reset first, so a closed menu leaves no item rects, and add_view_menu_controls then
  // adds no item nodes.
  frame.panel = Rect{};
  frame.items = {};
  if (!menu.open || frame.button.is_empty()) return;
  // The shell's popup menu, opened under the button with a check column.
  const std::vector<shell::MenuEntry> entries = {
      shell::MenuEntry{labels.wrap_lines, "", wrap_lines, false},
      shell::MenuEntry{labels.show_whitespace, "", show_whitespace, false},
      shell::MenuEntry{labels.theme_system, "", theme_choice == ThemeChoice::System, false},
      shell::MenuEntry{labels.theme_light, "", theme_choice == ThemeChoice::Light, false},
      shell::MenuEntry{labels.theme_dark, "", theme_choice == ThemeChoice::Dark, false},
      shell::MenuEntry{labels.theme_high_contrast, "", theme_choice == ThemeChoice::HighContrast,
                       false}};
  const shell::MenuLayout layout =
      shell::place_menu(text, entries, shell::MenuAnchor{Point{}, frame.button}, window, true);
  frame.panel = layout.panel;
  // This is bounded by both counts. If the layout returns fewer rows, the remaining items stay
  // empty and are skipped later.
  for (std::size_t i = 0; i < VIEW_MENU_ITEMS && i < layout.items.size(); ++i) {
    frame.items[i] = layout.items[i];
  }
  // menu.row selects the highlighted row.
  shell::draw_menu(canvas, text, theme, layout, entries, menu.row, true);
}

void add_view_menu_controls(std::vector<shell::AccessNode>& out, const ViewMenuLabels& labels,
                            const ViewMenuState& menu, const ViewMenuFrame& frame, bool wrap_lines,
                            bool show_whitespace, ThemeChoice theme_choice) {
  // Without a button rect, neither the button nor its items get nodes.
  if (frame.button.is_empty()) return;
  shell::AccessNode button;
  button.id = std::string(ID_VIEW_MENU);
  button.role = shell::Role::Button;
  button.name = labels.menu;
  // The button's selected state reports whether the menu is open.
  button.selected = menu.open;
  button.bounds = frame.button;
  out.push_back(std::move(button));
  if (!menu.open) return;
  // These three arrays follow the entry order in draw_view_menu_list index for index. Reordering
  // one without the others would pair ids, names and checks with the wrong rects.
  const std::string_view ids[VIEW_MENU_ITEMS] = {ID_VIEW_WRAP_LINES,   ID_VIEW_SHOW_WHITESPACE,
                                                 ID_VIEW_THEME_SYSTEM, ID_VIEW_THEME_LIGHT,
                                                 ID_VIEW_THEME_DARK,   ID_VIEW_THEME_HIGH_CONTRAST};
  const std::string* names[VIEW_MENU_ITEMS] = {&labels.wrap_lines,   &labels.show_whitespace,
                                               &labels.theme_system, &labels.theme_light,
                                               &labels.theme_dark,   &labels.theme_high_contrast};
  const bool on[VIEW_MENU_ITEMS] = {wrap_lines,
                                    show_whitespace,
                                    theme_choice == ThemeChoice::System,
                                    theme_choice == ThemeChoice::Light,
                                    theme_choice == ThemeChoice::Dark,
                                    theme_choice == ThemeChoice::HighContrast};
  for (std::size_t i = 0; i < VIEW_MENU_ITEMS; ++i) {
    // An item with no laid-out rect is left out of the automation tree.
    if (frame.items[i].is_empty()) continue;
    shell::AccessNode item;
    item.id = std::string(ids[i]);
    item.role = shell::Role::Button;
    item.name = *names[i];
    item.selected = on[i];
    item.bounds = frame.items[i];
    out.push_back(std::move(item));
  }
}

}  // namespace gitclient
