// Launching a program through the shell: the configuration the program fills,
// the parsed command line, and run_or_exit.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "shell/app.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace shell {

namespace persist {
class DocumentStore;
}

// The parsed command line.
class LaunchArgs {
 public:
  // The text after a program value option, or nothing.
  std::optional<std::string> value(const std::string& option) const;
  // The screen chosen with --screen, if any.
  const std::optional<std::string>& screen() const { return screen_; }
  // --theme light|dark|high-contrast, if given.
  const std::optional<ThemeKind>& theme() const { return theme_; }
  // --screenshot PATH: render one frame of the window headless into PATH.
  const std::optional<std::string>& screenshot() const { return screenshot_; }
  // --size WxH for the window or the screenshot.
  const std::optional<Size>& size() const { return size_; }
  // Whether a program flag option (one without a value) was given.
  bool flag(const std::string& option) const { return flags_.contains(option); }
  // The first word that is not an option, when the program takes such words.
  std::optional<std::string> operand() const {
    return operands_.empty() ? std::nullopt : std::optional<std::string>(operands_.front());
  }
  // Every word that is not an option, in order.
  const std::vector<std::string>& operands() const { return operands_; }

  // Filled by the parser.
  std::map<std::string, std::string> values_;
  std::optional<std::string> screen_;
  std::optional<ThemeKind> theme_;
  std::optional<std::string> screenshot_;
  std::optional<Size> size_;
  std::set<std::string> flags_;
  std::vector<std::string> operands_;
};

// The screenshot theme: light unless --theme dark was given.
ThemeKind shot_theme(const LaunchArgs& args);

// What the program's command-line hook answers.
enum class HookOutcome : uint8_t { Handled = 0, NotHandled = 1 };
using HookResult = std::variant<HookOutcome, std::string>;  // string: an error text

using AppFactory = std::function<std::unique_ptr<App>()>;
using ScreenAppFactory = std::function<std::unique_ptr<App>(const LaunchArgs&)>;
using PersistOpener = std::function<std::unique_ptr<persist::DocumentStore>(const std::string&)>;

struct LaunchConfig {
  std::string app_id;        // e.g. "so.pexa.git-client"; names the document store
  std::string program_name;  // for usage and version texts
  std::string version;
  std::vector<std::string> value_options;  // program options that take the next word
  std::vector<std::string> flag_options;   // program options without a value
  // The name of the words that are not options ("PATH"), when the program
  // takes them (a desktop launcher may pass several); empty: such a word is
  // an error.
  std::string operand_name;
  std::string operand_help;
  // What --help says of a program value option: the name of its value and
  // what it does ("--stage-commit" -> {"MESSAGE", "Stage and commit ..."}).
  struct OptionHelp {
    std::string value_name;
    std::string text;
  };
  std::map<std::string, OptionHelp> option_help;
  // The words --help uses for the shell's own options, in the program's
  // language (English unless the program sets them).
  struct UsageTexts {
    std::string usage = "Usage:";
    std::string options_word = "OPTIONS";
    std::string options = "Options:";
    std::string screen_none = "Start on a named screen (this program has none)";
    std::string screen = "Start on a named screen (see Screens below)";
    std::string theme = "Colour theme of the window or the screenshot";
    std::string screenshot = "Render one frame into a PNG file and exit";
    std::string size = "Window or screenshot size in logical pixels";
    std::string list_resources = "Print the resource tree as JSON and exit";
    std::string invoke = "Run one action of the resource ID and exit";
    std::string remote_control = "Send a JSON request to the running window, print the answer";
    std::string window = "With --remote-control: the window of this process (default: newest)";
    std::string help = "Show this help and exit";
    std::string version = "Show the version and exit";
    std::string screens = "Screens:";
    std::string value_form = "Every option with a value also accepts --option=VALUE.";
  };
  UsageTexts usage_texts;
  // What the shell says of a command line it cannot run and of an --invoke
  // that finds nothing to run, in the program's language (English unless the
  // program sets them); "{name}" placeholders are filled by the shell.
  struct ErrorTexts {
    std::string invoke_once = "option '--invoke' can be given only once";
    std::string invoke_words =
        "option '--invoke' needs an instance id and an action name: --invoke ID ACTION [TEXT]";
    std::string invoke_separate =
        "option '--invoke' takes separate words: --invoke ID ACTION [TEXT]";
    std::string unexpected_argument = "unexpected argument '{argument}' (see --help)";
    std::string operand_empty = "{operand} cannot be empty";
    std::string takes_no_value = "option '{option}' takes no value";
    std::string unknown_option = "unknown option '{option}' (see --help)";
    std::string needs_value = "option '{option}' needs a value";
    std::string remote_control_request = "option '--remote-control' needs a request";
    std::string invalid_window = "invalid window '{value}'; expected a process id";
    std::string no_screens = "unknown screen '{value}': this program has no screens";
    std::string unknown_screen = "unknown screen '{value}'; valid screens: {screens}";
    std::string invalid_theme = "invalid theme '{value}'; expected light, dark or high-contrast";
    std::string screenshot_path = "option '--screenshot' needs a file path";
    std::string invalid_size =
        "invalid size '{value}'; expected WIDTHxHEIGHT from 1 to {max}, e.g. 1280x800";
    std::string remote_control_alone =
        "option '--remote-control' cannot be combined with '{option}'";
    std::string window_needs_remote_control = "option '--window' needs '--remote-control'";
    std::string operand_with_automation = "{operand} cannot be combined with '{option}'";
    std::string list_and_invoke =
        "options '--list-resources' and '--invoke' cannot be used together";
    std::string no_resource = "no resource with id \"{id}\"";
    std::string no_action = "resource \"{id}\" has no action \"{action}\"";
    std::string takes_no_text = "action \"{action}\" takes no text";
  };
  ErrorTexts error_texts;
  std::vector<std::string> screen_names;  // valid values of --screen
  AppFactory default_factory;
  ScreenAppFactory screen_factory;  // used when --screen is given
  // Used instead of default_factory for the window and screenshots when set:
  // it sees the command line (flags, the operand).
  ScreenAppFactory launch_factory;
  // Used instead of launch_factory for the window only, when set: a window
  // may be shown before the application has read everything (a screenshot
  // or an automation run never is).
  ScreenAppFactory window_factory;
  std::function<void(AppHost&)> window_setup;
  std::function<HookResult(const LaunchArgs&)> command_line_hook;
  // Asked before --invoke builds the application: an error text (one line)
  // ends the run with status 1 instead, so that a script never acts on
  // something other than what it named.
  std::function<std::optional<std::string>()> invoke_check;
  std::function<Size()> default_window_size;
  PersistOpener persistence_opener;
};

// Runs the program: parses the command line, offers it to the hook, then
// runs the automation options, the screenshot, or the window. Returns the
// process exit status (2 for command-line errors).
int run_or_exit(const LaunchConfig& config, int argc, char** argv);

}  // namespace shell
