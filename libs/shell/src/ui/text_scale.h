// The desktop's text size, as a factor on the sizes the views give.
#pragma once

#include <optional>

namespace shell::ui {

// The factor from a font DPI: 96 is 1; kept between 1 and 3 (the views'
// sizes are the smallest they are drawn at). Nothing for no or a bad value.
std::optional<double> text_scale_for_dpi(double dpi);

// The desktop's text scale: QT_FONT_DPI when set, else the primary
// screen's logical DPI as Qt reports it (Xft.dpi on X11, which GNOME's
// text-scaling-factor and KDE's font DPI set), else GNOME's
// text-scaling-factor through the settings portal; 1 when none says more.
// Needs a Qt application.
double system_text_scale();

}  // namespace shell::ui
