// Submodules and linked worktrees through the window: a changed submodule is
// one entry described in words, in the list and in the diff area; a linked
// worktree opens and stages and commits into its own index and branch.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing_support::run;

// Runs git in `dir` with an identity.
void git_in(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(),
              {"git", "-C", dir, "-c", "user.name=T", "-c", "user.email=t@example.com"});
  const auto result = run(args);
  ASSERT_EQ(result.status, 0) << result.err;
}

std::unique_ptr<GitClientApp> loaded_app(const std::string& path) {
#if defined(__SANITIZE_ADDRESS__)
  // libgit2 1.5 built with PCRE2 leaks a little while it reads submodule
  // configuration; nothing of ours to find here.
  __lsan::ScopedDisabler libgit2_submodule_leak;
#endif
  auto app =
      std::make_unique<GitClientApp>(LoadedSnapshot{}, testing::english(), testing::env_of({}));
  if (!app->open_repository_at(path)) return nullptr;
  return app;
}

TEST(SubmoduleWindowTest, ASubmoduleWithNewCommitsOrLocalChangesIsOneDescribedEntry) {
  testing_support::TestRepo sub;
  sub.commit_files({{"s.txt", "1\n"}}, "sub one");
  testing_support::TestRepo repo;
  repo.commit_files({{"top.txt", "t\n"}}, "top");
  for (const char* name : {"sub-a", "sub-b"}) {
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.str(), name});
  }
  repo.git({"commit", "-q", "-m", "add submodules"});
  // sub-a: a new commit checked out; sub-b: an edit and a new file inside.
  repo.write("sub-a/s.txt", "2\n");
  git_in((repo.path() / "sub-a").string(), {"commit", "-q", "-am", "sub two"});
  repo.write("sub-b/s.txt", "edited\n");
  repo.write("sub-b/extra.txt", "x\n");
  ASSERT_EQ(repo.git({"status", "--porcelain"}), " M sub-a\n M sub-b\n");

  auto app = loaded_app(repo.str());
  ASSERT_NE(app, nullptr);
  testing::WindowDriver w(*app, 1280, 800);
  w.frame();
  // One entry each, and none for the files inside them.
  EXPECT_EQ(app->state().snapshot.unstaged.size(), 2u);
  EXPECT_TRUE(app->state().snapshot.untracked.empty());
  const shell::AccessNode* a = w.control("git.change.open:Unstaged:sub-a");
  const shell::AccessNode* b = w.control("git.change.open:Unstaged:sub-b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->name, "Open sub-a diff, M, submodule: new commits");
  EXPECT_EQ(b->name, "Open sub-b diff, M, submodule: modified content, untracked content");

  struct Case {
    const char* id;
    const char* description;
  };
  for (const Case c :
       {Case{"git.change.open:Unstaged:sub-a", "Submodule: new commits"},
        Case{"git.change.open:Unstaged:sub-b", "Submodule: modified content, untracked content"}}) {
    w.click(std::string_view(c.id));
    w.frame();
    const shell::AccessNode* said = w.control("git.diff.submodule");
    ASSERT_NE(said, nullptr) << c.id;
    EXPECT_EQ(said->name, c.description);
    // A description, not a diff of a file: no hunk to stage or discard.
    for (const shell::AccessNode& n : w.last().controls) {
      EXPECT_FALSE(n.id.starts_with("git.hunk:")) << n.id;
    }
  }

  // Staging the submodule with new commits records its commit, as git add does.
  w.click(std::string_view("git.change.Stage:Unstaged:sub-a"));
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  sub-a\n M sub-b\n");
  EXPECT_EQ(repo.git({"ls-files", "-s", "sub-a"}).substr(7, 40),
            repo.git({"-C", "sub-a", "rev-parse", "HEAD"}).substr(0, 40));
  w.frame();
  ASSERT_NE(w.control("git.change.open:Staged:sub-a"), nullptr);
  EXPECT_EQ(w.control("git.change.open:Staged:sub-a")->name,
            "Open sub-a diff, M, submodule: new commits");
}

TEST(WorktreeWindowTest, ALinkedWorktreeOpensStagesAndCommitsOnItsBranch) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  testing_support::TempDir place("gc-linked");
  const std::string linked = (place.path() / "linked").string();
  repo.git({"worktree", "add", "-q", "-b", "feature", linked});
  testing_support::write_bytes(place.path() / "linked" / "a.txt", "two\n");
  testing_support::write_bytes(place.path() / "linked" / "new.txt", "new\n");

  auto app = loaded_app(linked);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->state().snapshot.head_label, "feature");
  testing::WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click(std::string_view("git.change.Stage:Unstaged:a.txt"));
  w.frame();
  w.click(std::string_view("git.change.Stage:Untracked:new.txt"));
  EXPECT_EQ(run({"git", "-C", linked, "status", "--porcelain"}).out, "M  a.txt\nA  new.txt\n");
  // The main working tree's index is its own.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");

  w.frame();
  w.click(std::string_view("git.commit-message"));
  w.type("Work in the linked tree");
  w.frame();
  w.click(std::string_view("git.changes.commit"));
  w.finish_commit();
  EXPECT_EQ(run({"git", "-C", linked, "status", "--porcelain"}).out, "");
  EXPECT_EQ(run({"git", "-C", linked, "log", "-1", "--format=%s"}).out,
            "Work in the linked tree\n");
  // The commit is on the worktree's branch; main and its checkout stay.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "feature"}), "Work in the linked tree\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "main"}), "initial\n");
  EXPECT_EQ(repo.read("a.txt"), "one\n");
  EXPECT_EQ(repo.git({"show", "feature:new.txt"}), "new\n");
  w.frame();
  EXPECT_TRUE(app->state().snapshot.unstaged.empty());
  EXPECT_TRUE(app->state().snapshot.staged.empty());
}

}  // namespace
}  // namespace gitclient
