/*
 * Paints only a scroll thumb, with no track: its length follows the share of the content that is
 * visible, and its position follows the scroll offset.
 */
#include "draw/scroll_bar.h"

#include <algorithm>

namespace gitclient {

void draw_scroll_bar(shell::Canvas& canvas, const shell::Theme& theme, const shell::Rect& viewport,
                     double content_height, double offset) {
  constexpr double kBarWidth = 4;
  constexpr double kBarInset = 4;
  constexpr double kMinThumb = 24;
  const double h = viewport.height();
  // The !(h > 0) form also refuses a NaN height.
  if (!(h > 0) || content_height <= h) return;
  // For example, a viewport 400 high over content 1,600 high gets a thumb of 100 (never under 24).
  // That leaves 300 of travel, so an offset of 600 out of 1,200 puts the thumb 150 down.
  const double thumb = std::max(kMinThumb, h * h / content_height);
  const double travel = h - thumb;
  const double limit = content_height - h;
  const double top = viewport.top + travel * std::clamp(offset / limit, 0.0, 1.0);
  const double right = viewport.right - kBarInset;
  // The muted text colour: the faint one reads at under 3:1 on the light
  // theme's background.
  canvas.fill_rounded_rect(shell::Rect{right - kBarWidth, top, right, top + thumb}, kBarWidth / 2,
                           theme.colors.text_muted);
}

}  // namespace gitclient
