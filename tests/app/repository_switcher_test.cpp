// The repository switcher, the folder dialog, new repositories and clones
// through the window and through dispatch; clones over HTTPS and SSH from
// the real test servers, checked with git.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/recent_repositories.h"
#include "app_fixture.h"
#include "transport/http_test_support.h"
#include "transport/ssh_test_support.h"
#include "window_driver.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing::change;
using testing::env_of;
using testing::WindowDriver;
using testing_support::TempDir;
using testing_support::TestRepo;

// Every shortcut in these tests is sent as Key::None plus the typed text and modifier flags, so
// Ctrl+O and Ctrl+Shift+O are told apart only by the shift flag.
shell::Event key_with(shell::Key key, std::string text, bool ctrl, bool shift) {
  shell::Event e;
  e.kind = shell::EventKind::KeyPress;
  e.key = key;
  e.text = std::move(text);
  e.modifiers.ctrl = ctrl;
  e.modifiers.shift = shift;
  return e;
}

// weakly_canonical resolves the existing part of the path and normalises the rest, so "repo/." and
// "repo" give the same string. The recent list stores paths in this form.
std::string resolved(const fs::path& p) {
  return fs::weakly_canonical(p).string();
}

// The expectations compare this output with bare values such as "refs/heads/main", so the helper's
// result is compared without a trailing newline.
std::string git_out(const fs::path& dir, const std::vector<std::string>& args) {
  return http_test::git_in(dir, args);
}

// Runs frames until the remote operation is collected (at most ~60 s).
void until_clone_ends(WindowDriver& w, GitClientApp& app) {
  // Each pass sleeps 100 ms and advances the driver by 0.1 s before drawing a frame. 600 passes
  // therefore bound the wait near 60 s, and the loop leaves as soon as remote() is empty.
  for (int i = 0; i < 600 && app.remote(); ++i) {
    usleep(100 * 1000);
    w.wait(0.1);
    w.frame();
  }
  // ASSERT_FALSE only returns from this helper, so a caller keeps running after a timeout unless
  // it checks for fatal failures itself.
  ASSERT_FALSE(app.remote()) << "the clone did not end";
}

// Both repositories get one commit each, and the app starts on first, so every test begins with
// first as the open root and second as a valid folder to switch to.
class SwitcherTest : public ::testing::Test {
 protected:
  SwitcherTest() {
    first.commit_files({{"a.txt", "a\n"}}, "first");
    second.commit_files({{"b.txt", "b\n"}}, "second");
    app = testing::app_for_repo(first);
  }
  TestRepo first;
  TestRepo second;
  std::unique_ptr<GitClientApp> app;
};

TEST_F(SwitcherTest, RecentListIsPersistedNewestFirstAndOpensByKeyboard) {
  WindowDriver w(*app, 1280, 800);
  w.frame();  // loads the list: the repository it started with is first
  // OpenRepository takes the folder as a JSON path. The root is reported with a trailing slash,
  // and the snapshot name is the folder's last component.
  ASSERT_EQ(change(*app, R"({"OpenRepository":{"path":")" + second.str() + R"("}})").kind,
            shell::DispatchOutcome::Kind::Ok);
  EXPECT_EQ(app->state().root, second.str() + "/");
  EXPECT_EQ(app->state().snapshot.name, second.path().filename().string());
  // Opened again through a subfolder-free other spelling: still one entry.
  ASSERT_EQ(change(*app, R"({"OpenRepository":{"path":")" + second.str() + R"(/."}})").kind,
            shell::DispatchOutcome::Kind::Ok);
  // The list is read back only after a frame. Newest comes first, both entries are in resolved
  // form, and opening "second/." did not add a second entry for second.
  w.frame();
  EXPECT_EQ(read_recent(w.shell_state().document()),
            (std::vector<std::string>{resolved(second.path()), resolved(first.path())}));
  // The view settings stay beside the list.
  EXPECT_TRUE(w.shell_state().document().root().contains("settings"));

  // Ctrl+Shift+O shows the switcher; Down, Enter opens the second row.
  w.send(key_with(shell::Key::None, "o", true, true));
  w.frame();
  EXPECT_EQ(app->state().overlay, Overlay::Switcher);
  // Each switcher row is a control whose id is "git.recent:" plus the resolved path. Its
  // accessible name combines the folder name and the full path.
  const shell::AccessNode* row = w.control("git.recent:" + resolved(first.path()));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->name,
            "Open " + first.path().filename().string() + " (" + resolved(first.path()) + ")");
  ASSERT_NE(w.control("git.switcher.clone"), nullptr);
  // second is at the head of the list and first is below it, so one ArrowDown before Enter opens
  // first. Opening first then moves it back to the front of the stored list.
  w.key(shell::Key::ArrowDown);
  w.key(shell::Key::Enter);
  w.frame();
  EXPECT_EQ(app->state().overlay, Overlay::None);
  EXPECT_EQ(app->state().root, resolved(first.path()) + "/");
  EXPECT_EQ(read_recent(w.shell_state().document()).front(), resolved(first.path()));

  // A click on the name shows it; Escape closes it.
  w.click(std::string_view("git.repository-switcher"));
  w.frame();
  EXPECT_EQ(app->state().overlay, Overlay::Switcher);
  // No frame is drawn between the key and the check, so Escape closes the overlay as soon as the
  // key is handled.
  w.key(shell::Key::Escape);
  EXPECT_EQ(app->state().overlay, Overlay::None);
}

TEST_F(SwitcherTest, ListKeepsTwentyAndGoneFoldersCanBeRemoved) {
  // with_opened returns a new list with the path put in front. 25 distinct paths and a limit of
  // twenty leave repo24 first and repo5 last, so repo0 to repo4 are dropped.
  std::vector<std::string> paths;
  for (int i = 0; i < 25; ++i) {
    paths = with_opened(std::move(paths), "/nowhere/repo" + std::to_string(i));
  }
  ASSERT_EQ(paths.size(), RECENT_LIMIT);
  EXPECT_EQ(paths.front(), "/nowhere/repo24");
  EXPECT_EQ(paths.back(), "/nowhere/repo5");

  TempDir gone_parent("gc-gone");
  // Only the parent directory exists, so "vanished" is a folder the switcher must treat as
  // missing.
  const fs::path gone = gone_parent.path() / "vanished";
  WindowDriver w(*app, 1280, 800);
  // Writing the list straight into the shell document before the first frame fills the switcher
  // without opening either entry.
  w.shell_state().document().root()["recent_repositories"] =
      nlohmann::ordered_json::array({gone.string(), resolved(second.path())});
  w.frame();
  w.send(key_with(shell::Key::None, "o", true, true));
  w.frame();
  const shell::AccessNode* dimmed = w.control("git.recent:" + gone.string());
  ASSERT_NE(dimmed, nullptr);
  // A missing folder stays listed but disabled, with "folder missing" in its name, and its Remove
  // control is the only way out of the list.
  EXPECT_TRUE(dimmed->disabled);
  EXPECT_NE(dimmed->name.find("folder missing"), std::string::npos);
  w.click(std::string_view("git.recent.remove:" + gone.string()));
  w.frame();
  EXPECT_EQ(w.control("git.recent:" + gone.string()), nullptr);
  const auto stored = read_recent(w.shell_state().document());
  EXPECT_EQ(std::count(stored.begin(), stored.end(), gone.string()), 0);
  // The seeded list was {gone, second}, yet first is now at the front, so loading the list put the
  // open repository in front of the stored entries.
  EXPECT_EQ(stored.front(), resolved(first.path()));
}

TEST_F(SwitcherTest, OpenDialogOpensTheChosenFolder) {
  std::vector<std::string> asked;
  std::optional<std::string> answer;
  // The chooser replaces the system folder dialog. It records each title it is asked with and
  // returns answer, where nullopt stands for a cancelled dialog.
  app->set_folder_chooser([&](std::string_view title, std::string_view) {
    asked.emplace_back(title);
    return answer;
  });
  WindowDriver w(*app, 1280, 800);
  w.frame();
  // Ctrl+O without Shift goes straight to the chooser. The empty answer counts as a cancel and
  // leaves the root unchanged.
  w.send(key_with(shell::Key::None, "o", true, false));  // cancelled
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(app->state().root, first.str() + "/");
  answer = second.str();
  w.send(key_with(shell::Key::None, "o", true, true));
  w.frame();
  // The root changes before the next frame, so the chooser is called and its folder opened within
  // the click itself.
  w.click(std::string_view("git.switcher.open"));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(app->state().root, second.str() + "/");
  w.frame();
  EXPECT_EQ(read_recent(w.shell_state().document()).front(), resolved(second.path()));
}

TEST(NewRepositoryTest, DialogAndDispatchCreateAndOpen) {
  TempDir parent("gc-new");
  auto app = std::make_unique<GitClientApp>(LoadedSnapshot{}, testing::english(), env_of({}));
  // An app with an empty snapshot and no_repository set shows the empty state, which already
  // offers the "new repository" command without opening the switcher.
  app->set_no_repository(true);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click(std::string_view("git.switcher.new-repository"));
  w.frame();
  ASSERT_EQ(app->state().overlay, Overlay::NewRepository);
  // The branch comes from init.defaultBranch, else "main".
  EXPECT_EQ(app->state().new_repository_branch_input.text(), "main");
  const fs::path made = parent.path() / "fresh";
  // Typed text goes into the folder field of the dialog, and Enter creates and opens the
  // repository. On failure, dialog_error and the field's text are printed with the assertion.
  w.type(made.string());
  w.key(shell::Key::Enter);
  w.frame();
  EXPECT_FALSE(app->state().no_repository)
      << app->state().dialog_error.value_or("") << app->state().new_repository_folder_input.text();
  EXPECT_EQ(app->state().root, made.string() + "/");
  EXPECT_EQ(git_out(made, {"symbolic-ref", "HEAD"}), "refs/heads/main");

  const fs::path other = parent.path() / "other";
  // InitRepository names the branch directly instead of taking it from the dialog field, and on
  // success it opens the new repository as the dialog does.
  ASSERT_EQ(
      change(*app, R"({"InitRepository":{"path":")" + other.string() + R"(","branch":"trunk"}})")
          .kind,
      shell::DispatchOutcome::Kind::Ok);
  EXPECT_EQ(app->state().root, other.string() + "/");
  EXPECT_EQ(git_out(other, {"symbolic-ref", "HEAD"}), "refs/heads/trunk");
  // git does not allow ".." in a ref name, so "a..b" makes the dispatch fail. No folder named bad
  // may be left behind.
  const auto refused =
      change(*app, R"({"InitRepository":{"path":")" + (parent.path() / "bad").string() +
                       R"(","branch":"a..b"}})");
  EXPECT_EQ(refused.kind, shell::DispatchOutcome::Kind::Failed);
  EXPECT_FALSE(fs::exists(parent.path() / "bad"));
}

// Sets a value in the user's global git configuration for the test's span.
struct GlobalSetting {
  // The value is written with git config --global and must exit with 0. The destructor unsets the
  // key whatever the test's outcome, so the setting does not outlive the test.
  GlobalSetting(std::string k, const std::string& value) : key(std::move(k)) {
    EXPECT_EQ(testing_support::run({"git", "config", "--global", key, value}).status, 0);
  }
  ~GlobalSetting() { testing_support::run({"git", "config", "--global", "--unset", key}); }
  std::string key;
};

TEST(CloneWindowTest, HttpsCloneThroughTheDialogOpensAndCancelLeavesNothing) {
  http_test::TestCa ca;
  // The server presents a certificate issued by the test CA. make_bare creates the served bare
  // repository, and seed_and_point fills it from a local TestRepo.
  http_test::Lighttpd server(http_test::Lighttpd::Options{
      std::make_pair(ca.server_cert(), ca.server_key()), std::nullopt});
  const fs::path bare = http_test::make_bare(server.repos(), "project.git");
  TestRepo seed;
  http_test::seed_and_point(seed, bare, server.url("project.git"));
  // The clone runs git, which reads http.sslCAInfo, so the test CA is trusted for the span of this
  // test only.
  GlobalSetting trust("http.sslCAInfo", ca.ca().string());
  TempDir parent("gc-clones");

  // HOME points at parent, so a clone without a chosen destination goes to parent/project, named
  // after the repository without ".git".
  auto app = std::make_unique<GitClientApp>(LoadedSnapshot{}, testing::english(),
                                            env_of({{"HOME", parent.str()}}));
  app->set_no_repository(true);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  // A cancelled clone leaves no folder.
  w.click(std::string_view("git.switcher.clone"));
  w.type(server.url("project.git"));
  w.frame();
  const shell::AccessNode* start = w.control("git.clone.start");
  ASSERT_NE(start, nullptr);
  w.key(shell::Key::Enter);
  // remote() is set right after Enter, so the clone runs in the background and can be cancelled
  // before it finishes.
  ASSERT_TRUE(app->remote());
  app->cancel_clone();
  until_clone_ends(w, *app);
  EXPECT_TRUE(app->state().no_repository);
  EXPECT_FALSE(fs::exists(parent.path() / "project"));

  // Then cloned for real: a folder named after the repository under HOME.
  w.frame();
  w.click(std::string_view("git.clone.start"));
  until_clone_ends(w, *app);
  const fs::path dest = parent.path() / "project";
  EXPECT_FALSE(app->state().no_repository) << app->state().dialog_error.value_or("");
  EXPECT_EQ(app->state().root, dest.string() + "/");
  EXPECT_EQ(app->state().overlay, Overlay::None);
  // The clone must match the seed's HEAD and have a clean work tree. It also goes to the front of
  // the recent list, and parent is stored as the folder for later clones.
  EXPECT_EQ(git_out(dest, {"rev-parse", "HEAD"}), seed.head());
  EXPECT_EQ(git_out(dest, {"status", "--porcelain=v2"}), "");
  EXPECT_EQ(read_recent(w.shell_state().document()).front(), resolved(dest));
  EXPECT_EQ(read_clone_parent(w.shell_state().document()), parent.str());

  // A second clone into the same folder is refused as git refuses it.
  w.send(key_with(shell::Key::None, "o", true, true));
  w.frame();
  w.click(std::string_view("git.switcher.clone"));
  w.type(server.url("project.git"));
  w.key(shell::Key::Enter);
  until_clone_ends(w, *app);
  // The error is git's own text, passed through word for word with the full destination path.
  EXPECT_EQ(app->state().dialog_error, "destination path '" + dest.string() +
                                           "' already exists and is not an empty directory");
}

std::string current_user() {
  const passwd* pw = getpwuid(getuid());
  // getpwuid can return null. The name becomes the SSH user in the clone URL, with "root" as the
  // fallback.
  return pw != nullptr ? pw->pw_name : "root";
}

TEST(CloneWindowTest, SshCloneThroughTheResourceActionOpens) {
  TempDir keys("gc-keys");
  TempDir repos("gc-repos");
  ssh_test::Agent agent;
  // The key is only in the agent, and SSH_AUTH_SOCK points at the agent for the test's span, so
  // git authenticates through the agent.
  ssh_test::ScopedEnv sock("SSH_AUTH_SOCK", agent.socket());
  const ssh_test::KeyPair key = ssh_test::make_key(keys.path(), "id_ed25519", "ed25519");
  agent.add(key);
  const fs::path bare = repos.path() / "tool.git";
  // A bare repository with main as its branch, filled by pushing the seed's main, is what the SSH
  // server serves.
  http_test::git_in(repos.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
  TestRepo seed;
  seed.commit_files({{"README.md", "hello\n"}}, "initial");
  seed.git({"push", "-q", bare.string(), "main:main"});
  ssh_test::SshServer server(std::vector<ssh_test::KeyPair>{key}, std::vector<std::string>{});
  ASSERT_TRUE(server.started()) << server.start_error();
  // Writing the server's host key line lets git's host key check pass for this server.
  ssh_test::write_known_hosts(server.known_hosts_line() + "\n");

  TempDir parent("gc-clones");
  auto app = testing::app_for_repo(seed);
  const fs::path dest = parent.path() / "tool";
  // The root's "clone" action takes "URL\nDESTINATION".
  const auto tree = app->resources();
  ASSERT_TRUE(tree);
  const auto spec = std::find_if(tree->actions.begin(), tree->actions.end(),
                                 [](const shell::ActionSpec& a) { return a.name == "clone"; });
  ASSERT_NE(spec, tree->actions.end());
  shell::ActionArgs args;
  // The single text value joins the SSH URL and the destination with a newline, in the format the
  // clone action expects.
  args.text_value = (server.url(bare.string(), current_user()) + "\n" + dest.string());
  auto payload = spec->build_payload(args);
  ASSERT_TRUE(std::holds_alternative<std::string>(payload));
  // The id is an arbitrary value that the later poll_lifecycle calls must repeat to find this
  // clone's events.
  const shell::InvocationId id{7, 7, 7};
  ASSERT_EQ(app->dispatch_with_lifecycle(shell::ActionClass::Change, OPERATION_TYPE,
                                         std::get<std::string>(payload), id)
                .kind,
            shell::DispatchOutcome::Kind::Ok);
  std::optional<shell::LifecycleEvent> event;
  // Progress events are skipped. The loop stops at the first other event or after 600 polls of 100
  // ms, so an event that never comes leaves event holding only progress or nothing.
  for (int i = 0; i < 600; ++i) {
    event = app->poll_lifecycle(id);
    if (event && event->kind != shell::LifecycleEvent::Kind::Progress) break;
    usleep(100 * 1000);
  }
  ASSERT_TRUE(event);
  ASSERT_EQ(event->kind, shell::LifecycleEvent::Kind::Completed) << event->message;
  // Completed means the clone finished and was opened: root is now the destination.
  EXPECT_EQ(app->state().root, dest.string() + "/");
  EXPECT_EQ(git_out(dest, {"rev-parse", "HEAD"}), seed.head());
  EXPECT_EQ(git_out(dest, {"status", "--porcelain=v2"}), "");
}

}  // namespace
}  // namespace gitclient

namespace gitclient {
namespace {

// The switcher open and a clone in progress, in both themes: the popup hangs
// under the name inside the window, and the dialog shows the counts as a bar
// with numbers. With GIT_CLIENT_SHOT_DIR set the frames are also written as
// PNG files there (switcher-light.png, clone-progress-dark.png, …).
TEST(SwitcherShots, SwitcherAndCloneProgressInBothThemes) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  TestRepo other;
  other.commit_files({{"b.txt", "b\n"}}, "initial");
  // Without the variable each frame is still rendered, so every assertion runs whether or not PNG
  // files are written.
  const char* dir = std::getenv("GIT_CLIENT_SHOT_DIR");
  for (const shell::ThemeKind kind : {shell::ThemeKind::Light, shell::ThemeKind::Dark}) {
    const std::string theme = kind == shell::ThemeKind::Light ? "light" : "dark";
    auto app = testing::app_for_repo(repo);
    std::vector<RemoteJob> held;
    // The spawner keeps each job instead of running it and reports success, so the clone never
    // contacts the URL and its progress fields can be set by hand.
    app->set_remote_spawner([&](RemoteJob job) {
      held.push_back(std::move(job));
      return Status{};
    });
    shell::State state;
    // A pinned clock: the clone's rate stays out of the progress text.
    state.pin_clock(shell::Clock::time_point{} + std::chrono::hours(1));
    // Three entries, one of them a path that is not created here. That entry's Remove control is
    // checked below.
    state.document().root()["recent_repositories"] =
        nlohmann::ordered_json::array({other.str(), "/srv/git/archived-project", repo.str()});
    auto harness = shell::FrameHarness::new_with_theme(state, *app, 1100, 700, kind);
    harness.render();
    app->show_switcher();
    if (dir != nullptr) {
      ASSERT_TRUE(harness.render_png(std::string(dir) + "/switcher-" + theme + ".png"));
    } else {
      harness.render();
    }
    // The popup's centre must lie inside the window bounds, and its top must be at or below the
    // bottom of the switcher button.
    const OverlayFrame& popup = app->frame().overlay;
    EXPECT_TRUE(app->state().bounds.contains(popup.panel.center()));
    EXPECT_GE(popup.panel.top, app->frame().switcher_button.bottom);
    // Three entries (the archived one dimmed, with Remove), then the commands.
    ASSERT_NE(find_control(app->frame().controls, "git.recent.remove:/srv/git/archived-project"),
              nullptr);

    app->close_overlay();
    // start_clone yields nothing on success, and exactly one job must then be held.
    ASSERT_FALSE(app->start_clone("https://git.example.com/group/renderer.git", "/srv/src/renderer",
                                  std::nullopt));
    ASSERT_EQ(held.size(), 1u);
    // 2093 of 4812 objects is 43.49 %, shown as 43 %. 7 MiB plus 300 KiB is 7,647,232 bytes, or
    // 7.29 MiB, shown as 7.3 MiB.
    held[0].clone_progress->total_objects = 4812;
    held[0].clone_progress->received_objects = 2093;
    held[0].clone_progress->received_bytes = 7 * 1024 * 1024 + 300 * 1024;
    if (dir != nullptr) {
      ASSERT_TRUE(harness.render_png(std::string(dir) + "/clone-progress-" + theme + ".png"));
    } else {
      harness.render();
    }
    const shell::AccessNode* progress = find_control(app->frame().controls, "git.clone.progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->value, "Receiving objects: 2093/4812 (43%), 7.3 MiB");
    const shell::AccessNode* cancel = find_control(app->frame().controls, "git.dialog.cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->name, "Cancel clone");
    // The dialog is modal: a screen key does not reach the window under it.
    harness.send_event(key_with(shell::Key::None, "2", false, false));
    EXPECT_EQ(app->state().screen, Screen::Changes);
    // Cancelling sets the atomic flag in the job's shared progress record. The held job never
    // runs, so only the flag is checked.
    app->cancel_clone();
    EXPECT_TRUE(held[0].clone_progress->cancel.load());

    // The empty state lists the same entries and commands.
    auto empty = std::make_unique<GitClientApp>(LoadedSnapshot{}, testing::english(), env_of({}));
    empty->set_no_repository(true);
    auto empty_harness = shell::FrameHarness::new_with_theme(state, *empty, 1100, 700, kind);
    empty_harness.render();
    if (dir != nullptr) {
      ASSERT_TRUE(empty_harness.render_png(std::string(dir) + "/empty-state-" + theme + ".png"));
    } else {
      empty_harness.render();
    }
    EXPECT_NE(find_control(empty->frame().controls, "git.recent:" + other.str()), nullptr);
    EXPECT_NE(find_control(empty->frame().controls, "git.switcher.clone"), nullptr);
  }
}

}  // namespace
}  // namespace gitclient
