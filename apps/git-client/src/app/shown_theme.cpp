// The theme the window is drawn in; kept apart from the setting's names, which
// the fuzzers' command readers build without the shell's themes.
#include "app/theme_setting.h"

namespace gitclient {

shell::Theme shown_theme(const shell::Theme& host, ThemeChoice choice, bool fixed) {
  switch (fixed ? ThemeChoice::System : choice) {
    case ThemeChoice::Light:
      return shell::Theme::of_kind(shell::ThemeKind::Light);
    case ThemeChoice::Dark:
      return shell::Theme::of_kind(shell::ThemeKind::Dark);
    case ThemeChoice::HighContrast:
      return shell::Theme::of_kind(shell::ThemeKind::HighContrast);
    case ThemeChoice::System:
      break;
  }
  return host;
}

}  // namespace gitclient
