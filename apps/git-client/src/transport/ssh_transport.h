// The SSH subtransport: agent-authenticated sessions running git-upload-pack
// or git-receive-pack, with strict known_hosts trust.
#pragma once

#include <git2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/result.h"
#include "transport/server_messages.h"
#include "transport/ssh_session.h"
#include "transport/subtransport.h"

namespace gitclient {

inline constexpr const char* CUSTOM_SSH_UNSUPPORTED =
    "custom SSH commands are unsupported by the built-in SSH transport";

// One libgit2 operation uses one session: the listing action opens it, the
// bridge hands the same stream to the following action, close ends it.
class SshSubtransport final : public Subtransport {
 public:
  explicit SshSubtransport(std::optional<std::string> configured_user_name, SshLimits limits = {},
                           std::shared_ptr<ServerMessages> server_messages = nullptr);
  ~SshSubtransport() override;

  bool is_rpc() const override { return false; }
  // Opens a session for `url` and starts the service's Git program. Failures
  // read "SSH: " and the reason, except "SSH session is already open".
  Result<std::shared_ptr<SubtransportStream>> action(std::string_view url,
                                                     Service service) override;
  // Version 2 asked for: the command gets GIT_PROTOCOL=version=2 (sshd
  // passes it on where AcceptEnv allows it).
  Result<std::shared_ptr<SubtransportStream>> action_with(std::string_view url, Service service,
                                                          const ActionOptions& options) override;
  Status close() override;

 private:
  std::optional<std::string> configured_user_name_;
  SshLimits limits_;
  std::shared_ptr<ServerMessages> server_messages_;
  std::mutex mutex_;
  std::shared_ptr<SshSession> session_;
};

// A stream over the subtransport's session.
class SshStream final : public SubtransportStream {
 public:
  explicit SshStream(std::shared_ptr<SshSession> session) : session_(std::move(session)) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    return session_->read(buffer, size);
  }
  Result<std::size_t> write(const char* data, std::size_t size) override {
    return session_->write(data, size);
  }

 private:
  std::shared_ptr<SshSession> session_;
};

// Builds the SSH subtransport for `remote` from the configuration snapshot the
// transport factory took from the network context. Refuses custom SSH
// commands (core.sshCommand, GIT_SSH_COMMAND, GIT_SSH) and reads
// credential.username. The command's standard error goes to `server_messages`
// when given.
Result<std::unique_ptr<Subtransport>> make_ssh_subtransport(
    git_remote* remote, git_config* config_snapshot,
    std::shared_ptr<ServerMessages> server_messages = nullptr,
    SshPassphraseProvider passphrase = {});

}  // namespace gitclient
