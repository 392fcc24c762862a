/*
 * Tests run_command, which starts a program from an argument vector, feeds it standard input,
 * captures standard output and error, and returns either a CommandOutput or a CommandFailure with
 * a kind and a message. Most tests run sh -c scripts with a time limit. Scripts that start a
 * background process write its pid to a file, so the test can check through /proc that the whole
 * process group was stopped at a timeout, a cancel, or after the child exits. Other tests cover
 * start failures, output limits, pipe deadlocks, SIGPIPE, closed standard descriptors and buffer
 * wiping.
 */
#include "shell/command_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/repo_fixture.h"

namespace {

using namespace std::chrono_literals;
using shell::CommandFailure;
using shell::CommandOutput;
using shell::CommandSpec;
using testing_support::TempDir;
using Kind = CommandFailure::Kind;

// Runs the script under sh -c with a 10 s limit unless one is given.
CommandSpec sh(std::string script, std::chrono::milliseconds limit = 10s) {
  CommandSpec spec;
  spec.program = "sh";
  spec.args = {"-c", std::move(script)};
  spec.time_limit = limit;
  return spec;
}

// On a failure, reports its message and returns an empty output so the test continues.
CommandOutput output_of(const CommandSpec& spec) {
  auto result = shell::run_command(spec);
  if (auto* f = std::get_if<CommandFailure>(&result)) ADD_FAILURE() << f->message;
  return std::holds_alternative<CommandOutput>(result) ? std::get<CommandOutput>(result)
                                                       : CommandOutput{};
}

CommandFailure failure_of(const CommandSpec& spec) {
  auto result = shell::run_command(spec);
  EXPECT_TRUE(std::holds_alternative<CommandFailure>(result)) << spec.program;
  return std::holds_alternative<CommandFailure>(result) ? std::get<CommandFailure>(result)
                                                        : CommandFailure{};
}

// Whether a process is gone (or a zombie waiting for init to reap it).
bool gone(pid_t pid) {
  // A missing /proc entry means the pid no longer exists.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  // The state letter follows ") " after the command name; rfind is used because the name itself
  // may contain ")", and a Z state counts as gone.
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

bool becomes_gone(pid_t pid) {
  // Polls every 10 ms, 200 times.
  for (int i = 0; i < 200; ++i) {  // at most 2 s
    if (gone(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(CommandRunner, CapturesBothStreamsAndTheExitStatus) {
  // exit 3 is a normal exit, yet success() is false; exit 0 below is success.
  auto out = output_of(sh("printf out; printf err >&2; exit 3"));
  EXPECT_EQ(out.stdout_bytes, "out");
  EXPECT_EQ(out.stderr_bytes, "err");
  EXPECT_TRUE(out.exited_normally);
  EXPECT_EQ(out.exit_status, 3);
  EXPECT_FALSE(out.success());

  EXPECT_TRUE(output_of(sh("exit 0")).success());
}

TEST(CommandRunner, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  CommandSpec spec;
  spec.program = "printf";
  // Each argument reaches printf as is, with no expansion or splitting, and the empty last one
  // still yields a final "|".
  spec.args = {"%s|", "a b", "$HOME", "`id`", "; rm -rf /", ""};
  EXPECT_EQ(output_of(spec).stdout_bytes, "a b|$HOME|`id`|; rm -rf /||");
}

TEST(CommandRunner, FeedsStandardInput) {
  CommandSpec spec;
  spec.program = "cat";
  // 17 bytes including an embedded NUL, so the length is given explicitly.
  spec.stdin_bytes = std::string("line one\n\0binary\n", 17);
  spec.time_limit = std::chrono::milliseconds::max();  // "no limit" must not overflow the clock
  EXPECT_EQ(output_of(spec).stdout_bytes, spec.stdin_bytes);
}

TEST(CommandRunner, TellsAMissingProgramApartFromOtherStartFailures) {
  TempDir dir;
  const auto not_executable = dir.path() / "plain-file";
  // A script with an interpreter line but mode 0644, so exec refuses it even though it exists.
  std::ofstream(not_executable) << "#!/bin/sh\necho hi\n";
  ::chmod(not_executable.c_str(), 0644);

  struct Case {
    std::string program;
    Kind kind;
  };
  const Case cases[] = {
      {"gc-no-such-program-7f3a", Kind::NotFound},          // looked up on PATH
      {(dir.path() / "missing").string(), Kind::NotFound},  // a path
      {(not_executable / "x").string(), Kind::NotFound},    // ENOTDIR
      {not_executable.string(), Kind::StartFailed},         // exists, not executable
      {dir.str(), Kind::StartFailed},                       // a directory
      {"", Kind::StartFailed},
  };
  for (const auto& c : cases) {
    CommandSpec spec;
    spec.program = c.program;
    auto f = failure_of(spec);
    EXPECT_EQ(f.kind, c.kind) << c.program << ": " << f.message;
    EXPECT_FALSE(f.message.empty());
  }
}

TEST(CommandRunner, RefusesArgumentsWithNulBytes) {
  CommandSpec spec;
  spec.program = "printf";
  // exec takes C strings, which would cut this argument at its NUL, so the runner must refuse it
  // before starting.
  spec.args = {std::string("a\0b", 3)};
  EXPECT_EQ(failure_of(spec).kind, Kind::StartFailed);
}

TEST(CommandRunner, KillsTheWholeGroupAtTheTimeLimit) {
  TempDir dir;
  const auto pid_file = dir.path() / "grandchild.pid";
  // The child starts a grandchild, records its pid, and waits for it.
  auto spec = sh("sleep 30 & echo $! > '" + pid_file.string() + "'; wait", 200ms);
  const auto start = std::chrono::steady_clock::now();
  auto f = failure_of(spec);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(f.kind, Kind::TimedOut);
  EXPECT_EQ(f.message, "sh did not finish within 200 ms");
  // The result comes soon after the 200 ms limit, not after the 30 s sleep.
  EXPECT_GE(elapsed, 200ms);
  EXPECT_LT(elapsed, 1500ms);

  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(becomes_gone(grandchild)) << "the grandchild was killed with its group";
}

TEST(CommandRunner, CancelKillsTheWholeGroup) {
  TempDir dir;
  const auto pid_file = dir.path() / "grandchild.pid";
  auto spec = sh("sleep 30 & echo $! > '" + pid_file.string() + "'; wait", 60s);
  std::atomic<bool> cancel{false};
  // The limit is 60 s, so only the cancel flag, set after 200 ms, can end the run within the 5 s
  // checked below.
  spec.cancel = &cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  auto f = failure_of(spec);
  canceller.join();
  EXPECT_EQ(f.kind, Kind::Cancelled);
  EXPECT_EQ(f.message, "sh was cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(becomes_gone(grandchild)) << "the grandchild was killed with its group";
}

TEST(CommandRunner, StartsInTheGivenDirectoryWithTheGivenVariables) {
  TempDir dir;
  ::setenv("GC_RUNNER_KEPT", "kept", 1);
  ::setenv("GC_RUNNER_REPLACED", "old", 1);
  auto spec = sh("pwd; echo \"$GC_RUNNER_KEPT $GC_RUNNER_REPLACED $GC_RUNNER_NEW\"");
  spec.working_directory = dir.str();
  // Given entries replace or add to the inherited environment; GC_RUNNER_KEPT shows the rest is
  // inherited, and all are unset afterwards.
  spec.environment = {{"GC_RUNNER_REPLACED", "new"}, {"GC_RUNNER_NEW", "added"}};
  const CommandOutput out = output_of(spec);
  ::unsetenv("GC_RUNNER_KEPT");
  ::unsetenv("GC_RUNNER_REPLACED");
  EXPECT_EQ(out.stdout_bytes,
            std::filesystem::canonical(dir.path()).string() + "\nkept new added\n");
}

TEST(CommandRunner, RunsTheChildInAProcessGroupOfItsOwn) {
  // Field 5 of /proc/PID/stat is the process group.
  auto out = output_of(sh("read pid comm state ppid pgrp rest < /proc/$$/stat; echo $$ $pgrp"));
  std::istringstream words(out.stdout_bytes);
  pid_t pid = 0, pgrp = 0;
  words >> pid >> pgrp;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(pid, pgrp);
  EXPECT_NE(pgrp, ::getpgrp());
}

TEST(CommandRunner, OutputOverTheLimitStopsTheChild) {
  struct Case {
    std::string script;
    std::size_t limit;
    std::string stream;
  };
  // The limit applies to each stream, and a write over it stops the child, even "yes", which never
  // ends by itself.
  const Case cases[] = {
      {"head -c 70000 /dev/zero", 65536, "standard output"},
      {"head -c 70000 /dev/zero >&2", 65536, "standard error"},
      {"yes", 65536, "standard output"},  // never ends on its own
      {"printf 12345", 4, "standard output"},
  };
  for (const auto& c : cases) {
    auto spec = sh(c.script, 5s);
    spec.output_limit = c.limit;
    const auto start = std::chrono::steady_clock::now();
    auto f = failure_of(spec);
    EXPECT_EQ(f.kind, Kind::OutputTooLarge) << c.script << ": " << f.message;
    EXPECT_EQ(f.message, "sh wrote more than " + std::to_string(c.limit) + " bytes to " + c.stream);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.script;
  }
  // Exactly at the limit is fine.
  auto spec = sh("head -c 65536 /dev/zero");
  EXPECT_EQ(output_of(spec).stdout_bytes.size(), 65536u);
}

TEST(CommandRunner, NoDeadlockWhenTheChildFloodsStderrBeforeReadingStdin) {
  // Both pipes are far larger than a pipe buffer: a runner that writes all of
  // stdin before reading would block forever.
  auto spec = sh("head -c 1000000 /dev/zero >&2; wc -c");
  // The child floods stderr before reading its input, so both pipes must be served at once; the
  // limit is raised so the 1 MB of stderr fits.
  spec.stdin_bytes.assign(4'000'000, 'x');
  spec.output_limit = 2'000'000;
  auto out = output_of(spec);
  EXPECT_EQ(out.stderr_bytes.size(), 1'000'000u);
  EXPECT_EQ(std::stoul(out.stdout_bytes), 4'000'000u);
  EXPECT_TRUE(out.success());
}

TEST(CommandRunner, AChildThatIgnoresItsInputIsNoError) {
  // Writing into a pipe nobody reads gives EPIPE (and SIGPIPE, which must not
  // reach this process).
  auto spec = sh("exit 0");
  // The child exits without reading any of the 1 MB input.
  spec.stdin_bytes.assign(1'000'000, 'x');
  EXPECT_TRUE(output_of(spec).success());
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(CommandRunner, ReportsAChildKilledBySignal) {
  // Kills its own shell with signal 9, so there is no normal exit status.
  auto out = output_of(sh("kill -9 $$"));
  EXPECT_FALSE(out.exited_normally);
  EXPECT_FALSE(out.success());
}

TEST(CommandRunner, DescendantsHoldingTheOutputOpenDoNotHideTheResult) {
  // The child exits at once but leaves a background process holding its
  // standard output: the result comes at the time limit, the straggler is
  // stopped with the group.
  TempDir dir;
  const auto pid_file = dir.path() / "bg.pid";
  // The shell prints and exits at once, but the background sleep keeps standard output open until
  // the 300 ms limit; the result is still a success and the sleep is killed.
  auto spec = sh("sleep 30 & echo $! > '" + pid_file.string() + "'; printf done", 300ms);
  auto out = output_of(spec);
  EXPECT_EQ(out.stdout_bytes, "done");
  EXPECT_TRUE(out.success());
  pid_t bg = 0;
  std::ifstream(pid_file) >> bg;
  ASSERT_GT(bg, 0);
  EXPECT_TRUE(becomes_gone(bg));
}

TEST(CommandRunner, WorksInAProcessWhoseStandardStreamsAreClosed) {
  // A desktop launch may start the program with 0, 1 and 2 closed: the pipes
  // then take those numbers and must still reach the child intact.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(0);
    ::close(1);
    ::close(2);
    auto spec = sh("cat; printf err >&2");
    spec.stdin_bytes = "in";
    auto result = shell::run_command(spec);
    auto* out = std::get_if<CommandOutput>(&result);
    ::_exit(out && out->success() && out->stdout_bytes == "in" && out->stderr_bytes == "err" ? 0
                                                                                             : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CommandRunner, WipingKeepsTheResultIntact) {
  // Growing buffers with wiping on must not lose or reorder bytes.
  auto spec = sh("i=0; while [ $i -lt 3000 ]; do echo line$i; i=$((i+1)); done; cat >&2");
  spec.wipe_buffers = true;
  spec.stdin_bytes = "secret=hunter2\n";
  auto out = output_of(spec);
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "line" + std::to_string(i) + "\n";
  EXPECT_EQ(out.stdout_bytes, expected);
  EXPECT_EQ(out.stderr_bytes, "secret=hunter2\n");
}

}  // namespace
