// The user's OpenSSH client configuration (~/.ssh/config), read for the
// options that decide where and as whom a Git SSH connection goes: HostName,
// User, Port, IdentityFile, IdentitiesOnly, UserKnownHostsFile, and Include.
// Every other option is ignored, without error. As in OpenSSH, the first
// value obtained for an option wins (IdentityFile accumulates), Host patterns
// take "*", "?" and a leading "!", and host names compare without regard to
// case. A Match block is treated as one that never applies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace gitclient {

inline constexpr int SSH_CONFIG_INCLUDE_DEPTH = 16;
// Included files read for one lookup, all levels together.
inline constexpr int SSH_CONFIG_INCLUDE_FILES = 256;

struct SshHostOptions {
  std::optional<std::string> host_name;
  std::optional<std::string> user;
  std::optional<uint16_t> port;
  std::vector<std::string> identity_files;  // as written, in order
  std::optional<bool> identities_only;
  std::vector<std::string> user_known_hosts_files;  // as written; empty when unset
};

// The text of an included file by its glob pattern (already made absolute):
// every matching file's content, in name order.
using SshConfigIncluder = std::function<std::vector<std::string>(const std::string& pattern)>;

// Applies `text` to `options` for `host` (the name as the user wrote it).
// Include patterns are made absolute against `home`/.ssh ("~/" against
// `home`) and read through `include`, at most SSH_CONFIG_INCLUDE_DEPTH deep
// and SSH_CONFIG_INCLUDE_FILES files. Fails on a malformed value of an
// option read here ("bad Port in SSH configuration at line N").
Status apply_ssh_config_text(std::string_view text, std::string_view host,
                             const std::filesystem::path& home, const SshConfigIncluder& include,
                             SshHostOptions& options);

// The options for `host` from `home`/.ssh/config (nothing set when it does
// not exist), Includes read from the file system with glob(3).
Result<SshHostOptions> read_ssh_config(const std::filesystem::path& home, std::string_view host);

// True when `host` matches the Host line's `patterns`: one positive pattern
// matches and no negated one does.
bool ssh_host_patterns_match(const std::vector<std::string>& patterns, std::string_view host);

struct SshTarget;

// The options of ~/.ssh/config (under HOME, else the password database's
// home) for `host` as written in the remote address.
Result<SshHostOptions> read_user_ssh_config(std::string_view host);

// Applies `options` to a target parsed from the address (its user already
// settled: the address's, else the configuration's User, else the fallbacks
// of parse_ssh_target): HostName replaces the host, Port applies when the
// address names none, the files are expanded.
Status apply_ssh_host_options(SshTarget& target, const SshHostOptions& options);

// `path` with "~/" and the %-tokens OpenSSH expands in file names: %d (home),
// %u (local user), %h (remote host), %r (remote user), %%.
std::string expand_ssh_path(std::string_view path, const std::filesystem::path& home,
                            std::string_view local_user, std::string_view host,
                            std::string_view remote_user);

}  // namespace gitclient
