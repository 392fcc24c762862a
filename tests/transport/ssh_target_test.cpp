// Remote addresses to SSH targets: URL and scp-like forms, percent decoding,
// the "~" rule, user name fallback, validation and command quoting.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ssh_test_support.h"
#include "transport/ssh_target.h"

namespace gitclient {
namespace {

using ssh_test::ScopedEnv;

struct TargetCase {
  const char* name;
  const char* address;
  Service service;
  const char* configured_user;
  std::optional<std::string> env_user;      // USER; nullopt = unset
  std::optional<std::string> env_username;  // USERNAME; nullopt = unset
  // Expected target, or the error when `error` is set.
  const char* host;
  uint16_t port;
  const char* user;
  const char* path;
  const char* command;
  const char* error;
};

constexpr Service Fetch = Service::UploadPackLs;
constexpr Service Push = Service::ReceivePackLs;

const TargetCase kCases[] = {
    {"url_tilde_path", "ssh://alice@example.com/~/repo.git", Fetch, "", "env", std::nullopt,
     "example.com", 22, "alice", "~/repo.git", "git-upload-pack '~/repo.git'", nullptr},
    {"url_absolute_path", "ssh://alice@example.com/srv/repo.git", Fetch, "", "env", std::nullopt,
     "example.com", 22, "alice", "/srv/repo.git", "git-upload-pack '/srv/repo.git'", nullptr},
    {"url_port", "ssh://alice@example.com:2222/x", Fetch, "", "env", std::nullopt, "example.com",
     2222, "alice", "/x", "git-upload-pack '/x'", nullptr},
    {"url_empty_port_is_default", "ssh://alice@example.com:/x", Fetch, "", "env", std::nullopt,
     "example.com", 22, "alice", "/x", "git-upload-pack '/x'", nullptr},
    {"git_plus_ssh_push", "git+ssh://bob@host/r.git", Push, "", "env", std::nullopt, "host", 22,
     "bob", "/r.git", "git-receive-pack '/r.git'", nullptr},
    {"ssh_plus_git_upload_pack", "ssh+git://bob@host/r.git", Service::UploadPack, "", "env",
     std::nullopt, "host", 22, "bob", "/r.git", "git-upload-pack '/r.git'", nullptr},
    {"receive_pack_service", "ssh://bob@host/r.git", Service::ReceivePack, "", "env", std::nullopt,
     "host", 22, "bob", "/r.git", "git-receive-pack '/r.git'", nullptr},
    {"scheme_in_capitals", "SSH://bob@host/r.git", Fetch, "", "env", std::nullopt, "host", 22,
     "bob", "/r.git", "git-upload-pack '/r.git'", nullptr},
    {"url_ipv6", "ssh://git@[::1]:2200/r.git", Fetch, "", "env", std::nullopt, "::1", 2200, "git",
     "/r.git", "git-upload-pack '/r.git'", nullptr},
    {"url_user_from_config", "ssh://host/r.git", Fetch, "carol", "env", "other", "host", 22,
     "carol", "/r.git", "git-upload-pack '/r.git'", nullptr},
    {"url_user_from_USER", "ssh://host/r.git", Fetch, "", "dave", "other", "host", 22, "dave",
     "/r.git", "git-upload-pack '/r.git'", nullptr},
    {"url_user_from_USERNAME", "ssh://host/r.git", Fetch, "", std::nullopt, "erin", "host", 22,
     "erin", "/r.git", "git-upload-pack '/r.git'", nullptr},
    {"percent_encoded_user_and_slash", "ssh://me%40corp@host/a%2Fb%2fc", Fetch, "", "env",
     std::nullopt, "host", 22, "me@corp", "/a/b/c", "git-upload-pack '/a/b/c'", nullptr},
    {"percent_encoded_utf8", "ssh://u@host/caf%C3%A9.git", Fetch, "", "env", std::nullopt, "host",
     22, "u", "/caf\xC3\xA9.git", "git-upload-pack '/caf\xC3\xA9.git'", nullptr},
    {"quote_in_path", "ssh://u@host/it's.git", Fetch, "", "env", std::nullopt, "host", 22, "u",
     "/it's.git", "git-upload-pack '/it'\\''s.git'", nullptr},
    {"shell_characters_stay_quoted", "ssh://u@host/a;$(rm -rf ~)`x`", Fetch, "", "env",
     std::nullopt, "host", 22, "u", "/a;$(rm -rf ~)`x`", "git-upload-pack '/a;$(rm -rf ~)`x`'",
     nullptr},
    {"scp_like", "host:repo.git", Fetch, "carol", "env", std::nullopt, "host", 22, "carol",
     "repo.git", "git-upload-pack 'repo.git'", nullptr},
    {"scp_like_user_and_env_fallback", "host:repo.git", Fetch, "", "frank", std::nullopt, "host",
     22, "frank", "repo.git", "git-upload-pack 'repo.git'", nullptr},
    {"scp_like_two_at_signs", "a@b@host:repo.git", Fetch, "", "env", std::nullopt, "host", 22,
     "a@b", "repo.git", "git-upload-pack 'repo.git'", nullptr},
    {"scp_like_ipv6", "git@[::1]:repo.git", Fetch, "", "env", std::nullopt, "::1", 22, "git",
     "repo.git", "git-upload-pack 'repo.git'", nullptr},
    {"scp_like_path_not_decoded", "git@host:~/a%20b.git", Fetch, "", "env", std::nullopt, "host",
     22, "git", "~/a%20b.git", "git-upload-pack '~/a%20b.git'", nullptr},
    {"scp_like_colon_in_path", "git@host:dir:name.git", Fetch, "", "env", std::nullopt, "host", 22,
     "git", "dir:name.git", "git-upload-pack 'dir:name.git'", nullptr},
    {"scp_like_empty_user_falls_back", "@host:r.git", Fetch, "gina", "env", std::nullopt, "host",
     22, "gina", "r.git", "git-upload-pack 'r.git'", nullptr},

    {"password", "ssh://u:secret@host/r.git", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "unsupported SSH URL components"},
    {"query", "ssh://u@host/r.git?x=1", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "unsupported SSH URL components"},
    {"fragment", "ssh://u@host/r.git#main", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "unsupported SSH URL components"},
    {"other_scheme", "ssh+https://u@host/r.git", Fetch, "", "env", std::nullopt, nullptr, 0,
     nullptr, nullptr, nullptr, "unsupported SSH URL components"},
    {"no_host", "ssh:///r.git", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr, nullptr,
     nullptr, "SSH URL has no host"},
    {"bad_port", "ssh://u@host:99999/r.git", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "invalid SSH URL"},
    {"port_not_a_number", "ssh://u@host:2x/r.git", Fetch, "", "env", std::nullopt, nullptr, 0,
     nullptr, nullptr, nullptr, "invalid SSH URL"},
    {"unclosed_ipv6", "ssh://u@[::1/r.git", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "invalid SSH URL"},
    {"bad_percent", "ssh://u@host/%zz", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "invalid percent escape in SSH URL"},
    {"truncated_percent", "ssh://u@host/a%4", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "invalid percent escape in SSH URL"},
    {"percent_not_utf8", "ssh://u@host/%ff.git", Fetch, "", "env", std::nullopt, nullptr, 0,
     nullptr, nullptr, nullptr, "SSH URL is not UTF-8"},
    {"no_separator", "just-a-name", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr, nullptr,
     nullptr, "SSH remote must have host:path or ssh:// form"},
    {"no_user_anywhere", "host:r.git", Fetch, "", std::nullopt, std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "SSH remote needs a username"},
    {"empty_USER_is_used_and_rejected", "host:r.git", Fetch, "", "", "henry", nullptr, 0, nullptr,
     nullptr, nullptr, "invalid SSH host, username, or repository path"},
    {"scp_like_host_option", "-oProxyCommand=touch /tmp/x:r.git", Fetch, "", "env", std::nullopt,
     nullptr, 0, nullptr, nullptr, nullptr, "invalid SSH host, username, or repository path"},
    {"url_host_option", "ssh://-oProxyCommand=x/r.git", Fetch, "", "env", std::nullopt, nullptr, 0,
     nullptr, nullptr, nullptr, "invalid SSH host, username, or repository path"},
    {"scp_like_empty_path", "git@host:", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "invalid SSH host, username, or repository path"},
    {"url_without_path", "ssh://git@host", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "invalid SSH host, username, or repository path"},
    {"newline_in_path", "ssh://u@host/a%0Ab", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "invalid SSH host, username, or repository path"},
    {"c1_control_in_user", "ssh://u%C2%85x@host/r.git", Fetch, "", "env", std::nullopt, nullptr, 0,
     nullptr, nullptr, nullptr, "invalid SSH host, username, or repository path"},
    {"delete_in_scp_path", "git@host:a\x7F", Fetch, "", "env", std::nullopt, nullptr, 0, nullptr,
     nullptr, nullptr, "invalid SSH host, username, or repository path"},
};

class SshTargetTable : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SshTargetTable, Parses) {
  const TargetCase& c = GetParam();
  ScopedEnv user("USER", c.env_user);
  ScopedEnv username("USERNAME", c.env_username);
  auto target = parse_ssh_target(c.address, c.service, c.configured_user);
  if (c.error != nullptr) {
    ASSERT_FALSE(target.ok()) << "parsed as host " << target->host << " path " << target->path;
    EXPECT_EQ(target.error().text(), c.error);
    return;
  }
  ASSERT_TRUE(target.ok()) << target.error().text();
  EXPECT_EQ(target->host, c.host);
  EXPECT_EQ(target->port, c.port);
  EXPECT_EQ(target->user_name, c.user);
  EXPECT_EQ(target->path, c.path);
  EXPECT_EQ(target->command, c.command);
}

INSTANTIATE_TEST_SUITE_P(Addresses, SshTargetTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The quoting must survive a real POSIX shell: the single argument the
// program receives is the path, byte for byte.
TEST(SshRemoteCommand, ShellSplitsItIntoProgramAndPath) {
  const std::string path = "/srv/it's a \"repo\"; $(echo no) `echo no` \\n.git";
  const std::string command = ssh_remote_command(Service::UploadPackLs, path);
  const auto r = ssh_test::run(
      {"sh", "-c",
       "set -- " + command.substr(command.find(' ') + 1) + "; printf '%s|%s' \"$#\" \"$1\""});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1|" + path);
  EXPECT_EQ(command.substr(0, command.find(' ')), "git-upload-pack");
}

}  // namespace
}  // namespace gitclient
