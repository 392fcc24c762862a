// Rebasing through the whole program: dispatched operations, the resource
// tree and the window (the branch rows' "Rebase onto", the operation bar's
// continue, skip and abort).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app_fixture.h"
#include "draw/rebase_view.h"
#include "window_driver.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using Kind = shell::DispatchOutcome::Kind;
using testing::change;
using testing::WindowDriver;
using testing_support::TempDir;
using testing_support::TestRepo;

// Branch "topic" (checked out) and main both changed f.txt since "base";
// topic's second commit adds h.txt.
class RebaseTest : public ::testing::Test {
 protected:
  // Ends on topic so the app opens with topic checked out. Rebasing it onto main then stops at
  // "topic one", whose f.txt change collides with "main moves", while "topic two" only adds h.txt.
  void SetUp() override {
    repo.commit_files({{"f.txt", "base\n"}}, "base");
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit_files({{"f.txt", "topic\n"}}, "topic one");
    repo.commit_files({{"h.txt", "h\n"}}, "topic two");
    repo.git({"checkout", "-q", "main"});
    repo.commit_files({{"f.txt", "main\n"}}, "main moves");
    repo.git({"checkout", "-q", "topic"});
    app = testing::app_for_repo(repo);
    ASSERT_NE(app, nullptr);
  }

  // Trees, subjects and authors of topic's history, and the status.
  std::string history() const {
    // Compares trees rather than commit ids, because commit ids include committer times that two
    // separate runs need not share. symbolic-ref -q prints nothing while HEAD is detached, as it
    // is mid-rebase.
    return repo.git({"log", "--format=%T %s %an %ae", "HEAD"}) +
           repo.git({"status", "--porcelain=v2"}) + repo.git({"symbolic-ref", "-q", "HEAD"}, false);
  }

  TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

// Depth-first search of the resource tree; returns the first node with the id, or null.
const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

// Looks only at r's own actions, not its children's. It is used both on a branch node and on the
// tree root, where the in-progress rebase actions appear.
const shell::ActionSpec* action(const shell::Resource& r, const std::string& name) {
  const auto it = std::find_if(r.actions.begin(), r.actions.end(),
                               [&](const shell::ActionSpec& a) { return a.name == name; });
  return it == r.actions.end() ? nullptr : &*it;
}

TEST_F(RebaseTest, DispatchedRebaseStopsContinuesAndMatchesGit) {
  // twin is a copy of the repository on which the same steps run through plain git, so that each
  // result of the app can be compared with git's.
  TestRepo twin(false);
  fs::copy(repo.path(), twin.path(), fs::copy_options::recursive);

  auto tree = app->resources();
  ASSERT_TRUE(tree);
  const shell::Resource* main_branch = find(*tree, "git_client.branch:6d61696e");
  ASSERT_NE(main_branch, nullptr);
  const shell::ActionSpec* onto = action(*main_branch, "rebase-onto");
  ASSERT_NE(onto, nullptr);
  EXPECT_EQ(onto->label, "Rebase onto");
  EXPECT_EQ(onto->payload_json, R"({"RebaseOnto":{"name":"main"}})");
  // Before any rebase, the root offers no continue action, and dispatching one fails with a
  // message.
  EXPECT_EQ(action(*tree, "continue-rebase"), nullptr);
  EXPECT_EQ(change(*app, R"("ContinueRebase")").error.message, "there is no rebase in progress");

  ASSERT_EQ(change(*app, onto->payload_json).kind, Kind::Ok);
  // git also stops on the conflict with a non-zero exit, so both repositories sit at the same
  // stop.
  ASSERT_NE(twin.git_result({"rebase", "main"}).status, 0);
  EXPECT_EQ(app->state().snapshot.in_progress.kind, OperationKind::Rebase);
  EXPECT_EQ(app->state().snapshot.conflicts.size(), 1u);
  EXPECT_EQ(app->state().status_notice,
            "Rebase stopped on conflicts: resolve them, then continue the rebase");
  // The stopped states must agree: trees, subjects, authors, status and the detached HEAD.
  EXPECT_EQ(history(), twin.git({"log", "--format=%T %s %an %ae", "HEAD"}) +
                           twin.git({"status", "--porcelain=v2"}) +
                           twin.git({"symbolic-ref", "-q", "HEAD"}, false));

  tree = app->resources();
  // Once the rebase has stopped, the root offers all three rebase actions, each with the label and
  // payload checked here.
  for (const auto& [name, label, payload] :
       {std::tuple{"continue-rebase", "Continue rebase", R"("ContinueRebase")"},
        std::tuple{"skip-commit", "Skip commit", R"("SkipRebaseCommit")"},
        std::tuple{"abort-rebase", "Abort rebase", R"("AbortRebase")"}}) {
    const shell::ActionSpec* a = action(*tree, name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->label, label);
    EXPECT_EQ(a->payload_json, payload);
  }
  // Only abort is checked as destructive here.
  EXPECT_TRUE(action(*tree, "abort-rebase")->is_destructive);

  // Continuing with the conflict left is refused, naming it.
  const auto refused = change(*app, R"("ContinueRebase")");
  ASSERT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(refused.error.message,
            "resolve 1 conflicted file before continuing the rebase: unmerged paths: f.txt");

  // During a rebase, "theirs" is the commit being replayed, so f.txt takes topic's text. The twin
  // resolves it the same way with checkout --theirs and add.
  ASSERT_EQ(change(*app, R"({"TakeTheirs":{"path":"f.txt"}})").kind, Kind::Ok);
  twin.git({"checkout", "--theirs", "f.txt"});
  twin.git({"add", "f.txt"});
  ASSERT_EQ(change(*app, R"("ContinueRebase")").kind, Kind::Ok);
  // core.editor=true keeps git from waiting on a message editor: the command succeeds and the
  // message stays unchanged.
  twin.git({"-c", "core.editor=true", "rebase", "--continue"});
  // After continuing, "topic two" applies cleanly, so the rebase runs to its end.
  EXPECT_EQ(app->state().snapshot.in_progress.kind, OperationKind::None);
  EXPECT_EQ(app->state().status_notice, "Rebase finished");
  EXPECT_EQ(history(), twin.git({"log", "--format=%T %s %an %ae", "HEAD"}) +
                           twin.git({"status", "--porcelain=v2"}) +
                           twin.git({"symbolic-ref", "-q", "HEAD"}, false));
}

TEST_F(RebaseTest, DispatchedRebaseOntoAnAncestorSaysUpToDate) {
  const std::string before = repo.git({"rev-parse", "HEAD"});
  // old points at "topic one", an ancestor of HEAD, so there is nothing to replay.
  repo.git({"branch", "old", "HEAD~1"});
  // The app has to reload to see the branch that git just created.
  app->reload();
  ASSERT_EQ(change(*app, R"({"RebaseOnto":{"name":"old"}})").kind, Kind::Ok);
  EXPECT_EQ(app->state().status_notice, "Current branch topic is up to date");
  EXPECT_EQ(repo.git({"rev-parse", "HEAD"}), before);
  // No rebase state is left behind when nothing was replayed.
  EXPECT_FALSE(repo.exists(".git/rebase-merge"));
}

TEST_F(RebaseTest, DispatchedInteractiveRebaseRunsTheTodoList) {
  auto tree = app->resources();
  ASSERT_TRUE(tree);
  // HEAD~2 is the "base" commit. substr(0, 40) drops rev-parse's trailing newline.
  const std::string base = repo.git({"rev-parse", "HEAD~2"}).substr(0, 40);
  const shell::Resource* commit = find(*tree, "git_client.commit:" + base);
  ASSERT_NE(commit, nullptr);
  const shell::ActionSpec* interactive = action(*commit, "interactive-rebase");
  ASSERT_NE(interactive, nullptr);
  ASSERT_TRUE(interactive->parameter.has_value());
  const std::string todo = "pick " + repo.git({"rev-parse", "--short", "HEAD"}).substr(0, 7) +
                           "\nsquash " + repo.git({"rev-parse", "HEAD~1"}).substr(0, 40) + "\n";
  auto payload = interactive->build_payload(shell::ActionArgs{todo});
  ASSERT_TRUE(std::holds_alternative<std::string>(payload));
  ASSERT_EQ(change(*app, std::get<std::string>(payload)).kind, Kind::Ok);
  EXPECT_EQ(repo.git({"log", "--format=%s", "HEAD"}), "topic two\nbase\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B", "HEAD"}), "topic two\n\ntopic one\n\n");
  EXPECT_EQ(repo.git({"show", "HEAD:f.txt"}), "topic\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");

  const auto refused =
      change(*app, R"({"InteractiveRebase":{"base":")" + base + R"(","todo":"exec make\n"}})");
  ASSERT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(refused.error.message, "line 1 of the todo list: unsupported command 'exec'");
}

TEST_F(RebaseTest, WindowRebasesOntoABranchAndContinuesFromTheOperationBar) {
  WindowDriver w(*app, 1280, 800);
  w.settle();
  ASSERT_EQ(testing::view(*app, R"("ShowBranches")").kind, Kind::Ok);
  w.frame();
  const shell::AccessNode* link = w.control("git.branch.rebase-onto:main");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->name, "Rebase onto main");
  // The current branch gets no rebase link.
  EXPECT_EQ(w.control("git.branch.rebase-onto:topic"), nullptr);  // the current branch
  // Clicking starts the rebase, which stops on f.txt and brings up the operation bar.
  w.click("git.branch.rebase-onto:main");
  w.frame();
  EXPECT_EQ(app->state().snapshot.in_progress.kind, OperationKind::Rebase);
  ASSERT_NE(w.control("git.operation"), nullptr);
  EXPECT_EQ(w.control("git.operation")->name.rfind("Rebasing topic onto ", 0), 0u)
      << w.control("git.operation")->name;
  for (const auto& [id, name] : {std::pair{ID_CONTINUE_REBASE, CONTINUE_REBASE_LABEL},
                                 std::pair{ID_SKIP_COMMIT, SKIP_COMMIT_LABEL},
                                 std::pair{ID_ABORT_REBASE, ABORT_REBASE_LABEL}}) {
    const shell::AccessNode* button = w.control(id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_EQ(button->name, name);
    // The buttons do not cover the operation's text.
    EXPECT_LE(w.control("git.operation")->bounds.right, button->bounds.left);
  }

  // Continue with the conflict left: the status line says why not.
  w.click(std::string(ID_CONTINUE_REBASE));
  w.frame();
  // The refused continue is reported through status_error, not status_notice.
  EXPECT_EQ(app->state().status_error,
            "resolve 1 conflicted file before continuing the rebase: unmerged paths: f.txt");

  // Skip the conflicting commit through the automation's Activate.
  shell::ActionRequest activate;
  activate.action = shell::SemanticAction::Activate;
  // Skipping drops "topic one"; "topic two" then applies cleanly over main and the rebase finishes
  // on topic.
  EXPECT_TRUE(app->perform_action(ID_SKIP_COMMIT, activate));
  w.frame();
  EXPECT_EQ(app->state().snapshot.in_progress.kind, OperationKind::None);
  EXPECT_EQ(w.control(ID_CONTINUE_REBASE), nullptr);
  EXPECT_EQ(repo.git({"log", "--format=%s", "HEAD"}), "topic two\nmain moves\nbase\n");
  EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/topic\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
}

// A list longer than the panel scrolls with the keyboard selection.
TEST_F(RebaseTest, WindowInteractiveRebaseListKeepsTheSelectedRowInSight) {
  // Thirty more commits put 32 commits above base, which is therefore topic~32.
  for (int i = 0; i < 30; ++i)
    repo.commit_files({{"n.txt", std::to_string(i) + "\n"}}, "step " + std::to_string(i));
  app->reload();
  WindowDriver w(*app, 1000, 600);
  w.settle();
  ASSERT_EQ(testing::view(*app, R"("ShowHistory")").kind, Kind::Ok);
  w.frame();
  // The base is scrolled out of the history list: selected through Activate.
  shell::ActionRequest activate;
  activate.action = shell::SemanticAction::Activate;
  // Activate selects the commit by id even though its row is not drawn.
  ASSERT_TRUE(app->perform_action(
      std::string(COMMIT_ID_PREFIX) + repo.git({"rev-parse", "topic~32"}).substr(0, 40), activate));
  w.frame();
  w.click(std::string(ID_INTERACTIVE_REBASE));
  w.frame();
  ASSERT_TRUE(app->state().rebase_plan.has_value());
  ASSERT_EQ(app->state().rebase_plan->rows.size(), 32u);
  // In a 600-pixel window the last of 32 rows starts out of view, so no control exists for it yet.
  EXPECT_EQ(w.control("git.rebase-plan.row:31"), nullptr);
  // Thirty-one presses move the selection from row 0 to row 31. The list scrolls so row 31 is in
  // view and row 0 is not.
  for (int i = 0; i < 31; ++i) w.key(shell::Key::ArrowDown);
  w.frame();
  ASSERT_NE(w.control("git.rebase-plan.row:31"), nullptr);
  EXPECT_TRUE(w.control("git.rebase-plan.row:31")->selected);
  EXPECT_EQ(w.control("git.rebase-plan.row:0"), nullptr);
  // Escape closes the plan without running it.
  w.key(shell::Key::Escape);
  w.frame();
  EXPECT_FALSE(app->state().rebase_plan.has_value());
  EXPECT_EQ(w.control("git.rebase-plan.run"), nullptr);
}

TEST_F(RebaseTest, WindowAbortsARebaseGitStarted) {
  // git itself starts the rebase and stops on the conflict. The reload lets the app see that
  // state.
  ASSERT_NE(repo.git_result({"rebase", "main"}).status, 0);
  app->reload();
  WindowDriver w(*app, 1280, 800);
  w.settle();
  ASSERT_NE(w.control(ID_ABORT_REBASE), nullptr);
  w.click(std::string(ID_ABORT_REBASE));
  w.frame();
  EXPECT_FALSE(repo.exists(".git/rebase-merge"));
  EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/topic\n");
  EXPECT_EQ(repo.git({"log", "--format=%s", "HEAD"}), "topic two\ntopic one\nbase\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
  EXPECT_EQ(app->state().status_notice, "Rebase aborted");
}

// The history's interactive rebase list, driven by keys and clicks, against
// `git rebase -i` given the same list.
TEST_F(RebaseTest, WindowInteractiveRebaseListReordersSquashesAndRuns) {
  TestRepo twin(false);
  fs::copy(repo.path(), twin.path(), fs::copy_options::recursive);
  WindowDriver w(*app, 1280, 800);
  w.settle();
  ASSERT_EQ(testing::view(*app, R"("ShowHistory")").kind, Kind::Ok);
  w.frame();
  const std::string base = repo.git({"rev-parse", "HEAD~2"}).substr(0, 40);
  const std::string one = repo.git({"rev-parse", "HEAD~1"}).substr(0, 40);
  const std::string two = repo.git({"rev-parse", "HEAD"}).substr(0, 40);
  // Clicking the base commit's row selects it, which offers interactive rebase onto it.
  w.click(std::string(COMMIT_ID_PREFIX) + base);
  w.frame();
  const shell::AccessNode* open = w.control(ID_INTERACTIVE_REBASE);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->name, "Interactive rebase onto " + base.substr(0, 7));
  w.click(std::string(ID_INTERACTIVE_REBASE));
  w.frame();
  ASSERT_TRUE(app->state().rebase_plan.has_value());
  ASSERT_NE(w.control("git.rebase-plan.row:0"), nullptr);
  // The plan lists commits oldest first, each as "pick".
  EXPECT_EQ(w.control("git.rebase-plan.row:0")->name, "pick " + one.substr(0, 7) + " topic one");
  EXPECT_EQ(w.control("git.rebase-plan.row:1")->name, "pick " + two.substr(0, 7) + " topic two");
  // The top row has no up control.
  EXPECT_EQ(w.control("git.rebase-plan.up:0"), nullptr);
  ASSERT_NE(w.control("git.rebase-plan.run"), nullptr);

  // Keys: the second row up, then squash the first commit into it.
  EXPECT_TRUE(w.key(shell::Key::ArrowDown));
  shell::Modifiers alt;
  alt.alt = true;
  // ArrowDown selects row 1. Alt+ArrowUp then moves it up, so "topic two" becomes row 0 and keeps
  // the selection.
  EXPECT_TRUE(w.key(shell::Key::ArrowUp, alt));
  w.frame();
  EXPECT_EQ(w.control("git.rebase-plan.row:0")->name, "pick " + two.substr(0, 7) + " topic two");
  EXPECT_TRUE(w.control("git.rebase-plan.row:0")->selected);
  EXPECT_TRUE(w.key(shell::Key::ArrowDown));
  // "s" marks row 1, "topic one", as squash.
  EXPECT_TRUE(w.type("s"));
  w.frame();
  EXPECT_EQ(w.control("git.rebase-plan.action:1")->name,
            "Action for " + one.substr(0, 7) + ": squash");
  // The pointer: the action cycles on (squash, fixup, drop, pick, ...) and
  // the arrows move rows; back to the same list.
  w.click("git.rebase-plan.action:1");
  w.frame();
  EXPECT_EQ(w.control("git.rebase-plan.action:1")->name,
            "Action for " + one.substr(0, 7) + ": fixup");
  // Down on row 0 and then up on row 1 swap the rows twice, leaving the order as it was.
  w.click("git.rebase-plan.down:0");
  w.frame();
  w.click("git.rebase-plan.up:1");
  w.frame();
  // Dragging: the first row held and moved over the second, then back.
  for (const auto& [from, to] : {std::pair{"git.rebase-plan.row:0", "git.rebase-plan.row:1"},
                                 std::pair{"git.rebase-plan.row:1", "git.rebase-plan.row:0"}}) {
    const shell::Rect held = w.control(from)->bounds;
    const shell::Rect over = w.control(to)->bounds;
    shell::Event press;
    press.kind = shell::EventKind::PointerPress;
    press.button = shell::MouseButton::Primary;
    // Positions go through w.device, so the press and release are in device coordinates. Each drag
    // leaves "topic two" on the target row, selected, and two drags restore the order.
    press.position = w.device(shell::Point{held.left + 4, held.center().y});
    w.send(press);
    w.move_to(shell::Point{held.left + 4, over.center().y});
    shell::Event release = press;
    release.kind = shell::EventKind::PointerRelease;
    release.position = w.device(shell::Point{held.left + 4, over.center().y});
    w.send(release);
    w.frame();
    EXPECT_EQ(w.control(to)->name, "pick " + two.substr(0, 7) + " topic two");
    EXPECT_TRUE(w.control(to)->selected);
  }
  EXPECT_TRUE(w.control("git.rebase-plan.row:0")->selected);
  EXPECT_TRUE(w.key(shell::Key::ArrowDown));
  EXPECT_TRUE(w.type("S"));
  EXPECT_TRUE(w.key(shell::Key::Enter));
  w.frame();
  EXPECT_FALSE(app->state().rebase_plan.has_value());
  EXPECT_EQ(app->state().status_error, std::nullopt);

  const TempDir scratch;
  testing_support::write_bytes(scratch.path() / "todo", "pick " + two + "\nsquash " + one + "\n");
  twin.git({"-c", "sequence.editor=cp " + (scratch.path() / "todo").string(), "-c",
            "core.editor=true", "rebase", "-q", "-i", base});
  // Trees, authors and full messages of the two histories must match.
  EXPECT_EQ(repo.git({"log", "--format=%T %an %ae%n%B", "HEAD"}),
            twin.git({"log", "--format=%T %an %ae%n%B", "HEAD"}));
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
}

}  // namespace
}  // namespace gitclient
