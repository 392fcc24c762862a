// Renames in the change lists, as `git status` shows them: a file moved in
// the working tree is a deletion and an untracked file until both sides are
// staged (then one staged rename), or until the new file is added with
// intent to add (then a rename in the working tree).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/commit_ops.h"
#include "engine/index_ops.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace {

using gitclient::ChangeEntry;
using gitclient::ChangeKind;
using testing_support::TestRepo;

const std::string kContent = "line 1\nline 2\nline 3\nline 4\nline 5\n";

char letter(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added:
      return 'A';
    case ChangeKind::Modified:
      return 'M';
    case ChangeKind::Deleted:
      return 'D';
    case ChangeKind::Renamed:
      return 'R';
    case ChangeKind::Untracked:
      return '?';
    case ChangeKind::Conflicted:
      return 'U';
  }
  return '!';
}

// One line per listed change: "<side> <letter> <path>[ <- <old path>]".
std::string line(const char* side, char kind, const std::string& path, const std::string& old) {
  std::string out = std::string(side) + " " + kind + " " + path;
  if (!old.empty()) out += " <- " + old;
  return out;
}

std::vector<std::string> ours_lines(const TestRepo& repo) {
  const auto loaded = gitclient::load_snapshot(repo.str());
  EXPECT_TRUE(loaded.has_value());
  std::vector<std::string> out;
  if (!loaded) return out;
  const auto add = [&](const char* side, const std::vector<ChangeEntry>& list) {
    for (const ChangeEntry& e : list)
      out.push_back(line(side, letter(e.kind), e.path, e.old_path.value_or("")));
  };
  add("staged", loaded->snapshot.staged);
  add("worktree", loaded->snapshot.unstaged);
  add("untracked", loaded->snapshot.untracked);
  std::sort(out.begin(), out.end());
  return out;
}

// The same lines from `git status --porcelain=v2 -z`.
std::vector<std::string> git_lines(const TestRepo& repo) {
  const std::string text = repo.git({"status", "--porcelain=v2", "-z"});
  std::vector<std::string> records;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    records.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& r = records[i];
    if (r.empty()) continue;
    if (r[0] == '?') {
      out.push_back(line("untracked", '?', r.substr(2), ""));
      continue;
    }
    if (r[0] != '1' && r[0] != '2') continue;
    // "1 XY sub mH mI mW hH hI path", "2 XY sub mH mI mW hH hI Xscore path" + old.
    const std::size_t fields = r[0] == '1' ? 8 : 9;
    std::size_t pos = 0;
    for (std::size_t f = 0; f < fields; ++f) pos = r.find(' ', pos) + 1;
    const std::string path = r.substr(pos);
    const std::string old = r[0] == '2' ? records[++i] : "";
    const char x = r[2];
    const char y = r[3];
    if (x != '.') out.push_back(line("staged", x, path, x == 'R' ? old : ""));
    if (y != '.') out.push_back(line("worktree", y, path, y == 'R' ? old : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void moved(TestRepo& repo) {
  repo.commit_files({{"old.txt", kContent}, {"keep.txt", "k\n"}}, "base");
  repo.remove("old.txt");
  repo.write("new.txt", kContent);
}

TEST(RenameStatus, MovedInTheWorkingTreeIsADeletionAndAnUntrackedFile) {
  TestRepo repo;
  moved(repo);
  EXPECT_EQ(ours_lines(repo), git_lines(repo));
  EXPECT_EQ(ours_lines(repo),
            (std::vector<std::string>{"untracked ? new.txt", "worktree D old.txt"}));
}

TEST(RenameStatus, StagingBothSidesGivesAStagedRenameAndARenameInTheCommit) {
  TestRepo repo;
  moved(repo);
  for (const char* file : {"old.txt", "new.txt"}) {
    const gitclient::Status staged = gitclient::stage_file(repo.str(), file);
    ASSERT_TRUE(staged.ok()) << staged.error().chain();
  }
  EXPECT_EQ(ours_lines(repo), git_lines(repo));
  EXPECT_EQ(ours_lines(repo), (std::vector<std::string>{"staged R new.txt <- old.txt"}));
  // A change on top of the staged rename is listed under the new name.
  repo.write("new.txt", kContent + "more\n");
  EXPECT_EQ(ours_lines(repo), git_lines(repo));

  const auto committed = gitclient::commit(repo.str(), "rename");
  ASSERT_TRUE(committed.ok()) << committed.error().chain();
  EXPECT_EQ(repo.git({"show", "--format=", "--name-status", "-M", "HEAD"}),
            "R100\told.txt\tnew.txt\n");
}

TEST(RenameStatus, IntentToAddShowsARenameInTheWorkingTree) {
  TestRepo repo;
  moved(repo);
  repo.write("other.txt", "unrelated\n");
  repo.git({"add", "-N", "new.txt", "other.txt"});
  EXPECT_EQ(ours_lines(repo), git_lines(repo));
  EXPECT_EQ(ours_lines(repo),
            (std::vector<std::string>{"worktree A other.txt", "worktree R new.txt <- old.txt"}));
}

TEST(RenameStatus, StagingAllOfAMoveGivesTheRename) {
  TestRepo repo;
  moved(repo);
  const gitclient::Status staged = gitclient::stage_all(repo.str());
  ASSERT_TRUE(staged.ok()) << staged.error().chain();
  EXPECT_EQ(ours_lines(repo), git_lines(repo));
  EXPECT_EQ(ours_lines(repo), (std::vector<std::string>{"staged R new.txt <- old.txt"}));
}

}  // namespace
