// Window prompts against real servers: the sign-in band after a fetch from
// the window meets lighttpd's 401 with no helper answer (typed into with the
// keyboard, refused and asked again, remembered through git credential-store
// once accepted, cancelled), and the passphrase band for an encrypted key
// file against sshd. Dispatched operations (scripts, --invoke) keep failing
// with their messages and show no band. Secrets never reach the automation
// tree or the status line.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app_fixture.h"
#include "transport/http_test_support.h"
#include "transport/ssh_test_support.h"
#include "window_driver.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using http_test::Lighttpd;
using testing::WindowDriver;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TestRepo;

constexpr shell::Modifiers kShift{true, false, false, false};

// True when `secret` appears anywhere in the controls' texts.
bool tree_mentions(const shell::AccessNode& node, const std::string& secret) {
  if (node.name.find(secret) != std::string::npos || node.value.find(secret) != std::string::npos ||
      node.description.find(secret) != std::string::npos)
    return true;
  for (const auto& child : node.children) {
    if (tree_mentions(child, secret)) return true;
  }
  return false;
}

// Frames until the remote operation has ended (its worker runs in real time).
void finish_remote(GitClientApp& app, WindowDriver& window) {
  window.frame();
  for (int i = 0; i < 600 && app.state().remote_active; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window.frame();
  }
  ASSERT_FALSE(app.state().remote_active) << "the remote operation is still running";
  window.frame();
}

// Runs a dispatched fetch (as --invoke does) to its end; returns its event.
std::optional<shell::LifecycleEvent> dispatched_fetch(GitClientApp& app) {
  const shell::InvocationId id{7, 7, 7};
  const auto started =
      app.dispatch_with_lifecycle(shell::ActionClass::Change, OPERATION_TYPE,
                                  to_json(GitClientOperation{op::Fetch{"origin"}}), id);
  EXPECT_EQ(started.kind, shell::DispatchOutcome::Kind::Ok);
  std::optional<shell::LifecycleEvent> event;
  for (int i = 0; i < 600; ++i) {
    event = app.poll_lifecycle(id);
    if (event && event->kind != shell::LifecycleEvent::Kind::Progress) break;
    usleep(20 * 1000);
  }
  return event;
}

class SignInPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bare_ = http_test::make_bare(server_.repos(), "private.git");
    http_test::seed_and_point(work_, bare_, server_.url("private.git"));
    work_.git({"config", "credential.helper", "store --file " + store_.string()});
    server_commit_ = http_test::commit_on_server(bare_, "n.txt", "n\n", "server");
    app_ = testing::app_for_repo(work_);
    ASSERT_TRUE(app_);
    window_.emplace(*app_, 1200, 800);
    window_->frame();
  }

  std::string origin() const { return "http://" + server_.host(); }
  std::string tracking() {
    return http_test::trim(work_.git_result({"rev-parse", "origin/main"}).out);
  }
  // What git fills for alice from the configured helpers ("" none).
  std::string git_fill() {
    const RunResult r = run({"git", "-C", work_.str(), "credential", "fill"}, {},
                            "protocol=http\nhost=" + server_.host() + "\nusername=alice\n\n");
    const std::size_t at = r.out.find("password=");
    if (r.status != 0 || at == std::string::npos) return "";
    return http_test::trim(r.out.substr(at + 9, r.out.find('\n', at) - at - 9));
  }

  Lighttpd server_{Lighttpd::Options{std::nullopt, std::string("alice:s3cret\n")}};
  TempDir tools_{"gc-cred"};
  fs::path store_ = tools_.path() / "store";
  fs::path bare_;
  TestRepo work_;
  std::string server_commit_;
  std::unique_ptr<GitClientApp> app_;
  std::optional<WindowDriver> window_;
};

TEST_F(SignInPromptTest, KeyboardSignInIsRefusedThenAcceptedAndRemembered) {
  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote(*app_, *window_);
  ASSERT_TRUE(app_->state().sign_in_prompt);
  const shell::AccessNode* band = window_->control(ID_SIGN_IN);
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->name, "Sign in to " + origin());
  for (const auto& [id, name] : std::initializer_list<std::pair<std::string_view, std::string>>{
           {ID_SIGN_IN_USER, "User name"},
           {ID_SIGN_IN_PASSWORD, "Password or token"},
           {ID_SIGN_IN_REMEMBER, "Remember the password or token with the Git credential helpers"},
           {ID_SIGN_IN_SUBMIT, "Sign in with this user name and password or token"},
           {ID_SIGN_IN_CANCEL, "Cancel the sign-in"}}) {
    const shell::AccessNode* n = window_->control(id);
    ASSERT_NE(n, nullptr) << id;
    EXPECT_EQ(n->name, name);
  }
  // No user name known: the user field has the keyboard.
  EXPECT_TRUE(window_->control(ID_SIGN_IN_USER)->focused);

  window_->type("alice");
  window_->key(shell::Key::Tab);
  window_->type("wrong-one");
  window_->frame();
  const shell::AccessNode* password = window_->control(ID_SIGN_IN_PASSWORD);
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(password->masked);
  EXPECT_TRUE(password->focused);
  EXPECT_EQ(password->value, "");
  EXPECT_FALSE(tree_mentions(app_->accessibility(), "wrong-one"));
  window_->key(shell::Key::Tab);  // to Remember: Space ticks it
  window_->type(" ");
  EXPECT_TRUE(app_->state().sign_in_remember);
  window_->key(shell::Key::Enter);
  EXPECT_FALSE(app_->state().sign_in_prompt);
  EXPECT_EQ(app_->state().sign_in_password_input.text(), "");  // wiped at once
  finish_remote(*app_, *window_);

  // Refused: asked again, saying so, with the user name kept.
  ASSERT_TRUE(app_->state().sign_in_prompt);
  EXPECT_EQ(window_->control(ID_SIGN_IN)->name,
            "Sign-in to " + origin() + " was refused: check the user name and password or token");
  EXPECT_EQ(app_->state().sign_in_user_input.text(), "alice");
  EXPECT_TRUE(window_->control(ID_SIGN_IN_PASSWORD)->focused);
  EXPECT_FALSE(app_->state().sign_in_remember);
  EXPECT_EQ(git_fill(), "");  // a refused sign-in is never stored
  EXPECT_EQ(app_->state().status_error.value_or("").find("wrong-one"), std::string::npos);

  window_->type("s3cret");
  window_->key(shell::Key::Tab, kShift);  // back to the user name, then round to Remember
  window_->key(shell::Key::Tab, kShift);
  EXPECT_EQ(app_->state().focus, Focus::SignInRemember);
  window_->type(" ");
  window_->key(shell::Key::Enter);
  finish_remote(*app_, *window_);
  EXPECT_FALSE(app_->state().sign_in_prompt);
  EXPECT_EQ(window_->control(ID_SIGN_IN), nullptr);
  EXPECT_FALSE(app_->state().status_error) << *app_->state().status_error;
  EXPECT_EQ(tracking(), server_commit_);
  // Remembered through the helper, as git credential approve stores it.
  EXPECT_EQ(git_fill(), "s3cret");
  EXPECT_EQ(http_test::read_file(store_),
            "http://alice:s3cret@127.0.0.1%3a" + server_.port() + "\n");

  // The next fetch signs in from the helper without a band.
  http_test::commit_on_server(bare_, "m.txt", "m\n", "again");
  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote(*app_, *window_);
  EXPECT_FALSE(app_->state().sign_in_prompt);
  EXPECT_EQ(tracking(), http_test::git_in(bare_, {"rev-parse", "main"}));
}

TEST_F(SignInPromptTest, EscapeCancelsWithAMessageAndWipesTheField) {
  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote(*app_, *window_);
  ASSERT_TRUE(app_->state().sign_in_prompt);
  window_->type("alice");
  window_->key(shell::Key::Tab);
  window_->type("half-typed");
  window_->key(shell::Key::Escape);
  window_->frame();
  EXPECT_FALSE(app_->state().sign_in_prompt);
  EXPECT_EQ(window_->control(ID_SIGN_IN), nullptr);
  EXPECT_EQ(app_->state().sign_in_password_input.text(), "");
  EXPECT_EQ(app_->state().status_error.value_or(""),
            "Sign-in to " + origin() + " cancelled; the operation did not run");
  EXPECT_NE(tracking(), server_commit_);
  EXPECT_FALSE(fs::exists(store_));

  // The Cancel button does the same.
  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote(*app_, *window_);
  ASSERT_TRUE(app_->state().sign_in_prompt);
  window_->click(ID_SIGN_IN_CANCEL);
  EXPECT_FALSE(app_->state().sign_in_prompt);
}

TEST_F(SignInPromptTest, DispatchedFetchKeepsItsMessageAndShowsNoBand) {
  const auto event = dispatched_fetch(*app_);
  ASSERT_TRUE(event);
  ASSERT_EQ(event->kind, shell::LifecycleEvent::Kind::Failed);
  EXPECT_EQ(event->message,
            "git fetch origin: authentication failed: configure a Git credential helper; "
            "class=Net(12)");
  window_->frame();
  EXPECT_FALSE(app_->state().sign_in_prompt);
  EXPECT_EQ(window_->control(ID_SIGN_IN), nullptr);
}

// Both bands in both themes, drawn from the state alone: the password and
// the passphrase show as bullets (two secrets of one length draw the same
// pixels), and the bands take the themes' colours.
TEST(SignInBandsTest, DrawInLightAndDarkWithoutTheSecrets) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  TempDir shots("gc-shots");
  for (const auto theme : {shell::ThemeKind::Light, shell::ThemeKind::Dark}) {
    const std::string name = theme == shell::ThemeKind::Light ? "light" : "dark";
    auto app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
    WindowDriver window(*app, 1000, 420, theme);
    AppState& state = app->state();
    state.sign_in_prompt = SignInPrompt{"https://git.example.com", true};
    state.sign_in_user_input.set_text("alice");
    state.sign_in_remember = true;
    state.passphrase_prompt = PassphrasePrompt{"/home/alice/.ssh/id_ed25519", false};
    std::vector<shell::Image> frames;
    for (const char* secret : {"s3cret-token", "other-secret"}) {
      state.sign_in_password_input.set_text(secret);
      state.passphrase_input.set_text(secret);
      frames.push_back(window.frame());
      EXPECT_FALSE(tree_mentions(app->accessibility(), secret));
    }
    EXPECT_EQ(frames[0].pixels, frames[1].pixels) << name;
    ASSERT_NE(window.control(ID_SIGN_IN), nullptr);
    EXPECT_EQ(window.control(ID_SIGN_IN)->name,
              "Sign-in to https://git.example.com was refused: check the user name and password "
              "or token");
    EXPECT_EQ(window.control(ID_PASSPHRASE)->name,
              "Passphrase for SSH key /home/alice/.ssh/id_ed25519");
    EXPECT_TRUE(window.control(ID_SIGN_IN_REMEMBER)->selected);
    EXPECT_TRUE(window.frame_png((shots.path() / (name + ".png")).string()));
  }
}

// The passphrase band against sshd, with an encrypted key named in
// ~/.ssh/config and no agent.
class PassphrasePromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = keys_.path() / "id_locked";
    const RunResult made = run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "open sesame", "-C",
                                "locked", "-f", key_.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto pair =
        ssh_test::parse_public_line(ssh_test::read_file(key_.string() + ".pub"), key_);
    server_ = std::make_unique<ssh_test::SshServer>(std::vector<ssh_test::KeyPair>{pair});
    ASSERT_TRUE(server_->started()) << server_->start_error();
    ssh_test::write_known_hosts(server_->known_hosts_line() + "\n");
    config_ = fs::path(std::getenv("HOME")) / ".ssh" / "config";
    ssh_test::write_file(
        config_, "Host 127.0.0.1\n  IdentityFile " + key_.string() + "\n  IdentitiesOnly yes\n");
    bare_ = keys_.path() / "project.git";
    ssh_test::make_bare_repository(bare_);
    work_.commit_files({{"a.txt", "a\n"}}, "initial");
    const passwd* pw = getpwuid(getuid());
    work_.git({"remote", "add", "origin",
               server_->url(bare_.string(), pw != nullptr ? pw->pw_name : "root")});
    app_ = testing::app_for_repo(work_);
    ASSERT_TRUE(app_);
    window_.emplace(*app_, 1200, 800);
    window_->frame();
  }
  void TearDown() override {
    if (!config_.empty()) fs::remove(config_);
  }

  TempDir keys_{"gc-keys"};
  fs::path key_;
  fs::path config_;
  ssh_test::ScopedEnv no_agent_{"SSH_AUTH_SOCK", std::nullopt};
  std::unique_ptr<ssh_test::SshServer> server_;
  fs::path bare_;
  TestRepo work_;
  std::unique_ptr<GitClientApp> app_;
  std::optional<WindowDriver> window_;
};

TEST_F(PassphrasePromptTest, WrongThenRightPassphraseFetches) {
  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote(*app_, *window_);
  ASSERT_TRUE(app_->state().passphrase_prompt);
  EXPECT_EQ(window_->control(ID_PASSPHRASE)->name, "Passphrase for SSH key " + key_.string());
  const shell::AccessNode* field = window_->control(ID_PASSPHRASE_INPUT);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->masked);
  EXPECT_TRUE(field->focused);
  EXPECT_EQ(field->name, "Passphrase of the SSH key");
  ASSERT_NE(window_->control(ID_PASSPHRASE_SUBMIT), nullptr);
  ASSERT_NE(window_->control(ID_PASSPHRASE_CANCEL), nullptr);

  window_->type("not it");
  window_->key(shell::Key::Enter);
  EXPECT_EQ(app_->state().passphrase_input.text(), "");
  finish_remote(*app_, *window_);
  ASSERT_TRUE(app_->state().passphrase_prompt);
  EXPECT_EQ(window_->control(ID_PASSPHRASE)->name,
            "Wrong passphrase for SSH key " + key_.string() + ": try again");

  window_->type("open sesame");
  EXPECT_FALSE(tree_mentions(app_->accessibility(), "open sesame"));
  window_->click(ID_PASSPHRASE_SUBMIT);
  finish_remote(*app_, *window_);
  EXPECT_FALSE(app_->state().passphrase_prompt);
  EXPECT_FALSE(app_->state().status_error) << *app_->state().status_error;
  EXPECT_EQ(http_test::trim(work_.git_result({"rev-parse", "origin/main"}).out),
            ssh_test::git_in(bare_, {"rev-parse", "main"}));
}

TEST_F(PassphrasePromptTest, EscapeCancelsAndADispatchedFetchNamesTheKey) {
  ASSERT_FALSE(app_->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  finish_remote(*app_, *window_);
  ASSERT_TRUE(app_->state().passphrase_prompt);
  window_->key(shell::Key::Escape);
  EXPECT_FALSE(app_->state().passphrase_prompt);
  EXPECT_EQ(app_->state().status_error.value_or(""),
            "Passphrase for SSH key " + key_.string() + " not given; the operation did not run");

  const auto event = dispatched_fetch(*app_);
  ASSERT_TRUE(event);
  ASSERT_EQ(event->kind, shell::LifecycleEvent::Kind::Failed);
  EXPECT_NE(event->message.find("SSH key " + key_.string() +
                                " is protected by a passphrase: add it to ssh-agent or enter "
                                "the passphrase in the window"),
            std::string::npos)
      << event->message;
  window_->frame();
  EXPECT_FALSE(app_->state().passphrase_prompt);
}

}  // namespace
}  // namespace gitclient
