// ~/.ssh/config: the options read for a host, as OpenSSH reads them, and
// fetch and push through a Host alias against a real sshd.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "clone_support.h"
#include "engine/remote_ops.h"
#include "ssh_test_support.h"
#include "transport/ssh_config.h"
#include "transport/ssh_transport.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using ssh_test::git_in;
using ssh_test::ScopedEnv;
using testing_support::run;
using testing_support::TestRepo;

// Tests reading OpenSSH client configuration, first from in-memory text and then through a real
// sshd. A table of configuration texts goes through apply_ssh_config_text with an includer lambda
// that stands in for the file system. Each case checks either every SshHostOptions field against
// an Expected record or the exact error chain. A fixture then writes a real ~/.ssh/config whose
// Include pulls in a Host alias naming the test server's address, port, user, known_hosts file and
// key, and checks fetch, push and clone through that alias. A last test covers the default key
// files and the passphrase callback.
struct Expected {
  std::optional<std::string> host_name;
  std::optional<std::string> user;
  std::optional<uint16_t> port;
  std::vector<std::string> identity_files;
  std::optional<bool> identities_only;
  std::vector<std::string> known_hosts;
};

// Each case parses one configuration text for one host name and compares every option read, or the
// exact error, so a change in matching or precedence shows up as a named case.
TEST(SshConfigTest, OptionsForAHostAsOpenSshReadsThem) {
  const std::map<std::string, std::string> files = {
      {"/home/u/.ssh/conf.d/work", "Host work\n  HostName git.work.example\n  Port 2222\n"},
      {"/home/u/.ssh/loop", "Include loop\n"},
      {"/home/u/.ssh/wide", "Include wide wide wide wide\n"},
  };
  // Receives the Include pattern already joined to /home/u/.ssh. It answers the conf.d glob with
  // the work file's text and any pattern that is a key of `files` with that file's own text. Any
  // other pattern yields an empty list. Because "loop" includes itself, following it never stops
  // unless the parser limits nesting depth.
  const SshConfigIncluder include = [&](const std::string& pattern) {
    std::vector<std::string> out;
    // The glob is not a key of `files`, so exactly one of the two branches can add text for a
    // given pattern.
    if (pattern == "/home/u/.ssh/conf.d/*") out.push_back(files.at("/home/u/.ssh/conf.d/work"));
    if (files.count(pattern) != 0) out.push_back(files.at(pattern));
    return out;
  };
  // `error` set means the case must fail with exactly that chain; nullptr means it must succeed
  // and match `expected`.
  struct Case {
    const char* name;
    const char* text;
    const char* host;
    Expected expected;
    const char* error;
  };
  // Traces: for "gh" both blocks match. User stays "git" because the first value wins over
  // "nobody". IdentityFile collects a then b, and Port 22 comes from Host * because the gh block
  // gave none. For "GOOD.example", "*.example" matches regardless of case and "!bad.example" does
  // not exclude it, while "h?st" fails, so only User is set. For "work", the Include under "Host
  // other" is skipped and the one under Host * adds HostName and Port 2222. Port 70000 exceeds the
  // uint16_t range.
  const Case cases[] = {
      {"first value wins; identity files add up",
       "Host gh\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/a\nHost *\n  User "
       "nobody\n  IdentityFile ~/.ssh/b\n  Port 22\n",
       "gh",
       {"github.com", "git", 22, {"~/.ssh/a", "~/.ssh/b"}, std::nullopt, {}},
       nullptr},
      {"patterns: ?, *, negation, case",
       "Host *.example !bad.example\n  User one\nHost h?st\n  Port 7\n",
       "GOOD.example",
       {std::nullopt, "one", std::nullopt, {}, std::nullopt, {}},
       nullptr},
      {"a negated pattern excludes",
       "Host *.example !bad.example\n  User one\n",
       "bad.example",
       {},
       nullptr},
      {"equals signs, quotes, comments and unknown options",
       "# comment\nhost=alias\n\tIdentityFile \"/keys/my key\" # trailing\n  IdentitiesOnly=yes\n  "
       "ForwardAgent yes\n  UserKnownHostsFile ~/.ssh/kh1 ~/.ssh/kh2\n",
       "alias",
       {std::nullopt,
        std::nullopt,
        std::nullopt,
        {"/keys/my key"},
        true,
        {"~/.ssh/kh1", "~/.ssh/kh2"}},
       nullptr},
      {"Match blocks never apply",
       "Match host x\n  User m\nHost x\n  Port 9\n",
       "x",
       {std::nullopt, std::nullopt, 9, {}, std::nullopt, {}},
       nullptr},
      {"Include relative to ~/.ssh, inside a matching block only",
       "Host other\n  Include conf.d/*\nHost work\n  User me\nHost *\n  Include conf.d/*\n",
       "work",
       {"git.work.example", "me", 2222, {}, std::nullopt, {}},
       nullptr},
      {"bad Port", "Host x\n  Port 70000\n", "x", {}, "bad Port in SSH configuration at line 2"},
      {"includes that never end",
       "Include loop\n",
       "x",
       {},
       "SSH configuration includes nest too deeply"},
  };
  // Every case starts from a fresh SshHostOptions so no value leaks from one case into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SshHostOptions options;
    Status applied = apply_ssh_config_text(c.text, c.host, "/home/u", include, options);
    // An expected failure checks only the message and skips the field comparisons, since options
    // may be half filled.
    if (c.error != nullptr) {
      ASSERT_FALSE(applied.ok());
      EXPECT_EQ(applied.error().chain(), c.error);
      continue;
    }
    // The error chain is printed on failure so a parse error is visible in the test log.
    ASSERT_TRUE(applied.ok()) << applied.error().chain();
    EXPECT_EQ(options.host_name, c.expected.host_name);
    EXPECT_EQ(options.user, c.expected.user);
    EXPECT_EQ(options.port, c.expected.port);
    EXPECT_EQ(options.identity_files, c.expected.identity_files);
    EXPECT_EQ(options.identities_only, c.expected.identities_only);
    EXPECT_EQ(options.user_known_hosts_files, c.expected.known_hosts);
  }
}

// Logs in as the account running the tests, because the test sshd accepts logins for that account;
// if the passwd lookup fails it falls back to "root".
std::string current_user() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "root";
}

// A Host alias naming the real host, port, user and known_hosts file.
class SshConfigRemoteTest : public ::testing::Test {
 protected:
  // Calls TearDown first to clear files an earlier test left in the shared ~/.ssh. It then makes
  // the accepted key, alias_key, under ~/.ssh/keys and gives the agent an unrelated key from a
  // temp dir. It seeds the bare repository from work_ and fetches once so origin/main exists. The
  // server is built with user_key_ only.
  void SetUp() override {
    // The agent runs but holds no key the server takes: the key files do.
    TearDown();
    fs::create_directories(ssh_dir() / "keys");
    user_key_ = ssh_test::make_key(ssh_dir() / "keys", "alias_key", "ed25519");
    agent_.add(ssh_test::make_key(keys_.path(), "other_key", "ed25519"));
    bare_ = repos_.path() / "project.git";
    git_in(repos_.path(), {"init", "-q", "--bare", "-b", "main", bare_.string()});
    work_.commit_files({{"README.md", "hello\n"}}, "initial");
    work_.git({"push", "-q", bare_.string(), "main:main"});
    work_.git({"fetch", "-q", bare_.string(), "+refs/heads/*:refs/remotes/origin/*"});
    server_ = std::make_unique<ssh_test::SshServer>(std::vector<ssh_test::KeyPair>{user_key_},
                                                    std::vector<std::string>{});
  }
  // Other tests of the process share the home directory: leave nothing behind.
  void TearDown() override {
    // Every file or directory the tests here create under ~/.ssh must be named in this list, or it
    // stays behind for later tests in the process.
    for (const char* name :
         {"keys", "config", "conf.d", "alias_known_hosts", "id_ecdsa", "id_ecdsa.pub"})
      fs::remove_all(ssh_dir() / name);
  }
  // Reads HOME on each call, so a test that changes HOME also moves where these files go.
  static fs::path ssh_dir() { return fs::path(std::getenv("HOME")) / ".ssh"; }
  // A direct ssh URL with port and path but no user, which bypasses any Host alias; the login name
  // then comes from USER.
  std::string url() const {
    return "ssh://127.0.0.1:" + std::to_string(server_->port()) + bare_.string();
  }

  testing_support::TempDir keys_{"gc-keys"};
  testing_support::TempDir repos_{"gc-repos"};
  ssh_test::KeyPair user_key_;
  ssh_test::Agent agent_;
  // Declared after agent_ because members initialise in declaration order: agent_ must exist
  // before its socket path is put into SSH_AUTH_SOCK.
  ScopedEnv auth_sock_{"SSH_AUTH_SOCK", agent_.socket()};
  fs::path bare_;
  TestRepo work_;
  std::unique_ptr<ssh_test::SshServer> server_;
};

// Fetch, push and clone must all reach the server only through settings read from the alias, since
// the URL names nothing but the alias and the path.
TEST_F(SshConfigRemoteTest, FetchAndPushThroughAHostAlias) {
  ASSERT_TRUE(server_->started()) << server_->start_error();
  // The server is trusted only in the file the alias names.
  ssh_test::write_known_hosts("");
  // The server is listed only here, so the open succeeds only if UserKnownHostsFile from the alias
  // is honoured.
  ssh_test::write_file(ssh_dir() / "alias_known_hosts", server_->known_hosts_line() + "\n");
  // The top-level config holds only an Include: the alias is found only if the relative pattern
  // resolves under ~/.ssh and the glob picks up repo.conf. ForwardX11 in that file is an option
  // the parser must skip without failing.
  ssh_test::write_file(ssh_dir() / "config", "Include conf.d/*.conf\n");
  ssh_test::write_file(ssh_dir() / "conf.d" / "repo.conf",
                       "Host Repo-Alias\n  HostName 127.0.0.1\n  Port " +
                           std::to_string(server_->port()) + "\n  User " + current_user() +
                           "\n  UserKnownHostsFile ~/.ssh/alias_known_hosts\n  IdentityFile "
                           "~/.ssh/keys/alias_key\n  ForwardX11 no\n");
  // The remote uses "repo-alias" while the config says "Repo-Alias": Host matching ignores case,
  // as the pattern table shows.
  work_.git({"remote", "add", "origin", "repo-alias:" + bare_.string()});
  // With an upstream set, fetch and push called with no remote name pick origin.
  work_.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
  const std::string remote_commit =
      ssh_test::commit_on_server(bare_, "new.txt", "fresh\n", "server change");

  auto fetched = fetch(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(ssh_test::trim(work_.git({"rev-parse", "origin/main"})), remote_commit);

  // Fast-forward to the fetched commit so the push below is not refused as diverged.
  work_.git({"merge", "-q", "--ff-only", "origin/main"});
  const std::string local_commit = work_.commit_files({{"pushed.txt", "p\n"}}, "to push");
  auto pushed = push(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), local_commit);
  // fsck on the bare repository checks that the pushed objects arrived whole.
  EXPECT_EQ(run({"git", "fsck", "--no-dangling"}, bare_).status, 0);

  // A clone through the same alias.
  const fs::path clone = repos_.path() / "clone";
  std::string error;
  // Returns 0 on success and fills `error` otherwise; the clone's HEAD must be the commit just
  // pushed.
  ASSERT_EQ(clone_support::clone_through_transports("repo-alias:" + bare_.string(), clone.string(),
                                                    error),
            0)
      << error;
  EXPECT_EQ(git_in(clone, {"rev-parse", "HEAD"}), local_commit);
}

// Without IdentityFile the default files are tried; an encrypted one needs
// its passphrase, which only the window can ask for.
TEST_F(SshConfigRemoteTest, DefaultKeyFilesAndPassphrases) {
  // No config file exists here, so nothing names a key, and the agent holds only other_key: the
  // login can only succeed with a key found under a default name.
  ASSERT_TRUE(server_->started()) << server_->start_error();
  ssh_test::write_known_hosts(server_->known_hosts_line() + "\n");
  const fs::path key = ssh_dir() / "id_ecdsa";
  // The ed25519 key is copied under the default name id_ecdsa together with its .pub, so it is the
  // file name that gets it tried, not the key type.
  fs::copy_file(user_key_.private_path, key);
  fs::copy_file(user_key_.private_path.string() + ".pub", key.string() + ".pub");
  // The URL carries no user, so the login name comes from USER.
  ScopedEnv user("USER", current_user());

  {
    // Unencrypted key: the open succeeds with no passphrase callback.
    SshSubtransport plain(std::nullopt);
    auto stream = plain.action(url(), Service::UploadPackLs);
    ASSERT_TRUE(stream.ok()) << stream.error().chain();
    EXPECT_TRUE(plain.close().ok());
  }

  // Re-encrypts the key file in place: -P gives the old, empty passphrase and -N the new one.
  ASSERT_EQ(
      run({"ssh-keygen", "-q", "-p", "-P", "", "-N", "pass phrase", "-f", key.string()}).status, 0);
  // Without a passphrase callback the encrypted key cannot be used, and the open fails naming the
  // key path.
  SshSubtransport no_window(std::nullopt);
  auto refused = no_window.action(url(), Service::UploadPackLs);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "SSH: SSH key " + key.string() +
                                         " is protected by a passphrase: add it to ssh-agent or "
                                         "enter the passphrase in the window");

  std::vector<std::string> asked;
  SshLimits limits;
  // Records each key path it is asked about and returns the passphrase; the test expects exactly
  // one call, for the default key.
  limits.passphrase = [&](const std::string& path) {
    asked.push_back(path);
    return std::optional<SecretString>(SecretString("pass phrase"));
  };
  SshSubtransport window(std::nullopt, limits);
  auto stream = window.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().chain();
  EXPECT_TRUE(window.close().ok());
  EXPECT_EQ(asked, std::vector<std::string>{key.string()});
}

}  // namespace
}  // namespace gitclient
