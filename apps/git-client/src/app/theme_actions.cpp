// The colour theme chosen from the window: shown at once and recorded as a
// setting like the other view settings.
#include "app/git_client_app.h"
#include "app/theme_setting.h"

namespace gitclient {

void GitClientApp::choose_theme(ThemeChoice choice) {
  state_.view.theme = choice;
  record_user_action(act::SetTheme{std::string(theme_choice_name(choice))});
}

}  // namespace gitclient
