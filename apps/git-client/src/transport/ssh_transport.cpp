/*
 * Builds the SSH subtransport and opens its sessions. make_ssh_subtransport takes a configuration
 * snapshot, refuses custom SSH commands and keeps credential.username. Each action then parses the
 * address twice, applies the ~/.ssh/config options for the host and opens an SshSession. The
 * subtransport holds at most one session, guarded by its mutex. action_with refuses to open a
 * second one while a session is held, and close takes the session out before ending it. Resolved
 * user names are wiped from memory once the open has been tried or an error returns.
 */
#include "transport/ssh_transport.h"

#include <cstdlib>

#include "support/git_handles.h"
#include "support/secure_wipe.h"
#include "support/utf8.h"
#include "transport/ssh_config.h"
#include "transport/ssh_target.h"

namespace gitclient {
namespace {

constexpr const char* ALREADY_OPEN = "SSH session is already open";

// The value of `name` when it is set and valid UTF-8 text.
std::optional<std::string> config_text(git_config* config, const char* name) {
  GitBuf buf;
  if (git_config_get_string_buf(buf.get(), config, name) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  std::optional<std::string> value;
  // A null buffer pointer is read as empty text rather than dereferenced.
  const std::string_view raw(buf.get()->ptr != nullptr ? buf.get()->ptr : "", buf.get()->size);
  if (is_valid_utf8(raw)) value = std::string(raw);
  // The libgit2 buffer is wiped whether or not its text passed the UTF-8 check, since it may hold
  // a user name.
  if (buf.get()->ptr != nullptr) secure_wipe(buf.get()->ptr, buf.get()->size);
  return value;
}

}  // namespace

SshSubtransport::SshSubtransport(std::optional<std::string> configured_user_name, SshLimits limits,
                                 std::shared_ptr<ServerMessages> server_messages)
    : configured_user_name_(std::move(configured_user_name)),
      limits_(limits),
      server_messages_(std::move(server_messages)) {}

SshSubtransport::~SshSubtransport() {
  if (configured_user_name_) secure_wipe(*configured_user_name_);
}

Result<std::shared_ptr<SubtransportStream>> SshSubtransport::action(std::string_view url,
                                                                    Service service) {
  return action_with(url, service, ActionOptions{});
}

Result<std::shared_ptr<SubtransportStream>> SshSubtransport::action_with(
    std::string_view url, Service service, const ActionOptions& asked) {
  {
    std::lock_guard lock(mutex_);
    // This first check skips the address parsing and the ~/.ssh/config read when a session is
    // already held. The lock is not kept across the network open.
    if (session_) return Error(ALREADY_OPEN);
  }
  // The host as written selects the ~/.ssh/config options; their User
  // comes before credential.username and the login name.
  auto written = parse_ssh_target(url, service, "git");
  if (!written) return Error("SSH: " + written.error().chain(), written.error().code());
  auto options = read_user_ssh_config(written->host);
  if (!options) return Error("SSH: " + options.error().chain(), options.error().code());
  // User precedence: the config User, else credential.username, else an empty value, which the
  // parser resolves from USER and then USERNAME.
  auto target = parse_ssh_target(
      url, service, options->user ? *options->user : configured_user_name_.value_or(""));
  if (!target) return Error("SSH: " + target.error().chain(), target.error().code());
  if (auto configured = apply_ssh_host_options(*target, *options); !configured.ok()) {
    secure_wipe(target->user_name);
    return Error("SSH: " + configured.error().chain(), configured.error().code());
  }
  // Only upload-pack services ask for version 2. Receive-pack commands never get GIT_PROTOCOL.
  if (asked.protocol_v2 && is_upload_pack(service))
    target->environment.emplace_back("GIT_PROTOCOL", "version=2");
  auto session = SshSession::open(*target, limits_, server_messages_);
  // Wiped whether or not the open succeeded; the session has already been given the target.
  secure_wipe(target->user_name);
  if (!session) {
    // The error class is kept so that the bridge can hand libgit2 the class the session reported.
    return Error("SSH: " + session.error().chain(), session.error().code(),
                 session.error().klass());
  }

  std::lock_guard lock(mutex_);
  // Checked again because the lock was released while the session was being opened.
  if (session_) return Error(ALREADY_OPEN);
  // The subtransport keeps its own reference so that close can end the session that the stream
  // also holds.
  session_ = *session;
  return std::shared_ptr<SubtransportStream>(std::make_shared<SshStream>(std::move(*session)));
}

Status SshSubtransport::close() {
  std::shared_ptr<SshSession> session;
  {
    std::lock_guard lock(mutex_);
    session = std::move(session_);
    session_.reset();
  }
  // The session is closed outside the lock, so a concurrent action only waits for the swap.
  if (session) session->close();
  return {};
}

Result<std::unique_ptr<Subtransport>> make_ssh_subtransport(
    git_remote* /*remote*/, git_config* config_snapshot,
    std::shared_ptr<ServerMessages> server_messages, SshPassphraseProvider passphrase) {
  // Either environment variable counts as soon as it is set, even when empty. core.sshCommand
  // counts only when config_text returns a value.
  if (config_text(config_snapshot, "core.sshCommand") ||
      std::getenv("GIT_SSH_COMMAND") != nullptr || std::getenv("GIT_SSH") != nullptr) {
    return Error(CUSTOM_SSH_UNSUPPORTED);
  }
  // Empty when the key is unset or not valid UTF-8. The action then falls back to the login name.
  std::optional<std::string> user_name = config_text(config_snapshot, "credential.username");
  SshLimits limits;
  limits.passphrase = std::move(passphrase);
  return std::unique_ptr<Subtransport>(std::make_unique<SshSubtransport>(
      std::move(user_name), std::move(limits), std::move(server_messages)));
}

}  // namespace gitclient
