// --help in the user's language, from the message catalogue.
#include "app/launch.h"

namespace gitclient {

// Fills `config` from the catalogue through `lookup`, with one key per string; nothing checks
// whether a key exists, so whatever `lookup` returns for an unknown key is shown as it is.
void fill_help_texts(shell::LaunchConfig& config, const shell::I18nManager& catalogue) {
  const auto text = [&catalogue](std::string_view key) { return catalogue.lookup(key); };
  // The three operand lines are joined with newlines between them and none after the last.
  config.operand_help = text("git-help-operand-1") + "\n" + text("git-help-operand-2") + "\n" +
                        text("git-help-operand-3");
  // Each option maps to a pair of a value placeholder and a description: "--sample" takes no
  // value, so its placeholder is empty, and "--shots-narrow" uses a fixed "FILE.png" that is not
  // taken from the catalogue.
  config.option_help = {
      {"--sample", {"", text("git-help-sample")}},
      {"--stage-commit", {text("git-help-message-value"), text("git-help-stage-commit")}},
      {"--shots-narrow", {"FILE.png", text("git-help-shots-narrow")}},
  };
  shell::LaunchConfig::UsageTexts& t = config.usage_texts;
  t.usage = text("git-help-usage");
  t.options_word = text("git-help-options-word");
  t.options = text("git-help-options");
  t.screen_none = text("git-help-screen-none");
  t.screen = text("git-help-screen");
  t.theme = text("git-help-theme");
  t.screenshot = text("git-help-screenshot");
  t.size = text("git-help-size");
  t.list_resources = text("git-help-list-resources");
  t.invoke = text("git-help-invoke");
  t.remote_control = text("git-help-remote-control");
  t.window = text("git-help-window");
  t.help = text("git-help-help");
  t.version = text("git-help-version");
  t.screens = text("git-help-screens");
  t.value_form = text("git-help-value-form");
}

}  // namespace gitclient
