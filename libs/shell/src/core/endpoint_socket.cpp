/*
 * Places a Unix socket for each window process at <XDG_RUNTIME_DIR>/<app id>/<pid>.sock and lets
 * clients find and connect to one. endpoint_directory checks that the runtime directory and the
 * application's subdirectory belong to the effective user and are closed to others.
 * EndpointListener::open removes sockets of dead processes, then binds, sets mode 0600 and
 * listens, recording the inode so that only its own file is later unlinked. connect_endpoint
 * reaches a given pid or tries the newest sockets first, and both sides check the peer's user
 * through SO_PEERCRED.
 */
#include "shell/endpoint_socket.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace shell {
namespace fs = std::filesystem;

namespace {

// The system's text for an errno value, used in failure messages.
std::string os_error(int err) {
  return std::generic_category().message(err);
}

Failure fail(std::string message) {
  return Failure{std::move(message)};
}

// Refuses "", ".", "..", slashes and NUL, so the name stays one entry directly under the runtime
// directory.
bool is_single_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The process id a socket file name stands for: "<digits>.sock".
std::optional<pid_t> pid_of_name(const std::string& name) {
  // For example, "1234.sock" gives 1234, while ".sock", "0.sock", "12a.sock" and names with ten or
  // more digits give nothing; nine digits always fit in a long.
  static constexpr std::string_view kSuffix = ".sock";
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  const std::string digits = name.substr(0, name.size() - kSuffix.size());
  if (digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const long value = std::stol(digits);
  if (value <= 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

// The path and its terminating NUL must fit in sun_path; otherwise there is no address.
std::optional<sockaddr_un> address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// Connects to `path`; the errno of the failure otherwise.
struct Connected {
  UniqueFd fd;
  int error = 0;
};
// Retries connect on EINTR. A non-blocking connect fails with EAGAIN on a full backlog instead of
// waiting, and a path too long for an address reports ENAMETOOLONG.
Connected connect_to(const fs::path& path, bool nonblocking) {
  auto addr = address_of(path);
  if (!addr) return {UniqueFd(), ENAMETOOLONG};
  int flags = SOCK_STREAM | SOCK_CLOEXEC;
  if (nonblocking) flags |= SOCK_NONBLOCK;
  UniqueFd fd(::socket(AF_UNIX, flags, 0));
  if (!fd) return {UniqueFd(), errno};
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return {UniqueFd(), errno};
  return {std::move(fd), 0};
}

// A socket file nobody listens on: connecting is refused.
bool is_stale_socket(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  return connect_to(path, /*nonblocking=*/true).error == ECONNREFUSED;
}

// A kill probe that succeeds, or fails with anything but ESRCH, means the process may exist, so
// its socket is left alone.
void remove_stale_siblings(const fs::path& dir, pid_t self) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = pid_of_name(it->path().filename().string());
    if (!pid || *pid == self) continue;
    // Only when the process is gone and nobody answers at the socket.
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    if (is_stale_socket(it->path())) ::unlink(it->path().c_str());
  }
}

}  // namespace

// Checks run in order: set, absolute, a directory, owned by the effective user, not group- or
// world-writable, then the application id.
Expected<fs::path> endpoint_directory(const std::string& app_id, bool create,
                                      const EnvLookup& env) {
  const std::optional<std::string> runtime = env("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return fail("XDG_RUNTIME_DIR is not set");
  const fs::path base(*runtime);
  if (!base.is_absolute())
    return fail("XDG_RUNTIME_DIR (" + *runtime + ") is not an absolute path");
  struct stat st {};
  if (::stat(base.c_str(), &st) != 0) {
    return fail("XDG_RUNTIME_DIR (" + *runtime + ") cannot be used: " + os_error(errno));
  }
  if (!S_ISDIR(st.st_mode)) return fail("XDG_RUNTIME_DIR (" + *runtime + ") is not a directory");
  if (st.st_uid != ::geteuid()) {
    return fail("XDG_RUNTIME_DIR (" + *runtime + ") belongs to another user");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail("XDG_RUNTIME_DIR (" + *runtime + ") is writable by other users");
  }
  if (!is_single_component(app_id)) {
    return fail("the application id \"" + app_id + "\" cannot name a directory");
  }

  const fs::path dir = base / app_id;
  // An existing entry is accepted here and then inspected with lstat, so a symlink or foreign
  // directory is refused below.
  if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + dir.string() + ": " + os_error(errno));
  }
  struct stat own {};
  if (::lstat(dir.c_str(), &own) != 0) {
    // Looking only: a directory nobody made holds no endpoint.
    if (!create && errno == ENOENT) return dir;
    return fail(dir.string() + " cannot be used: " + os_error(errno));
  }
  if (!S_ISDIR(own.st_mode)) return fail(dir.string() + " is not a directory");
  if (own.st_uid != ::geteuid()) return fail(dir.string() + " belongs to another user");
  // Any group or other permission bit counts as open. With create the mode is reset to 0700; a
  // lookup only fails.
  if ((own.st_mode & 0077) != 0) {
    // Ours, but opened up: close it again before anything is put inside.
    if (!create || ::chmod(dir.c_str(), 0700) != 0) {
      return fail(dir.string() + " is accessible to other users");
    }
  }
  return dir;
}

fs::path endpoint_path(const fs::path& dir, pid_t pid) {
  return dir / (std::to_string(pid) + ".sock");
}

// Fails when the option cannot be read or returns a result of unexpected size.
std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
    return std::nullopt;
  }
  return cred.uid;
}

std::optional<pid_t> peer_pid(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
    return std::nullopt;
  }
  return cred.pid;
}

// A peer whose credentials cannot be read counts as another user.
bool peer_is_same_user(int fd) {
  const auto uid = peer_uid(fd);
  return uid && *uid == ::geteuid();
}

EndpointListener::EndpointListener(UniqueFd fd, fs::path path, ino_t inode)
    : fd_(std::move(fd)), path_(std::move(path)), inode_(inode) {}

// The source keeps an empty path and inode 0, so its destructor unlinks nothing.
EndpointListener::EndpointListener(EndpointListener&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::exchange(other.path_, fs::path())),
      inode_(std::exchange(other.inode_, 0)) {}

// The file this listener owns is removed before it takes over the other's.
EndpointListener& EndpointListener::operator=(EndpointListener&& other) noexcept {
  if (this != &other) {
    remove_file();
    fd_ = std::move(other.fd_);
    path_ = std::exchange(other.path_, fs::path());
    inode_ = std::exchange(other.inode_, 0);
  }
  return *this;
}

EndpointListener::~EndpointListener() {
  remove_file();
}

// Unlinks only if the path is still a socket with the recorded inode, so a file that has since
// replaced it is left alone; the descriptor is closed either way.
void EndpointListener::remove_file() {
  if (path_.empty() || !fd_) return;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
  fd_.reset();
  path_.clear();
}

Expected<EndpointListener> EndpointListener::open(const fs::path& dir, pid_t pid) {
  const fs::path path = endpoint_path(dir, pid);
  const auto addr = address_of(path);
  if (!addr) return fail("the endpoint path " + path.string() + " is too long for a socket");

  remove_stale_siblings(dir, pid);

  struct stat st {};
  // An existing file blocks the path unless it is a stale socket, which is unlinked to make room.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || !is_stale_socket(path)) {
      return fail(path.string() + " is already in use");
    }
    ::unlink(path.c_str());
  }

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail("cannot create a socket: " + os_error(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
    return fail("cannot listen at " + path.string() + ": " + os_error(errno));
  }
  // The directory is 0700 already; the socket itself is closed to others too.
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return fail("cannot restrict " + path.string() + ": " + os_error(err));
  }
  // Room for many clients connecting at once (they connect without
  // blocking, and a full backlog reads as a busy window).
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return fail("cannot listen at " + path.string() + ": " + os_error(err));
  }
  return EndpointListener(std::move(fd), path, st.st_ino);
}

// Newest modification time first, by seconds and then nanoseconds, with ties broken by path in
// descending order.
std::vector<fs::path> endpoint_candidates(const fs::path& dir) {
  struct Candidate {
    fs::path path;
    struct timespec mtime;
  };
  std::vector<Candidate> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!pid_of_name(it->path().filename().string())) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    found.push_back({it->path(), st.st_mtim});
  }
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
    return a.path > b.path;
  });
  std::vector<fs::path> out;
  out.reserve(found.size());
  for (auto& c : found) out.push_back(std::move(c.path));
  return out;
}

Expected<UniqueFd> connect_endpoint(const fs::path& dir, std::optional<pid_t> pid) {
  // A connection whose peer belongs to another user is closed without being returned.
  auto checked = [](Connected c, const fs::path& path) -> Expected<UniqueFd> {
    if (!peer_is_same_user(c.fd.get())) {
      return fail("the endpoint " + path.string() + " is served by another user");
    }
    return std::move(c.fd);
  };

  if (pid) {
    const fs::path path = endpoint_path(dir, *pid);
    Connected c = connect_to(path, /*nonblocking=*/true);
    if (c.error == 0) return checked(std::move(c), path);
    if (c.error == EAGAIN) return fail("the window " + std::to_string(*pid) + " is busy");
    // A refused connection means nobody listens there any more, so the leftover file is removed.
    if (c.error == ECONNREFUSED) {
      ::unlink(path.c_str());
      return fail("the window " + std::to_string(*pid) + " is no longer running");
    }
    if (c.error == ENOENT) {
      return fail("no window with process id " + std::to_string(*pid) + " listens in " +
                  dir.string());
    }
    return fail("cannot connect to " + path.string() + ": " + os_error(c.error));
  }

  std::string last_error;
  // Refused sockets are removed and skipped; any other failure ends the search and is reported.
  for (const fs::path& path : endpoint_candidates(dir)) {
    Connected c = connect_to(path, /*nonblocking=*/true);
    if (c.error == 0) return checked(std::move(c), path);
    if (c.error == ECONNREFUSED) {
      ::unlink(path.c_str());  // left behind by a window that ended abnormally
      continue;
    }
    last_error = c.error == EAGAIN
                     ? "the newest window (" + path.string() + ") is busy"
                     : "cannot connect to " + path.string() + ": " + os_error(c.error);
    break;
  }
  if (!last_error.empty()) return fail(last_error);
  return fail("no window is running (no endpoint in " + dir.string() + ")");
}

}  // namespace shell
