// Fetch, pull and push end to end over SSH: the engine's remote operations,
// libgit2, the registered SSH transport, OpenSSH's sshd and a real
// ssh-agent; results checked with the git command line on both sides.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/remote_ops.h"
#include "ssh_test_support.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using ssh_test::Agent;
using ssh_test::git_in;
using ssh_test::KeyPair;
using ssh_test::ScopedEnv;
using ssh_test::SshServer;
using testing_support::TestRepo;

// Runs the engine's fetch, pull and push over SSH against a real sshd. The fixture makes one
// ed25519 key, which the agent holds, and seeds a bare repository from a work repository. start()
// then launches sshd accepting only that key, trusts it in known_hosts and points origin at it.
// Tests check results with git on both sides and with the server's count of accepted logins, which
// shows how many sessions an operation used. Some tests run git itself through GIT_SSH_COMMAND to
// compare error text. A parameterised suite checks that custom SSH command settings are refused
// before any connection.
std::string current_user() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "root";
}

// Each test gets fresh temporary key and repository directories, an agent already holding the user
// key, and SSH_AUTH_SOCK pointing at it for the fixture's lifetime.
class SshRemoteTest : public ::testing::Test {
 protected:
  // The initial push fills the bare repository, and the fetch creates refs/remotes/origin/main,
  // which tracking() and the diverged-push test rely on.
  void SetUp() override {
    user_key_ = ssh_test::make_key(keys_.path(), "id_ed25519", "ed25519");
    agent_.add(user_key_);
    bare_ = repos_.path() / "project.git";
    git_in(repos_.path(), {"init", "-q", "--bare", "-b", "main", bare_.string()});
    work_.commit_files({{"README.md", "hello\n"}, {"src/lib.txt", "one\ntwo\n"}}, "initial");
    work_.git({"push", "-q", bare_.string(), "main:main"});
    work_.git({"fetch", "-q", bare_.string(), "+refs/heads/*:refs/remotes/origin/*"});
  }

  // Starts sshd and points origin at it; known_hosts trusts the server.
  void start(std::optional<uint16_t> port = std::nullopt) {
    // With no port given the server picks one; start(22) asks for the scp-like test's fixed port.
    server_ = std::make_unique<SshServer>(std::vector<KeyPair>{user_key_},
                                          std::vector<std::string>{}, port);
    // If the server failed to start, known_hosts and origin are left untouched; each test then
    // asserts started() and prints start_error().
    if (!server_->started()) return;
    ssh_test::write_known_hosts(server_->known_hosts_line() + "\n");
    point_origin_at(server_->url(bare_.string(), current_user()));
  }

  // Removing the remote also drops the branch.main settings that point at it, so they are written
  // again; fetch, pull and push with no remote name depend on them. The remove is allowed to fail,
  // since origin does not exist the first time.
  void point_origin_at(const std::string& url) {
    work_.git({"remote", "remove", "origin"}, false);
    work_.git({"remote", "add", "origin", url});
    work_.git({"config", "branch.main.remote", "origin"});
    work_.git({"config", "branch.main.merge", "refs/heads/main"});
  }

  // The commit the server's main points at.
  std::string server_head() const { return git_in(bare_, {"rev-parse", "main"}); }
  // The commit origin/main points at in the work repository.
  std::string tracking() const { return ssh_test::trim(work_.git({"rev-parse", "origin/main"})); }

  testing_support::TempDir keys_{"gc-keys"};
  testing_support::TempDir repos_{"gc-repos"};
  KeyPair user_key_;
  Agent agent_;
  // Declared after agent_ so the agent exists when SSH_AUTH_SOCK is set from its socket.
  ScopedEnv auth_sock_{"SSH_AUTH_SOCK", agent_.socket()};
  fs::path bare_;
  TestRepo work_;
  std::unique_ptr<SshServer> server_;
};

// accepted_logins counts sessions: 1 after the first fetch shows the whole fetch used one session,
// and 2 after the second shows the next fetch opened exactly one more.
TEST_F(SshRemoteTest, FetchUsesOneSessionPerOperation) {
  start();
  ASSERT_TRUE(server_->started()) << server_->start_error();
  const std::string before_head = work_.head();
  const std::string remote_commit =
      ssh_test::commit_on_server(bare_, "new.txt", "fresh\n", "server change");

  auto fetched = fetch(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  // fetch returns the name of the remote it used.
  EXPECT_EQ(*fetched, "origin");
  EXPECT_EQ(tracking(), remote_commit);
  // A fetch moves only the tracking ref, never HEAD.
  EXPECT_EQ(work_.head(), before_head);
  EXPECT_EQ(work_.git_result({"fsck", "--no-dangling"}).status, 0);
  EXPECT_EQ(ssh_test::trim(work_.git({"show", "origin/main:new.txt"})), "fresh");
  EXPECT_EQ(server_->accepted_logins(), 1);

  // A second fetch in the same process: registration reused, one more session.
  const std::string second =
      ssh_test::commit_on_server(bare_, "new.txt", "fresher\n", "second change");
  // Naming the remote explicitly must behave like the default.
  auto again = fetch(work_.str(), std::string("origin"));
  ASSERT_TRUE(again.ok()) << again.error().chain();
  EXPECT_EQ(tracking(), second);
  EXPECT_EQ(server_->accepted_logins(), 2);
}

TEST_F(SshRemoteTest, PullFastForwardsOverSsh) {
  start();
  ASSERT_TRUE(server_->started()) << server_->start_error();
  const std::string remote_commit =
      ssh_test::commit_on_server(bare_, "src/lib.txt", "one\ntwo\nthree\n", "extend");

  // The local branch is behind the server, so pull must fast-forward. HEAD, the file content, a
  // clean status and the reflog message all have to agree.
  auto pulled = pull(work_.str(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().chain();
  EXPECT_EQ(work_.head(), remote_commit);
  EXPECT_EQ(work_.read("src/lib.txt"), "one\ntwo\nthree\n");
  EXPECT_EQ(work_.git({"status", "--porcelain=v2"}), "");
  EXPECT_EQ(ssh_test::trim(work_.git({"reflog", "-1", "--format=%gs", "main"})),
            "pull: fast-forward");
}

// One login for the whole push, and the server's branch and file content must show the local
// commit.
TEST_F(SshRemoteTest, PushUpdatesTheServerBranch) {
  start();
  ASSERT_TRUE(server_->started()) << server_->start_error();
  const std::string local = work_.commit_files({{"pushed.txt", "over ssh\n"}}, "local work");

  auto pushed = push(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(server_head(), local);
  EXPECT_EQ(git_in(bare_, {"show", "main:pushed.txt"}), "over ssh");
  EXPECT_EQ(ssh_test::run({"git", "-C", bare_.string(), "fsck", "--no-dangling"}).status, 0);
  EXPECT_EQ(server_->accepted_logins(), 1);
}

// Both sides committed since the last fetch, so the push is not a fast-forward. The error must
// start with the step "git push origin main: " and the server's branch must be unchanged.
TEST_F(SshRemoteTest, PushOfDivergedBranchFails) {
  start();
  ASSERT_TRUE(server_->started()) << server_->start_error();
  const std::string remote_commit = ssh_test::commit_on_server(bare_, "s.txt", "s\n", "server");
  work_.commit_files({{"l.txt", "l\n"}}, "local");

  auto pushed = push(work_.str(), std::nullopt);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().chain().rfind("git push origin main: ", 0), 0u)
      << pushed.error().chain();
  EXPECT_EQ(server_head(), remote_commit);
}

// Each accepted address form reaches the SSH transport.
TEST_F(SshRemoteTest, EveryRegisteredSchemeFetches) {
  // Each scheme form, including upper-case "SSH", must reach the same transport and fetch.
  start();
  ASSERT_TRUE(server_->started()) << server_->start_error();
  const std::string port = std::to_string(server_->port());
  const std::string remote_commit = ssh_test::commit_on_server(bare_, "a.txt", "a\n", "a");
  for (const std::string scheme : {"ssh", "git+ssh", "ssh+git", "SSH"}) {
    SCOPED_TRACE(scheme);
    point_origin_at(scheme + "://" + current_user() + "@127.0.0.1:" + port + bare_.string());
    // Deleting the tracking ref first makes each fetch recreate it, so a fetch that silently did
    // nothing cannot pass the check below.
    work_.git({"update-ref", "-d", "refs/remotes/origin/main"});
    auto fetched = fetch(work_.str(), std::nullopt);
    ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
    EXPECT_EQ(tracking(), remote_commit);
  }
}

// The URL has no user and USER names an account that does not exist, so the login only succeeds if
// credential.username supplies the name.
TEST_F(SshRemoteTest, UserNameFromCredentialUsername) {
  start();
  ASSERT_TRUE(server_->started()) << server_->start_error();
  point_origin_at("ssh://127.0.0.1:" + std::to_string(server_->port()) + bare_.string());
  work_.git({"config", "credential.username", current_user()});
  ScopedEnv user("USER", "no-such-user-here");
  auto fetched = fetch(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(tracking(), server_head());
}

// git's way of running ssh against the test server, for comparing messages.
std::string git_ssh_command() {
  // -F /dev/null ignores the user's config, BatchMode forbids prompts, StrictHostKeyChecking uses
  // the test known_hosts, and IdentityFile=none leaves only the agent's keys, matching what the
  // built-in transport has here.
  return "ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=" +
         ssh_test::known_hosts_path().string() + " -o IdentityFile=none";
}

// The server's standard error follows the step and the cause, as git shows it.
TEST_F(SshRemoteTest, MissingRepositoryReportsTheExitStatusAndTheServersWords) {
  // The expected chain has the step, the remote exit status and the libgit2 class on one line,
  // then the server's standard-error line. git's own output must start with that same complaint
  // line.
  start();
  ASSERT_TRUE(server_->started()) << server_->start_error();
  const std::string absent = (repos_.path() / "absent.git").string();
  point_origin_at(server_->url(absent, current_user()));
  auto fetched = fetch(work_.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  const std::string complaint = "fatal: '" + absent + "' does not appear to be a git repository";
  EXPECT_EQ(
      fetched.error().chain(),
      "git fetch origin: remote Git command exited with status 128; class=Net(12)\n" + complaint);

  const auto git = ssh_test::run({"env", "SSH_AUTH_SOCK=" + agent_.socket(),
                                  "GIT_SSH_COMMAND=" + git_ssh_command(), "git", "-C", work_.str(),
                                  "fetch", "origin"});
  EXPECT_NE(git.status, 0);
  EXPECT_EQ(git.err.rfind(complaint + "\n", 0), 0u) << git.err;
}

// An agent holding several keys ahead of the accepted one meets a server that
// allows fewer attempts: the server disconnects, and the fetch ends at once
// with the server's reason, as OpenSSH's own client does.
TEST_F(SshRemoteTest, ServerThatEndsAuthenticationEndsTheFetchWithItsReason) {
  // Three spare keys are added ahead of the user key. With MaxAuthTries 2 the server disconnects
  // before the accepted key is offered, so the login can only fail.
  Agent crowded;
  for (int i = 0; i < 3; ++i) {
    crowded.add(ssh_test::make_key(keys_.path(), "spare" + std::to_string(i), "ed25519"));
  }
  crowded.add(user_key_);
  ScopedEnv auth_sock("SSH_AUTH_SOCK", crowded.socket());
  server_ = std::make_unique<SshServer>(std::vector<KeyPair>{user_key_},
                                        std::vector<std::string>{"MaxAuthTries 2"});
  ASSERT_TRUE(server_->started()) << server_->start_error();
  ssh_test::write_known_hosts(server_->known_hosts_line() + "\n");
  point_origin_at(server_->url(bare_.string(), current_user()));
  // The fingerprint taken before the fetch must match afterwards: a failed authentication changes
  // nothing in the repository.
  const std::string before = work_.state_fingerprint();

  auto fetched = fetch(work_.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().chain(),
            "git fetch origin: SSH: server closed the connection during authentication: Too many "
            "authentication failures; class=Ssh(23); code=Auth(-16)");
  EXPECT_EQ(work_.state_fingerprint(), before);
  EXPECT_EQ(server_->accepted_logins(), 0);

  // git with OpenSSH, given the same crowded agent, must show the same server reason.
  const auto git = ssh_test::run({"env", "SSH_AUTH_SOCK=" + crowded.socket(),
                                  "GIT_SSH_COMMAND=" + git_ssh_command(), "git", "-C", work_.str(),
                                  "fetch", "origin"});
  EXPECT_NE(git.status, 0);
  EXPECT_NE(git.err.find("Too many authentication failures"), std::string::npos) << git.err;
}

// known_hosts is emptied after start(), so the server is unknown. The fetch must fail without
// changing the repository and without adding the server's key to known_hosts.
TEST_F(SshRemoteTest, UntrustedServerFailsTheFetch) {
  start();
  ASSERT_TRUE(server_->started()) << server_->start_error();
  ssh_test::write_known_hosts("");
  const std::string before = work_.state_fingerprint();
  auto fetched = fetch(work_.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().chain().rfind(
                "git fetch origin: SSH: unknown SSH host key; verify and add it to "
                "~/.ssh/known_hosts first",
                0),
            0u)
      << fetched.error().chain();
  EXPECT_EQ(work_.state_fingerprint(), before);
  EXPECT_EQ(ssh_test::read_file(ssh_test::known_hosts_path()), "");
}

// Each case sets core.sshCommand, an environment variable, or both, to trigger the refusal.
struct CustomCommandCase {
  const char* name;
  const char* config_value;  // core.sshCommand; nullptr = unset
  const char* env_name;      // set to `env_value`; nullptr = none
  const char* env_value;
};

// Runs the SshRemoteTest fixture once per CustomCommandCase.
class SshCustomCommand : public SshRemoteTest,
                         public ::testing::WithParamInterface<CustomCommandCase> {};

// Both fetch and push are tried, and each error must start with its own step followed by the
// refusal text.
TEST_P(SshCustomCommand, IsRefusedBeforeConnecting) {
  const CustomCommandCase& c = GetParam();
  start();
  ASSERT_TRUE(server_->started()) << server_->start_error();
  if (c.config_value != nullptr) work_.git({"config", "core.sshCommand", c.config_value});
  std::optional<ScopedEnv> env;
  if (c.env_name != nullptr) env.emplace(c.env_name, std::string(c.env_value));

  // Only log lines written after this offset are searched, so the server's own start-up lines
  // cannot count as a connection.
  const std::size_t log_mark = server_->log().size();
  // Turns the fetch Result into a Status so it can be checked the same way as push's.
  const Status fetched = [&]() -> Status {
    auto r = fetch(work_.str(), std::nullopt);
    if (!r.ok()) return r.error();
    return {};
  }();
  const Status pushed = push(work_.str(), std::nullopt);
  const std::string refusal = "custom SSH commands are unsupported by the built-in SSH transport";
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().chain().rfind("git fetch origin: " + refusal, 0), 0u)
      << fetched.error().chain();
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().chain().rfind("git push origin main: " + refusal, 0), 0u)
      << pushed.error().chain();
  // Neither operation reached the server (sshd-test waits until the server
  // has logged its start-up probe, so the mark is after it).
  EXPECT_EQ(server_->log().find("Connection from", log_mark), std::string::npos) << server_->log();
  // No login as well as no logged connection: the refusal comes before any network use.
  EXPECT_EQ(server_->accepted_logins(), 0);
}

// The empty values are included: a setting that is present but empty is still refused.
const CustomCommandCase kCustomCommands[] = {
    {"core_ssh_command", "ssh -i /tmp/key", nullptr, nullptr},
    {"empty_core_ssh_command", "", nullptr, nullptr},
    {"git_ssh_command", nullptr, "GIT_SSH_COMMAND", "ssh -v"},
    {"empty_git_ssh_command", nullptr, "GIT_SSH_COMMAND", ""},
    {"git_ssh", nullptr, "GIT_SSH", "/usr/bin/ssh"},
    {"empty_git_ssh", nullptr, "GIT_SSH", ""},
};

// Each instance is named after its case's name field so failures identify the setting.
INSTANTIATE_TEST_SUITE_P(Settings, SshCustomCommand, ::testing::ValuesIn(kCustomCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// The scp-like form always means port 22: this needs a server there, which
// only works where the tests may bind 127.0.0.1:22 and nothing else has.
TEST_F(SshRemoteTest, ScpLikeAddressOnPort22) {
  // Port 22 may be taken or not allowed, so a failed start skips the test instead of failing it.
  start(22);
  if (!server_->started()) GTEST_SKIP() << "no sshd on 127.0.0.1:22: " << server_->start_error();
  // The scp-like form user@host:path carries no port.
  point_origin_at(current_user() + "@127.0.0.1:" + bare_.string());
  // For the default port, known_hosts uses the bare host name without brackets or port, so this
  // entry is what must match.
  ssh_test::write_known_hosts("127.0.0.1 " + server_->host_key().public_line() + "\n");
  const std::string remote_commit = ssh_test::commit_on_server(bare_, "scp.txt", "x\n", "scp");
  auto pulled = pull(work_.str(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().chain();
  EXPECT_EQ(work_.head(), remote_commit);
  const std::string local = work_.commit_files({{"back.txt", "y\n"}}, "back");
  auto pushed = push(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(server_head(), local);
}

}  // namespace
}  // namespace gitclient
