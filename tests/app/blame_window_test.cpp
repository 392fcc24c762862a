// Blame through the whole program: the resource tree's "blame" on a changed
// file, the dispatched operation (as --invoke sends it) and the window's
// keyboard and pointer, cross-checked with git blame.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using Kind = shell::DispatchOutcome::Kind;
using testing::WindowDriver;
using testing_support::TestRepo;
using testing_support::trim_newlines;

// Searches depth-first, parent before children, and returns the first resource with the id, or
// null if none has it.
const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

// Two commits by two authors; the file is then changed in the working tree.
void two_authors(TestRepo& repo) {
  repo.commit_files({{"f.txt", "one\ntwo\nthree\n"}}, "First");
  repo.write("f.txt", "one\nTWO\nthree\n");
  repo.git({"-c", "user.name=Grace Hopper", "commit", "-q", "-a", "-m", "Second"});
  repo.write("f.txt", "one\nTWO\nthree\nfour\n");
  repo.write("new.txt", "new\n");
}

TEST(BlameWindow, TheResourceTreeOffersBlameAndDispatchShowsGitsAnswer) {
  TestRepo repo;
  two_authors(repo);
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  const auto tree_or = app->resources();
  ASSERT_TRUE(tree_or);
  const shell::Resource& tree = *tree_or;
  const shell::Resource* modified = find(tree, "git_client.diff:unstaged:662e747874");
  ASSERT_NE(modified, nullptr);
  // True when any of the resource's actions is named blame.
  const auto has_blame = [](const shell::Resource& r) {
    return std::any_of(r.actions.begin(), r.actions.end(),
                       [](const auto& a) { return a.name == "blame"; });
  };
  EXPECT_TRUE(has_blame(*modified));
  const shell::Resource* untracked = find(tree, "git_client.diff:untracked:6e65772e747874");
  ASSERT_NE(untracked, nullptr);
  EXPECT_FALSE(has_blame(*untracked)) << "HEAD has no such file to blame";

  // An empty revision blames HEAD, as the view's name with HEAD's short id shows further down.
  auto shown = testing::view(*app, R"({"BlameFile":{"path":"f.txt","revision":""}})");
  ASSERT_EQ(shown.kind, Kind::Ok) << shown.error.message;
  // Unlike the path through the window, dispatch leaves the blame filled when it returns.
  ASSERT_TRUE(app->state().blame_view);
  const auto& blame = app->state().blame_view->blame;
  ASSERT_NE(blame, nullptr);
  // Line by line, the commit git blame names.
  const std::string porcelain = repo.git({"blame", "--porcelain", "HEAD", "--", "f.txt"});
  ASSERT_EQ(blame->groups.size(), 3u);
  for (const BlameGroup& g : blame->groups) {
    // git blame --porcelain starts each group with "<commit> <original line> <final line>", and
    // each group's three values must appear together there.
    EXPECT_NE(porcelain.find(g.commit_id + " " + std::to_string(g.orig_start) + " " +
                             std::to_string(g.final_start)),
              std::string::npos)
        << g.final_start;
  }

  WindowDriver w(*app, 1280, 800);
  w.frame();
  const shell::AccessNode* view = w.control("git.blame");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->name, "Blame of f.txt at " + repo.head().substr(0, 7));
  const shell::AccessNode* second = w.control("git.blame.group:1");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->name.find("Grace Hopper"), std::string::npos) << second->name;
  EXPECT_NE(second->name.find("Second, line 2"), std::string::npos) << second->name;

  // A group opens its commit in the history.
  w.click(std::string_view("git.blame.group:1"));
  EXPECT_EQ(app->state().screen, Screen::History);
  ASSERT_NE(app->state().selected_commit_info(), nullptr);
  EXPECT_EQ(app->state().selected_commit_info()->id, trim_newlines(repo.head()));

  // A file HEAD lacks and an unknown revision both fail, and the message names git blame.
  for (const char* bad : {R"({"BlameFile":{"path":"new.txt","revision":""}})",
                          R"({"BlameFile":{"path":"f.txt","revision":"no-such"}})"}) {
    auto refused = testing::view(*app, bad);
    EXPECT_EQ(refused.kind, Kind::Failed) << bad;
    EXPECT_NE(refused.error.message.find("git blame"), std::string::npos) << refused.error.message;
  }
}

// Frames until the blame started from the window is shown (its worker runs
// in real time; at most 20 s).
void finish_blame(WindowDriver& w, GitClientApp& app) {
  // Runs up to 2000 rounds of 10 ms and stops once the blame data arrives or the blame view is
  // gone; one more frame then draws the result.
  w.frame();
  for (int i = 0; i < 2000 && app.state().blame_view && !app.state().blame_view->blame; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.frame();
  }
  w.frame();
}

TEST(BlameWindow, CtrlBBlamesTheSelectedFileAndEscapeOrCloseGoesBackToTheDiff) {
  TestRepo repo;
  two_authors(repo);
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  // Opens f.txt's unstaged diff, which is the selection Ctrl+B blames.
  w.click(std::string_view("git.change.open:Unstaged:f.txt"));
  w.frame();
  shell::Modifiers ctrl;
  ctrl.ctrl = true;
  // Both ways back are tried in turn, and each starts a fresh blame with Ctrl+B, sent as the text
  // "b" with ctrl held, as key_event produces it.
  for (const bool by_escape : {true, false}) {
    SCOPED_TRACE(by_escape ? "Escape" : "Close");
    shell::Event e;
    e.kind = shell::EventKind::KeyPress;
    e.text = "b";
    e.modifiers = ctrl;
    w.send(e);
    finish_blame(w, *app);
    ASSERT_TRUE(app->state().blame_view);
    ASSERT_NE(w.control("git.blame.close"), nullptr);
    EXPECT_EQ(w.control("git.blame.close")->name, "Close blame");
    EXPECT_EQ(w.control("git.hunk:0:Toggle"), nullptr) << "the blame replaces the diff";
    if (by_escape) {
      w.key(shell::Key::Escape);
    } else {
      w.click(std::string_view("git.blame.close"));
    }
    w.frame();
    EXPECT_FALSE(app->state().blame_view);
    // Closing the blame brings back the diff's hunk controls.
    EXPECT_NE(w.control("git.hunk:0:Toggle"), nullptr);
  }
  // A file HEAD does not have has no blame.
  w.click(std::string_view("git.change.open:Untracked:new.txt"));
  shell::Event e;
  e.kind = shell::EventKind::KeyPress;
  e.text = "b";
  e.modifiers = ctrl;
  w.send(e);
  w.frame();
  EXPECT_FALSE(app->state().blame_view);
}

}  // namespace
}  // namespace gitclient
