// Where a running window listens for automation requests, and how the
// sockets are opened on both sides.
//
// Each window of an application listens on a Unix-domain stream socket
// $XDG_RUNTIME_DIR/<app id>/<pid>.sock. The runtime directory must be an
// absolute path to a directory of the current user that no other user can
// write to; the application's directory below it is created 0700 and the
// socket is made 0600. Both ends check the other end's user with SO_PEERCRED
// and refuse any other user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/environment.h"
#include "shell/expected.h"
#include "shell/unique_fd.h"

namespace shell {

// The directory of `app_id`'s endpoints below a safe XDG_RUNTIME_DIR, made
// (0700) when `create` is set. Fails with a one-line reason when the runtime
// directory is unset, relative, not a directory, owned by another user or
// writable by others, when `app_id` is not a single path component, or when
// the application's directory exists but is not a directory of this user.
// Without `create` a missing application directory is not an error.
Expected<std::filesystem::path> endpoint_directory(const std::string& app_id, bool create,
                                                   const EnvLookup& env = process_env);

// The socket of the window with process id `pid` in `dir`.
std::filesystem::path endpoint_path(const std::filesystem::path& dir, pid_t pid);

// The user id at the other end of a connected Unix-domain socket.
std::optional<uid_t> peer_uid(int fd);
// The process id at the other end (0 when it lives in another pid namespace).
std::optional<pid_t> peer_pid(int fd);
// True when the other end runs as this process's effective user.
bool peer_is_same_user(int fd);

// A listening socket at <dir>/<pid>.sock, non-blocking. Removes its file when
// it goes away (unless the file was replaced meanwhile).
class EndpointListener {
 public:
  // Opens the socket; a stale socket file of the same name (nobody listens)
  // is replaced, and stale sockets of windows that no longer run are removed.
  static Expected<EndpointListener> open(const std::filesystem::path& dir, pid_t pid);

  EndpointListener(EndpointListener&& other) noexcept;
  EndpointListener& operator=(EndpointListener&& other) noexcept;
  EndpointListener(const EndpointListener&) = delete;
  EndpointListener& operator=(const EndpointListener&) = delete;
  ~EndpointListener();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  EndpointListener(UniqueFd fd, std::filesystem::path path, ino_t inode);
  void remove_file();

  UniqueFd fd_;
  std::filesystem::path path_;
  ino_t inode_ = 0;
};

// The endpoint sockets in `dir`, newest first (by modification time).
std::vector<std::filesystem::path> endpoint_candidates(const std::filesystem::path& dir);

// A connection (non-blocking) to a window's endpoint: the window `pid` when given,
// else the newest one that accepts. Sockets nobody listens on any more are
// removed on the way. Fails when no window of this user listens, or when the
// listener runs as another user.
Expected<UniqueFd> connect_endpoint(const std::filesystem::path& dir, std::optional<pid_t> pid);

}  // namespace shell
