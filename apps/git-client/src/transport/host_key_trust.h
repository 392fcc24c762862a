// Trusting an SSH server's host key the user has seen: the key a server
// offers when known_hosts does not list it, described for the user (host,
// key type, SHA256 fingerprint), and the hashed known_hosts entry written
// when the user accepts exactly that key. A changed or revoked key is never
// offered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"
#include "transport/ssh_session.h"
#include "transport/ssh_target.h"

namespace gitclient {

struct HostKeyOffer {
  std::string host;  // as the connection names it (after ~/.ssh/config)
  uint16_t port = DEFAULT_SSH_PORT;
  std::string key_type;                    // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
  std::string fingerprint;                 // "SHA256:..." as ssh-keygen -l shows it
  std::string key_base64;                  // the public key blob, as known_hosts lists it
  std::filesystem::path known_hosts_path;  // where an accepted key is written
};

// Connects to the SSH server of remote URL `url` as a fetch would (its
// ~/.ssh/config options applied) as far as the key exchange, and describes
// its host key when no known_hosts file lists it for the host. Fails with
// the trust's own refusal when the key changed or is revoked, and with
// "SSH host key is already trusted" when it is listed.
Result<HostKeyOffer> unknown_host_key_offer(std::string_view url, const SshLimits& limits = {});

// The hashed known_hosts line for the key, as `ssh-keygen -H` writes it:
// "|1|base64(salt)|base64(HMAC-SHA1(salt, host)) type key", the host being
// "[host]:port" on a port other than 22, in lower case. `salt`: 20 bytes.
std::string hashed_known_hosts_line(const HostKeyOffer& offer, std::string_view salt);

// Appends the hashed line for the offered key (a fresh random salt) to its
// known_hosts file, creating the file (mode 0600) and its directory (0700)
// when they are missing.
Status trust_host_key(const HostKeyOffer& offer);

}  // namespace gitclient
