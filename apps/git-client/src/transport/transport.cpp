/*
 * Connects the system's Subtransport interface to libgit2's smart transport and registers
 * factories for http, https, ssh, git+ssh and ssh+git. A factory reads this thread's
 * NetworkContext, which the guards install, and snapshots its configuration. It then builds an
 * HTTP or SSH subtransport wrapped for the configured protocol version and passes it to
 * git_transport_smart. The create callback moves that subtransport into a BridgeSubtransport. Each
 * libgit2 callback casts its C struct back to the bridge type, turns Error values into libgit2
 * errors and catches every exception. A LastStream shared by a subtransport and its streams lets
 * an SSH exchange reuse the listing's stream. make_remote_subtransport builds the same
 * subtransports, and a local one, outside libgit2.
 */
#include "transport/transport.h"

#include <filesystem>
#include <new>
#include <string>
#include <type_traits>

#include "support/git_error.h"
#include "support/utf8.h"
#include "transport/credentials.h"
#include "transport/http_url.h"
#include "transport/https_trust.h"
#include "transport/local_transport.h"
#include "transport/protocol_v2.h"
#include "transport/ssh_transport.h"

namespace gitclient {

namespace {

// The network context of this thread; set only by NetworkContextGuard.
thread_local const NetworkContext* t_network_context = nullptr;

// Sets libgit2's error from `e` (its whole chain, so that the cause a
// library or server gave stays with the step that failed; no URL in it keeps
// a password) and returns the libgit2 code to hand back: the error's own
// when it carries one, else the generic GIT_ERROR. Errors made from a
// message alone count as network errors when they name no class.
int set_git_error(const Error& e) {
  // Example: an Error built from a message alone has class NONE and code -1, so the class set is
  // GIT_ERROR_NET and the return is GIT_ERROR. An error carrying -3 returns -3.
  git_error_set_str(e.klass() != GIT_ERROR_NONE ? e.klass() : GIT_ERROR_NET,
                    text_without_url_passwords(e.chain()).c_str());
  return e.code() < 0 ? e.code() : GIT_ERROR;
}

// libgit2's current error as an Error value with its bare message.
Error current_git_error(int code) {
  // The message is taken only when libgit2 holds a non-empty one. Otherwise a generic text with no
  // class stands in.
  const ::git_error* e = git_error_last();
  if (e != nullptr && e->message != nullptr && e->message[0] != '\0')
    return Error(e->message, code, e->klass);
  return Error("an unknown error occurred", code, GIT_ERROR_NONE);
}

// The stream an SSH subtransport hands out again for its second action.
struct LastStream {
  // Shared by the subtransport binding and every stream binding. It points to the most recent
  // action's stream and is null once that stream is freed.
  git_smart_subtransport_stream* stream = nullptr;
};

// Heap-allocated beside the C struct and deleted in stream_free together with it.
struct StreamBinding {
  std::shared_ptr<SubtransportStream> stream;
  std::shared_ptr<LastStream> last;
};

struct BridgeStream {
  // The first member of a standard-layout struct shares its address, so the pointer libgit2 passes
  // back can be reinterpret_cast to the bridge type. The static_assert keeps that layout.
  git_smart_subtransport_stream parent;  // first: libgit2 sees only this
  StreamBinding* binding;
};
static_assert(std::is_standard_layout_v<BridgeStream>);

struct SubtransportBinding {
  std::unique_ptr<Subtransport> subtransport;
  std::shared_ptr<LastStream> last;
};

struct BridgeSubtransport {
  git_smart_subtransport parent;  // first: libgit2 sees only this
  SubtransportBinding* binding;
};
static_assert(std::is_standard_layout_v<BridgeSubtransport>);

int stream_read(git_smart_subtransport_stream* s, char* buffer, size_t size, size_t* bytes_read) {
  try {
    // A null output pointer fails with -1 before anything is read.
    if (bytes_read == nullptr) return -1;
    *bytes_read = 0;
    auto* self = reinterpret_cast<BridgeStream*>(s);
    auto got = self->binding->stream->read(buffer, size);
    if (!got.ok()) return set_git_error(got.error());
    *bytes_read = *got;
    return 0;
  } catch (...) {
    git_error_clear();
    return -1;
  }
}

int stream_write(git_smart_subtransport_stream* s, const char* data, size_t len) {
  try {
    auto* self = reinterpret_cast<BridgeStream*>(s);
    std::size_t done = 0;
    while (done < len) {
      auto took = self->binding->stream->write(data + done, len - done);
      if (!took.ok()) return set_git_error(took.error());
      // A stream that takes nothing would make this loop spin forever, so zero counts as a
      // failure.
      if (*took == 0) {
        git_error_set_str(GIT_ERROR_NET, "failed to write whole buffer");
        return GIT_ERROR;
      }
      // min keeps done at or below len, even if a stream reports more bytes than it was given.
      done += std::min(*took, len - done);
    }
    return 0;
  } catch (...) {
    git_error_clear();
    return -1;
  }
}

void stream_free(git_smart_subtransport_stream* s) {
  auto* self = reinterpret_cast<BridgeStream*>(s);
  // Clearing the shared pointer makes a later non-listing action fail with -1 instead of handing
  // out this freed stream.
  if (self->binding->last->stream == s) self->binding->last->stream = nullptr;
  delete self->binding;
  delete self;
}

int subtransport_action(git_smart_subtransport_stream** out, git_smart_subtransport* t,
                        const char* url, git_smart_service_t action) {
  try {
    // A null or non-UTF-8 URL returns -1 without setting a libgit2 error.
    if (out == nullptr || url == nullptr || !is_valid_utf8(url)) return -1;
    auto* self = reinterpret_cast<BridgeSubtransport*>(t);
    Service service;
    switch (action) {
      case GIT_SERVICE_UPLOADPACK_LS:
        service = Service::UploadPackLs;
        break;
      case GIT_SERVICE_UPLOADPACK:
        service = Service::UploadPack;
        break;
      case GIT_SERVICE_RECEIVEPACK_LS:
        service = Service::ReceivePackLs;
        break;
      case GIT_SERVICE_RECEIVEPACK:
        service = Service::ReceivePack;
        break;
      default:
        return -1;
    }
    SubtransportBinding& binding = *self->binding;
    // Example: an SSH fetch runs UploadPackLs, which opens the session and records its stream,
    // then UploadPack, which gets that same stream pointer. Without a recorded stream the action
    // returns -1.
    if (!binding.subtransport->is_rpc() && !is_listing(service)) {
      // One connection carries the whole exchange: continue on its stream.
      if (binding.last->stream == nullptr) return -1;
      *out = binding.last->stream;
      return 0;
    }
    // The bridge always calls action, so ActionOptions reach a subtransport only through a wrapper
    // that calls action_with.
    auto stream = binding.subtransport->action(url, service);
    if (!stream.ok()) return set_git_error(stream.error());
    auto wrapped = std::make_unique<BridgeStream>();
    wrapped->parent.subtransport = t;
    wrapped->parent.read = stream_read;
    wrapped->parent.write = stream_write;
    wrapped->parent.free = stream_free;
    wrapped->binding = new StreamBinding{std::move(stream.value()), binding.last};
    // Recorded for every action, RPC ones included, though only non-RPC subtransports read it
    // back.
    binding.last->stream = &wrapped->parent;
    *out = &wrapped.release()->parent;
    return 0;
  } catch (...) {
    git_error_clear();
    return -1;
  }
}

int subtransport_close(git_smart_subtransport* t) {
  try {
    auto* self = reinterpret_cast<BridgeSubtransport*>(t);
    auto closed = self->binding->subtransport->close();
    if (!closed.ok()) return set_git_error(closed.error());
    return 0;
  } catch (...) {
    git_error_clear();
    return -1;
  }
}

void subtransport_free(git_smart_subtransport* t) {
  auto* self = reinterpret_cast<BridgeSubtransport*>(t);
  delete self->binding;
  delete self;
}

int create_subtransport(git_smart_subtransport** out, git_transport*, void* param) {
  try {
    // param points to wrap_smart_transport's local unique_ptr. It is valid only during that
    // git_transport_smart call, and the subtransport is moved out of it here.
    auto* pending = static_cast<std::unique_ptr<Subtransport>*>(param);
    auto wrapped = std::make_unique<BridgeSubtransport>();
    wrapped->parent.action = subtransport_action;
    wrapped->parent.close = subtransport_close;
    wrapped->parent.free = subtransport_free;
    // Each bridged subtransport gets its own LastStream, so streams of different transports never
    // meet.
    wrapped->binding = new SubtransportBinding{std::move(*pending), std::make_shared<LastStream>()};
    *out = &wrapped.release()->parent;
    return 0;
  } catch (...) {
    git_error_clear();
    return -1;
  }
}

// A read-only snapshot of the context's configuration. A failing snapshot
// leaves libgit2's error in place and returns its code.
Result<ConfigPtr> context_snapshot(const NetworkContext*& context, int& code) {
  // The context is written even on failure. Code -1 marks failures made here, and a snapshot
  // failure gives libgit2's own code with its message already set.
  context = t_network_context;
  code = -1;
  if (context == nullptr || context->config == nullptr) return Error(MSG_NO_NETWORK_CONTEXT);
  git_config* snapshot = nullptr;
  const int rc = git_config_snapshot(&snapshot, context->config);
  if (rc < 0) {
    code = rc;
    return current_git_error(rc);
  }
  return ConfigPtr(snapshot);
}

Status register_scheme(const char* scheme, git_transport_cb factory) {
  // Cleared so that any error found afterwards belongs to this registration.
  git_error_clear();
  const int rc = git_transport_register(scheme, factory, nullptr);
  if (rc == 0) return {};
  const ::git_error* e = git_error_last();
  if (e != nullptr && e->message != nullptr && e->message[0] != '\0')
    return Error(e->message, rc, e->klass);
  // libgit2 says nothing when the scheme is taken already.
  return Error(std::string("could not register the Git transport for \"") + scheme + "\"", rc);
}

}  // namespace

Status register_transports() {
  ensure_libgit2();
  GC_TRY(register_scheme("http", make_http_transport));
  GC_TRY(register_scheme("https", make_http_transport));
  for (const char* scheme : {"ssh", "git+ssh", "ssh+git"})
    GC_TRY(register_scheme(scheme, make_ssh_transport));
  return {};
}

Status ensure_transports_registered() {
  // A function-local static runs register_transports once, with thread-safe initialisation. Every
  // later call returns that same outcome, a failure included, without retrying.
  static const Status outcome = register_transports();
  return outcome;
}

NetworkContextGuard::NetworkContextGuard(ConfigPtr config, HttpLimits http_limits,
                                         std::shared_ptr<ServerMessages> server_messages)
    : config_(std::move(config)), previous_(t_network_context) {
  context_.config = config_.get();
  context_.http_limits = std::move(http_limits);
  context_.server_messages = std::move(server_messages);
  // Window prompts: an enclosing context's prompts carry over.
  if (previous_ != nullptr) {
    context_.ssh_passphrase = previous_->ssh_passphrase;
    context_.prompts = previous_->prompts;
  }
  t_network_context = &context_;
}

NetworkPromptGuard::NetworkPromptGuard(std::shared_ptr<NetworkPrompts> prompts)
    : previous_(t_network_context) {
  // This guard keeps the enclosing HTTP limits and server messages, but it does not copy the
  // enclosing configuration.
  if (previous_ != nullptr) {
    context_.http_limits = previous_->http_limits;
    context_.server_messages = previous_->server_messages;
  }
  // The passphrase provider comes from the prompts. Null prompts leave it unset.
  if (prompts) context_.ssh_passphrase = prompts->passphrase_provider();
  context_.prompts = std::move(prompts);
  t_network_context = &context_;
}

NetworkPromptGuard::~NetworkPromptGuard() {
  t_network_context = previous_;
}

NetworkContextGuard::~NetworkContextGuard() {
  t_network_context = previous_;
}

const NetworkContext* current_network_context() {
  return t_network_context;
}

int wrap_smart_transport(git_transport** out, git_remote* owner,
                         std::unique_ptr<Subtransport> subtransport) {
  const bool rpc = subtransport->is_rpc();
  // The second field is libgit2's RPC flag: 1 for HTTP, 0 for SSH.
  git_smart_subtransport_definition definition{create_subtransport, rpc ? 1u : 0u, &subtransport};
  // The create callback runs inside this call and takes the subtransport. If it never runs, the
  // subtransport is destroyed when this function returns.
  return git_transport_smart(out, owner, &definition);
}

namespace {

// The smart HTTP subtransport for `owner` from a snapshot of its repository's
// configuration (released into the redirect's credential lookup).
Result<std::unique_ptr<Subtransport>> http_subtransport(git_remote* owner, ConfigPtr snapshot,
                                                        const HttpLimits& limits,
                                                        std::shared_ptr<ServerMessages> messages,
                                                        std::shared_ptr<NetworkPrompts> prompts) {
  git_config* config = snapshot.get();
  GC_TRY(check_ssl_verify(config));
  // Without an owning remote, the client is built with an empty remote name.
  const char* remote_name = owner != nullptr ? git_remote_name(owner) : nullptr;
  auto client = build_http_client(config, remote_name != nullptr ? remote_name : "");
  if (!client.ok()) return std::move(client).error();
  auto scopes = build_credential_scopes(owner, config);
  if (!scopes.ok()) return std::move(scopes).error();
  // The redirect's credential scope comes from the same configuration.
  std::shared_ptr<git_config> shared_config(snapshot.release(), git_config_free);
  CredentialScopeFactory rescope = [shared_config](std::string_view url) {
    return build_credential_scope(url, shared_config.get());
  };
  return std::unique_ptr<Subtransport>(std::make_unique<HttpSubtransport>(
      std::move(scopes.value()), std::move(client.value()), limits, std::move(messages),
      std::move(rescope), std::move(prompts)));
}

// `subtransport` speaking the protocol version the configuration asks for
// on fetches, its listing narrowed to what `owner`'s fetch refspecs name.
std::unique_ptr<Subtransport> with_protocol_version(git_remote* owner,
                                                    std::unique_ptr<Subtransport> subtransport,
                                                    ProtocolVersion version) {
  std::vector<std::string> refspecs;
  if (owner != nullptr) {
    GitStrArray configured;
    // A failure to read the refspecs is dropped, and an empty list goes to ls_refs_prefixes.
    if (git_remote_get_fetch_refspecs(configured.get(), owner) < 0) {
      git_error_clear();
    } else {
      for (std::size_t i = 0; i < configured.arr.count; ++i)
        refspecs.emplace_back(configured.arr.strings[i]);
    }
  }
  return wrap_protocol_v2(std::move(subtransport), version, ls_refs_prefixes(refspecs));
}

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() + 3 && url.starts_with(scheme) &&
         url.substr(scheme.size(), 3) == "://";
}

}  // namespace

int make_http_transport(git_transport** out, git_remote* owner, void*) {
  try {
    const NetworkContext* context = nullptr;
    int code = -1;
    auto snapshot = context_snapshot(context, code);
    // A code below -1 comes from git_config_snapshot, whose libgit2 error is already set, so it is
    // returned as it stands.
    if (!snapshot.ok()) return code < -1 ? code : set_git_error(snapshot.error());
    auto version = configured_protocol_version(snapshot->get());
    if (!version.ok()) return set_git_error(version.error());
    auto subtransport = http_subtransport(owner, std::move(snapshot.value()), context->http_limits,
                                          context->server_messages, context->prompts);
    if (!subtransport.ok()) return set_git_error(subtransport.error());
    return wrap_smart_transport(
        out, owner, with_protocol_version(owner, std::move(subtransport.value()), *version));
  } catch (...) {
    git_error_clear();
    return -1;
  }
}

int make_ssh_transport(git_transport** out, git_remote* owner, void*) {
  try {
    const NetworkContext* context = nullptr;
    int code = -1;
    auto snapshot = context_snapshot(context, code);
    if (!snapshot.ok()) return code < -1 ? code : set_git_error(snapshot.error());
    auto version = configured_protocol_version(snapshot->get());
    if (!version.ok()) return set_git_error(version.error());
    // make_ssh_subtransport reads the raw snapshot only during this call. The snapshot is freed
    // when this function returns.
    auto subtransport = make_ssh_subtransport(owner, snapshot->get(), context->server_messages,
                                              context->ssh_passphrase);
    if (!subtransport.ok()) return set_git_error(subtransport.error());
    return wrap_smart_transport(
        out, owner, with_protocol_version(owner, std::move(subtransport.value()), *version));
  } catch (...) {
    git_error_clear();
    return -1;
  }
}

OwnTransport own_transport_of(std::string_view url) {
  if (starts_with_scheme(url, "http") || starts_with_scheme(url, "https"))
    return OwnTransport::Http;
  for (const char* scheme : {"ssh", "git+ssh", "ssh+git"}) {
    if (starts_with_scheme(url, scheme)) return OwnTransport::Ssh;
  }
  if (starts_with_scheme(url, "file") || url == "file://") return OwnTransport::Local;
  // Any other scheme has no built-in transport here.
  if (url.find("://") != std::string_view::npos) return OwnTransport::None;
  // As libgit2 chooses: an existing directory is a local repository, any
  // other address with a colon an scp-like SSH address.
  std::error_code ec;
  // The error_code overload turns a failing check into false instead of an exception. Example:
  // "host:repo.git" that is not a directory gives Ssh, and "../repo" gives Local.
  if (std::filesystem::is_directory(std::filesystem::path(url), ec)) return OwnTransport::Local;
  return url.find(':') != std::string_view::npos ? OwnTransport::Ssh : OwnTransport::Local;
}

Result<std::unique_ptr<Subtransport>> make_remote_subtransport(
    git_remote* remote, git_config* config, const HttpLimits& http_limits,
    std::shared_ptr<ServerMessages> messages, const char* url) {
  // A URL given by the caller takes precedence over the remote's own.
  if (url == nullptr) url = git_remote_url(remote);
  if (url == nullptr) return Error("remote has no URL");
  git_config* snapshot_raw = nullptr;
  if (const int rc = git_config_snapshot(&snapshot_raw, config); rc < 0)
    return current_git_error(rc);
  ConfigPtr snapshot(snapshot_raw);
  // Window prompts reach this protocol work as they reach libgit2's.
  const NetworkContext* context = t_network_context;
  switch (own_transport_of(url)) {
    case OwnTransport::Http:
      return http_subtransport(remote, std::move(snapshot), http_limits, std::move(messages),
                               context != nullptr ? context->prompts : nullptr);
    case OwnTransport::Ssh:
      return make_ssh_subtransport(remote, snapshot.get(), std::move(messages),
                                   context != nullptr ? context->ssh_passphrase : nullptr);
    case OwnTransport::Local: {
      // git upload-pack runs as a child; a relative path starts at the top
      // of the working tree (the Git directory of a bare repository), where
      // git runs it.
      git_repository* owner = git_remote_owner(remote);
      if (owner == nullptr) break;
      const char* workdir = git_repository_workdir(owner);
      // git_repository_workdir is null for a bare repository, so the Git directory serves as the
      // base.
      const std::string base = workdir != nullptr ? workdir : git_repository_path(owner);
      return std::unique_ptr<Subtransport>(
          std::make_unique<LocalSubtransport>(base, ChildLimits{}, std::move(messages)));
    }
    case OwnTransport::None:
      break;
  }
  return Error("no built-in transport for this remote URL");
}

}  // namespace gitclient
