#include "transport/ssh_session.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <git2/errors.h>

#include "shell/unique_fd.h"
#include "transport/known_hosts.h"

namespace gitclient {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* OPEN_TIMED_OUT = "SSH connection or authentication timed out";
constexpr const char* UNRESOLVED = "could not resolve to any address";
constexpr const char* NO_AGENT = "cannot connect to SSH agent";
constexpr const char* NO_IDENTITY = "SSH agent has no accepted public-key identity";
constexpr const char* READ_TIMED_OUT = "SSH read timed out";
constexpr const char* WRITE_TIMED_OUT = "SSH write timed out";
constexpr const char* SESSION_CLOSED = "SSH session is closed";
constexpr const char* COMMAND_REJECTED = "remote rejected or terminated the Git command";
constexpr const char* EXIT_STATUS = "remote Git command exited with status ";
constexpr const char* DISCONNECT_TEXT = "Git operation finished";
constexpr const char* CLOSED_DURING_OPEN = "server closed the connection";
constexpr const char* CLOSED_DURING_AUTH = "server closed the connection during authentication";
constexpr const char* CLOSED_DURING_READ = "SSH connection ended before the end of the data";
constexpr const char* READ_FAILED = "SSH read failed";

// No single wait is longer than this, so a missed wake-up costs little.
constexpr milliseconds MAX_WAIT{250};

using shell::UniqueFd;

bool passed(Clock::time_point deadline) {
  return Clock::now() >= deadline;
}

int wait_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp(left, milliseconds(0), MAX_WAIT).count());
}

// Waits for `events` on `fd` until the deadline; false when it passed.
bool wait_fd(int fd, short events, Clock::time_point deadline) {
  while (true) {
    if (passed(deadline)) return false;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, wait_ms(deadline));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return true;  // let the caller see the error
  }
}

// One name lookup, shared by the thread that runs it and the one waiting.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int rc = EAI_FAIL;
  addrinfo* found = nullptr;
  Lookup() = default;
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
  ~Lookup() {
    if (found != nullptr) freeaddrinfo(found);
  }
};

// Resolves host:port within the deadline. The lookup runs on a detached
// thread: the resolver cannot be interrupted, so a lookup still running at
// the deadline is left to finish on its own and its result is dropped.
Result<std::shared_ptr<Lookup>> resolve(const SshLimits& limits, const std::string& host,
                                        uint16_t port, Clock::time_point deadline) {
  auto lookup = std::make_shared<Lookup>();
  auto resolver = limits.resolve;
  try {
    std::thread([lookup, resolver = std::move(resolver), host, service = std::to_string(port)] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      const int rc = resolver(host.c_str(), service.c_str(), &hints, &found);
      std::lock_guard<std::mutex> lock(lookup->mutex);
      lookup->rc = rc;
      lookup->found = found;
      lookup->done = true;
      lookup->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return Error(UNRESOLVED);
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
    return Error(OPEN_TIMED_OUT);
  }
  if (lookup->rc != 0 || lookup->found == nullptr) return Error(UNRESOLVED);
  return lookup;
}

// Connects to each address of host:port in turn; the socket is non-blocking.
Result<UniqueFd> connect_tcp(const SshLimits& limits, const std::string& host, uint16_t port,
                             Clock::time_point deadline) {
  auto lookup = resolve(limits, host, port, deadline);
  if (!lookup) return std::move(lookup).error();
  const addrinfo* const addresses = (*lookup)->found;

  std::string last_error = UNRESOLVED;
  for (const addrinfo* ai = addresses; ai != nullptr; ai = ai->ai_next) {
    if (passed(deadline)) return Error(OPEN_TIMED_OUT);
    UniqueFd fd(
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (fd.get() < 0) {
      last_error = std::strerror(errno);
      continue;
    }
    int rc = ::connect(fd.get(), ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      if (!wait_fd(fd.get(), POLLOUT, deadline)) return Error(OPEN_TIMED_OUT);
      int so_error = 0;
      socklen_t len = sizeof so_error;
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
      rc = so_error == 0 ? 0 : -1;
      errno = so_error;
    }
    if (rc != 0) {
      last_error = std::strerror(errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  return Error(last_error);
}

std::string escape_percent(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out;
}

// Connects to the agent named by SSH_AUTH_SOCK.
Result<UniqueFd> connect_agent() {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  if (path == nullptr || *path == '\0') return Error(NO_AGENT);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return Error(NO_AGENT);
  std::strcpy(address.sun_path, path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Error(NO_AGENT);
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Error(NO_AGENT);
  return fd;
}

// libssh talks to the agent with blocking reads and writes. When the deadline
// passes first, this shuts the agent connection down so that they return.
class AgentWatchdog {
 public:
  AgentWatchdog(int fd, Clock::time_point deadline) {
    try {
      thread_ = std::thread([this, fd, deadline] {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, deadline, [this] { return done_; })) {
          ::shutdown(fd, SHUT_RDWR);
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare: the agent conversation goes on without the bound.
    }
  }
  ~AgentWatchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  AgentWatchdog(const AgentWatchdog&) = delete;
  AgentWatchdog& operator=(const AgentWatchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A write to a connection whose peer has gone raises SIGPIPE, which would end
// the whole program (libssh writes to the agent with plain write()). While
// libssh works on this thread the signal is blocked, and one it raised is
// consumed before the old mask comes back.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_mask_);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &no_wait) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_mask_;
  bool was_pending_ = false;
};

}  // namespace

Result<std::shared_ptr<SshSession>> SshSession::open(const SshTarget& target,
                                                     const SshLimits& limits,
                                                     std::shared_ptr<ServerMessages> messages) {
  std::shared_ptr<SshSession> session(new SshSession());
  session->limits_ = limits;
  session->messages_ = std::move(messages);
  session->command_ = target.command;
  const auto deadline = Clock::now() + limits.open;
  const SigpipeGuard no_sigpipe;
  Status opened = session->open_steps(target, deadline);
  if (!opened) return std::move(opened).error();
  return session;
}

Result<SshKeyPtr> SshSession::host_key(const SshTarget& target, const SshLimits& limits) {
  std::shared_ptr<SshSession> session(new SshSession());
  session->limits_ = limits;
  session->key_only_ = true;
  const auto deadline = Clock::now() + limits.open;
  const SigpipeGuard no_sigpipe;
  Status opened = session->open_steps(target, deadline);
  if (!opened) return std::move(opened).error();
  return std::move(session->host_key_);
}

SshSession::~SshSession() {
  const SigpipeGuard no_sigpipe;
  teardown();
}

std::string SshSession::library_error() const {
  const char* text = session_ ? ssh_get_error(session_.get()) : nullptr;
  if (text == nullptr || *text == '\0') return "SSH library failure";
  return text;
}

bool SshSession::connection_lost() const {
  ssh_session s = session_.get();
  if (s == nullptr) return true;
  return (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 || ssh_is_connected(s) == 0;
}

std::string SshSession::lost_reason() const {
  // Read before ssh_get_disconnect_message, which replaces the error text.
  std::string error = library_error();
  const char* reason = session_ ? ssh_get_disconnect_message(session_.get()) : nullptr;
  if (reason != nullptr && *reason != '\0') return reason;
  // libssh words a disconnect it received as "Received SSH_MSG_DISCONNECT:
  // <code>:<reason>"; the reason is the server's.
  constexpr std::string_view received = "Received SSH_MSG_DISCONNECT: ";
  if (error.starts_with(received)) {
    const std::size_t colon = error.find(':', received.size());
    if (colon != std::string::npos && colon + 1 < error.size()) return error.substr(colon + 1);
  }
  return error;
}

void SshSession::pump(Clock::time_point deadline) {
  if (event_) {
    ssh_event_dopoll(event_.get(), wait_ms(deadline));
    return;
  }
  // Before the session has its event: libssh writes queued packets only once
  // a poll has found the socket writable, so wait for that too when it has some.
  const int fd = ssh_get_fd(session_.get());
  if (fd < 0) return;
  short events = POLLIN;
  if ((ssh_get_poll_flags(session_.get()) & SSH_WRITE_PENDING) != 0) events |= POLLOUT;
  wait_fd(fd, events, deadline);
}

Result<bool> SshSession::authenticate_with_agent(Clock::time_point deadline, bool& reached) {
  // libssh gets its own descriptor of the agent connection and closes it;
  // ours lets the watchdog cut it off.
  ssh_session s = session_.get();
  auto agent = connect_agent();
  if (!agent) return false;
  const int libssh_agent_fd = ::fcntl(agent->get(), F_DUPFD_CLOEXEC, 0);
  if (libssh_agent_fd < 0) return false;
  if (ssh_set_agent_socket(s, libssh_agent_fd) != SSH_OK) {
    ::close(libssh_agent_fd);
    return false;
  }
  agent_fd_ = agent->release();
  reached = true;
  AgentWatchdog watchdog(agent_fd_, deadline);
  while (true) {
    const int rc = ssh_userauth_agent(s, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return true;
    // A server that gives up on us (for example after MaxAuthTries
    // refused keys) closes the connection: nothing more can come.
    if (connection_lost()) {
      return Error::wrap(CLOSED_DURING_AUTH, Error(lost_reason(), GIT_EAUTH, GIT_ERROR_SSH));
    }
    if (passed(deadline)) return Error(OPEN_TIMED_OUT);
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) return false;
    if (rc != SSH_AUTH_AGAIN) return Error(library_error());
    pump(deadline);
  }
}

Result<bool> SshSession::authenticate_with_files(const SshTarget& target,
                                                 Clock::time_point deadline, bool& tried) {
  ssh_session s = session_.get();
  std::vector<std::filesystem::path> files = target.identity_files;
  if (files.empty()) {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"})
        files.push_back(std::filesystem::path(home) / ".ssh" / name);
    }
  }
  // Runs one non-blocking libssh authentication step to its end.
  const auto drive = [&](auto&& step) -> Result<int> {
    while (true) {
      const int rc = step();
      if (rc != SSH_AUTH_AGAIN) return rc;
      if (connection_lost()) {
        return Error::wrap(CLOSED_DURING_AUTH, Error(lost_reason(), GIT_EAUTH, GIT_ERROR_SSH));
      }
      if (passed(deadline)) return Error(OPEN_TIMED_OUT);
      pump(deadline);
    }
  };
  for (const auto& file : files) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    tried = true;
    // When the public half is there, ask the server first, as OpenSSH does:
    // a passphrase is asked for only for a key the server would take.
    ssh_key public_raw = nullptr;
    const std::string pub = file.string() + ".pub";
    if (ssh_pki_import_pubkey_file(pub.c_str(), &public_raw) == SSH_OK && public_raw != nullptr) {
      const SshKeyPtr public_key(public_raw);
      auto offered =
          drive([&] { return ssh_userauth_try_publickey(s, nullptr, public_key.get()); });
      if (!offered) return std::move(offered).error();
      if (*offered != SSH_AUTH_SUCCESS) continue;
    }
    ssh_key private_raw = nullptr;
    if (ssh_pki_import_privkey_file(file.c_str(), nullptr, nullptr, nullptr, &private_raw) !=
            SSH_OK ||
        private_raw == nullptr) {
      // Encrypted (or unreadable): only its passphrase opens it.
      if (!limits_.passphrase) {
        return Error("SSH key " + file.string() +
                         " is protected by a passphrase: add it to ssh-agent or enter the "
                         "passphrase in the window",
                     GIT_EAUTH, GIT_ERROR_SSH);
      }
      std::optional<SecretString> passphrase = limits_.passphrase(file.string());
      if (!passphrase) {
        return Error("SSH key passphrase not given", GIT_EAUTH, GIT_ERROR_SSH);
      }
      if (ssh_pki_import_privkey_file(file.c_str(), passphrase->str().c_str(), nullptr, nullptr,
                                      &private_raw) != SSH_OK ||
          private_raw == nullptr) {
        return Error("SSH key " + file.string() + std::string(MSG_PASSPHRASE_REFUSED), GIT_EAUTH,
                     GIT_ERROR_SSH);
      }
    }
    const SshKeyPtr private_key(private_raw);
    auto result = drive([&] { return ssh_userauth_publickey(s, nullptr, private_key.get()); });
    if (!result) return std::move(result).error();
    if (*result == SSH_AUTH_SUCCESS) return true;
  }
  return false;
}

Status SshSession::open_steps(const SshTarget& target, Clock::time_point deadline) {
  auto context = known_hosts_context(target);
  if (!context) return std::move(context).error();

  auto socket = connect_tcp(limits_, target.host, target.port, deadline);
  if (!socket) return std::move(socket).error();

  session_.reset(ssh_new());
  if (!session_) return Error("cannot create an SSH session");
  ssh_session s = session_.get();
  const bool no = false;
  const unsigned int port = target.port;
  const int verbosity = SSH_LOG_NOLOG;
  const std::string known_hosts = context->known_hosts_path.string();
  if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HOST, target.host.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_USER, target.user_name.c_str()) != SSH_OK) {
    return Error(library_error());
  }
  // libssh reads these only to offer first the host key types listed for the
  // host (as OpenSSH's client does); trust is decided by verify_host_key.
  // libssh expands "%" escapes in these paths; "%%" stands for "%".
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, escape_percent(known_hosts).c_str());
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_set_blocking(s, 0);

  // From here on the socket belongs to the session; teardown() closes it.
  const int fd = socket->release();
  ssh_options_set(s, SSH_OPTIONS_FD, &fd);
  connect_started_ = true;
  while (true) {
    const int rc = ssh_connect(s);
    if (rc == SSH_OK) break;
    if (rc != SSH_AGAIN) return Error(library_error());
    if ((ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
      return Error::wrap(CLOSED_DURING_OPEN, Error(lost_reason()));
    }
    if (passed(deadline)) return Error(OPEN_TIMED_OUT);
    pump(deadline);
  }
  event_.reset(ssh_event_new());
  if (!event_ || ssh_event_add_session(event_.get(), s) != SSH_OK) {
    return Error("cannot watch the SSH connection");
  }

  // Host trust before anything is sent for authentication.
  ssh_key raw_key = nullptr;
  if (ssh_get_server_publickey(s, &raw_key) != SSH_OK || raw_key == nullptr) {
    return Error(library_error());
  }
  SshKeyPtr server_key(raw_key);
  if (key_only_) {
    host_key_ = std::move(server_key);
    return {};
  }
  Status trusted = verify_host_key(*context, server_key.get());
  if (!trusted) return std::move(trusted).error();

  // Public keys: the agent's first (unless IdentitiesOnly), then the files
  // the configuration names, or the default ones.
  bool accepted = false;
  bool agent_reached = false;
  bool file_tried = false;
  if (!target.identities_only) {
    auto by_agent = authenticate_with_agent(deadline, agent_reached);
    if (!by_agent) return std::move(by_agent).error();
    accepted = *by_agent;
  }
  if (!accepted) {
    auto by_file = authenticate_with_files(target, deadline, file_tried);
    if (!by_file) return std::move(by_file).error();
    accepted = *by_file;
  }
  if (!accepted && !agent_reached && !file_tried && !target.identities_only) {
    return Error(NO_AGENT);
  }
  if (!accepted) return Error(NO_IDENTITY, GIT_EAUTH, GIT_ERROR_SSH);

  channel_.reset(ssh_channel_new(s));
  if (!channel_) return Error(library_error());
  while (true) {
    const int rc = ssh_channel_open_session(channel_.get());
    if (rc == SSH_OK) break;
    if (rc != SSH_AGAIN) return Error(library_error());
    if (connection_lost()) return Error::wrap(CLOSED_DURING_OPEN, Error(lost_reason()));
    if (passed(deadline)) return Error(OPEN_TIMED_OUT);
    pump(deadline);
  }

  callbacks_.userdata = this;
  callbacks_.channel_exit_status_function = &SshSession::on_exit_status;
  callbacks_.channel_exit_signal_function = &SshSession::on_exit_signal;
  ssh_callbacks_init(&callbacks_);
  ssh_set_channel_callbacks(channel_.get(), &callbacks_);

  // Each variable waits for its answer (libssh takes one request at a
  // time); a refused one is left out, as OpenSSH's client does.
  for (const auto& [name, value] : target.environment) {
    while (true) {
      const int rc = ssh_channel_request_env(channel_.get(), name.c_str(), value.c_str());
      if (rc == SSH_OK) break;
      if (rc == SSH_ERROR) {
        if (ssh_get_error_code(s) == SSH_REQUEST_DENIED) break;
        return Error(library_error());
      }
      if (connection_lost()) return Error::wrap(CLOSED_DURING_OPEN, Error(lost_reason()));
      if (passed(deadline)) return Error(OPEN_TIMED_OUT);
      pump(deadline);
    }
  }

  // The reply usually arrives later; a refusal that is already here waits
  // for the first read all the same.
  const int rc = ssh_channel_request_exec(channel_.get(), command_.c_str());
  exec_pending_ = rc == SSH_AGAIN;
  if (rc == SSH_ERROR) {
    if (ssh_get_error_code(s) != SSH_REQUEST_DENIED) return Error(library_error());
    exec_refused_ = true;
  }
  return {};
}

void SshSession::on_exit_status(ssh_session, ssh_channel, int status, void* self) {
  static_cast<SshSession*>(self)->exit_status_ = status;
}

void SshSession::on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*,
                                const char*, void* self) {
  static_cast<SshSession*>(self)->exit_signal_ = true;
}

void SshSession::drain_stderr() {
  char buffer[4096];
  while (true) {
    const int n = ssh_channel_read_nonblocking(channel_.get(), buffer, sizeof buffer, 1);
    if (n <= 0) break;
    if (messages_) messages_->add_stderr(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

Result<std::size_t> SshSession::read(char* buffer, std::size_t size) {
  if (size == 0) return std::size_t{0};
  std::lock_guard lock(mutex_);
  if (closed_) return std::size_t{0};
  const SigpipeGuard no_sigpipe;
  return read_locked(buffer, size);
}

Result<std::size_t> SshSession::read_locked(char* buffer, std::size_t size) {
  const auto deadline = Clock::now() + limits_.read;
  const uint32_t want =
      static_cast<uint32_t>(std::min<std::size_t>(size, std::numeric_limits<int32_t>::max()));
  ssh_channel channel = channel_.get();
  if (exec_refused_) return Error(COMMAND_REJECTED);
  while (true) {
    if (exec_pending_) {
      const int rc = ssh_channel_request_exec(channel, command_.c_str());
      if (rc == SSH_OK) {
        exec_pending_ = false;
      } else if (rc == SSH_ERROR) {
        exec_pending_ = false;
        if (ssh_get_error_code(session_.get()) == SSH_REQUEST_DENIED) {
          exec_refused_ = true;
          return Error(COMMAND_REJECTED);
        }
        return Error(library_error());
      }
    }
    if (!exec_pending_) {
      const int n = ssh_channel_read_nonblocking(channel, buffer, want, 0);
      drain_stderr();
      if (n > 0) return static_cast<std::size_t>(n);
      if (exit_signal_) return Error(COMMAND_REJECTED);
      if (exit_status_ && *exit_status_ != 0) {
        return Error(EXIT_STATUS + std::to_string(*exit_status_));
      }
      // The end of the data is the channel's end of file; a connection that
      // breaks off before it is a failure, not an end.
      const bool lost = connection_lost();
      if (n == SSH_ERROR || lost || ssh_channel_is_closed(channel)) {
        if (ssh_channel_is_eof(channel)) return std::size_t{0};
        if (lost) return Error::wrap(CLOSED_DURING_READ, Error(lost_reason()));
        if (n == SSH_ERROR) return Error::wrap(READ_FAILED, Error(library_error()));
        return std::size_t{0};  // closed by the server without an end of file
      }
    }
    if (connection_lost()) {
      return Error::wrap(CLOSED_DURING_READ, Error(lost_reason()));
    }
    if (passed(deadline)) return Error(READ_TIMED_OUT);
    pump(deadline);
  }
}

Result<std::size_t> SshSession::write(const char* data, std::size_t size) {
  if (size == 0) return std::size_t{0};
  std::lock_guard lock(mutex_);
  if (closed_) return Error(SESSION_CLOSED);
  const SigpipeGuard no_sigpipe;
  const auto deadline = Clock::now() + limits_.write;
  std::size_t done = 0;
  while (done < size) {
    const uint32_t chunk = static_cast<uint32_t>(
        std::min<std::size_t>(size - done, std::numeric_limits<int32_t>::max()));
    const int n = ssh_channel_write(channel_.get(), data + done, chunk);
    if (n < 0) return Error(library_error());
    done += static_cast<std::size_t>(n);
    if (done == size) break;
    if (passed(deadline)) return Error(WRITE_TIMED_OUT);
    pump(deadline);  // waits for the server to open the channel window
  }
  // Hand everything to the kernel before reporting the bytes as written.
  while (true) {
    const int left =
        static_cast<int>(std::chrono::ceil<milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return Error(WRITE_TIMED_OUT);
    const int rc = ssh_blocking_flush(session_.get(), left);
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) return Error(library_error());
  }
  return size;
}

void SshSession::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  const SigpipeGuard no_sigpipe;
  teardown();
}

void SshSession::teardown() {
  const auto deadline = Clock::now() + limits_.close;
  ssh_session s = session_.get();
  const bool alive = s != nullptr && connect_started_ && ssh_is_connected(s) != 0;
  if (alive && channel_ && ssh_channel_is_open(channel_.get())) {
    ssh_channel_send_eof(channel_.get());
  }
  // Channels go before the disconnect, which frees what is left of them.
  channel_.reset();
  if (alive && event_) {
    // libssh writes to the socket only after a poll found it writable; let
    // it send what is queued, so that the disconnect message goes out at once.
    while ((ssh_get_poll_flags(s) & SSH_WRITE_PENDING) != 0 && !passed(deadline)) {
      if (ssh_event_dopoll(event_.get(), wait_ms(deadline)) == SSH_ERROR) break;
    }
  }
  // The event hands the socket back to the session.
  event_.reset();
  if (s != nullptr && connect_started_) {
    // The session was handed the descriptor and does not close it.
    const int fd = ssh_get_fd(s);
    ssh_session_set_disconnect_message(s, DISCONNECT_TEXT);
    ssh_disconnect(s);
    if (fd >= 0) ::close(fd);
  }
  session_.reset();
  if (agent_fd_ >= 0) {
    ::close(agent_fd_);
    agent_fd_ = -1;
  }
}

}  // namespace gitclient
