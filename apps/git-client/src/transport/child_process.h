// A program run as a child process whose standard input and output are one
// byte stream to talk with (a local git-upload-pack), each read and write
// under its time limit. The program runs in a process group of its own; its
// standard error goes to the server messages. Never runs a shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/unique_fd.h"
#include "support/result.h"
#include "transport/server_messages.h"

namespace gitclient {

// The time limits of a child's stream, as those of an SSH session; tests
// pass shorter ones.
struct ChildLimits {
  std::chrono::milliseconds read{60'000};   // one read
  std::chrono::milliseconds write{60'000};  // one write
  std::chrono::milliseconds close{2'000};   // the child's exit after the end of its input
};

class ChildProcess {
 public:
  // Starts `program` (looked up on PATH when it has no slash) with `args`.
  // The environment is ours without `unset` (variables that would point the
  // program at another repository). Standard error goes to `messages`
  // when given.
  static Result<std::unique_ptr<ChildProcess>> start(
      const std::string& program, const std::vector<std::string>& args,
      const std::vector<std::string>& unset, ChildLimits limits = {},
      std::shared_ptr<ServerMessages> messages = nullptr);

  // Kills what is still running of the child's group and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads at most `size` bytes of the standard output; 0 at its end (and
  // after close) when the program exited with status 0. An exit with another
  // status, or by a signal, is a failure.
  Result<std::size_t> read(char* buffer, std::size_t size);
  // Writes all `size` bytes to the standard input; returns `size`.
  Result<std::size_t> write(const char* data, std::size_t size);
  // Ends the standard input, gives the program the close limit to exit, then
  // kills its group. Later reads return 0 and writes fail.
  void close();

 private:
  ChildProcess(pid_t pid, shell::UniqueFd stream, shell::UniqueFd errors, std::string program,
               ChildLimits limits, std::shared_ptr<ServerMessages> messages);

  // Hands what the standard error holds to the messages; false at its end.
  bool drain_errors();
  // Waits until the child exited (within `deadline`) and reaps it.
  Status reap_until(std::chrono::steady_clock::time_point deadline);
  void kill_and_reap();

  std::mutex mutex_;
  pid_t pid_ = -1;
  shell::UniqueFd stream_;
  shell::UniqueFd errors_;
  std::string program_;
  ChildLimits limits_;
  std::shared_ptr<ServerMessages> messages_;
  std::optional<int> wait_status_;
  bool closed_ = false;
};

}  // namespace gitclient
