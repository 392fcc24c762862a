// The colour theme chosen in the View menu ("theme" in the settings) and the
// theme the window is drawn in.
#pragma once

#include <optional>
#include <string_view>

#include "draw/view_menu.h"
#include "shell/theme.h"

namespace gitclient {

// "system", "light", "dark" or "high-contrast".
std::string_view theme_choice_name(ThemeChoice choice);
// The choice a name stands for; nothing for any other text.
std::optional<ThemeChoice> theme_choice_of(std::string_view name);

// The theme the window shows when the shell hands it `host` (the desktop's,
// or the one --theme named): `host` for the system choice or when --theme
// fixed it, else the chosen one.
shell::Theme shown_theme(const shell::Theme& host, ThemeChoice choice, bool fixed);

}  // namespace gitclient
