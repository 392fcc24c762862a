/*
 * Colour arithmetic for judging text legibility. It computes the luminance of a colour and the
 * contrast ratio of two colours, which runs from 1 to 21. It blends a translucent colour over an
 * opaque background and gives the smallest ratio a text style needs in each theme kind.
 */
#include "shell/contrast.h"

#include <algorithm>
#include <cmath>

namespace shell {

double relative_luminance(Color c) {
  const auto channel = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast_ratio(Color a, Color b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  // Argument order does not matter. White on black gives 1.05 / 0.05 = 21, and equal colours give
  // 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color over(Color fg, Color bg) {
  // The background's alpha is ignored and the result is always opaque. Foreground alpha 255
  // returns the foreground's channels.
  const double a = fg.a / 255.0;
  const auto mix = [a](uint8_t f, uint8_t b) {
    return static_cast<uint8_t>(std::lround(f * a + b * (1 - a)));
  };
  return Color{mix(fg.r, bg.r), mix(fg.g, bg.g), mix(fg.b, bg.b), 255};
}

bool is_large_text(const TextStyle& style) {
  // Semibold and lighter weights never count as bold, so such text is large only from size 24.
  const bool bold = style.weight == FontWeight::Bold || style.weight == FontWeight::Heaviest;
  return style.size >= 24 || (bold && style.size >= 18.66);
}

double needed_contrast(ThemeKind kind, const TextStyle& style) {
  const bool large = is_large_text(style);
  // High contrast raises both thresholds: 7 for normal text and 4.5 for large, against 4.5 and 3
  // otherwise.
  if (kind == ThemeKind::HighContrast) return large ? 4.5 : 7.0;
  return large ? 3.0 : 4.5;
}

}  // namespace shell
