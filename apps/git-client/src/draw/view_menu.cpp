#include "draw/view_menu.h"

#include <algorithm>

#include "shell/surface.h"

namespace gitclient {
namespace {

using shell::Color;
using shell::FontWeight;
using shell::Point;
using shell::Rect;
using shell::TextStyle;

constexpr TextStyle kButtonStyle = TextStyle::ui(12, FontWeight::Semibold);
constexpr TextStyle kItemStyle = TextStyle::ui(13);
constexpr double kPadding = 24;
constexpr double kRadius = 9;
constexpr double kChevronRoom = 12;
constexpr double kItemHeight = 30;
constexpr double kCheckRoom = 30;  // the check mark's column
constexpr double kListPad = 6;

// A check mark in [left, left + 12] centred on `mid`.
void check_mark(shell::Canvas& canvas, double left, double mid, Color c) {
  canvas.line(Point{left, mid}, Point{left + 4, mid + 4}, 1.6, c);
  canvas.line(Point{left + 4, mid + 4}, Point{left + 11, mid - 4}, 1.6, c);
}

}  // namespace

double view_menu_button_width(const shell::TextRenderer& text, const ViewMenuLabels& labels) {
  return text.measure_styled(labels.menu, kButtonStyle).width + kPadding + kChevronRoom;
}

void draw_view_menu_button(shell::Canvas& canvas, const shell::TextRenderer& text,
                           const shell::Theme& theme, const Rect& r, const ViewMenuLabels& labels,
                           bool open) {
  const shell::Colors& c = theme.colors;
  shell::surface::card(canvas, theme, r, kRadius, open ? c.accent_soft : c.background);
  const double label_w = text.measure_styled(labels.menu, kButtonStyle).width;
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
                         bool show_whitespace, ViewMenuFrame& frame) {
  frame.panel = Rect{};
  frame.items = {};
  if (!menu.open || frame.button.is_empty()) return;
  const shell::Colors& c = theme.colors;
  const std::string* texts[VIEW_MENU_ITEMS] = {&labels.wrap_lines, &labels.show_whitespace};
  const bool on[VIEW_MENU_ITEMS] = {wrap_lines, show_whitespace};
  double widest = 0;
  for (const std::string* t : texts) {
    widest = std::max(widest, text.measure_styled(*t, kItemStyle).width);
  }
  const double width = kCheckRoom + widest + 20;
  const double height = 2 * kListPad + kItemHeight * VIEW_MENU_ITEMS;
  double right = std::min(frame.button.right, window.right - 4);
  double left = std::max(window.left + 4, right - width);
  right = std::max(right, left + width);
  const double top = frame.button.bottom + 4;
  frame.panel = Rect{left, top, right, top + height};
  shell::surface::card(canvas, theme, frame.panel, kRadius, c.background);
  const double line_h = text.line_height(kItemStyle);
  for (std::size_t i = 0; i < VIEW_MENU_ITEMS; ++i) {
    const double item_top = top + kListPad + kItemHeight * static_cast<double>(i);
    const Rect item{left + 4, item_top, right - 4, item_top + kItemHeight};
    frame.items[i] = item;
    if (menu.row == i) canvas.fill_rounded_rect(item, 6, c.accent_soft);
    if (on[i]) check_mark(canvas, item.left + 9, item.top + kItemHeight / 2, c.accent);
    text.draw_text_styled(canvas, *texts[i],
                          Point{left + kCheckRoom, item_top + (kItemHeight - line_h) / 2},
                          kItemStyle, c.text);
  }
}

void add_view_menu_controls(std::vector<shell::AccessNode>& out, const ViewMenuLabels& labels,
                            const ViewMenuState& menu, const ViewMenuFrame& frame, bool wrap_lines,
                            bool show_whitespace) {
  if (frame.button.is_empty()) return;
  shell::AccessNode button;
  button.id = std::string(ID_VIEW_MENU);
  button.role = shell::Role::Button;
  button.name = labels.menu;
  button.selected = menu.open;
  button.bounds = frame.button;
  out.push_back(std::move(button));
  if (!menu.open) return;
  const std::string_view ids[VIEW_MENU_ITEMS] = {ID_VIEW_WRAP_LINES, ID_VIEW_SHOW_WHITESPACE};
  const std::string* names[VIEW_MENU_ITEMS] = {&labels.wrap_lines, &labels.show_whitespace};
  const bool on[VIEW_MENU_ITEMS] = {wrap_lines, show_whitespace};
  for (std::size_t i = 0; i < VIEW_MENU_ITEMS; ++i) {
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
