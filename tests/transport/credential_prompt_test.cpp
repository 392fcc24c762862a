// Window prompts on the transport side, against lighttpd and sshd: what the
// HTTP transport notes when nobody can sign in, how it signs in with what
// the user entered (stored through the real git credential-store once the
// server accepted it, as git credential approve does), how a helper's
// refused credentials are erased (git credential reject), Digest-only
// servers, and the passphrase of an encrypted SSH key file.
#include <pwd.h>

#include <gtest/gtest.h>

#include "engine/remote_ops.h"
#include "http_test_support.h"
#include "ssh_test_support.h"
#include "transport/transport.h"

namespace {

using namespace http_test;
using gitclient::EnteredCredentials;
using gitclient::EnteredPassphrase;
using gitclient::NetworkPromptGuard;
using gitclient::NetworkPrompts;
using gitclient::SecretString;

constexpr const char* kRejected =
    "authentication failed: Git server rejected the supplied credentials";
constexpr const char* kNoHelper = "authentication failed: configure a Git credential helper";

// The htdigest line of `user` in realm "git".
std::string htdigest_line(const std::string& user, const std::string& password) {
  RunResult r = run({"md5sum"}, {}, user + ":git:" + password);
  EXPECT_EQ(r.status, 0) << r.err;
  return user + ":git:" + r.out.substr(0, 32) + "\n";
}

EnteredCredentials entered(const std::string& host, const std::string& user,
                           const std::string& password, bool remember) {
  EnteredCredentials e;
  e.protocol = "http";
  e.host = host;
  e.username = SecretString(user);
  e.password = SecretString(password);
  e.remember = remember;
  return e;
}

// What git itself gets from the configured helpers for `host`.
std::string git_fill_password(const TestRepo& work, const std::string& host) {
  RunResult r = run({"git", "-C", work.str(), "credential", "fill"}, {},
                    "protocol=http\nhost=" + host + "\nusername=alice\n\n");
  if (r.status != 0) return "";
  const std::size_t at = r.out.find("password=");
  return at == std::string::npos ? "" : trim(r.out.substr(at + 9, r.out.find('\n', at) - at - 9));
}

class CredentialPromptTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter: the server offers Digest only (else Basic only).
  CredentialPromptTest()
      : server_(
            GetParam() ? Lighttpd::Options{} : Lighttpd::Options{std::nullopt, "alice:s3cret\n"},
            false,
            GetParam() ? std::optional<std::string>(htdigest_line("alice", "s3cret"))
                       : std::nullopt),
        tools_("gc-cred"),
        store_(tools_.path() / "store") {
    bare_ = make_bare(server_.repos(), "private.git");
    seed_and_point(work_, bare_, server_.url("private.git"));
  }

  void use_store() {
    work_.git({"config", "credential.helper", "store --file " + store_.string()});
  }

  Lighttpd server_;
  TempDir tools_;
  fs::path store_;
  fs::path bare_;
  TestRepo work_;
};

INSTANTIATE_TEST_SUITE_P(BasicAndDigest, CredentialPromptTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Digest" : "Basic"; });

TEST_P(CredentialPromptTest, NoHelperAnswerNotesTheSignInTheWindowAsksFor) {
  // The user name in the URL is known: the window shows it.
  work_.git({"remote", "set-url", "origin", "http://alice@" + server_.host() + "/git/private.git"});
  auto prompts = NetworkPrompts::create();
  NetworkPromptGuard guard(prompts);
  auto fetched = gitclient::fetch(work_.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  EXPECT_NE(fetched.error().chain().find(kNoHelper), std::string::npos) << fetched.error().chain();
  auto request = prompts->credential_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->protocol, "http");
  EXPECT_EQ(request->host, server_.host());
  EXPECT_FALSE(request->path.has_value());
  EXPECT_EQ(request->username, "alice");
  EXPECT_FALSE(request->refused);
  EXPECT_EQ(gitclient::credential_request_origin(*request), "http://" + server_.host());
}

TEST_P(CredentialPromptTest, EnteredCredentialsSignInAndAreRememberedOnlyWhenAccepted) {
  use_store();
  const std::string remote_commit = commit_on_server(bare_, "n.txt", "n\n", "server");
  struct Case {
    const char* name;
    const char* password;
    bool remember;
    bool succeeds;
    const char* stored;  // what git then fills from the store ("" nothing)
  };
  const Case cases[] = {
      {"refused", "wrong", true, false, ""},
      {"accepted, not remembered", "s3cret", false, true, ""},
      {"accepted and remembered", "s3cret", true, true, "s3cret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto prompts = NetworkPrompts::create(entered(server_.host(), "alice", c.password, c.remember));
    NetworkPromptGuard guard(prompts);
    auto fetched = gitclient::fetch(work_.str(), std::nullopt);
    EXPECT_EQ(fetched.ok(), c.succeeds) << (fetched.ok() ? "" : fetched.error().chain());
    if (!c.succeeds) {
      EXPECT_NE(fetched.error().chain().find(kRejected), std::string::npos);
      auto request = prompts->credential_request();
      ASSERT_TRUE(request.has_value());
      EXPECT_TRUE(request->refused);
      EXPECT_EQ(request->username, "alice");
    } else {
      EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), remote_commit);
      EXPECT_FALSE(prompts->credential_request().has_value());
    }
    EXPECT_EQ(git_fill_password(work_, server_.host()), c.stored);
  }
  // The store holds the line git writes itself.
  EXPECT_EQ(read_file(store_), "http://alice:s3cret@127.0.0.1%3a" + server_.port() + "\n");

  // Later operations sign in from the helper alone, push included.
  work_.git({"merge", "-q", "--ff-only", "origin/main"});
  const std::string local_commit = work_.commit_files({{"mine.txt", "m\n"}}, "mine");
  auto pushed = gitclient::push(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), local_commit);
}

// A helper's credentials that the server refuses are erased from it, as git
// credential reject does, with or without a window; the window then asks.
TEST_P(CredentialPromptTest, RefusedHelperCredentialsAreErased) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "no window");
    fs::remove(store_);
    store_credentials(store_, "http", server_.host(), "bob", "his-own");
    store_credentials(store_, "http", server_.host(), "alice", "stale");
    work_.git(
        {"remote", "set-url", "origin", "http://alice@" + server_.host() + "/git/private.git"});
    use_store();
    auto prompts = window ? NetworkPrompts::create() : nullptr;
    NetworkPromptGuard guard(prompts);
    auto fetched = gitclient::fetch(work_.str(), std::nullopt);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().chain(),
              std::string("git fetch origin: ") + kRejected + "; class=Net(12); code=Auth(-16)");
    // Only alice's entry went; bob's stays.
    EXPECT_EQ(read_file(store_), "http://bob:his-own@127.0.0.1%3a" + server_.port() + "\n");
    if (window) {
      auto request = prompts->credential_request();
      ASSERT_TRUE(request.has_value());
      EXPECT_TRUE(request->refused);
      EXPECT_EQ(request->username, "alice");
    }
  }
}

TEST_P(CredentialPromptTest, HelperCredentialsSignInWithoutAnyPrompt) {
  store_credentials(store_, "http", server_.host(), "alice", "s3cret");
  use_store();
  const std::string stored = read_file(store_);
  const std::string remote_commit = commit_on_server(bare_, "n.txt", "n\n", "server");
  auto fetched = gitclient::fetch(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), remote_commit);
  work_.git({"merge", "-q", "--ff-only", "origin/main"});
  const std::string local_commit = work_.commit_files({{"mine.txt", "m\n"}}, "mine");
  auto pushed = gitclient::push(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), local_commit);
  EXPECT_EQ(read_file(store_), stored);
}

// An encrypted key file named in ~/.ssh/config: without a window the
// operation fails naming the file; the window's provider is asked for it,
// and a wrong passphrase is noted for asking again.
class SshPassphraseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path key = keys_.path() / "id_locked";
    RunResult made = run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "open sesame", "-C", "locked",
                          "-f", key.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    key_ = ssh_test::parse_public_line(ssh_test::read_file(key.string() + ".pub"), key);
    server_ = std::make_unique<ssh_test::SshServer>(std::vector<ssh_test::KeyPair>{key_});
    ASSERT_TRUE(server_->started()) << server_->start_error();
    ssh_test::write_known_hosts(server_->known_hosts_line() + "\n");
    const fs::path config = fs::path(std::getenv("HOME")) / ".ssh" / "config";
    ssh_test::write_file(
        config, "Host 127.0.0.1\n  IdentityFile " + key.string() + "\n  IdentitiesOnly yes\n");
    config_ = config;
    const passwd* pw = getpwuid(getuid());
    ssh_test::make_bare_repository(bare_);
    work_.git({"remote", "add", "origin",
               server_->url(bare_.string(), pw != nullptr ? pw->pw_name : "root")});
  }
  void TearDown() override {
    if (!config_.empty()) fs::remove(config_);
  }

  TempDir keys_{"gc-keys"};
  TempDir repos_{"gc-repos"};
  fs::path bare_ = repos_.path() / "project.git";
  ssh_test::KeyPair key_;
  ssh_test::ScopedEnv no_agent_{"SSH_AUTH_SOCK", std::nullopt};
  std::unique_ptr<ssh_test::SshServer> server_;
  fs::path config_;
  TestRepo work_;
};

TEST_F(SshPassphraseTest, EncryptedKeyAsksThroughTheWindowOnly) {
  const std::string key = key_.private_path.string();
  {
    auto fetched = gitclient::fetch(work_.str(), std::nullopt);
    ASSERT_FALSE(fetched.ok());
    EXPECT_NE(fetched.error().chain().find("SSH key " + key +
                                           " is protected by a passphrase: add it to ssh-agent "
                                           "or enter the passphrase in the window"),
              std::string::npos)
        << fetched.error().chain();
  }
  {
    auto prompts = NetworkPrompts::create();
    NetworkPromptGuard guard(prompts);
    auto fetched = gitclient::fetch(work_.str(), std::nullopt);
    ASSERT_FALSE(fetched.ok());
    auto request = prompts->passphrase_request();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->key_path, key);
    EXPECT_FALSE(request->refused);
  }
  {
    auto prompts =
        NetworkPrompts::create(std::nullopt, EnteredPassphrase{key, SecretString("not it")});
    NetworkPromptGuard guard(prompts);
    auto fetched = gitclient::fetch(work_.str(), std::nullopt);
    ASSERT_FALSE(fetched.ok());
    EXPECT_NE(fetched.error().chain().find("SSH key " + key +
                                           " could not be opened with that passphrase"),
              std::string::npos);
    prompts->note_failure(fetched.error().chain());
    auto request = prompts->passphrase_request();
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->refused);
  }
  {
    auto prompts =
        NetworkPrompts::create(std::nullopt, EnteredPassphrase{key, SecretString("open sesame")});
    NetworkPromptGuard guard(prompts);
    auto fetched = gitclient::fetch(work_.str(), std::nullopt);
    ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
    EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), git_in(bare_, {"rev-parse", "main"}));
    EXPECT_FALSE(prompts->passphrase_request().has_value());
  }
}

}  // namespace
