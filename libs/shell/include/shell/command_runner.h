// A bounded command runner: program, arguments, standard input, output and
// time limits. Never runs a shell by itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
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
  // The directory the program starts in; empty keeps ours.
  std::string working_directory;
  // Variables set (or replaced) in the program's environment on top of ours.
  std::vector<std::pair<std::string, std::string>> environment;
  // When set and it becomes true, the program and its process group are
  // killed and the run ends as Cancelled (checked at least every 50 ms).
  const std::atomic<bool>* cancel = nullptr;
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
    Cancelled = 5,  // stopped through CommandSpec::cancel
  };
  Kind kind = Kind::StartFailed;
  std::string message;
};

using CommandResult = std::variant<CommandOutput, CommandFailure>;

CommandResult run_command(const CommandSpec& spec);

}  // namespace shell
