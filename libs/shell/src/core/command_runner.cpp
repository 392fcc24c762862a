#include "shell/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/secure_wipe.h"

extern char** environ;

namespace shell {

namespace {

using Kind = CommandFailure::Kind;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 16384;

std::string errno_text(int err) {
  return std::strerror(err);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read;
  Fd write;
  static std::optional<Pipe> make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    Pipe pipe{Fd(fds[0]), Fd(fds[1])};
    // In a process started with standard streams closed, a pipe can land on
    // 0, 1 or 2, where the child's dup2 sequence would overwrite it: move
    // such ends above the standard streams.
    for (Fd* end : {&pipe.read, &pipe.write}) {
      if (end->get() > STDERR_FILENO) continue;
      int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (moved < 0) return std::nullopt;
      *end = Fd(moved);
    }
    return pipe;
  }
};

bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Blocks SIGPIPE in this thread while writing to the child's standard input,
// so a child that exits without reading it gives EPIPE instead of killing us.
// A SIGPIPE raised meanwhile is consumed before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_set_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

// Appends without leaving copies of earlier contents in freed memory when
// `wipe` is set.
void append(std::string& dst, const char* data, std::size_t n, bool wipe) {
  if (wipe && dst.size() + n > dst.capacity()) {
    std::string bigger;
    bigger.reserve(std::max(dst.capacity() * 2, dst.size() + n));
    bigger.append(dst);
    detail::wipe_string(dst);
    dst.swap(bigger);
  }
  dst.append(data, n);
}

// Owns the spawned child until it is reaped; a child still running when this
// goes away is killed with its process group and reaped.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) {
      kill_group();
      reap();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Whether the child has exited, without reaping it: until it is reaped its
  // pid (and so its process group id) cannot be reused, which keeps
  // kill_group safe.
  bool exited() {
    if (exited_) return true;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno != EINTR) return false;
    }
    exited_ = info.si_pid == pid_;
    return exited_;
  }

  void kill_group() {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case it left the group
  }

  // Waits for the child and returns its wait status.
  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
  bool exited_ = false;
};

CommandFailure failure(Kind kind, std::string message) {
  return CommandFailure{kind, std::move(message)};
}

}  // namespace

CommandResult run_command(const CommandSpec& spec) {
  const bool wipe = spec.wipe_buffers;
  if (spec.program.empty()) return failure(Kind::StartFailed, "no program given");
  auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (has_nul(spec.program) || std::any_of(spec.args.begin(), spec.args.end(), has_nul)) {
    return failure(Kind::StartFailed, "cannot run " +
                                          spec.program.substr(0, spec.program.find('\0')) +
                                          ": an argument contains a NUL byte");
  }

  auto in = Pipe::make();
  auto out = Pipe::make();
  auto err = Pipe::make();
  if (!in || !out || !err)
    return failure(Kind::StartFailed, "could not create pipes: " + errno_text(errno));

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in->read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err->write.get(), STDERR_FILENO);
  if (!spec.working_directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_directory.c_str());

  // Our environment with the spec's variables set over it.
  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  char** env = environ;
  if (!spec.environment.empty()) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      const bool replaced = std::any_of(spec.environment.begin(), spec.environment.end(),
                                        [&](const auto& kv) { return kv.first == name; });
      if (!replaced) env_storage.emplace_back(entry);
    }
    for (const auto& [name, value] : spec.environment) env_storage.push_back(name + "=" + value);
    for (std::string& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);  // a group of its own, killed as one
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, s);
  }
  posix_spawnattr_setsigdefault(&attr, &defaults);

  pid_t pid = -1;
  const bool search_path = spec.program.find('/') == std::string::npos;
  int rc = search_path
               ? ::posix_spawnp(&pid, spec.program.c_str(), &actions, &attr, argv.data(), env)
               : ::posix_spawn(&pid, spec.program.c_str(), &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (rc == ENOENT || rc == ENOTDIR) {
      return failure(Kind::NotFound, "could not run " + spec.program + ": no such program");
    }
    return failure(Kind::StartFailed, "could not run " + spec.program + ": " + errno_text(rc));
  }
  Child child(pid);
  in->read.reset();
  out->write.reset();
  err->write.reset();

  Fd stdin_fd = std::move(in->write);
  Fd stdout_fd = std::move(out->read);
  Fd stderr_fd = std::move(err->read);
  if (!set_nonblocking(stdin_fd.get()) || !set_nonblocking(stdout_fd.get()) ||
      !set_nonblocking(stderr_fd.get())) {
    return failure(Kind::Io, "could not configure pipes: " + errno_text(errno));
  }
  Fd pidfd;
#ifdef SYS_pidfd_open
  pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif

  CommandOutput output;
  std::array<char, kChunk> buffer;
  struct Cleanup {
    bool wipe;
    std::array<char, kChunk>& buffer;
    CommandOutput& output;
    bool keep_output = false;
    ~Cleanup() {
      if (!wipe) return;
      detail::wipe_bytes(buffer.data(), buffer.size());
      if (!keep_output) {
        detail::wipe_string(output.stdout_bytes);
        detail::wipe_string(output.stderr_bytes);
      }
    }
  } cleanup{wipe, buffer, output};

  std::string_view pending_input = spec.stdin_bytes;
  if (pending_input.empty()) stdin_fd.reset();
  SigpipeBlock sigpipe_block;

  // A limit too large to add to the clock (e.g. milliseconds::max() for
  // "practically none") is capped at a year instead of overflowing.
  constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365);
  const auto deadline = SteadyClock::now() + std::min(spec.time_limit, kLongest);
  std::optional<CommandFailure> stop;

  // Reads what is available; false when the stream went over the limit.
  auto drain = [&](Fd& fd, std::string& into, const char* name) {
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        if (into.size() + static_cast<std::size_t>(n) > spec.output_limit) {
          stop = failure(Kind::OutputTooLarge, spec.program + " wrote more than " +
                                                   std::to_string(spec.output_limit) +
                                                   " bytes to " + name);
          return;
        }
        append(into, buffer.data(), static_cast<std::size_t>(n), wipe);
        continue;
      }
      if (n == 0) {
        fd.reset();
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        stop = failure(Kind::Io, "could not read the " + std::string(name) + " of " + spec.program +
                                     ": " + errno_text(errno));
      }
      return;
    }
  };

  bool timed_out = false;
  while (!stop) {
    const bool exited = child.exited();
    if (exited && !stdout_fd.open() && !stderr_fd.open()) break;

    if (spec.cancel != nullptr && spec.cancel->load()) {
      stop = failure(Kind::Cancelled, spec.program + " was cancelled");
      break;
    }
    const auto now = SteadyClock::now();
    if (now >= deadline) {
      timed_out = true;
      break;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (!pidfd.open() && !exited) wait = std::min(wait, std::chrono::milliseconds(10));
    if (spec.cancel != nullptr) wait = std::min(wait, std::chrono::milliseconds(50));

    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    int stdin_slot = -1, stdout_slot = -1, stderr_slot = -1;
    if (stdin_fd.open()) {
      stdin_slot = static_cast<int>(count);
      fds[count++] = pollfd{stdin_fd.get(), POLLOUT, 0};
    }
    if (stdout_fd.open()) {
      stdout_slot = static_cast<int>(count);
      fds[count++] = pollfd{stdout_fd.get(), POLLIN, 0};
    }
    if (stderr_fd.open()) {
      stderr_slot = static_cast<int>(count);
      fds[count++] = pollfd{stderr_fd.get(), POLLIN, 0};
    }
    if (pidfd.open() && !exited) fds[count++] = pollfd{pidfd.get(), POLLIN, 0};

    const int timeout = static_cast<int>(std::min<std::int64_t>(wait.count(), 1000 * 60 * 60));
    int ready = ::poll(fds.data(), count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      stop = failure(Kind::Io, "could not wait for " + spec.program + ": " + errno_text(errno));
      break;
    }
    if (ready == 0) continue;

    if (stdin_slot >= 0 && fds[stdin_slot].revents != 0) {
      const std::size_t n = std::min(pending_input.size(), kChunk * 4);
      ssize_t written = ::write(stdin_fd.get(), pending_input.data(), n);
      if (written > 0) {
        pending_input.remove_prefix(static_cast<std::size_t>(written));
        if (pending_input.empty()) stdin_fd.reset();  // end of input
      } else if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // EPIPE: the child does not read (all of) its input; that is its business.
        stdin_fd.reset();
      }
    }
    if (stdout_slot >= 0 && fds[stdout_slot].revents != 0)
      drain(stdout_fd, output.stdout_bytes, "standard output");
    if (!stop && stderr_slot >= 0 && fds[stderr_slot].revents != 0)
      drain(stderr_fd, output.stderr_bytes, "standard error");
  }
  stdin_fd.reset();

  if (timed_out && !child.exited()) {
    stop = failure(Kind::TimedOut, spec.program + " did not finish within " +
                                       std::to_string(spec.time_limit.count()) + " ms");
  }
  if (stop || timed_out) {
    // Over a limit: stop the child and everything it started in its group.
    // (A child that exited but left descendants holding its output open past
    // the time limit still gives its result; the descendants are stopped.)
    child.kill_group();
  }
  stdout_fd.reset();
  stderr_fd.reset();
  const int status = child.reap();
  if (stop) return *stop;

  output.exited_normally = WIFEXITED(status);
  output.exit_status = output.exited_normally ? WEXITSTATUS(status) : -1;
  cleanup.keep_output = true;
  return output;
}

}  // namespace shell
