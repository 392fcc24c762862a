/*
 * Converts between theme choices and their setting names. theme_choice_of compares a name with
 * theme_choice_name of each choice, so the two functions stay inverses.
 */
#include "app/theme_setting.h"

namespace gitclient {

std::string_view theme_choice_name(ThemeChoice choice) {
  switch (choice) {
    case ThemeChoice::Light:
      return "light";
    case ThemeChoice::Dark:
      return "dark";
    case ThemeChoice::HighContrast:
      return "high-contrast";
    case ThemeChoice::System:
      break;
  }
  // System breaks out of the switch to share this return with any value outside the four listed.
  return "system";
}

std::optional<ThemeChoice> theme_choice_of(std::string_view name) {
  for (const ThemeChoice choice :
       {ThemeChoice::System, ThemeChoice::Light, ThemeChoice::Dark, ThemeChoice::HighContrast}) {
    // The comparison is exact and case-sensitive, so "Dark" or an empty name gives nothing.
    if (name == theme_choice_name(choice)) return choice;
  }
  return std::nullopt;
}

}  // namespace gitclient
