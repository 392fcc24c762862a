// The commit area's switches and the undo link, driven through the window
// and through dispatch, cross-checked with git.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::change;
using testing::WindowDriver;
using testing_support::run;
using testing_support::TempDir;
using testing_support::TestRepo;
using testing_support::trim_newlines;
using Kind = shell::DispatchOutcome::Kind;

// Returns the status line's accessible name, or an empty string when no "git.status" control is in
// the tree, so a test compares text instead of dereferencing null.
std::string status_text(const WindowDriver& w) {
  const shell::AccessNode* status = w.control("git.status");
  return status == nullptr ? std::string() : status->name;
}

// Prefixes the body with a shebang and makes the file mode 0755, since git runs a hook only when
// it is executable.
void write_hook(const TestRepo& repo, const std::string& name, const std::string& body) {
  repo.write(".git/hooks/" + name, "#!/bin/sh\n" + body);
  ::chmod((repo.path() / ".git/hooks" / name).c_str(), 0755);
}

// Frames (a hundredth of a second apart, at most 10 s) until `path` exists.
bool wait_for_file(WindowDriver& w, const std::filesystem::path& path) {
  // Each pass sleeps 10 ms and then draws a frame, so the window keeps processing while the test
  // waits; 1000 passes bound the sleeping at about 10 s.
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.frame();
  }
  // Checked once more after the loop, so a file that appears on the last pass still counts and a
  // timeout gives false.
  return std::filesystem::exists(path);
}

// Whether process `pid` has ended (gone, or a zombie nobody reaped), waiting
// at most 5 s for it.
bool process_ended(const std::string& pid) {
  // 500 passes of 10 ms bound the wait at about 5 s; a process still running after that gives
  // false.
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    // A stat file that cannot be opened or read means the pid no longer exists, which counts as
    // ended.
    if (!stat || !std::getline(stat, line)) return true;
    // The state letter follows the command name in parentheses, and that name may itself hold ')'
    // or spaces, so the last ')' is found from the end; in "123 (sleep) Z 1 …" the 'Z' sits at
    // close + 2.
    const auto close = line.rfind(')');
    // The bound check guards a truncated line; 'Z' marks a zombie, which has ended though no
    // parent has reaped it yet.
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Selects which of the two ways of stopping a running commit a pass of the cancel test takes.
enum class CancelBy : uint8_t { Control = 0, Escape = 1 };

// A pre-commit hook that sleeps (in a child of its own) is stopped from the
// window: its whole process group is killed, nothing is committed, the
// repository is as git saw it before, and the message with its selection
// stays in the input.
TEST(CommitArea, ASlowHookIsCancelledAndNothingIsCommitted) {
  // The same scenario runs once per way of cancelling, each in a fresh repository; SCOPED_TRACE
  // labels any failure with its pass.
  for (const CancelBy by : {CancelBy::Control, CancelBy::Escape}) {
    SCOPED_TRACE(by == CancelBy::Control ? "the Cancel control" : "Escape");
    TestRepo repo;
    repo.commit_files({{"a.txt", "a\n"}, {"b.txt", "b\n"}}, "base");
    // The hook puts sleep in the background, records its pid, touches hook-started and waits; the
    // pid lets the test check that the hook's child was stopped, not only the shell.
    write_hook(repo, "pre-commit",
               "sleep 30 &\necho $! > .git/hook-sleep.pid\n: > .git/hook-started\nwait\n");
    // One staged and one unstaged change, so the porcelain status compared at the end shows that
    // neither the index nor the working tree was touched.
    repo.write("a.txt", "staged\n");
    repo.git({"add", "a.txt"});
    repo.write("b.txt", "unstaged\n");
    // Head, status and log are captured before the app exists, as the baseline the cancelled
    // commit must leave unchanged.
    const std::string head = repo.head();
    const std::string status = repo.git({"status", "--porcelain=v2"});
    const std::string log = repo.git({"log", "--format=%H %s"});
    auto app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
    WindowDriver w(*app, 1280, 800);
    w.frame();
    const std::string message = "Slow hook\n\nwith a body";
    app->state().commit_input.set_text(message);
    // Selecting positions 5 to 9 of the message picks "hook", so the test can check that the
    // selection survives the cancel.
    app->state().commit_input.select(5, 9);  // "hook"
    w.frame();
    if (by == CancelBy::Control) {
      w.click("git.changes.commit");
    } else {
      // Focus is put on the commit input first, so Ctrl+Enter goes to it.
      app->set_focus(Focus::Commit);
      shell::Modifiers ctrl;
      ctrl.ctrl = true;
      w.key(shell::Key::Enter, ctrl);
    }
    // Waits until the hook has actually started, so the running-state checks below cannot run
    // before git has reached the hook.
    ASSERT_TRUE(wait_for_file(w, repo.path() / ".git/hook-started"));
    w.frame();

    // While the hook runs: the commit area says so and offers Cancel; the
    // message cannot change, and nothing else may touch the repository.
    EXPECT_EQ(app->accessibility().description, "Running hooks\u2026");
    EXPECT_EQ(w.control("git.changes.commit"), nullptr);
    const shell::AccessNode* cancel = w.control("git.changes.cancel-commit");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->name, "Cancel the commit and stop its hooks");
    EXPECT_FALSE(cancel->disabled);
    EXPECT_TRUE(w.control("git.commit-message")->disabled);
    // A dispatched commit while one is running must fail with this message and leave the running
    // one alone.
    const auto refused = change(*app, R"({"Commit":{"message":"meanwhile"}})");
    EXPECT_EQ(refused.kind, Kind::Failed);
    EXPECT_EQ(refused.error.message, "Wait for the commit to finish.");

    if (by == CancelBy::Control) {
      w.click("git.changes.cancel-commit");
    } else {
      EXPECT_TRUE(w.key(shell::Key::Escape));
    }
    w.finish_commit();
    // The pid file written by the hook names the background sleep; its end shows the kill reached
    // the hook's child and not just the shell.
    EXPECT_TRUE(process_ended(trim_newlines(repo.read(".git/hook-sleep.pid"))))
        << "the hook's own child is stopped with it";
    // Head, log and porcelain status must equal the snapshots taken before the app started.
    EXPECT_EQ(repo.head(), head);
    EXPECT_EQ(repo.git({"log", "--format=%H %s"}), log);
    EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), status);
    EXPECT_EQ(status_text(w), "Commit cancelled; nothing was committed.");
    EXPECT_EQ(app->state().commit_input.text(), message);
    EXPECT_EQ(app->state().commit_input.selected_text(), "hook");
    EXPECT_FALSE(w.control("git.commit-message")->disabled);
    EXPECT_EQ(app->state().screen, Screen::Changes);
    ASSERT_NE(w.control("git.changes.commit"), nullptr);
    EXPECT_EQ(w.control("git.changes.cancel-commit"), nullptr);
  }
}

// A hook that finishes normally: the commit (or amend) runs on its worker
// while the window shows it, then lands as git would make it.
TEST(CommitArea, AHookThatFinishesCommitsAndAmends) {
  // Two passes, a plain commit and an amend of "second", each in its own repository.
  for (const bool amend : {false, true}) {
    SCOPED_TRACE(amend ? "amend" : "commit");
    TestRepo repo;
    const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
    const std::string second = repo.commit_files({{"a.txt", "b\n"}}, "second");
    // Waits (at most 20 s) for the test to let it go.
    write_hook(repo, "pre-commit",
               ": > .git/hook-started\ni=0\nwhile [ ! -e .git/hook-go ] && [ $i -lt 400 ]; do "
               "sleep 0.05; i=$((i+1)); done\n");
    // The hook above polls every 0.05 s for hook-go and gives up after 400 polls (about 20 s), so
    // the test decides when the commit may finish; c.txt is staged for it.
    repo.write("c.txt", "c\n");
    repo.git({"add", "c.txt"});
    auto app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
    WindowDriver w(*app, 1280, 800);
    w.frame();
    if (amend) {
      w.click("git.changes.amend");
      w.frame();
    }
    app->state().commit_input.set_text(amend ? "amended words" : "add c");
    w.frame();
    w.click("git.changes.commit");
    ASSERT_TRUE(wait_for_file(w, repo.path() / ".git/hook-started"));
    w.frame();
    // While the hook is held, the commit is reported as running, Cancel is offered and HEAD has
    // not moved.
    EXPECT_TRUE(app->commit_running());
    EXPECT_NE(w.control("git.changes.cancel-commit"), nullptr);
    EXPECT_EQ(repo.head(), second);

    // Creating hook-go ends the hook's loop so git can complete the commit.
    repo.write(".git/hook-go", "");
    w.finish_commit();
    // An amend replaces "second", so its parent is base; a plain commit sits on top of second.
    EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "HEAD~1"})), amend ? base : second);
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), amend ? "amended words\n" : "add c\n");
    // The amended commit keeps a.txt from the commit it replaced and adds c.txt.
    EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}),
              amend ? "a.txt\nc.txt\n" : "c.txt\n");
    EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
    EXPECT_EQ(app->state().commit_input.text(), "");
    // After the commit lands, the input is cleared, the amend toggle is reset and the screen moves
    // to History.
    EXPECT_EQ(app->state().screen, Screen::History);
    EXPECT_FALSE(app->state().amend);
  }
}

TEST(CommitArea, AmendOnAPushedHeadWarnsAndNeedsASecondClick) {
  TempDir remote;
  // A bare repository serves as origin, so after the push HEAD is a commit already on origin/main.
  run({"git", "init", "-q", "--bare", remote.str()});
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.commit_files({{"a.txt", "b\n"}}, "pushed words");
  repo.git({"remote", "add", "origin", remote.str()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  const std::string pushed = repo.head();
  auto app = testing::app_for_repo(repo);
  ASSERT_TRUE(app);
  WindowDriver w(*app, 1280, 800);
  w.frame();

  // Turning amend on loads HEAD's message into the input and warns because HEAD is on the
  // upstream.
  w.click("git.changes.amend");
  w.frame();
  ASSERT_NE(w.control("git.changes.amend"), nullptr);
  EXPECT_TRUE(w.control("git.changes.amend")->selected);
  EXPECT_EQ(app->state().commit_input.text(), "pushed words");
  EXPECT_EQ(status_text(w),
            "This commit is already on origin/main; amending rewrites published history");

  app->state().commit_input.set_text("rewritten words");
  w.frame();
  // The first click only arms: the control is renamed "Amend anyway" and HEAD stays.
  w.click("git.changes.commit");
  w.frame();
  EXPECT_EQ(repo.head(), pushed) << "the first click only arms the commit button";
  EXPECT_EQ(w.control("git.changes.commit")->name, "Amend anyway");

  // The second click on the armed control amends; the new commit's parent is still base.
  w.click("git.changes.commit");
  w.finish_commit();
  EXPECT_NE(repo.head(), pushed);
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "HEAD~1"})), base);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "rewritten words\n");
  EXPECT_FALSE(app->state().amend);
}

// The amend toggle fills the input with HEAD's whole message, body included,
// and committing it unchanged keeps that message (stored as the input holds
// it, without the closing line break).
TEST(CommitArea, AmendFillsTheWholeMessage) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.commit_files({{"a.txt", "b\n"}}, "Summary line\n\nFirst body line\nSecond body line");
  auto app = testing::app_for_repo(repo);
  ASSERT_TRUE(app);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.changes.amend");
  w.frame();
  EXPECT_EQ(app->state().commit_input.text(), "Summary line\n\nFirst body line\nSecond body line");
  w.click("git.changes.commit");
  w.finish_commit();
  EXPECT_FALSE(app->state().amend);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}),
            "Summary line\n\nFirst body line\nSecond body line\n");
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "2\n");
}

TEST(CommitArea, AnArmedAmendIsDroppedByAnyOtherClick) {
  TempDir remote;
  run({"git", "init", "-q", "--bare", remote.str()});
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.git({"remote", "add", "origin", remote.str()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  const std::string pushed = repo.head();
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  // Amend on a pushed HEAD, one click to arm, then a skip-hooks click that disarms, so the last
  // commit click only arms again and HEAD stays.
  w.click("git.changes.amend");
  w.frame();
  w.click("git.changes.commit");
  w.frame();
  w.click("git.changes.skip-hooks");
  w.frame();
  w.click("git.changes.commit");
  w.frame();
  EXPECT_EQ(repo.head(), pushed) << "the second click after another one arms again";
}

TEST(CommitArea, AFailingHookShowsItsOutputAndSkipHooksCommits) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  // The hook prints a reason and exits 1; the status line must carry the hook's exit status
  // followed by its output.
  write_hook(repo, "pre-commit", "echo 'refusing: a.txt has tabs'\nexit 1\n");
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  app->state().commit_input.set_text("change a");
  w.frame();
  w.click("git.changes.commit");
  w.finish_commit();
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(status_text(w), "the pre-commit hook failed (exit status 1): refusing: a.txt has tabs");

  // With skip-hooks selected the same commit goes through despite the failing hook.
  w.click("git.changes.skip-hooks");
  w.frame();
  EXPECT_TRUE(w.control("git.changes.skip-hooks")->selected);
  w.click("git.changes.commit");
  w.finish_commit();
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "HEAD~1"})), base);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "change a\n");
}

TEST(CommitArea, SignToggleRunsTheSignerAndItsFailureStopsTheCommit) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  // A signer that refuses, as gpg does for a key it does not have.
  repo.write("signer.sh", "#!/bin/sh\necho 'gpg: skipped \"x\": No secret key' >&2\nexit 2\n");
  ::chmod((repo.path() / "signer.sh").c_str(), 0755);
  // gpg.program points git at the script above, which prints a gpg-like refusal to stderr and
  // exits 2.
  repo.git({"config", "gpg.program", repo.str() + "/signer.sh"});
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  // With sign on, the commit must fail, leaving HEAD at base and showing the signer's path and its
  // stderr on the status line.
  w.click("git.changes.sign");
  app->state().commit_input.set_text("signed?");
  w.frame();
  w.click("git.changes.commit");
  w.finish_commit();
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(status_text(w),
            repo.str() + "/signer.sh failed to sign the data: gpg: skipped \"x\": No secret key");
  // The staged change stays in the index after the failed signed commit.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
}

TEST(CommitArea, UndoLinkAndDispatchMoveTheBranchBackKeepingChangesStaged) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.commit_files({{"a.txt", "b\n"}}, "second");
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  // Undo moves the branch back one commit; "M  a.txt" means a.txt differs in the index and matches
  // it in the working tree, so the undone change stays staged.
  w.click("git.changes.undo-commit");
  w.frame();
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n");

  // Now at the first commit there is no parent to move to, so a dispatched UndoCommit fails and
  // HEAD stays; this payload is a bare JSON string, not an object.
  const auto refused = change(*app, R"("UndoCommit")");
  ASSERT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(refused.error.message,
            "the last commit is the first commit of the branch; there is nothing to go back to");
  EXPECT_EQ(repo.head(), base);
}

TEST(CommitArea, AmendThroughDispatchKeepsOrReplacesTheMessage) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.commit_files({{"a.txt", "b\n"}}, "summary\n\nbody text\n");
  repo.write("c.txt", "c\n");
  repo.git({"add", "c.txt"});
  auto app = testing::app_for_repo(repo);
  // An empty message keeps HEAD's message, body included, while the staged c.txt is added to the
  // commit.
  ASSERT_EQ(change(*app, R"({"AmendCommit":{"message":""}})").kind, Kind::Ok);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "summary\n\nbody text\n\n");
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "a.txt\nc.txt\n");
  // A non-empty message replaces the old one; the count of 2 shows the amend replaced a commit
  // instead of adding one.
  ASSERT_EQ(change(*app, R"({"AmendCommit":{"message":"new words"}})").kind, Kind::Ok);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "new words\n");
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "2\n");
}

TEST(CommitArea, MissingIdentityIsSetInTheRepositoryConfigOnlyAndDispatchKeepsFailing) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  // With both keys unset, a dispatched commit fails and names user.name as not found.
  repo.git({"config", "--unset", "user.name"});
  repo.git({"config", "--unset", "user.email"});
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  auto app = testing::app_for_repo(repo);
  ASSERT_TRUE(app);
  const auto refused = change(*app, R"({"Commit":{"message":"no identity"}})");
  ASSERT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(refused.error.message,
            "no committer identity — set user.name and user.email: config value 'user.name' was "
            "not found");

  WindowDriver w(*app, 1280, 800);
  w.frame();
  // With no identity set, the window shows fields to enter one.
  ASSERT_NE(w.control("git.identity-name"), nullptr);
  ASSERT_NE(w.control("git.identity-email"), nullptr);
  app->state().identity_name_input.set_text("Ada Lovelace");
  app->state().identity_email_input.set_text("ada@example.com");
  w.frame();
  // Saving writes both keys to the repository's local config only: no ~/.gitconfig appears and git
  // config --global reports nothing.
  w.click("git.identity-save");
  w.frame();
  EXPECT_EQ(repo.git({"config", "--local", "user.name"}), "Ada Lovelace\n");
  EXPECT_EQ(repo.git({"config", "--local", "user.email"}), "ada@example.com\n");
  EXPECT_FALSE(std::filesystem::exists(std::string(std::getenv("HOME")) + "/.gitconfig"));
  EXPECT_EQ(repo.git_result({"config", "--global", "user.name"}).out, "");
  EXPECT_EQ(w.control("git.identity-name"), nullptr) << "the fields go once the identity is set";

  // A commit made afterwards carries the saved name and email as its author.
  app->state().commit_input.set_text("with identity");
  w.frame();
  w.click("git.changes.commit");
  w.finish_commit();
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae>|%s"}),
            "Ada Lovelace <ada@example.com>|with identity\n");
}

}  // namespace
}  // namespace gitclient
