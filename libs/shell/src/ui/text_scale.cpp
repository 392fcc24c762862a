/*
 * Turns a font DPI into a text scale, and finds the desktop's scale from QT_FONT_DPI, the primary
 * screen or GNOME's setting, with the first usable one winning.
 */
#include "ui/text_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "ui/desktop_theme.h"

namespace shell::ui {

std::optional<double> text_scale_for_dpi(double dpi) {
  // The negated test also catches NaN, and a value above 16 × 96 is refused. Example: 144 gives
  // 1.5, while 72 clamps up to 1.0.
  if (!(dpi > 0) || dpi > 96 * 16) return std::nullopt;
  return std::clamp(dpi / 96.0, 1.0, 3.0);
}

double system_text_scale() {
  if (const char* env = std::getenv("QT_FONT_DPI"); env != nullptr && *env != '\0') {
    char* end = nullptr;
    const double dpi = std::strtod(env, &end);
    if (end != env && *end == '\0') {
      if (const auto scale = text_scale_for_dpi(dpi)) return *scale;
    }
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // A screen at 96 DPI yields 1 and falls through, so the GNOME factor can still raise the
    // scale.
    if (const auto scale = text_scale_for_dpi(screen->logicalDotsPerInchY()); scale && *scale > 1)
      return *scale;
  }
  if (const auto v = desktop_setting("org.gnome.desktop.interface", "text-scaling-factor",
                                     std::chrono::milliseconds(400))) {
    bool ok = false;
    const double factor = v->toDouble(&ok);
    if (ok) {
      if (const auto scale = text_scale_for_dpi(96 * factor)) return *scale;
    }
  }
  return 1.0;
}

}  // namespace shell::ui
