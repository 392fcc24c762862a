// What the command line says of options it cannot run and of an --invoke
// that finds nothing, in the user's language, from the message catalogue.
#include "app/launch.h"

namespace gitclient {

// Sets each of the launch config's error texts from one catalogue key, one field per key. The
// command line then reports unrunnable options and an --invoke that finds nothing with the
// catalogue's texts for its current locale, not with fixed words.
void fill_command_line_texts(shell::LaunchConfig& config, const shell::I18nManager& catalogue) {
  // Captures the catalogue by reference. That holds only because the lambda is used inside this
  // call and is never stored.
  const auto text = [&catalogue](std::string_view key) { return catalogue.lookup(key); };
  shell::LaunchConfig::ErrorTexts& t = config.error_texts;
  t.invoke_once = text("git-cli-invoke-once");
  t.invoke_words = text("git-cli-invoke-words");
  t.invoke_separate = text("git-cli-invoke-separate");
  t.unexpected_argument = text("git-cli-unexpected-argument");
  t.operand_empty = text("git-cli-operand-empty");
  t.takes_no_value = text("git-cli-takes-no-value");
  t.unknown_option = text("git-cli-unknown-option");
  t.needs_value = text("git-cli-needs-value");
  t.remote_control_request = text("git-cli-remote-control-request");
  t.invalid_window = text("git-cli-invalid-window");
  t.no_screens = text("git-cli-no-screens");
  t.unknown_screen = text("git-cli-unknown-screen");
  t.invalid_theme = text("git-cli-invalid-theme");
  t.screenshot_path = text("git-cli-screenshot-path");
  t.invalid_size = text("git-cli-invalid-size");
  t.remote_control_alone = text("git-cli-remote-control-alone");
  t.window_needs_remote_control = text("git-cli-window-needs-remote-control");
  t.operand_with_automation = text("git-cli-operand-with-automation");
  t.list_and_invoke = text("git-cli-list-and-invoke");
  t.no_resource = text("git-cli-no-resource");
  t.no_action = text("git-cli-no-action");
  t.takes_no_text = text("git-cli-takes-no-text");
}

}  // namespace gitclient
