// A bounded command runner: program, arguments, standard input, output and
// time limits. Never runs a shell by itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace shell {

struct CommandSpec {
  std::string program;  // a path, or a name looked up on PATH
  std::vector<std::string> args;
  std::string stdin_bytes;
  std::size_t output_limit = 65536;  // per stream, in bytes
  std::chrono::milliseconds time_limit{5000};
  // Zero every buffer (input copy, captured output of a failed run) before release.
  bool wipe_buffers = false;
};

struct CommandOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_status = -1;  // valid when exited normally
  bool exited_normally = false;
  bool success() const { return exited_normally && exit_status == 0; }
};

struct CommandFailure {
  enum class Kind : uint8_t {
    NotFound = 0,        // the program does not exist
    StartFailed = 1,     // any other failure to start
    TimedOut = 2,        // killed at the time limit
    OutputTooLarge = 3,  // output beyond the limit
    Io = 4,
  };
  Kind kind = Kind::StartFailed;
  std::string message;
};

using CommandResult = std::variant<CommandOutput, CommandFailure>;

CommandResult run_command(const CommandSpec& spec);

}  // namespace shell
