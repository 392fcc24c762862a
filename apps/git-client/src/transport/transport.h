// The system's own Git transports under libgit2: registration (once per
// process), the per-thread network context through which the transport
// factories reach the configuration of the running operation, the two
// factories, and the bridge from Subtransport to libgit2's smart transport.
#pragma once

#include <git2.h>
#include <git2/sys/transport.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "support/git_handles.h"
#include "support/result.h"
#include "transport/http_transport.h"
#include "transport/network_prompts.h"
#include "transport/server_messages.h"
#include "transport/ssh_session.h"
#include "transport/subtransport.h"

namespace gitclient {

inline constexpr const char* MSG_NO_NETWORK_CONTEXT = "network operation has no repository context";

// Registers the transports on the first call in the process (thread-safe,
// at most once) and returns the stored outcome on every call.
Status ensure_transports_registered();

// Registers "http" and "https" (one step), then "ssh", "git+ssh", "ssh+git"
// with libgit2; stops at the first failure and returns its message.
Status register_transports();

// What a transport factory finds on the thread that runs the operation.
struct NetworkContext {
  git_config* config = nullptr;  // the repository's configuration
  HttpLimits http_limits;        // fixed limits; tests move the clock here
  // Where the transports put what the server says besides the protocol
  // (an SSH command's standard error); may be empty.
  std::shared_ptr<ServerMessages> server_messages;
  // Asked for the passphrase of an encrypted SSH key file; empty where no
  // window can ask (an encrypted key then fails with a message).
  SshPassphraseProvider ssh_passphrase;
  // Window prompts: where the HTTP transport notes a sign-in it needs and
  // finds the one the user entered; null where no window can ask.
  std::shared_ptr<NetworkPrompts> prompts;
};

// Installs `config` (owned) as the current thread's network context for the
// guard's lifetime; restores the previous context on destruction. Guards nest.
// `http_limits` is a test seam: production code passes nothing.
class NetworkContextGuard {
 public:
  explicit NetworkContextGuard(ConfigPtr config, HttpLimits http_limits = {},
                               std::shared_ptr<ServerMessages> server_messages = nullptr);
  ~NetworkContextGuard();
  NetworkContextGuard(const NetworkContextGuard&) = delete;
  NetworkContextGuard& operator=(const NetworkContextGuard&) = delete;

 private:
  ConfigPtr config_;
  NetworkContext context_;
  const NetworkContext* previous_;
};

// Window prompts: installs `prompts` for the operations run on the current
// thread while the guard lives. Every NetworkContextGuard made inside takes
// them (and their SSH passphrase provider) over; a transport factory
// finding only this context, without a configuration, still fails with
// MSG_NO_NETWORK_CONTEXT.
class NetworkPromptGuard {
 public:
  explicit NetworkPromptGuard(std::shared_ptr<NetworkPrompts> prompts);
  ~NetworkPromptGuard();
  NetworkPromptGuard(const NetworkPromptGuard&) = delete;
  NetworkPromptGuard& operator=(const NetworkPromptGuard&) = delete;

 private:
  NetworkContext context_;
  const NetworkContext* previous_;
};

// The current thread's network context, or null outside any guard.
const NetworkContext* current_network_context();

// libgit2 transport factories (git_transport_cb).
int make_http_transport(git_transport** out, git_remote* owner, void* param);
int make_ssh_transport(git_transport** out, git_remote* owner, void* param);

// Wraps `subtransport` in libgit2's smart transport (stateless RPC when the
// subtransport says so). On failure libgit2's error is set.
int wrap_smart_transport(git_transport** out, git_remote* owner,
                         std::unique_ptr<Subtransport> subtransport);

// Which of the system's own transports serves a remote URL: HTTP(S), SSH
// (ssh://, git+ssh://, ssh+git:// and scp-like addresses), Local (a local
// path or file://: libgit2 serves these itself, the local subtransport only
// the protocol work done outside libgit2), or none (other schemes).
enum class OwnTransport : uint8_t { None = 0, Http = 1, Ssh = 2, Local = 3 };
OwnTransport own_transport_of(std::string_view url);

// The subtransport for the fetch URL of `remote`, built as the registered
// factories build it (for protocol work done outside libgit2's smart
// transport), from a snapshot of `config`. A local path or file:// URL gets
// the local subtransport, which runs git upload-pack (local_transport.h);
// libgit2's own fetches from such remotes keep libgit2's local transport.
// Fails for a URL no own transport serves.
// With `url` (a push URL), the subtransport is chosen by that URL's kind
// instead of the fetch URL's.
Result<std::unique_ptr<Subtransport>> make_remote_subtransport(
    git_remote* remote, git_config* config, const HttpLimits& http_limits = {},
    std::shared_ptr<ServerMessages> messages = nullptr, const char* url = nullptr);

}  // namespace gitclient
