/*
 * Turns the program's argument words into one outcome: help text, version text, an error message
 * prefixed with the program name, or a parsed command line holding option values, operands and at
 * most one remote-control or automation request. parse_command_line reads the words once, left to
 * right. It stores the shell's own options (screen, theme, screenshot, size, remote control,
 * window) in fixed fields and the program's options, named in LaunchConfig, in flag and value
 * collections. Conflicts between requests are checked only after every word is read. usage_text
 * builds the help from the same LaunchConfig, and the argc/argv overload copies argv into strings
 * and delegates.
 */
#include "shell/command_line.h"

#include <algorithm>
#include <charconv>

#include "shell/catalogue.h"

namespace shell {

// Tries the name as given first, so a bare name such as "output" falls back to "--output". Value
// options are stored under the spelling the user typed before any '='.
std::optional<std::string> LaunchArgs::value(const std::string& option) const {
  auto it = values_.find(option);
  if (it == values_.end() && !option.starts_with("--")) it = values_.find("--" + option);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

ThemeKind shot_theme(const LaunchArgs& args) {
  return args.theme().value_or(ThemeKind::Light);
}

namespace {

// Upper bound for each side of --size; the invalid-size message also quotes it as the limit.
constexpr int kMaxSide = 16384;

std::string program_of(const LaunchConfig& config) {
  // An empty program name is replaced by a placeholder word, so the usage line and every error
  // prefix still show a name.
  return config.program_name.empty() ? std::string("program") : config.program_name;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// A whole decimal number in [1, kMaxSide], digits only.
std::optional<int> parse_side(std::string_view s) {
  // The digit check rejects a leading minus, which from_chars would accept. An overlong digit
  // string fails from_chars with a range error rather than wrapping. "0" parses but fails the
  // lower bound.
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > kMaxSide) return std::nullopt;
  return v;
}

// A process id: digits only, from 1 to 2^22 (the kernel's largest).
std::optional<pid_t> parse_pid(std::string_view s) {
  // Seven digits is enough for 4194304, so longer strings are refused before parsing. "4194305"
  // passes the length check but fails the range test.
  if (s.empty() || s.size() > 7 ||
      !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > (1 << 22))
    return std::nullopt;
  return static_cast<pid_t>(v);
}

// Splits at the first x or X: "800x600" gives 800 by 600. "800x600x2" fails because the height
// part "600x2" is not all digits, and "x600" fails on its empty width.
std::optional<Size> parse_size(std::string_view s) {
  auto x = s.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  auto w = parse_side(s.substr(0, x));
  auto h = parse_side(s.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return Size{static_cast<double>(*w), static_cast<double>(*h)};
}

// Options the shell handles itself. None means the name is either one of the program's own options
// or unknown.
enum class ShellOption : uint8_t {
  None = 0,
  Screen = 1,
  Theme = 2,
  Screenshot = 3,
  Size = 4,
  RemoteControl = 5,
  Window = 6,
};

ShellOption shell_option(std::string_view name) {
  if (name == "--screen") return ShellOption::Screen;
  if (name == "--theme") return ShellOption::Theme;
  if (name == "--screenshot") return ShellOption::Screenshot;
  if (name == "--size") return ShellOption::Size;
  if (name == "--remote-control") return ShellOption::RemoteControl;
  if (name == "--window") return ShellOption::Window;
  return ShellOption::None;
}

// Options that never take a value; used only to report "--help=x" as a value given to a flag
// rather than as an unknown option.
bool is_flag(std::string_view name) {
  return name == "--help" || name == "--version" || name == "--list-resources";
}

}  // namespace

// Option specs sit after a two-space indent in a 26-column field. The program's flags come first,
// then its value options, then the shell's fixed options.
std::string usage_text(const LaunchConfig& config) {
  const LaunchConfig::UsageTexts& t = config.usage_texts;
  std::string out = t.usage + " " + program_of(config) + " [" + t.options_word + "]" +
                    (config.operand_name.empty() ? "" : " [" + config.operand_name + "...]") +
                    "\n\n";
  if (!config.operand_help.empty()) out += config.operand_help + "\n\n";
  out += t.options + "\n";
  auto line = [&out](std::string left, std::string_view help) {
    out += "  ";
    out += left;
    // "--size WxH" is 10 characters, so 16 spaces pad it. A spec of 26 or more characters gets a
    // line to itself, and its help starts at column 28 on the next line.
    if (left.size() < 26) {
      out.append(26 - left.size(), ' ');
    } else {
      out += "\n";
      out.append(28, ' ');
    }
    out += help;
    out += "\n";
  };
  for (const auto& opt : config.flag_options) {
    const auto help = config.option_help.find(opt);
    // A flag without a help entry still gets a line, with empty help text.
    line(opt, help == config.option_help.end() ? std::string_view() : help->second.text);
  }
  for (const auto& opt : config.value_options) {
    const auto help = config.option_help.find(opt);
    if (help == config.option_help.end()) {
      // Without a help entry, the value is shown as the generic VALUE.
      line(opt + " VALUE", "");
    } else {
      line(opt + " " + help->second.value_name, help->second.text);
    }
  }
  // The --screen help text differs when the program defines no screens.
  if (config.screen_names.empty()) {
    line("--screen NAME", t.screen_none);
  } else {
    line("--screen NAME", t.screen);
  }
  line("--theme light|dark|high-contrast", t.theme);
  line("--screenshot PATH", t.screenshot);
  line("--size WxH", t.size);
  line("--list-resources", t.list_resources);
  line("--invoke ID ACTION [TEXT]", t.invoke);
  line("--remote-control REQUEST", t.remote_control);
  line("--window PID", t.window);
  line("--help, -h", t.help);
  line("--version", t.version);
  // Trim the padding left by options without a description.
  std::string trimmed;
  std::size_t start = 0;
  // Every appended line ends in '\n', so find always locates one and the loop never runs past the
  // end.
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    std::string_view l(out.data() + start, end - start);
    while (!l.empty() && l.back() == ' ') l.remove_suffix(1);
    trimmed.append(l);
    trimmed += '\n';
    start = end + 1;
  }
  if (!config.screen_names.empty())
    trimmed += "\n" + t.screens + " " + joined(config.screen_names) + "\n";
  trimmed += "\n" + t.value_form + "\n";
  return trimmed;
}

// Help and version return as soon as they are reached. An error in an earlier word is still
// reported first, and later words are not checked. first_other records the first word other than
// --remote-control or --window, so a remote-control request can name the option that conflicts
// with it.
CommandLineOutcome parse_command_line(const LaunchConfig& config,
                                      std::span<const std::string> words) {
  const std::string program = program_of(config);
  const LaunchConfig::ErrorTexts& t = config.error_texts;
  // Every error is prefixed "program: " and has its named placeholders filled from args.
  auto fail = [&program](std::string_view text, MessageArgs args = {}) {
    return CommandLineError{program + ": " + fill_placeholders(text, args)};
  };

  ParsedCommandLine parsed;
  std::optional<std::string> remote_control;
  std::optional<pid_t> window;
  std::optional<std::string> first_other;  // the first option that is not for remote control
  bool list_resources = false;
  std::optional<InvokeRequest> invoke;

  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") return HelpText{usage_text(config)};
    if (word == "--version") return VersionText{program + " " + config.version + "\n"};
    if (word == "--list-resources") {
      list_resources = true;
      if (!first_other) first_other = word;
      continue;
    }
    if (word == "--invoke") {
      if (!first_other) first_other = word;
      // One action per run: a second one would otherwise replace the first
      // without a word, and a script would believe both ran.
      if (invoke) return fail(t.invoke_once);
      // The next words must exist and must not start with "--"; a single-dash word still counts.
      // "--invoke save click hello" gives ID save, ACTION click and TEXT hello, while "--invoke
      // save" fails.
      auto is_word = [&](std::size_t k) { return k < words.size() && !words[k].starts_with("--"); };
      if (!is_word(i + 1) || !is_word(i + 2)) {
        return fail(t.invoke_words);
      }
      InvokeRequest request{words[i + 1], words[i + 2], std::nullopt};
      i += 2;
      // Any next word not starting with "--" becomes the text, so an operand placed right after
      // the action is taken as text.
      if (is_word(i + 1)) request.text = words[++i];
      invoke = std::move(request);
      continue;
    }
    // Bare words and the lone "--" end up here. "--" is refused rather than ending option parsing,
    // and single-dash words such as "-v" are refused. Operands are accepted only when the config
    // names one.
    if (!word.starts_with("--") || word == "--") {
      if (config.operand_name.empty() || word == "--" || word.starts_with("-")) {
        return fail(t.unexpected_argument, {{"argument", word}});
      }
      if (word.empty()) return fail(t.operand_empty, {{"operand", config.operand_name}});
      parsed.args.operands_.push_back(word);
      if (!first_other) first_other = word;
      continue;
    }

    // Splits at the first '=': "--theme=dark" gives name "--theme" and value "dark". "--size="
    // gives an empty inline value, which still counts as given.
    const auto eq = word.find('=');
    const std::string name = word.substr(0, eq);
    std::optional<std::string> inline_value;
    if (eq != std::string::npos) inline_value = word.substr(eq + 1);

    const ShellOption shell = shell_option(name);
    // Shell options are matched first, so a program flag that shares a shell option's name is
    // handled as the shell option.
    if (shell == ShellOption::None &&
        std::find(config.flag_options.begin(), config.flag_options.end(), name) !=
            config.flag_options.end()) {
      if (inline_value) return fail(t.takes_no_value, {{"option", name}});
      parsed.args.flags_.insert(name);
      if (!first_other) first_other = name;
      continue;
    }
    const bool program_option = shell == ShellOption::None &&
                                std::find(config.value_options.begin(), config.value_options.end(),
                                          name) != config.value_options.end();
    if (shell == ShellOption::None && !program_option) {
      // Only "--invoke=..." reaches here, because the plain word "--invoke" is handled above.
      if (name == "--invoke") {
        return fail(t.invoke_separate);
      }
      if (is_flag(name)) return fail(t.takes_no_value, {{"option", name}});
      return fail(t.unknown_option, {{"option", name}});
    }

    std::string value;
    if (inline_value) {
      value = std::move(*inline_value);
    } else if (i + 1 < words.size()) {
      // A following word is taken as the value even when it starts with "--": "--screenshot
      // --help" names a file called "--help".
      value = words[++i];
    } else {
      return fail(t.needs_value, {{"option", name}});
    }

    // Remote control and window belong together, so they never count as the conflicting option.
    if (shell != ShellOption::RemoteControl && shell != ShellOption::Window && !first_other) {
      first_other = name;
    }
    switch (shell) {
      case ShellOption::RemoteControl:
        if (value.empty()) return fail(t.remote_control_request);
        remote_control = std::move(value);
        break;
      case ShellOption::Window: {
        const auto pid = parse_pid(value);
        if (!pid) return fail(t.invalid_window, {{"value", value}});
        window = *pid;
        break;
      }
      case ShellOption::None:
        // A repeated value option keeps its last value, and so do the shell options below.
        parsed.args.values_[name] = std::move(value);
        break;
      case ShellOption::Screen: {
        const auto& names = config.screen_names;
        // The value must match one of the configured screen names exactly.
        if (std::find(names.begin(), names.end(), value) == names.end()) {
          if (names.empty()) return fail(t.no_screens, {{"value", value}});
          return fail(t.unknown_screen, {{"value", value}, {"screens", joined(names)}});
        }
        parsed.args.screen_ = std::move(value);
        break;
      }
      case ShellOption::Theme:
        if (value == "light") {
          parsed.args.theme_ = ThemeKind::Light;
        } else if (value == "dark") {
          parsed.args.theme_ = ThemeKind::Dark;
        } else if (value == "high-contrast") {
          parsed.args.theme_ = ThemeKind::HighContrast;
        } else {
          return fail(t.invalid_theme, {{"value", value}});
        }
        break;
      case ShellOption::Screenshot:
        if (value.empty()) return fail(t.screenshot_path);
        parsed.args.screenshot_ = std::move(value);
        break;
      case ShellOption::Size: {
        auto size = parse_size(value);
        if (!size) {
          return fail(t.invalid_size, {{"value", value}, {"max", std::to_string(kMaxSide)}});
        }
        parsed.args.size_ = *size;
        break;
      }
    }
  }

  // A remote-control request, with an optional window, must stand alone. It returns before the
  // operand and automation checks.
  if (remote_control) {
    if (first_other) {
      return fail(t.remote_control_alone, {{"option", *first_other}});
    }
    parsed.remote_control = RemoteControlRequest{std::move(*remote_control), window};
    return parsed;
  }
  if (window) return fail(t.window_needs_remote_control);
  // When both automation options are given, the message names --list-resources.
  if (!parsed.args.operands_.empty() && (list_resources || invoke)) {
    // The automation options act on what the program's environment names; a
    // word they would not read must not look as if it chose their target.
    return fail(t.operand_with_automation,
                {{"operand", config.operand_name},
                 {"option", list_resources ? "--list-resources" : "--invoke"}});
  }
  if (list_resources && invoke) {
    return fail(t.list_and_invoke);
  }
  if (list_resources) {
    parsed.automation = AutomationRequest{AutomationRequest::Kind::ListResources, {}};
  } else if (invoke) {
    parsed.automation = AutomationRequest{AutomationRequest::Kind::Invoke, std::move(*invoke)};
  }
  return parsed;
}

CommandLineOutcome parse_command_line(const LaunchConfig& config, int argc,
                                      const char* const* argv) {
  std::vector<std::string> words;
  // argv[0] is skipped. A null entry becomes an empty word, which the parser then refuses as an
  // empty operand or an unexpected argument.
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i] == nullptr ? "" : argv[i]);
  return parse_command_line(config, std::span<const std::string>(words));
}

}  // namespace shell
