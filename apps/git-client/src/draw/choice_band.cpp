/*
 * Paints the band in an info-tinted fill with a one-pixel edge along its bottom, places two
 * buttons from the right edge leftwards, and puts the message in the space left over. The plain
 * button is placed first so the emphasised one can sit to its left, and the message's right edge
 * follows from the emphasised button's left edge. The three rects come back to the caller for hit
 * testing.
 */
#include "draw/choice_band.h"

#include <algorithm>
#include <string>

#include "shell/button.h"

namespace gitclient {
namespace {

using shell::Button;
using shell::ButtonStyle;
using shell::FontWeight;
using shell::Rect;
using shell::TextStyle;

constexpr double kTextSize = 12;

TextStyle message_style() {
  return TextStyle::ui(12.5, FontWeight::Semibold);
}

// The button right-aligned at `right`, painted; returns where it went.
Rect paint_button(shell::Canvas& canvas, const shell::TextRenderer& text, const shell::Theme& theme,
                  const Rect& bar, double right, std::string_view label, ButtonStyle style,
                  bool disabled) {
  // The label's semibold width plus 20 of padding; the button keeps 6 clear of the bar's top and
  // bottom.
  const double width =
      text.measure_weighted(label, kTextSize, FontWeight::Semibold).width + 20 + 1e-6;
  const Rect r{right - width, bar.top + 6, right, bar.bottom - 6};
  Button{std::string(label), style, kTextSize, FontWeight::Semibold, 6}
      .with_disabled(disabled)
      .paint(canvas, text, theme, r);
  return r;
}

}  // namespace

double choice_band_height(const shell::TextRenderer& text) {
  // The message line plus 8 above and below, never under 40: a 17-high line gives 40, a 30-high
  // line gives 46.
  return std::max(text.line_height(message_style()) + 16, 40.0);
}

ChoiceBand draw_choice_band(shell::Canvas& canvas, const shell::TextRenderer& text,
                            const shell::Theme& theme, const Rect& bar, std::string_view message,
                            std::string_view emphasised_label, bool emphasised_disabled,
                            std::string_view plain_label, bool plain_disabled) {
  ChoiceBand result;
  const shell::Colors& c = theme.colors;
  canvas.fill_rect(bar, c.lift(c.info, 0.82));
  canvas.fill_rect(Rect{bar.left, bar.bottom - 1, bar.right, bar.bottom}, c.edge_on(c.surface));
  result.plain_button = paint_button(canvas, text, theme, bar, bar.right - 20, plain_label,
                                     ButtonStyle::Plain, plain_disabled);
  result.emphasised_button =
      paint_button(canvas, text, theme, bar, result.plain_button.left - theme.control_gap,
                   emphasised_label, ButtonStyle::Emphasised, emphasised_disabled);
  const double right = result.emphasised_button.left - theme.control_gap;
  const TextStyle style = message_style();
  const double left = bar.left + 20;
  // Elided to the room between the 20 inset and the buttons, but never narrower than
  // min_text_width, so on a narrow bar the text can run under the buttons.
  const std::string shown =
      text.elide_to_width_styled(message, style, std::max(right - left, theme.min_text_width));
  const double top = bar.top + (bar.height() - text.line_height(style)) / 2;
  text.draw_text_styled(canvas, shown, shell::Point{left, top}, style, c.text);
  // At least 1 wide, so the label rect is never empty or inverted when the buttons take all the
  // room.
  result.label = Rect{left, bar.top, std::max(right, left + 1), bar.bottom};
  return result;
}

}  // namespace gitclient
