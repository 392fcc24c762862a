/*
 * Runs a program through posix_spawn with one socket pair end as its standard input and output and
 * a pipe as its standard error, then lets callers read and write the socket under time limits.
 * start prepares the descriptors and hands our ends to the object. read, write and close each take
 * the mutex, wait in poll for slices of at most MAX_WAIT, and pass whatever standard error holds
 * to the server messages meanwhile. When the output ends, read reaps the child and turns its exit
 * status into the result; close and the destructor reap it too, killing its process group when it
 * does not exit in time.
 */
#include "transport/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace gitclient {
namespace {

using Clock = std::chrono::steady_clock;
using shell::UniqueFd;
using std::chrono::milliseconds;

// No single wait is longer than this, so that standard error and the
// child's exit are looked at regularly.
constexpr milliseconds MAX_WAIT{250};

// Rounding up makes a deadline 0.3 ms away give a 1 ms wait rather than 0; a passed deadline gives
// 0, and one far off gives the cap, 250 ms by default.
int wait_ms(Clock::time_point deadline, milliseconds longest = MAX_WAIT) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp(left, milliseconds(0), longest).count());
}

// A descriptor above the standard streams (a process started with them
// closed could be handed 0, 1 or 2, which the child's dup2 would overwrite).
bool above_standard_streams(UniqueFd& fd) {
  if (fd.get() > STDERR_FILENO) return true;
  // F_DUPFD_CLOEXEC picks the lowest free descriptor from 3 upward and keeps close-on-exec on the
  // copy.
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return false;
  fd.reset(moved);
  return true;
}

bool set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string errno_text(int err) {
  return std::strerror(err);
}

// Owns posix_spawn's attribute and file-action objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& unset, ChildLimits limits,
    std::shared_ptr<ServerMessages> messages) {
  // argv and the environment are C strings, so an embedded NUL would cut an argument short; the
  // message shows the program name only up to its first NUL.
  const auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (program.empty() || has_nul(program) || std::any_of(args.begin(), args.end(), has_nul))
    return Error("cannot run " + program.substr(0, program.find('\0')) +
                 ": an argument contains a NUL byte");

  // One socket carries standard input and output; writes to it never raise
  // SIGPIPE (MSG_NOSIGNAL).
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return Error("cannot run " + program + ": " + errno_text(errno));
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0)
    return Error("cannot run " + program + ": " + errno_text(errno));
  UniqueFd error_read(error_pipe[0]);
  UniqueFd error_write(error_pipe[1]);
  for (UniqueFd* fd : {&ours, &theirs, &error_read, &error_write}) {
    if (!above_standard_streams(*fd))
      return Error("cannot run " + program + ": " + errno_text(errno));
  }
  // Only our ends are made non-blocking; the child's ends are separate file descriptions and stay
  // blocking.
  if (!set_nonblocking(ours.get()) || !set_nonblocking(error_read.get()))
    return Error("cannot run " + program + ": " + errno_text(errno));

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  // Entries are matched by the name before '='; those kept are environ's own pointers, used before
  // start returns.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(unset.begin(), unset.end(), name) == unset.end()) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  SpawnSetup setup;
  // The dup2 copies lose close-on-exec, while every original descriptor is close-on-exec, so the
  // child keeps only its standard streams from these.
  posix_spawn_file_actions_adddup2(&setup.actions, theirs.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, theirs.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, error_write.get(), STDERR_FILENO);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attributes, 0);  // a group of its own, killed as one
  sigset_t none;
  sigemptyset(&none);
  // An empty mask means signals blocked in the calling thread are not blocked in the child.
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // These start at their default actions in the child even when this process ignores them, so
  // SIGPIPE, for one, is not left ignored.
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

  pid_t pid = -1;
  // A name without a slash is searched on PATH; any slash makes it a path used as is.
  const bool search_path = program.find('/') == std::string::npos;
  const int rc = search_path ? ::posix_spawnp(&pid, program.c_str(), &setup.actions,
                                              &setup.attributes, argv.data(), envp.data())
                             : ::posix_spawn(&pid, program.c_str(), &setup.actions,
                                             &setup.attributes, argv.data(), envp.data());
  // posix_spawn reports failure through its return value, not errno.
  if (rc != 0) {
    if (rc == ENOENT || rc == ENOTDIR) return Error("cannot run " + program + ": no such program");
    return Error("cannot run " + program + ": " + errno_text(rc));
  }
  std::string shown = program;
  if (!args.empty()) shown += " " + args.front();
  // theirs and error_write close here as start returns, so once the child exits both our socket
  // and the error pipe reach end of file.
  return std::unique_ptr<ChildProcess>(new ChildProcess(
      pid, std::move(ours), std::move(error_read), std::move(shown), limits, std::move(messages)));
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd stream, UniqueFd errors, std::string program,
                           ChildLimits limits, std::shared_ptr<ServerMessages> messages)
    : pid_(pid),
      stream_(std::move(stream)),
      errors_(std::move(errors)),
      program_(std::move(program)),
      limits_(limits),
      messages_(std::move(messages)) {}

ChildProcess::~ChildProcess() {
  std::lock_guard lock(mutex_);
  stream_.reset();
  // The stream goes first; a child still running is killed with its group and reaped, leaving no
  // zombie.
  if (pid_ > 0) kill_and_reap();
}

bool ChildProcess::drain_errors() {
  char buffer[4096];
  // Loops until the pipe is empty (EAGAIN: true) or ended (errors_ reset: false); after the end,
  // calls do nothing and return false.
  while (errors_) {
    const ssize_t n = ::read(errors_.get(), buffer, sizeof buffer);
    if (n > 0) {
      if (messages_) messages_->add_stderr(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    errors_.reset();  // its end (or a failure to read it)
  }
  return false;
}

Status ChildProcess::reap_until(Clock::time_point deadline) {
  while (pid_ > 0) {
    int status = 0;
    // WNOHANG lets the loop check the deadline and read standard error between tries.
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      pid_ = -1;
      wait_status_ = status;
      break;
    }
    // A wait failure other than EINTR drops the pid, so neither close nor the destructor kills or
    // waits for it later.
    if (got < 0 && errno != EINTR) {
      pid_ = -1;
      return Error("cannot wait for " + program_ + ": " + errno_text(errno));
    }
    // On timeout pid_ stays set, which lets close and the destructor kill and reap the child.
    if (Clock::now() >= deadline) return Error(program_ + " did not exit in time");
    // Standard error is read meanwhile, so that a child writing much to it
    // is never stuck.
    pollfd p{errors_ ? errors_.get() : -1, POLLIN, 0};
    ::poll(&p, 1, wait_ms(deadline, milliseconds(10)));
    drain_errors();
  }
  // A last drain picks up what the child wrote just before exiting.
  drain_errors();
  return {};
}

// Signals the whole group (negative pid) and the child itself, then blocks in waitpid until it is
// gone, retrying on EINTR.
void ChildProcess::kill_and_reap() {
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);  // in case it left its group
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A status recorded earlier is kept.
  if (!wait_status_) wait_status_ = status;
}

Result<std::size_t> ChildProcess::read(char* buffer, std::size_t size) {
  // A zero-size read returns before locking and before the closed check.
  if (size == 0) return std::size_t{0};
  std::lock_guard lock(mutex_);
  if (closed_) return std::size_t{0};
  // Each call gets its own deadline of limits_.read.
  const auto deadline = Clock::now() + limits_.read;
  while (true) {
    // MSG_DONTWAIT keeps recv from blocking whatever the descriptor flags; waiting is done in poll
    // only.
    const ssize_t n = ::recv(stream_.get(), buffer, size, MSG_DONTWAIT);
    if (n > 0) {
      drain_errors();
      return static_cast<std::size_t>(n);
    }
    if (n == 0) break;  // the end of the output
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return Error("cannot read from " + program_ + ": " + errno_text(errno));
    if (Clock::now() >= deadline) return Error("read from " + program_ + " timed out");
    // Standard error is polled as well, so a child blocked on a full error pipe is drained and can
    // go on writing output; poll ignores the -1 slot once the pipe ended.
    pollfd fds[2] = {{stream_.get(), POLLIN, 0}, {errors_ ? errors_.get() : -1, POLLIN, 0}};
    ::poll(fds, 2, wait_ms(deadline));
    drain_errors();
  }
  // The output ended: the data is complete when the program succeeded.
  if (auto reaped = reap_until(deadline); !reaped.ok()) return std::move(reaped).error();
  // Only exit status 0 gives the 0-byte end; an exit with 128 gives "exited with status 128".
  if (wait_status_ && WIFEXITED(*wait_status_) && WEXITSTATUS(*wait_status_) != 0)
    return Error(program_ + " exited with status " + std::to_string(WEXITSTATUS(*wait_status_)));
  if (wait_status_ && WIFSIGNALED(*wait_status_))
    return Error(program_ + " was killed by signal " + std::to_string(WTERMSIG(*wait_status_)));
  return std::size_t{0};
}

Result<std::size_t> ChildProcess::write(const char* data, std::size_t size) {
  if (size == 0) return std::size_t{0};
  std::lock_guard lock(mutex_);
  if (closed_) return Error(program_ + " is closed");
  const auto deadline = Clock::now() + limits_.write;
  std::size_t done = 0;
  // Partial sends are resumed until every byte is out or the one deadline passes.
  while (done < size) {
    // MSG_NOSIGNAL turns a peer that is gone into EPIPE instead of SIGPIPE.
    const ssize_t n = ::send(stream_.get(), data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == EPIPE || errno == ECONNRESET)
        return Error(program_ + " ended before it read everything sent to it");
      return Error("cannot write to " + program_ + ": " + errno_text(errno));
    }
    if (Clock::now() >= deadline) return Error("write to " + program_ + " timed out");
    pollfd fds[2] = {{stream_.get(), POLLOUT, 0}, {errors_ ? errors_.get() : -1, POLLIN, 0}};
    ::poll(fds, 2, wait_ms(deadline));
    drain_errors();
  }
  return size;
}

void ChildProcess::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // Set first, so a second close and later reads and writes take their closed paths.
  closed_ = true;
  // The end of its input lets the program finish; what it still writes is
  // not read any more.
  stream_.reset();
  // pid_ is checked again because reap_until clears it when waitpid itself fails, leaving nothing
  // to kill.
  if (pid_ > 0 && !reap_until(Clock::now() + limits_.close).ok() && pid_ > 0) kill_and_reap();
}

}  // namespace gitclient
