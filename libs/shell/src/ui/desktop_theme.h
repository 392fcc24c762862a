// The desktop's light/dark and contrast preferences.
#pragma once

#include <QVariant>
#include <chrono>
#include <optional>

#include "shell/theme.h"

namespace shell::ui {

// One value of the freedesktop settings portal (its Read call on the session
// bus), or nothing when there is no bus, no portal or no answer in time.
std::optional<QVariant> desktop_setting(const char* group, const char* key,
                                        std::chrono::milliseconds timeout);

// Asks the freedesktop settings portal (org.freedesktop.appearance
// color-scheme) on the session bus: Dark for "prefer dark", Light for
// "prefer light", nothing when there is no bus, no portal, no answer within
// `timeout`, or no preference. Needs a Qt application.
std::optional<ThemeKind> desktop_color_scheme(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(400));

// Whether the desktop asks for high contrast: the portal's
// org.freedesktop.appearance "contrast" (1), or GNOME's
// org.gnome.desktop.a11y.interface "high-contrast" through the portal.
// Qt 6.4 itself offers no contrast preference.
bool desktop_prefers_high_contrast(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(400));

// The window's theme: the explicit choice, else high contrast where the
// desktop asks for it, else the desktop's light/dark preference, else light.
ThemeKind window_theme(std::optional<ThemeKind> requested);

}  // namespace shell::ui
