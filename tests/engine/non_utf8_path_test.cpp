// File names that are not UTF-8: listed with their bytes as they are (the
// views escape what is not UTF-8), and staged, unstaged and discarded by
// those bytes like any other path. Cross-checked with git's own listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/commit_ops.h"
#include "engine/index_ops.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace {

using testing_support::TestRepo;

const std::string kLatin1 = "caf\xe9.txt";  // ISO-8859-1, not UTF-8
const std::string kStray = "bad\xff.txt";

std::vector<std::string> paths_of(const std::vector<gitclient::ChangeEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.path);
  return out;
}

// The paths of `git status --porcelain=v2 -z` lines of one kind ("1" for
// tracked changes, "?" for untracked files), as raw bytes.
std::vector<std::string> git_status_paths(const TestRepo& repo, char kind) {
  const std::string out = repo.git({"status", "--porcelain=v2", "-z"});
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\0', start);
    const std::string record = out.substr(start, end - start);
    start = end + 1;
    if (record.empty() || record[0] != kind) continue;
    paths.push_back(kind == '?' ? record.substr(2) : record.substr(record.rfind(' ') + 1));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(NonUtf8Paths, ListedAsGitListsThem) {
  TestRepo repo;
  repo.commit_files({{kLatin1, "one\n"}, {"plain.txt", "p\n"}}, "base");
  repo.write(kLatin1, "two\n");
  repo.write(kStray, "stray\n");
  const auto loaded = gitclient::load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(paths_of(loaded->snapshot.unstaged), git_status_paths(repo, '1'));
  EXPECT_EQ(paths_of(loaded->snapshot.untracked), git_status_paths(repo, '?'));
  EXPECT_EQ(paths_of(loaded->snapshot.unstaged), std::vector<std::string>{kLatin1});
  EXPECT_EQ(paths_of(loaded->snapshot.untracked), std::vector<std::string>{kStray});
  // The diff of the listed entry is found under the same bytes.
  EXPECT_EQ(loaded->diffs.count(gitclient::FileDiffKey{kLatin1, false}), 1u);
  EXPECT_EQ(loaded->snapshot.unstaged[0].added, 1u);
}

TEST(NonUtf8Paths, StageUnstageDiscardAndCommitByTheListedBytes) {
  TestRepo ours, theirs;
  for (TestRepo* repo : {&ours, &theirs}) {
    repo->commit_files({{kLatin1, "one\n"}}, "base");
    repo->write(kLatin1, "two\n");
    repo->write(kStray, "stray\n");
  }
  for (const std::string& file : {kLatin1, kStray}) {
    const gitclient::Status staged = gitclient::stage_file(ours.str(), file);
    ASSERT_TRUE(staged.ok()) << staged.error().chain();
  }
  theirs.git({"add", "--", kLatin1, kStray});
  EXPECT_EQ(ours.git({"ls-files", "-s", "-z"}), theirs.git({"ls-files", "-s", "-z"}));

  const gitclient::Status unstaged = gitclient::unstage_file(ours.str(), kLatin1);
  ASSERT_TRUE(unstaged.ok()) << unstaged.error().chain();
  theirs.git({"reset", "-q", "--", kLatin1});
  EXPECT_EQ(ours.git({"status", "--porcelain=v2", "-z"}),
            theirs.git({"status", "--porcelain=v2", "-z"}));

  const gitclient::Status discarded = gitclient::discard_file(ours.str(), kLatin1);
  ASSERT_TRUE(discarded.ok()) << discarded.error().chain();
  EXPECT_EQ(ours.read(kLatin1), "one\n");

  // What the lists showed is what the commit holds.
  const auto loaded = gitclient::load_snapshot(ours.str());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(paths_of(loaded->snapshot.staged), std::vector<std::string>{kStray});
  const auto committed = gitclient::commit(ours.str(), "add stray");
  ASSERT_TRUE(committed.ok()) << committed.error().chain();
  EXPECT_EQ(ours.git({"diff-tree", "-z", "--no-commit-id", "--name-only", "-r", "HEAD"}),
            kStray + std::string(1, '\0'));
}

}  // namespace
