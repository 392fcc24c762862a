// Applying and popping a stash over staged changes, cross-checked with git
// stash apply and git stash pop on a twin repository: git merges the stash
// into the index's tree and refuses only when a file it would write has
// local changes; the engine does the same. Where git stops with conflict
// markers the engine refuses without touching anything; a refused pop keeps
// the stash, as git's does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/stash_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;

// Unlike the -z version, this one also records the stash list, and the content of u.txt or "-"
// when it is absent. A popped twin must therefore also agree on whether the stash was dropped and
// the untracked file restored.
std::string worktree_state(const TestRepo& repo) {
  return "index:\n" + repo.git({"ls-files", "-s"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "--untracked-files=all"}) + "\ndiff:\n" +
         repo.git({"diff"}) + "\ncached:\n" + repo.git({"diff", "--cached"}) + "\nstashes:\n" +
         repo.git({"stash", "list", "--format=%H %gs"}) + "\nuntracked:\n" +
         (repo.exists("u.txt") ? repo.read("u.txt") : std::string("-"));
}

const char* const kBase = "1\n2\n3\n4\n5\n6\n7\n8\n";

enum class Outcome : uint8_t {
  Applies = 0,          // git applies it; the engine's result is git's
  RefusedByBoth = 1,    // git refuses without a change; so does the engine
  GitStopsHalfway = 2,  // git writes part of it and fails; the engine changes nothing
};

// One scenario, checked once with apply and once with pop.
struct StagedCase {
  const char* name;
  bool untracked_in_stash;  // the stash (line 1 of a.txt) also took u.txt along
  // After the stash was saved.
  std::function<void(TestRepo&)> local;
  Outcome outcome;
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const StagedCase& c, std::ostream* os) {
  *os << c.name;
}

class StashOverStaged : public ::testing::TestWithParam<StagedCase> {};

TEST_P(StashOverStaged, ApplyAndPopAgreeWithGit) {
  // Each mode gets a fresh pair of repositories, so the apply run leaves nothing behind for the
  // pop run.
  for (const bool pop : {false, true}) {
    SCOPED_TRACE(pop ? "pop" : "apply");
    TestRepo ours;
    ours.commit_files({{"a.txt", kBase}, {"b.txt", "bee\n"}}, "base");
    ours.write("a.txt", "one\n2\n3\n4\n5\n6\n7\n8\n");
    if (GetParam().untracked_in_stash) {
      ours.write("u.txt", "stashed untracked\n");
      ours.git({"stash", "-q", "-u"});
    } else {
      ours.git({"stash", "-q"});
    }
    GetParam().local(ours);
    ours.date_back_working_files();
    TestRepo theirs(false);
    fs::copy(ours.path(), theirs.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Both snapshots come from the state before the engine acts and serve as the baseline that
    // refusals must leave intact.
    const std::string before = ours.settled_fingerprint();
    const std::string stashes = ours.git({"stash", "list", "--format=%H %gs"});

    // A successful pop never assigns result, so the Applies case relies on a default-constructed
    // Status reporting ok().
    gitclient::Status result;
    if (!pop) {
      result = gitclient::apply_stash(ours.str(), 0);
    } else if (auto popped = gitclient::pop_stash(ours.str(), 0); !popped.ok()) {
      result = std::move(popped).error();
    }
    const auto git = theirs.git_result({"stash", pop ? "pop" : "apply", "-q"});

    switch (GetParam().outcome) {
      case Outcome::Applies:
        ASSERT_EQ(git.status, 0) << git.err;
        ASSERT_TRUE(result.ok()) << result.error().chain();
        EXPECT_EQ(worktree_state(ours), worktree_state(theirs));
        break;
      case Outcome::RefusedByBoth:
        EXPECT_NE(git.status, 0);
        ASSERT_FALSE(result.ok());
        // Pop reports the same reason as apply, under "git stash apply", because the refusal
        // happens during its apply step.
        EXPECT_EQ(result.error().reason(),
                  "git stash apply stash@{0}: your local changes to a.txt would be overwritten");
        EXPECT_EQ(ours.state_fingerprint(), before) << result.error().chain();
        EXPECT_EQ(worktree_state(ours), worktree_state(theirs));
        break;
      case Outcome::GitStopsHalfway:
        EXPECT_NE(git.status, 0);
        // The twin's state still contains the original stash list, so git kept the stash even
        // though it stopped partway.
        EXPECT_NE(worktree_state(theirs).find(stashes), std::string::npos) << "git kept it";
        ASSERT_FALSE(result.ok());
        // Only our repository is checked against the baseline here; git's half-written twin is not
        // expected to match it.
        EXPECT_EQ(ours.state_fingerprint(), before) << result.error().chain();
        break;
    }
    // The list ends up empty only after a pop that succeeded. Every apply, and every refused pop,
    // leaves it unchanged.
    EXPECT_EQ(ours.git({"stash", "list", "--format=%H %gs"}),
              result.ok() && pop ? std::string() : stashes);
  }
}

void stage(TestRepo& r, const std::string& path, const std::string& content) {
  r.write(path, content);
  r.git({"add", path});
}

// The last argument turns each case's name into the name of its test.
INSTANTIATE_TEST_SUITE_P(
    Cases, StashOverStaged,
    ::testing::Values(
        StagedCase{"staged_change_in_an_unrelated_file", false,
                   [](TestRepo& r) { stage(r, "b.txt", "staged bee\n"); }, Outcome::Applies},
        StagedCase{"staged_new_file", false, [](TestRepo& r) { stage(r, "c.txt", "new\n"); },
                   Outcome::Applies},
        StagedCase{"staged_change_elsewhere_in_a_stashed_file", false,
                   [](TestRepo& r) { stage(r, "a.txt", "1\n2\n3\n4\n5\n6\n7\neight\n"); },
                   Outcome::Applies},
        StagedCase{"staged_change_with_an_unstaged_one_in_an_unrelated_file", false,
                   [](TestRepo& r) {
                     stage(r, "a.txt", "1\n2\n3\n4\n5\n6\n7\neight\n");
                     r.write("b.txt", "unstaged bee\n");
                   },
                   Outcome::Applies},
        StagedCase{"unstaged_change_in_a_stashed_file", false,
                   [](TestRepo& r) {
                     stage(r, "b.txt", "staged bee\n");
                     // This unstaged edit is in a.txt, which the stash writes, so both git and the
                     // engine refuse.
                     r.write("a.txt", "1\n2\n3\n4\n5\n6\n7\neight\n");
                   },
                   Outcome::RefusedByBoth},
        StagedCase{"staged_then_edited_back_to_head", false,
                   [](TestRepo& r) {
                     stage(r, "a.txt", "1\n2\n3\n4\n5\n6\n7\neight\n");
                     // The index differs from HEAD while the tree matches HEAD, so a.txt still
                     // counts as having local changes relative to the index.
                     r.write("a.txt", kBase);
                   },
                   Outcome::RefusedByBoth},
        StagedCase{"staged_change_to_the_stashed_line", false,
                   [](TestRepo& r) { stage(r, "a.txt", "uno\n2\n3\n4\n5\n6\n7\n8\n"); },
                   Outcome::GitStopsHalfway},
        StagedCase{"stash_with_untracked_files", true,
                   [](TestRepo& r) { stage(r, "b.txt", "staged bee\n"); }, Outcome::Applies},
        StagedCase{"stash_with_an_untracked_file_already_there", true,
                   [](TestRepo& r) {
                     stage(r, "b.txt", "staged bee\n");
                     // The stash's untracked u.txt would land on this existing file, so git stops
                     // partway through.
                     r.write("u.txt", "local untracked\n");
                   },
                   Outcome::GitStopsHalfway}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
