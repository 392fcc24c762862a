#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/commit_files.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;

// (added, removed, path, old path) as `git diff-tree --numstat -r -M -z`
// gives them; binary files count 0.
using Counts = std::set<std::tuple<uint32_t, uint32_t, std::string, std::string>>;

Counts git_counts(const TestRepo& repo, const std::vector<std::string>& range) {
  std::vector<std::string> args{"diff-tree", "--numstat", "-r", "-M", "-z", "--root"};
  args.insert(args.end(), range.begin(), range.end());
  const std::string out = repo.git(args);
  std::vector<std::string> fields;
  std::string field;
  for (char c : out) {
    if (c == '\0') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  Counts counts;
  std::size_t i = range.size() == 1 ? 1 : 0;  // one commit: its id comes first
  while (i < fields.size()) {
    const std::string& head = fields[i++];
    const std::size_t t1 = head.find('\t');
    const std::size_t t2 = head.find('\t', t1 + 1);
    const std::string a = head.substr(0, t1);
    const std::string r = head.substr(t1 + 1, t2 - t1 - 1);
    std::string path = head.substr(t2 + 1);
    std::string old_path;
    if (path.empty()) {  // a rename: old and new path follow
      old_path = fields[i++];
      path = fields[i++];
    }
    counts.emplace(a == "-" ? 0 : std::stoul(a), r == "-" ? 0 : std::stoul(r), path, old_path);
  }
  return counts;
}

Counts our_counts(const std::vector<ChangeEntry>& files) {
  Counts counts;
  for (const ChangeEntry& f : files)
    counts.emplace(f.added, f.removed, f.path, f.old_path.value_or(""));
  return counts;
}

TEST(CommitFiles, MatchGitDiffTreeAgainstEitherParent) {
  TestRepo repo;
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "line " + std::to_string(i) + "\n";
  const std::string root = repo.commit_files(
      {{"a.txt", "one\ntwo\nthree\n"}, {"moved.txt", long_text}, {"gone.txt", "x\n"}}, "root");
  repo.git({"checkout", "-q", "-b", "side"});
  const std::string side =
      repo.commit_files({{"side.txt", "s\n"}, {"a.txt", "one\nTWO\nthree\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  repo.git({"mv", "moved.txt", "renamed.txt"});
  repo.git({"rm", "-q", "gone.txt"});
  repo.write("bin.dat", std::string("\0\1\2\3binary", 10));
  repo.git({"add", "bin.dat"});
  const std::string main_tip = repo.commit_files(
      {{"renamed.txt", long_text + "added at the end\n"}, {"new.txt", "n\nm\n"}}, "main work");
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  const std::string merge = repo.head();

  struct Case {
    const char* what;
    std::string commit;
    std::size_t parent;
    std::vector<std::string> range;
  };
  const Case cases[] = {
      {"root commit", root, 0, {root}},
      {"side commit", side, 0, {side}},
      {"rename, delete, binary", main_tip, 0, {main_tip}},
      {"merge against parent 1", merge, 0, {main_tip, merge}},
      {"merge against parent 2", merge, 1, {side, merge}},
  };
  for (const Case& c : cases) {
    auto files = commit_files(repo.str(), c.commit, c.parent);
    ASSERT_TRUE(files.ok()) << c.what << ": " << files.error().chain();
    EXPECT_EQ(our_counts(*files), git_counts(repo, c.range)) << c.what;
  }
  auto files = commit_files(repo.str(), main_tip, 0);
  ASSERT_TRUE(files.ok());
  for (const ChangeEntry& f : *files) {
    const ChangeKind expected = f.path == "renamed.txt" ? ChangeKind::Renamed
                                : f.path == "gone.txt"  ? ChangeKind::Deleted
                                                        : ChangeKind::Added;
    EXPECT_EQ(f.kind, expected) << f.path;
  }
  // A parent the commit does not have is refused.
  EXPECT_FALSE(commit_files(repo.str(), main_tip, 1).ok());
  EXPECT_FALSE(commit_files(repo.str(), "not an id", 0).ok());
}

TEST(CommitFiles, FileDiffIsGitsPatchOfThatFile) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\ntwo\n"}, {"b.txt", "b\n"}}, "first");
  const std::string second =
      repo.commit_files({{"a.txt", "one\n2\nthree\n"}, {"b.txt", "b\nb\n"}}, "second");
  auto diff = commit_file_diff(repo.str(), second, 0, "a.txt");
  ASSERT_TRUE(diff.ok()) << diff.error().chain();
  EXPECT_EQ(diff->path, "a.txt");
  EXPECT_EQ(added_count(*diff), 2u);
  EXPECT_EQ(removed_count(*diff), 1u);
  std::vector<std::string> ours;
  for (const DiffLine& l : diff->lines) {
    if (l.kind == DiffLineKind::Added) ours.push_back("+" + std::string(l.text));
    if (l.kind == DiffLineKind::Removed) ours.push_back("-" + std::string(l.text));
  }
  const std::string patch = repo.git({"diff", second + "^", second, "--", "a.txt"});
  std::vector<std::string> gits;
  std::size_t start = 0;
  while (start < patch.size()) {
    const std::size_t end = patch.find('\n', start);
    const std::string line = patch.substr(start, end - start);
    if ((line[0] == '+' || line[0] == '-') && !line.starts_with("+++") && !line.starts_with("---"))
      gits.push_back(line);
    start = end + 1;
  }
  EXPECT_EQ(ours, gits);
  EXPECT_FALSE(commit_file_diff(repo.str(), second, 0, "unchanged.txt").ok());
}

}  // namespace
}  // namespace gitclient
