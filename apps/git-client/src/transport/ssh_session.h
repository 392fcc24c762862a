// One SSH connection running one remote Git command: TCP connect, key
// exchange, host trust, public-key authentication (the agent's keys, then key
// files), an exec channel, and the
// channel's byte stream, each step under its time limit.
#pragma once

#include <netdb.h>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/secure_wipe.h"
#include "transport/server_messages.h"
#include "transport/ssh_handles.h"
#include "transport/ssh_target.h"

namespace gitclient {

// What follows "SSH key " and the key file's path when the passphrase given
// does not open the key.
inline constexpr std::string_view MSG_PASSPHRASE_REFUSED =
    " could not be opened with that passphrase";

// The time limits of a session. The defaults are the fixed limits of every
// real operation; tests pass shorter ones.
// Asked for the passphrase of an encrypted key file (given its path); nothing
// when the user gives none. The window answers it; without one (--invoke)
// it is empty and an encrypted key fails with a message.
using SshPassphraseProvider =
    std::function<std::optional<SecretString>(const std::string& key_path)>;

struct SshLimits {
  // Connect, key exchange, host check, authentication and starting the command.
  std::chrono::milliseconds open{30'000};
  std::chrono::milliseconds read{60'000};   // one read
  std::chrono::milliseconds write{60'000};  // one write
  std::chrono::milliseconds close{2'000};   // end of channel and disconnect
  // Name lookup, bounded by the open limit (it runs on a thread of its own
  // and is abandoned when the limit passes). Replaceable for tests.
  std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** found)>
      resolve = ::getaddrinfo;
  SshPassphraseProvider passphrase = nullptr;
};

class SshSession {
 public:
  // Opens a session to `target` and starts its command. The reply to the
  // command request is not awaited: a refusal surfaces at the first read.
  // A server that closes the connection ends the attempt at once with the
  // reason it gave. The command's standard error goes to `messages` when given.
  static Result<std::shared_ptr<SshSession>> open(
      const SshTarget& target, const SshLimits& limits = {},
      std::shared_ptr<ServerMessages> messages = nullptr);

  // Connects to `target` only as far as the key exchange and returns the
  // server's host key, trusted or not; nothing is authenticated or run.
  static Result<SshKeyPtr> host_key(const SshTarget& target, const SshLimits& limits = {});

  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  // Reads at most `size` bytes of the command's standard output; 0 at the end
  // of the data and after close. A connection that ends before the end of
  // the data is a failure. Standard error is read and handed to the
  // messages (discarded without).
  Result<std::size_t> read(char* buffer, std::size_t size);
  // Sends all `size` bytes as channel data; returns `size`.
  Result<std::size_t> write(const char* data, std::size_t size);
  // Sends the end of the channel and disconnects, within the close limit.
  // Failures are ignored; later reads return 0 and writes fail.
  void close();

 private:
  SshSession() = default;

  Status open_steps(const SshTarget& target, std::chrono::steady_clock::time_point deadline);
  // The agent's keys; true when one was accepted. `reached`: an agent answered.
  Result<bool> authenticate_with_agent(std::chrono::steady_clock::time_point deadline,
                                       bool& reached);
  // The key files of the target (or the default ones); true when one was
  // accepted. `tried`: some file existed.
  Result<bool> authenticate_with_files(const SshTarget& target,
                                       std::chrono::steady_clock::time_point deadline, bool& tried);
  Result<std::size_t> read_locked(char* buffer, std::size_t size);
  void drain_stderr();
  // Lets libssh process socket activity for at most the time left.
  void pump(std::chrono::steady_clock::time_point deadline);
  std::string library_error() const;
  // True once the connection is gone (closed by the server, or broken).
  bool connection_lost() const;
  // Why the connection is gone: the server's disconnect reason when it sent
  // one, else libssh's error.
  std::string lost_reason() const;
  void teardown();

  static void on_exit_status(ssh_session, ssh_channel, int status, void* self);
  static void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*,
                             void* self);

  std::mutex mutex_;
  SshLimits limits_;
  std::shared_ptr<ServerMessages> messages_;
  std::string command_;
  SshSessionPtr session_;
  SshEventPtr event_;
  SshChannelPtr channel_;
  ssh_channel_callbacks_struct callbacks_{};
  int agent_fd_ = -1;  // our end of the agent connection (libssh holds a duplicate)
  bool connect_started_ = false;
  bool key_only_ = false;  // stop after the key exchange (host_key)
  SshKeyPtr host_key_;
  bool exec_pending_ = false;  // the reply to the exec request has not come yet
  bool exec_refused_ = false;  // the server answered it with a failure
  std::optional<int> exit_status_;
  bool exit_signal_ = false;
  bool closed_ = false;
};

}  // namespace gitclient
