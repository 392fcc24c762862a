// The desktop's light/dark preference.
#pragma once

#include <chrono>
#include <optional>

#include "shell/theme.h"

namespace shell::ui {

// Asks the freedesktop settings portal (org.freedesktop.appearance
// color-scheme) on the session bus: Dark for "prefer dark", Light for
// "prefer light", nothing when there is no bus, no portal, no answer within
// `timeout`, or no preference. Needs a Qt application.
std::optional<ThemeKind> desktop_color_scheme(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(400));

// The window's theme: the explicit choice, else the desktop's preference,
// else light.
ThemeKind window_theme(std::optional<ThemeKind> requested);

}  // namespace shell::ui
