/*
 * Lays out the progress band from right to left. The Cancel button sits 20 px from the right edge,
 * the progress bar (at most kBarWidth wide) goes to its left, and the elided progress text fills
 * what remains. The result always carries the worded text; for an empty band its rects stay
 * default.
 */
#include "draw/transfer_view.h"

#include <algorithm>

#include "draw/repository_switcher.h"
#include "shell/button.h"

namespace gitclient {
namespace {

using shell::Button;
using shell::ButtonStyle;
using shell::Canvas;
using shell::FontWeight;
using shell::Point;
using shell::Rect;
using shell::TextRenderer;
using shell::TextStyle;
using shell::Theme;

constexpr double kTextSize = 12;
constexpr double kBarWidth = 180;

}  // namespace

double transfer_band_height(const TextRenderer& text) {
  // The band is the 12.5 semibold line height plus 8 px above and below, but never less than 40
  // px.
  return std::max(text.line_height(TextStyle::ui(12.5, FontWeight::Semibold)) + 16, 40.0);
}

TransferBand draw_transfer_band(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                const Rect& band, const CloneDisplay& progress,
                                const UiTexts& texts) {
  TransferBand result;
  result.text = clone_progress_text(progress, texts);
  if (band.is_empty()) return result;
  const shell::Colors& c = theme.colors;
  canvas.fill_rect(band, c.lift(c.info, 0.82));
  canvas.fill_rect(Rect{band.left, band.bottom - 1, band.right, band.bottom}, c.edge_on(c.surface));
  const double right = band.right - 20;
  // The button is its label's width plus 10 px on each side.
  const double button_w =
      text.measure_weighted(texts.transfer_cancel, kTextSize, FontWeight::Semibold).width + 20;
  result.cancel_button = Rect{right - button_w, band.top + 6, right, band.bottom - 6};
  Button{std::string(texts.transfer_cancel), ButtonStyle::Plain, kTextSize, FontWeight::Semibold, 6}
      .paint(canvas, text, theme, result.cancel_button);
  const double left = band.left + 20;
  const double bar_right = result.cancel_button.left - theme.control_gap;
  // When room is short the bar shrinks rather than crossing the left margin. For example, with 100
  // px between left and bar_right, the bar is 100 wide, not 180.
  const double bar_left = std::max(left, bar_right - kBarWidth);
  const double middle = band.top + band.height() / 2;
  result.bar = Rect{bar_left, middle - 4, bar_right, middle + 4};
  if (!result.bar.is_empty()) draw_progress_bar(canvas, theme, result.bar, progress);
  const TextStyle style = TextStyle::ui(12.5, FontWeight::Semibold);
  const double text_right = bar_left - theme.control_gap;
  const std::string shown = text.elide_to_width_styled(
      result.text, style, std::max(text_right - left, theme.min_text_width));
  text.draw_text_styled(canvas, shown, Point{left, middle - text.line_height(style) / 2}, style,
                        c.text);
  // The label keeps at least 1 px of width when text_right falls left of left.
  result.label = Rect{left, band.top, std::max(text_right, left + 1), band.bottom};
  return result;
}

}  // namespace gitclient
