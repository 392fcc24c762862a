/*
 * Tests parse_command_line against a LaunchConfig that names the program, its version, its extra
 * value options and its screens. The outcome is a variant: a ParsedCommandLine holding args and an
 * optional automation request, a HelpText, a VersionText, or a CommandLineError whose one-line
 * message begins with the program name. The parsed and error_of helpers unwrap the expected
 * alternative, record a test failure otherwise, and return an empty value so the test can go on.
 * Later tests add flag options and an operand name, and check usage_text.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace {

using shell::CommandLineError;
using shell::HelpText;
using shell::ParsedCommandLine;
using shell::VersionText;

// The value options each take one value; the screen list's order is the order errors and help
// print it in.
shell::LaunchConfig config() {
  shell::LaunchConfig c;
  c.app_id = "so.example.app";
  c.program_name = "git-client";
  c.version = "1.2.3";
  c.value_options = {"--stage-commit", "--shots-narrow"};
  c.screen_names = {"changes", "split", "history", "branches", "commit", "discard", "empty"};
  return c;
}

shell::CommandLineOutcome parse(std::vector<std::string> words) {
  return shell::parse_command_line(config(), std::span<const std::string>(words));
}

// On an error, reports the message and returns a default ParsedCommandLine so the caller's checks
// still run.
ParsedCommandLine parsed(std::vector<std::string> words) {
  auto outcome = parse(words);
  if (auto* e = std::get_if<CommandLineError>(&outcome)) ADD_FAILURE() << e->message;
  EXPECT_TRUE(std::holds_alternative<ParsedCommandLine>(outcome));
  return std::holds_alternative<ParsedCommandLine>(outcome) ? std::get<ParsedCommandLine>(outcome)
                                                            : ParsedCommandLine{};
}

std::string error_of(std::vector<std::string> words) {
  auto outcome = parse(words);
  EXPECT_TRUE(std::holds_alternative<CommandLineError>(outcome));
  auto* e = std::get_if<CommandLineError>(&outcome);
  return e ? e->message : std::string();
}

TEST(CommandLine, NoWordsGiveDefaults) {
  auto p = parsed({});
  EXPECT_FALSE(p.args.screen());
  EXPECT_FALSE(p.args.theme());
  EXPECT_FALSE(p.args.screenshot());
  EXPECT_FALSE(p.args.size());
  EXPECT_FALSE(p.args.value("--stage-commit"));
  EXPECT_FALSE(p.automation);
  // With no --theme, shot_theme gives Light.
  EXPECT_EQ(shell::shot_theme(p.args), shell::ThemeKind::Light);
}

TEST(CommandLine, ProgramValueOptionsTakeTheNextWordOrTheInlineValue) {
  struct Case {
    std::vector<std::string> words;
    std::string option;
    std::string value;
  };
  // An inline value is everything after the first "=", so it keeps later "=" signs; an empty word
  // is a valid value; a repeated option keeps its last value.
  const Case cases[] = {
      {{"--stage-commit", "Fix the parser"}, "--stage-commit", "Fix the parser"},
      {{"--stage-commit=a=b c"}, "--stage-commit", "a=b c"},
      {{"--stage-commit", ""}, "--stage-commit", ""},
      // The next word is the value even when it looks like an option.
      {{"--stage-commit", "--screen"}, "--stage-commit", "--screen"},
      {{"--shots-narrow", "/tmp/a.png", "--shots-narrow", "/tmp/b.png"},
       "--shots-narrow",
       "/tmp/b.png"},
  };
  for (const auto& c : cases) {
    auto p = parsed(c.words);
    EXPECT_EQ(p.args.value(c.option), c.value) << c.words.front();
    // Also found without the leading dashes.
    EXPECT_EQ(p.args.value(c.option.substr(2)), c.value);
  }
}

TEST(CommandLine, ShellOptions) {
  // Mixes the separate-word and "=" forms; the size splits into width and height.
  auto p = parsed({"--screen", "history", "--theme=dark", "--screenshot", "out.png", "--size",
                   "680x860", "--shots-narrow", "n.png"});
  EXPECT_EQ(p.args.screen(), "history");
  EXPECT_EQ(p.args.theme(), shell::ThemeKind::Dark);
  EXPECT_EQ(shell::shot_theme(p.args), shell::ThemeKind::Dark);
  EXPECT_EQ(p.args.screenshot(), "out.png");
  ASSERT_TRUE(p.args.size());
  EXPECT_EQ(p.args.size()->width, 680);
  EXPECT_EQ(p.args.size()->height, 860);
  EXPECT_EQ(p.args.value("--shots-narrow"), "n.png");
  EXPECT_FALSE(p.automation);
}

TEST(CommandLine, AutomationOptions) {
  auto list = parsed({"--list-resources"});
  ASSERT_TRUE(list.automation);
  EXPECT_EQ(list.automation->kind, shell::AutomationRequest::Kind::ListResources);

  // --invoke takes an instance id and an action name, then an optional text.
  auto bare = parsed({"--invoke", "git_client.repo:2f72", "stage-all"});
  ASSERT_TRUE(bare.automation);
  EXPECT_EQ(bare.automation->kind, shell::AutomationRequest::Kind::Invoke);
  EXPECT_EQ(bare.automation->invoke.instance_id, "git_client.repo:2f72");
  EXPECT_EQ(bare.automation->invoke.action, "stage-all");
  EXPECT_FALSE(bare.automation->invoke.text);

  auto text = parsed({"--invoke", "r", "commit", "Fix the -v flag", "--theme", "dark"});
  ASSERT_TRUE(text.automation);
  EXPECT_EQ(text.automation->invoke.text, "Fix the -v flag");
  EXPECT_EQ(text.args.theme(), shell::ThemeKind::Dark);

  // A following option is not taken as the text.
  auto next_option = parsed({"--invoke", "r", "commit", "--theme", "light"});
  ASSERT_TRUE(next_option.automation);
  EXPECT_FALSE(next_option.automation->invoke.text);
  EXPECT_EQ(next_option.args.theme(), shell::ThemeKind::Light);
}

TEST(CommandLine, ErrorsAreOneClearLine) {
  struct Case {
    std::vector<std::string> words;
    std::string expected;
  };
  // "--" is not treated as an end of options; "--frobnicate=1" is reported by its name alone;
  // screen names are case-sensitive; an empty screenshot path is refused; an option cannot stand
  // in for the action name; --invoke is refused a second time even with other options between.
  const Case cases[] = {
      {{"--frobnicate"}, "git-client: unknown option '--frobnicate' (see --help)"},
      {{"--frobnicate=1"}, "git-client: unknown option '--frobnicate' (see --help)"},
      {{"stray"}, "git-client: unexpected argument 'stray' (see --help)"},
      {{"--"}, "git-client: unexpected argument '--' (see --help)"},
      {{"--screen"}, "git-client: option '--screen' needs a value"},
      {{"--stage-commit"}, "git-client: option '--stage-commit' needs a value"},
      {{"--screen", "History"},
       "git-client: unknown screen 'History'; valid screens: changes, split, history, branches, "
       "commit, discard, empty"},
      {{"--theme", "blue"},
       "git-client: invalid theme 'blue'; expected light, dark or high-contrast"},
      {{"--screenshot="}, "git-client: option '--screenshot' needs a file path"},
      {{"--help=yes"}, "git-client: option '--help' takes no value"},
      {{"--invoke", "only-id"},
       "git-client: option '--invoke' needs an instance id and an action name: --invoke ID "
       "ACTION [TEXT]"},
      {{"--invoke", "id", "--theme", "dark"},
       "git-client: option '--invoke' needs an instance id and an action name: --invoke ID "
       "ACTION [TEXT]"},
      {{"--list-resources", "--invoke", "id", "open"},
       "git-client: options '--list-resources' and '--invoke' cannot be used together"},
      {{"--invoke", "r", "stage-all", "--invoke", "r", "commit", "msg"},
       "git-client: option '--invoke' can be given only once"},
      {{"--invoke", "r", "commit", "msg", "--theme", "dark", "--invoke", "r", "stage-all"},
       "git-client: option '--invoke' can be given only once"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.words), c.expected);
  }
}

TEST(CommandLine, SizeMustBeTwoPositiveWholeNumbers) {
  // Both sides must be whole numbers from 1 to 16384, separated by x or X; signs, exponents, a
  // leading space, extra parts and overflowing numbers are rejected.
  for (const char* good : {"1x1", "1280x800", "16384X16384"}) {
    EXPECT_TRUE(parsed({"--size", good}).args.size()) << good;
  }
  for (const char* bad : {"0x10", "10x0", "10x", "x10", "10", "-5x10", "10x10x10", "1e3x10",
                          " 10x10", "16385x10", "99999999999x1"}) {
    std::string message = error_of({"--size", bad});
    // Only the part naming the rejected value is checked, not the whole message.
    EXPECT_NE(message.find("invalid size '" + std::string(bad) + "'"), std::string::npos)
        << message;
  }
}

TEST(CommandLine, HelpListsEveryOptionAndScreen) {
  auto outcome = parse({"--help"});
  ASSERT_TRUE(std::holds_alternative<HelpText>(outcome));
  const std::string& help = std::get<HelpText>(outcome).text;
  // Value options show VALUE, shell options their own placeholders, and automation options their
  // argument forms.
  EXPECT_TRUE(help.starts_with("Usage: git-client [OPTIONS]\n"));
  for (const char* option :
       {"--stage-commit VALUE", "--shots-narrow VALUE", "--screen NAME",
        "--theme light|dark|high-contrast", "--screenshot PATH", "--size WxH", "--list-resources",
        "--invoke ID ACTION [TEXT]", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_NE(help.find("Screens: changes, split, history, branches, commit, discard, empty\n"),
            std::string::npos);
  EXPECT_EQ(help.back(), '\n');
  // No help line ends in a space.
  EXPECT_EQ(help.find(" \n"), std::string::npos) << "no trailing blanks";
}

TEST(CommandLine, HelpAndVersionAnswerWhenMet) {
  // Help is also "-h"; parsing stops at the first help request or error, whichever comes first.
  EXPECT_TRUE(std::holds_alternative<HelpText>(parse({"--screen", "history", "-h"})));
  EXPECT_TRUE(std::holds_alternative<HelpText>(parse({"--help", "--bogus"})));
  // An error met first ends the parse.
  EXPECT_TRUE(std::holds_alternative<CommandLineError>(parse({"--bogus", "--help"})));
  // "--help" as an option's value is just the value.
  EXPECT_EQ(parsed({"--stage-commit", "--help"}).args.value("--stage-commit"), "--help");

  auto version = parse({"--version"});
  ASSERT_TRUE(std::holds_alternative<VersionText>(version));
  EXPECT_EQ(std::get<VersionText>(version).text, "git-client 1.2.3\n");
}

TEST(CommandLine, ArgvSkipsTheProgramName) {
  const char* argv[] = {"/usr/bin/git-client", "--screen", "empty", nullptr};
  // The argc and argv form skips argv[0], the program's path.
  auto outcome = shell::parse_command_line(config(), 3, argv);
  ASSERT_TRUE(std::holds_alternative<ParsedCommandLine>(outcome));
  EXPECT_EQ(std::get<ParsedCommandLine>(outcome).args.screen(), "empty");
}

TEST(CommandLine, ProgramWithoutScreensSaysSo) {
  auto c = config();
  // With no screens, the error says so instead of listing valid names.
  c.screen_names.clear();
  std::vector<std::string> words{"--screen", "x"};
  auto outcome = shell::parse_command_line(c, std::span<const std::string>(words));
  ASSERT_TRUE(std::holds_alternative<CommandLineError>(outcome));
  EXPECT_EQ(std::get<CommandLineError>(outcome).message,
            "git-client: unknown screen 'x': this program has no screens");
}

}  // namespace

namespace {

// A program that takes paths and a flag, as the Git client does.
shell::CommandLineOutcome parse_with_paths(std::vector<std::string> words) {
  // flag_options take no value; operand_name names the positional words in messages and help.
  shell::LaunchConfig c = config();
  c.flag_options = {"--sample"};
  c.operand_name = "PATH";
  return shell::parse_command_line(c, std::span<const std::string>(words));
}

TEST(CommandLine, PathsAndFlagsOfTheProgram) {
  auto outcome = parse_with_paths({"/tmp/repo/file.txt", "--sample", "--screen", "history"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommandLine>(outcome));
  const auto& args = std::get<ParsedCommandLine>(outcome).args;
  EXPECT_EQ(args.operand(), "/tmp/repo/file.txt");
  EXPECT_TRUE(args.flag("--sample"));
  EXPECT_EQ(args.screen(), "history");

  // A desktop launcher passes every selected file: the first one counts.
  outcome = parse_with_paths({"a", "b"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommandLine>(outcome));
  EXPECT_EQ(std::get<ParsedCommandLine>(outcome).args.operand(), "a");
  EXPECT_EQ(std::get<ParsedCommandLine>(outcome).args.operands().size(), 2u);

  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // A flag refuses "=value"; an empty word is refused as an operand; a single-dash word is
  // unexpected; operands cannot be combined with automation options; for --remote-control the
  // message names the operand's value instead.
  const std::vector<Case> cases = {
      {{"--sample=1"}, "git-client: option '--sample' takes no value"},
      {{""}, "git-client: PATH cannot be empty"},
      {{"-x"}, "git-client: unexpected argument '-x' (see --help)"},
      {{"repo", "--list-resources"}, "git-client: PATH cannot be combined with '--list-resources'"},
      {{"repo", "--invoke", "id", "act"}, "git-client: PATH cannot be combined with '--invoke'"},
      {{"repo", "--remote-control", "{}"},
       "git-client: option '--remote-control' cannot be combined with 'repo'"},
  };
  for (const Case& c : cases) {
    auto failed = parse_with_paths(c.words);
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(failed)) << c.error;
    EXPECT_EQ(std::get<CommandLineError>(failed).message, c.error);
  }
}

TEST(CommandLine, HelpNamesThePathAndTheFlags) {
  shell::LaunchConfig c = config();
  c.flag_options = {"--sample"};
  // Each help entry is a placeholder and a description; a flag has an empty placeholder.
  c.option_help = {{"--sample", {"", "Open the sample"}}};
  c.operand_name = "PATH";
  c.operand_help = "Opens PATH.";
  const std::string help = shell::usage_text(c);
  // With an operand, the usage line gains "[PATH...]", and the operand help follows as its own
  // paragraph after a blank line.
  EXPECT_NE(help.find("Usage: git-client [OPTIONS] [PATH...]\n\nOpens PATH.\n"), std::string::npos)
      << help;
  // The description is padded to a fixed column after the option name.
  EXPECT_NE(help.find("  --sample                  Open the sample\n"), std::string::npos) << help;
}

}  // namespace
