// Shared helpers of the shell_ui tests.
#pragma once

#include <cmath>
#include <cstdlib>

#include "shell/theme.h"

namespace ui_test {

// Every test here draws offscreen; no display is touched.
inline void use_offscreen_platform() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

inline double channel_luminance(uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// WCAG 2 relative luminance and contrast ratio.
inline double luminance(shell::Color c) {
  return 0.2126 * channel_luminance(c.r) + 0.7152 * channel_luminance(c.g) +
         0.0722 * channel_luminance(c.b);
}
inline double contrast(shell::Color a, shell::Color b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline bool near(shell::Color a, shell::Color b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

}  // namespace ui_test
