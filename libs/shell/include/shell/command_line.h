// The shell's command line: program value options, screen and screenshot
// options, and the automation options --list-resources and --invoke.
//
//   --<program option> VALUE | --<program option>=VALUE   (the program's own)
//   --screen NAME           one of the configured screen names
//   --theme light|dark|high-contrast     theme of the window or the screenshot
//   --screenshot PATH       render one frame headless into PATH (PNG)
//   --size WxH              window or screenshot size in logical pixels
//   --list-resources        print the resource tree as JSON and exit
//   --invoke ID ACTION [TEXT]
//                           run one action of the resource with instance id ID;
//                           the third word is TEXT unless it begins with "--"
//   --remote-control REQUEST [--window PID]
//                           send one request to a running window and print
//                           its answer; no other option goes with it
//   --help, --version
//
// Every option that takes one value also accepts the "--option=value" form.
// A repeated option keeps its last value, except --invoke: one action per
// run, so a second --invoke is an error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "shell/launch.h"
#include "shell/remote_control.h"

namespace shell {

// The exit status of a command-line error.
inline constexpr int kCommandLineErrorStatus = 2;

// --invoke INSTANCE_ID ACTION [TEXT]
struct InvokeRequest {
  std::string instance_id;
  std::string action;
  std::optional<std::string> text;
};

// The automation options: at most one of them per run.
struct AutomationRequest {
  enum class Kind : uint8_t { ListResources = 0, Invoke = 1 };
  Kind kind = Kind::ListResources;
  InvokeRequest invoke;  // when kind is Invoke
};

struct ParsedCommandLine {
  LaunchArgs args;
  std::optional<AutomationRequest> automation;
  std::optional<RemoteControlRequest> remote_control;
};

struct HelpText {
  std::string text;  // ends in a newline; print to standard output, exit 0
};
struct VersionText {
  std::string text;  // ends in a newline; print to standard output, exit 0
};
struct CommandLineError {
  std::string message;  // one line without a newline; print to standard error, exit 2
};

using CommandLineOutcome = std::variant<ParsedCommandLine, HelpText, VersionText, CommandLineError>;

// Parses the words after the program name. --help and --version answer as
// soon as they are met; the first error ends the parse.
CommandLineOutcome parse_command_line(const LaunchConfig& config,
                                      std::span<const std::string> words);
// Parses argv (argv[0] is the program and is skipped).
CommandLineOutcome parse_command_line(const LaunchConfig& config, int argc,
                                      const char* const* argv);

// The usage text listing every option and screen name.
std::string usage_text(const LaunchConfig& config);

}  // namespace shell
