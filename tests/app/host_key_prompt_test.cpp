// The unknown SSH host key band against a real sshd: shown after a fetch
// from the window with the key's SHA256 fingerprint, "Trust and connect"
// records a hashed entry OpenSSH finds and fetches again, Escape dismisses,
// a changed key offers nothing, and a dispatched fetch keeps refusing.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "app_fixture.h"
#include "transport/ssh_test_support.h"
#include "window_driver.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using ssh_test::KeyPair;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TestRepo;

// Reads the login name of the user running the test from the passwd database, falling back to
// "root" when getpwuid finds no entry; the name becomes the SSH user in the remote URL.
std::string current_user() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "root";
}

// Each test starts from one fixture: a fresh ed25519 user key loaded into an agent, an SSH server
// accepting only that key, an empty known_hosts, a bare repository served over SSH as origin, and
// an app with a drawn 1200x800 window.
class HostKeyPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_key_ = ssh_test::make_key(keys_.path(), "id_ed25519", "ed25519");
    agent_.add(user_key_);
    server_ = std::make_unique<ssh_test::SshServer>(std::vector<KeyPair>{user_key_});
    ASSERT_TRUE(server_->started()) << server_->start_error();
    // Emptying known_hosts means the server's host key is unknown when every test begins, which is
    // what raises the prompt.
    ssh_test::write_known_hosts("");
    bare_ = keys_.path() / "project.git";
    ssh_test::make_bare_repository(bare_);
    work_.commit_files({{"a.txt", "a\n"}}, "initial");
    work_.git({"remote", "add", "origin", server_->url(bare_.string(), current_user())});
    app_ = testing::app_for_repo(work_);
    ASSERT_TRUE(app_);
    window_.emplace(*app_, 1200, 800);
    window_->frame();
  }

  // Frames until the remote operation has ended (its worker runs in real time).
  void finish_remote() {
    window_->frame();
    // Waits at most 600 rounds of 20 ms, about 12 seconds, drawing a frame each round so the app
    // can pick up the worker's result.
    for (int i = 0; i < 600 && app_->state().remote_active; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      window_->frame();
    }
    ASSERT_FALSE(app_->state().remote_active) << "the remote operation is still running";
    // One more frame so the band or error produced by the finished operation is drawn and its
    // controls can be looked up.
    window_->frame();
  }

  // Computes the fingerprint with ssh-keygen, independently of the app. `ssh-keygen -l` prints the
  // bit count and then the fingerprint, so the second token is kept, e.g. "256 SHA256:..." gives
  // "SHA256:...".
  std::string keygen_fingerprint() {
    const fs::path file = keys_.path() / "host.pub";
    ssh_test::write_file(file, server_->host_key().public_line() + "\n");
    const RunResult r = run({"ssh-keygen", "-l", "-E", "sha256", "-f", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string bits, fingerprint;
    in >> bits >> fingerprint;
    return fingerprint;
  }

  // rev-parse output keeps its trailing newline, so callers trim it before comparing.
  std::string tracking() { return work_.git_result({"rev-parse", "origin/main"}).out; }

  TempDir keys_{"gc-keys"};
  KeyPair user_key_;
  ssh_test::Agent agent_;
  // Members are built in declaration order, so agent_ exists before its socket path is put into
  // SSH_AUTH_SOCK for the rest of the test.
  ssh_test::ScopedEnv auth_sock_{"SSH_AUTH_SOCK", agent_.socket()};
  std::unique_ptr<ssh_test::SshServer> server_;
  fs::path bare_;
  TestRepo work_;
  std::unique_ptr<GitClientApp> app_;
  std::optional<testing::WindowDriver> window_;
};

TEST_F(HostKeyPromptTest, TrustAndConnectRecordsTheKeyAndFetches) {
  // The test requires start_remote to return false here. The refusal over the unknown key is only
  // seen in the state once finish_remote lets the worker end.
  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote();
  ASSERT_TRUE(app_->state().host_key_prompt);
  EXPECT_NE(app_->state().status_error.value_or("").find("unknown SSH host key"),
            std::string::npos);
  const shell::AccessNode* band = window_->control(ID_HOST_KEY);
  ASSERT_NE(band, nullptr);
  // The band's accessible name spells out host, port, key type and fingerprint, and the
  // fingerprint must match what ssh-keygen reports for the server's key.
  EXPECT_EQ(band->name, "Unknown host key for 127.0.0.1 port " + std::to_string(server_->port()) +
                            ": ssh-ed25519 " + keygen_fingerprint());
  const shell::AccessNode* trust = window_->control(ID_HOST_KEY_TRUST);
  ASSERT_NE(trust, nullptr);
  EXPECT_EQ(trust->name, "Trust this host key, add it to known_hosts and connect");
  ASSERT_NE(window_->control(ID_HOST_KEY_CANCEL), nullptr);
  // Showing the band writes nothing: known_hosts stays empty until the user trusts the key.
  EXPECT_EQ(ssh_test::read_file(ssh_test::known_hosts_path()), "");

  // The click closes the prompt at once and starts a new fetch, which finish_remote then waits
  // for.
  window_->click(ID_HOST_KEY_TRUST);
  EXPECT_FALSE(app_->state().host_key_prompt);
  finish_remote();
  EXPECT_FALSE(app_->state().status_error) << *app_->state().status_error;
  EXPECT_EQ(window_->control(ID_HOST_KEY), nullptr);
  // `ssh-keygen -F` exits with 0 only when an entry for the host is found, hashed entries
  // included. This proves OpenSSH itself can use what the app wrote.
  const RunResult found =
      run({"ssh-keygen", "-F", server_->host_text(), "-f", ssh_test::known_hosts_path().string()});
  EXPECT_EQ(found.status, 0) << found.err;
  // The tracking branch matching the server's main shows the repeated fetch succeeded.
  EXPECT_EQ(ssh_test::trim(tracking()), ssh_test::git_in(bare_, {"rev-parse", "main"}));
}

TEST_F(HostKeyPromptTest, EnterTrustsAndEscapeCancels) {
  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote();
  ASSERT_TRUE(app_->state().host_key_prompt);
  // Escape dismisses the band without touching known_hosts, so the next fetch must prompt again.
  window_->key(shell::Key::Escape);
  window_->frame();
  EXPECT_FALSE(app_->state().host_key_prompt);
  EXPECT_EQ(window_->control(ID_HOST_KEY), nullptr);
  EXPECT_EQ(ssh_test::read_file(ssh_test::known_hosts_path()), "");

  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote();
  ASSERT_TRUE(app_->state().host_key_prompt);
  // Enter while the band is shown acts as Trust and restarts the fetch.
  window_->key(shell::Key::Enter);
  finish_remote();
  EXPECT_FALSE(app_->state().status_error) << *app_->state().status_error;
  EXPECT_EQ(ssh_test::trim(tracking()), ssh_test::git_in(bare_, {"rev-parse", "main"}));
}

// A push goes to the push URL: its server's key is the one offered.
TEST_F(HostKeyPromptTest, PushOffersThePushServersKey) {
  // Fetches go to a local path and only pushes go to the SSH server, so any prompt that appears
  // can only come from the push.
  const fs::path local = keys_.path() / "local.git";
  ssh_test::make_bare_repository(local);
  work_.git({"remote", "set-url", "origin", local.string()});
  work_.git(
      {"remote", "set-url", "--push", "origin", server_->url(bare_.string(), current_user())});
  // An upstream for main lets the push run without naming a remote or branch.
  work_.git({"config", "branch.main.remote", "origin"});
  work_.git({"config", "branch.main.merge", "refs/heads/main"});
  // Seeds the served repository with main through its file path, so the later push only has to add
  // one commit.
  work_.git({"push", "-q", "-f", bare_.string(), "main:main"});
  const std::string local_commit = work_.commit_files({{"b.txt", "b\n"}}, "to push");

  ASSERT_FALSE(app_->start_remote(RemoteKind::Push, std::nullopt, std::nullopt));
  finish_remote();
  ASSERT_TRUE(app_->state().host_key_prompt) << app_->state().status_error.value_or("");
  // The offered key belongs to the push server, which the prompt's port shows.
  EXPECT_EQ(app_->state().host_key_prompt->port, server_->port());
  window_->click(ID_HOST_KEY_TRUST);
  finish_remote();
  EXPECT_FALSE(app_->state().status_error) << *app_->state().status_error;
  EXPECT_EQ(ssh_test::git_in(bare_, {"rev-parse", "main"}), local_commit);
}

TEST_F(HostKeyPromptTest, ChangedKeyOffersNoTrust) {
  const KeyPair other = ssh_test::make_key(keys_.path(), "other", "ed25519");
  const std::string listed = server_->host_text() + " " + other.public_line() + "\n";
  ssh_test::write_known_hosts(listed);
  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote();
  EXPECT_FALSE(app_->state().host_key_prompt);
  EXPECT_EQ(window_->control(ID_HOST_KEY_TRUST), nullptr);
  EXPECT_NE(app_->state().status_error.value_or("").find("The server key changed at line 1"),
            std::string::npos);
  // A changed key leaves known_hosts exactly as it was.
  EXPECT_EQ(ssh_test::read_file(ssh_test::known_hosts_path()), listed);
}

TEST_F(HostKeyPromptTest, DispatchedFetchKeepsRefusingWithoutAnOffer) {
  // The same invocation id is used later to poll this dispatch's lifecycle.
  const shell::InvocationId id{3, 3, 3};
  // Ok only means the dispatch was accepted; the fetch runs afterwards and reports through
  // lifecycle events.
  ASSERT_EQ(app_->dispatch_with_lifecycle(shell::ActionClass::Change, OPERATION_TYPE,
                                          to_json(GitClientOperation{op::Fetch{"origin"}}), id)
                .kind,
            shell::DispatchOutcome::Kind::Ok);
  std::optional<shell::LifecycleEvent> event;
  // Polls for up to 600 rounds of 20 ms, skipping Progress events until one that ends the
  // invocation arrives.
  for (int i = 0; i < 600; ++i) {
    event = app_->poll_lifecycle(id);
    if (event && event->kind != shell::LifecycleEvent::Kind::Progress) break;
    usleep(20 * 1000);
  }
  ASSERT_TRUE(event);
  ASSERT_EQ(event->kind, shell::LifecycleEvent::Kind::Failed);
  EXPECT_NE(event->message.find("unknown SSH host key; verify and add it to ~/.ssh/known_hosts "
                                "first"),
            std::string::npos)
      << event->message;
  // A dispatched fetch never raises the interactive prompt and never writes known_hosts.
  EXPECT_FALSE(app_->state().host_key_prompt);
  EXPECT_EQ(ssh_test::read_file(ssh_test::known_hosts_path()), "");
}

}  // namespace
}  // namespace gitclient
