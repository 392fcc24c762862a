// Opening large repositories: a snapshot with only the first shown change's
// diff, the diff of one change computed on demand, and the other diffs (with
// the list's line counts) computed afterwards, all the same as git's.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/change_counts.h"
#include "engine/snapshot.h"
#include "git_counts.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing::git_counts;
using testing_support::TestRepo;

// (added, removed) per path from `git diff --numstat` (with --cached: staged).
std::map<std::string, std::pair<uint32_t, uint32_t>> numstat(const TestRepo& repo, bool cached) {
  // With --no-renames a rename is listed as a deletion of the old path plus an addition of the new
  // one, so every path in the map is a single side of a change.
  std::vector<std::string> args{"diff", "--numstat", "--no-renames"};
  // --cached compares the index with HEAD; without it the working tree is compared with the index,
  // so the two maps match the staged and unstaged lists.
  if (cached) args.push_back("--cached");
  std::istringstream in(repo.git(args));
  std::map<std::string, std::pair<uint32_t, uint32_t>> out;
  std::string added, removed, path;
  while (in >> added >> removed >> path) out[path] = {std::stoul(added), std::stoul(removed)};
  return out;
}

// Zeroes the line counts so lists from a Selected load, where only the shown change is counted,
// compare equal to the full load's on everything else.
std::vector<ChangeEntry> without_counts(std::vector<ChangeEntry> list) {
  for (ChangeEntry& e : list) e.added = e.removed = 0;
  return list;
}

// Concatenates staged, unstaged and untracked in that order; a path changed in two areas, such as
// dir/both.c, appears once per area.
std::vector<ChangeEntry> entries_of(const RepoSnapshot& s) {
  std::vector<ChangeEntry> all = s.staged;
  all.insert(all.end(), s.unstaged.begin(), s.unstaged.end());
  all.insert(all.end(), s.untracked.begin(), s.untracked.end());
  return all;
}

// Staged (added, modified, renamed, deleted), unstaged (modified, deleted,
// a staged file changed again) and untracked changes, and a file added with
// intent to add.
void make_changes(TestRepo& repo, bool with_staged) {
  repo.commit_files({{"keep.txt", "one\ntwo\nthree\n"},
                     {"gone.txt", "bye\n"},
                     {"moved.txt", "moving\n"},
                     {"dir/both.c", "int a;\nint b;\n"},
                     {"drop.txt", "drop\n"}},
                    "base");
  if (with_staged) {
    repo.write("new.txt", "fresh\n");
    repo.git({"add", "new.txt"});
    repo.git({"mv", "moved.txt", "renamed.txt"});
    repo.git({"rm", "-q", "drop.txt"});
    repo.write("dir/both.c", "int a;\nint c;\n");
    repo.git({"add", "dir/both.c"});
  }
  repo.write("dir/both.c", "int a;\nint c;\nint d;\n");
  repo.write("keep.txt", "one\n2\nthree\nfour\n");
  repo.remove("gone.txt");
  repo.write("later.md", "intent\n");
  // An intent-to-add file is listed by git diff as a new file rather than as untracked, so it
  // exercises that path through the engine.
  repo.git({"add", "-N", "later.md"});
  repo.write("scratch/notes.txt", "untracked\nlines\n");
  repo.date_back_working_files();
}

// The parameter selects make_changes(with_staged): true gives a staged first change, false leaves
// only unstaged and untracked ones.
class DiffsOnDemand : public ::testing::TestWithParam<bool> {};

TEST_P(DiffsOnDemand, SameAsTheFullLoadAndGit) {
  TestRepo repo;
  make_changes(repo, GetParam());
  const auto full = load_snapshot(repo.str());
  // Selected asks for the diff of the first shown change only; the full load on the line above is
  // the reference for everything else.
  const auto first = load_snapshot(repo.str(), WallClock(system_seconds), SnapshotDiffs::Selected);
  ASSERT_TRUE(full && first);

  // The same lists; only the first shown change has its diff (and counts).
  const std::optional<ChangeEntry> shown = first_shown_change(first->snapshot);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->area, GetParam() ? ChangeArea::Staged : ChangeArea::Unstaged);
  EXPECT_EQ(without_counts(first->snapshot.staged), without_counts(full->snapshot.staged));
  EXPECT_EQ(without_counts(first->snapshot.unstaged), without_counts(full->snapshot.unstaged));
  EXPECT_EQ(without_counts(first->snapshot.untracked), without_counts(full->snapshot.untracked));
  EXPECT_EQ(first->snapshot.commits, full->snapshot.commits);
  EXPECT_EQ(first->snapshot.branches, full->snapshot.branches);
  ASSERT_EQ(first->diffs.size(), 1u);
  // The key pairs the path with the staged flag, so a path changed in both areas has two separate
  // diffs.
  const FileDiffKey shown_key{shown->path, shown->area == ChangeArea::Staged};
  ASSERT_TRUE(first->diffs.contains(shown_key));
  EXPECT_EQ(*first->diffs.at(shown_key).text, *full->diffs.at(shown_key).text);
  for (const ChangeEntry& e : entries_of(first->snapshot)) {
    if (e.path == shown->path && e.area == shown->area) continue;
    // Counts come from a diff, so any non-zero count here would mean a diff was computed that
    // Selected should have skipped.
    EXPECT_EQ(e.added + e.removed, 0u) << e.path << " has counts before its diff";
  }

  // Each change's diff on demand: the full load's, and git's counts.
  const auto staged_counts = numstat(repo, true);
  const auto unstaged_counts = numstat(repo, false);
  for (const ChangeEntry& e : entries_of(first->snapshot)) {
    SCOPED_TRACE(e.path);
    const bool staged = e.area == ChangeArea::Staged;
    const auto on_demand = load_file_diff(repo.str(), e);
    ASSERT_TRUE(on_demand.ok());
    const auto it = full->diffs.find(FileDiffKey{e.path, staged});
    // A successful result with no value means the change has no diff; that must agree with the
    // full load having no entry for the key.
    ASSERT_EQ(on_demand->has_value(), it != full->diffs.end());
    if (!on_demand->has_value()) continue;
    EXPECT_EQ(*(*on_demand)->text, *it->second.text);
    EXPECT_EQ((*on_demand)->hunks.size(), it->second.hunks.size());
    EXPECT_EQ((*on_demand)->is_new, it->second.is_new);
    EXPECT_EQ((*on_demand)->is_deleted, it->second.is_deleted);
    // Untracked files are absent from git diff output, and a renamed entry does not match
    // numstat's deletion-plus-addition rows, so neither is checked against git's counts.
    if (e.area == ChangeArea::Untracked || e.kind == ChangeKind::Renamed) continue;
    const auto& counts = staged ? staged_counts : unstaged_counts;
    ASSERT_TRUE(counts.contains(e.path));
    EXPECT_EQ(added_count(**on_demand), counts.at(e.path).first);
    EXPECT_EQ(removed_count(**on_demand), counts.at(e.path).second);
  }

  // The rest afterwards: the full load's snapshot (counts included) and diffs.
  const auto rest = load_file_diffs(repo.str(), first->snapshot);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest->snapshot, full->snapshot);
  ASSERT_EQ(rest->diffs.size(), full->diffs.size());
  for (const auto& [key, diff] : full->diffs) {
    ASSERT_TRUE(rest->diffs.contains(key)) << key.path;
    EXPECT_EQ(*rest->diffs.at(key).text, *diff.text) << key.path;
  }
}

// The list's counts after the first screen, without any diff kept: each
// entry's counts are the full load's.
TEST_P(DiffsOnDemand, CountsWithoutDiffsAreTheFullLoads) {
  TestRepo repo;
  make_changes(repo, GetParam());
  // A NUL byte makes the file binary; the working files are dated back again because this write
  // comes after make_changes.
  repo.write("scratch/binary.bin", std::string("\0\1\2", 3));
  repo.date_back_working_files();
  const auto full = load_snapshot(repo.str());
  const auto first = load_snapshot(repo.str(), WallClock(system_seconds), SnapshotDiffs::Selected);
  ASSERT_TRUE(full && first);
  const RepoSnapshot& s = first->snapshot;
  // The result holds one LineCounts per entry, in the same order as each input list, which is what
  // check relies on when it pairs them by index.
  const auto counts =
      load_change_counts(repo.str(), ChangeLists{s.staged, s.unstaged, s.untracked});
  ASSERT_TRUE(counts.ok());
  const auto check = [](const std::vector<LineCounts>& got, const std::vector<ChangeEntry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].added, want[i].added) << want[i].path;
      EXPECT_EQ(got[i].removed, want[i].removed) << want[i].path;
    }
  };
  check(counts->staged, full->snapshot.staged);
  check(counts->unstaged, full->snapshot.unstaged);
  check(counts->untracked, full->snapshot.untracked);
  // Cancellation is already requested before the call, so the load must fail rather than return
  // partial counts.
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(
      load_change_counts(repo.str(), ChangeLists{s.staged, s.unstaged, s.untracked}, &cancel).ok());
}

// Files are counted from their contents only where no attribute or
// end-of-line setting could change what git compares; wherever one could,
// the counts still follow it.
TEST_P(DiffsOnDemand, CountsFollowAttributesAndLineEndings) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written before counting
    std::vector<std::string> config;                         // git config NAME VALUE
    // Two lines added to nothing give {2, 0}; an empty value means the file is expected to count
    // as binary (zero lines).
    LineCounts untracked_text;  // of sub/new.txt, which git compares with nothing
  };
  const std::vector<Case> cases = {
      {"plain", {}, {}, {2, 0}},
      {"attributes file nobody tracks", {{"sub/.gitattributes", "*.txt -diff\n"}}, {}, {}},
      {"info/attributes", {{".git/info/attributes", "*.txt -diff\n"}}, {}, {}},
      {"end of line conversion", {}, {"core.autocrlf", "true"}, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo repo;
    repo.commit_files({{"sub/a.txt", "one\ntwo\nthree\n"},
                       {"sub/crlf.txt", "x\ny\n"},
                       {"top.txt", "top\n"},
                       {"run.sh", "echo\n"}},
                      "base");
    // The setting is applied after the base commit, so only later comparisons are affected.
    if (!c.config.empty()) repo.git({"config", c.config[0], c.config[1]});
    repo.write("sub/a.txt", "one\n2\nthree\nfour\n");
    // With core.autocrlf=true git cleans CRLF to LF before comparing: x, y, w against x, y gives 1
    // added, 0 removed. Without the setting every line differs: 3 added, 2 removed.
    repo.write("sub/crlf.txt", "x\r\ny\r\nw\r\n");
    // Only the index mode of run.sh changes, which yields a staged change with no line changes.
    repo.git({"update-index", "--chmod=+x", "run.sh"});
    if (GetParam()) {
      repo.write("top.txt", "top\nmore\n");
      repo.git({"add", "top.txt", "sub/a.txt"});
      // sub/a.txt is edited again after staging, so it has different staged and unstaged counts.
      repo.write("sub/a.txt", "one\n2\n");
    }
    repo.write("sub/new.txt", "n1\nn2\n");
    repo.write("sub/bytes.bin", std::string("a\0b\n", 4));
    // Case files are written last so that an attributes file under sub/ or .git/info is present
    // when counting.
    for (const auto& [path, content] : c.files) repo.write(path, content);
    repo.date_back_working_files();
    const auto first =
        load_snapshot(repo.str(), WallClock(system_seconds), SnapshotDiffs::Selected);
    ASSERT_TRUE(first);
    const RepoSnapshot& s = first->snapshot;
    const auto counts =
        load_change_counts(repo.str(), ChangeLists{s.staged, s.unstaged, s.untracked});
    ASSERT_TRUE(counts.ok());
    const auto expect = [](const std::vector<LineCounts>& got, const std::vector<ChangeEntry>& list,
                           const std::map<std::string, LineCounts>& want) {
      ASSERT_EQ(got.size(), list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_TRUE(want.contains(list[i].path)) << list[i].path;
        EXPECT_EQ(got[i], want.at(list[i].path)) << list[i].path;
      }
    };
    // The expected staged and unstaged counts come from git itself, so they already reflect
    // attributes and line-ending settings.
    expect(counts->staged, s.staged, git_counts(repo, true));
    expect(counts->unstaged, s.unstaged, git_counts(repo, false));
    const std::map<std::string, LineCounts> untracked = {{"sub/new.txt", c.untracked_text},
                                                         {"sub/bytes.bin", {}}};
    // Only the two known untracked paths are checked; other untracked files, such as a written
    // sub/.gitattributes, are skipped.
    for (std::size_t i = 0; i < s.untracked.size(); ++i) {
      if (!untracked.contains(s.untracked[i].path)) continue;
      EXPECT_EQ(counts->untracked[i], untracked.at(s.untracked[i].path)) << s.untracked[i].path;
    }
  }
}

// The name generator turns the bool into readable Staged/Unstaged suffixes for the test names.
INSTANTIATE_TEST_SUITE_P(FirstShown, DiffsOnDemand, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Staged" : "Unstaged"; });

TEST(DiffsOnDemandTest, ACancelledLoadGivesNothing) {
  TestRepo repo;
  make_changes(repo, true);
  // A Selected snapshot is what load_file_diffs resumes from.
  const auto first = load_snapshot(repo.str(), WallClock(system_seconds), SnapshotDiffs::Selected);
  ASSERT_TRUE(first.has_value());
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(load_file_diffs(repo.str(), first->snapshot, &cancel).ok());
  // A file that changed back since: no diff, no failure.
  ChangeEntry gone;
  gone.path = "scratch/absent.txt";
  gone.area = ChangeArea::Untracked;
  gone.kind = ChangeKind::Untracked;
  const auto none = load_file_diff(repo.str(), gone);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace gitclient
