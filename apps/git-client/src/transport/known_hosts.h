// SSH host trust: the server's host key must be listed for its host in the
// user's OpenSSH known_hosts file and must not be revoked there. No prompt,
// no trust on first use, and the file is never written.
#pragma once

#include <libssh/libssh.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "transport/ssh_handles.h"
#include "transport/ssh_target.h"

namespace gitclient {

struct KnownHostsContext {
  std::filesystem::path known_hosts_path;  // <home>/.ssh/known_hosts
  std::string host;                        // without brackets
  uint16_t port = DEFAULT_SSH_PORT;
  // Further files consulted after the first (UserKnownHostsFile names several).
  std::vector<std::filesystem::path> more_known_hosts_paths;
};

// The context for connecting to `target`; fails with "no home directory for
// SSH host trust" when the home directory cannot be determined (HOME, then
// the password database).
Result<KnownHostsContext> known_hosts_context(const SshTarget& target);

// The text known_hosts patterns are matched against: the host itself on
// port 22, "[host]:port" otherwise.
std::string known_hosts_host_text(std::string_view host, uint16_t port);

// Decodes the base64 form of an SSH public key (the key field of a
// known_hosts or authorized_keys line). The algorithm is the one named
// inside the key blob.
Result<SshKeyPtr> decode_ssh_public_key(std::string_view base64);

// How the refusal of a key that no line lists begins.
inline constexpr std::string_view UNKNOWN_HOST_KEY_PREFIX = "unknown SSH host key";

// Succeeds when `server_key` is trusted for the context's host: some line
// for the host lists it (every line is tried). Failures:
// "cannot read ~/.ssh/known_hosts; trust the server explicitly first",
// "malformed revoked SSH host key", "SSH host key is explicitly revoked",
// "The server key changed at line N", "unknown SSH host key; verify and add
// it to ~/.ssh/known_hosts first", or a key decoding message.
Status verify_host_key(const KnownHostsContext& context, ssh_key server_key);

}  // namespace gitclient
