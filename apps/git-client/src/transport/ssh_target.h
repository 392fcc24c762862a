// Turning an SSH remote address into a connection target and the remote
// Git command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "transport/subtransport.h"

namespace gitclient {

inline constexpr uint16_t DEFAULT_SSH_PORT = 22;

struct SshTarget {
  std::string host;  // without the brackets of an IPv6 literal
  uint16_t port = DEFAULT_SSH_PORT;
  std::string user_name;    // never empty
  std::string path;         // repository path as sent to the server
  std::string command;      // the complete remote command line
  bool port_given = false;  // the address names the port
  // From ~/.ssh/config (see ssh_config.h), paths expanded: the identity
  // files to try, whether only they may be used, and the known_hosts files
  // in place of ~/.ssh/known_hosts (empty: that one).
  std::vector<std::filesystem::path> identity_files;
  bool identities_only = false;
  std::vector<std::filesystem::path> known_hosts_files;
  // Environment variables asked for the command before it starts
  // (GIT_PROTOCOL for protocol version 2). A server that does not accept
  // one runs the command without it, as with OpenSSH's SendEnv.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Parses `address` ("ssh://[user@]host[:port]/path", the "git+ssh" and
// "ssh+git" schemes, or scp-like "[user@]host:path") for `service`. A missing
// user name falls back to `configured_user_name` (credential.username), then
// the environment variables USER and USERNAME. Fails before any network
// activity, with messages such as "invalid SSH URL".
Result<SshTarget> parse_ssh_target(std::string_view address, Service service,
                                   std::string_view configured_user_name);

// The remote command line: the program and the path as one single-quoted
// shell word ("git-upload-pack '/srv/a.git'").
std::string ssh_remote_command(Service service, std::string_view path);

}  // namespace gitclient
