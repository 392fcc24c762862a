/*
 * Checks the engine's repository snapshot and change-list reader against git itself. Each test
 * builds a repository with the git command line through the TestRepo fixture, loads it with
 * load_snapshot or read_change_lists, and compares the result with what git status, git diff, git
 * log and other commands report. The helpers at the top turn git's machine-readable output
 * (porcelain v2 status, numstat, patches parsed by the engine's parse_file_diff) into sets and
 * tuples, and expect_same_as_git bundles those comparisons so a test can end with one call. Later
 * groups cover submodule descriptions and the StatusSplit modes, where sliced, multi-threaded and
 * cache-tree reads must give exactly the lists of a single call. Loads that read submodules run
 * with leak detection suspended when built with AddressSanitizer.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/branch_ops.h"
#include "engine/repository.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing_support::run;
using testing_support::TempDir;
using testing_support::TestRepo;

// Strips every trailing "\n" and "\r", so "abc\r\n" becomes "abc"; used on git output that ends in
// a newline, such as ids from rev-parse or write-tree.
std::string trim_nl(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Splits on one separator character; empty fields in the middle are kept ("a\0\0b" gives "a", "",
// "b").
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A trailing separator yields no empty last field, so "x\ny\n" gives two elements, not three;
  // NUL-terminated -z output and newline-terminated log output both split cleanly this way.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Loads a snapshot and records a test failure naming the path if there is none, returning a
// default LoadedSnapshot so the caller's later checks fail rather than crash.
LoadedSnapshot load(const std::string& path) {
  auto loaded = load_snapshot(path);
  EXPECT_TRUE(loaded.has_value()) << path;
  return loaded ? std::move(*loaded) : LoadedSnapshot{};
}

using EntrySet = std::set<std::tuple<std::string, ChangeArea, ChangeKind>>;

// Reduces a change list to an ordered set of (path, area, kind), so comparisons ignore list order
// and other fields such as counts.
EntrySet entries(const std::vector<ChangeEntry>& list) {
  EntrySet out;
  for (const ChangeEntry& e : list) out.emplace(e.path, e.area, e.kind);
  return out;
}

// The three change lists as git's porcelain v2 status describes them
// (renames under their new name).
struct GitStatus {
  // Each set holds triples already tagged with the area they belong to, matching what entries()
  // builds from the snapshot.
  EntrySet staged, unstaged, untracked;
};

// Parses `git status --porcelain=v2 -z -uall` record by record: "?" lines are untracked, "u" lines
// are skipped as conflicts, "1" and "2" lines give staged and unstaged entries from their X and Y
// letters; any other record is ignored.
GitStatus git_status(const TestRepo& repo) {
  GitStatus st;
  // -uall lists every untracked file rather than a collapsed directory, matching the snapshot's
  // per-file untracked list.
  const std::vector<std::string> records =
      split(repo.git({"status", "--porcelain=v2", "-z", "-uall"}), '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& r = records[i];
    // "? path": the path starts after the two-character prefix.
    if (r.starts_with("? ")) {
      st.untracked.emplace(r.substr(2), ChangeArea::Untracked, ChangeKind::Untracked);
      continue;
    }
    if (r.starts_with("u ")) {
      // "u XY sub m1 m2 m3 mW h1 h2 h3 path": the path follows the tenth blank.
      std::size_t pos = 0;
      for (int k = 0; k < 10; ++k) pos = r.find(' ', pos) + 1;
      // Conflicted paths are the snapshot's conflicts, in none of the lists.
      continue;
    }
    // Only ordinary ("1") and rename ("2") records remain; anything else is skipped.
    if (!r.starts_with("1 ") && !r.starts_with("2 ")) continue;
    // X is the index-side letter and Y the working-tree side; "." means no change on that side.
    const char x = r[2], y = r[3];
    // An ordinary record has eight blank-separated fields before the path ("1 XY sub mH mI mW hH
    // hI path"), a rename record has a ninth, its score; e.g. "1 M. N... 100644 100644 100644 h1
    // h2 a.txt" yields "a.txt" after the eighth blank.
    const int fields = r[0] == '1' ? 8 : 9;
    std::size_t pos = 0;
    for (int k = 0; k < fields; ++k) pos = r.find(' ', pos) + 1;
    std::string path = r.substr(pos);
    // With -z the rename's original path is its own NUL-terminated record, so it is skipped here
    // rather than read as a new record.
    if (r[0] == '2') ++i;  // the original path follows
    switch (x) {
      case 'A':
        st.staged.emplace(path, ChangeArea::Staged, ChangeKind::Added);
        break;
      case 'M':
        st.staged.emplace(path, ChangeArea::Staged, ChangeKind::Modified);
        break;
      case 'D':
        st.staged.emplace(path, ChangeArea::Staged, ChangeKind::Deleted);
        break;
      case 'R':
        st.staged.emplace(path, ChangeArea::Staged, ChangeKind::Renamed);
        break;
      // Other index letters, such as T for a type change or C for a copy, produce no entry; the
      // test with a file replaced by a symlink relies on this.
      default:
        break;
    }
    // Working-tree letters: only A, M and D count; a T here is likewise left out.
    switch (y) {
      case 'A':  // added with intent to add
        st.unstaged.emplace(path, ChangeArea::Unstaged, ChangeKind::Added);
        break;
      case 'M':
        st.unstaged.emplace(path, ChangeArea::Unstaged, ChangeKind::Modified);
        break;
      case 'D':
        st.unstaged.emplace(path, ChangeArea::Unstaged, ChangeKind::Deleted);
        break;
      default:
        break;
    }
  }
  return st;
}

// (added, removed) per path from `git diff --numstat`; binary files count 0.
std::map<std::string, std::pair<uint32_t, uint32_t>> numstat(const TestRepo& repo, bool cached) {
  // --no-renames makes a staged rename appear as a deletion and an addition, and -z keeps paths
  // with spaces or odd bytes unquoted.
  std::vector<std::string> args{"diff", "--no-renames", "--numstat", "-z"};
  if (cached) args.push_back("--cached");
  std::map<std::string, std::pair<uint32_t, uint32_t>> out;
  for (const std::string& rec : split(repo.git(args), '\0')) {
    const auto f = split(rec, '\t');
    // Records with fewer than three tab-separated fields, such as an empty one, are skipped.
    if (f.size() < 3) continue;
    // Binary files show "-" for both counts and are counted as 0.
    const uint32_t a = f[0] == "-" ? 0 : static_cast<uint32_t>(std::stoul(f[0]));
    const uint32_t d = f[1] == "-" ? 0 : static_cast<uint32_t>(std::stoul(f[1]));
    // The path is everything after the first two tabs, so a tab inside the path survives; for
    // "3\t1\tdir/a.txt" the offset is 1 + 1 + 2 = 4, giving "dir/a.txt".
    out[rec.substr(f[0].size() + f[1].size() + 2)] = {a, d};
  }
  return out;
}

// Display lines of a FileDiff, for comparing with git's own patch.
std::vector<std::tuple<DiffLineKind, std::string, std::optional<uint32_t>, std::optional<uint32_t>>>
body(const FileDiff& d) {
  // Each element is (kind, text, old line number, new line number); Meta lines are dropped so only
  // content lines and their numbering are compared.
  std::vector<
      std::tuple<DiffLineKind, std::string, std::optional<uint32_t>, std::optional<uint32_t>>>
      out;
  for (const DiffLine& l : d.lines) {
    if (l.kind == DiffLineKind::Meta) continue;
    out.emplace_back(l.kind, std::string(l.text), l.old_line(), l.new_line());
  }
  return out;
}

// Checks a snapshot against git: the three lists as sets, then, for each staged and unstaged
// entry, its added/removed counts against numstat and its stored diff against git's own patch for
// that path.
void expect_same_as_git(const TestRepo& repo, const LoadedSnapshot& loaded) {
  const GitStatus st = git_status(repo);
  EXPECT_EQ(entries(loaded.snapshot.staged), st.staged);
  EXPECT_EQ(entries(loaded.snapshot.unstaged), st.unstaged);
  EXPECT_EQ(entries(loaded.snapshot.untracked), st.untracked);

  // The false pass compares the unstaged list with the working-tree diff, the true pass the staged
  // list with `git diff --cached`.
  for (const bool cached : {false, true}) {
    const auto counts = numstat(repo, cached);
    const auto& list = cached ? loaded.snapshot.staged : loaded.snapshot.unstaged;
    for (const ChangeEntry& e : list) {
      // Conflicts have no numstat to compare, and renames are skipped because --no-renames reports
      // them under two paths.
      if (e.kind == ChangeKind::Conflicted || e.kind == ChangeKind::Renamed) continue;
      SCOPED_TRACE(e.path + (cached ? " (staged)" : " (unstaged)"));
      const auto it = counts.find(e.path);
      ASSERT_NE(it, counts.end());
      EXPECT_EQ(e.added, it->second.first);
      EXPECT_EQ(e.removed, it->second.second);
      // The diff map is keyed by path and by whether the diff is the staged one.
      const auto diff = loaded.diffs.find(FileDiffKey{e.path, cached});
      ASSERT_NE(diff, loaded.diffs.end());
      // Colour, external diff drivers and the indent heuristic are turned off and context fixed at
      // three lines, so git's patch has the plain form parse_file_diff reads and hunks comparable
      // line for line.
      std::vector<std::string> args{"diff",          "--no-renames",          "--no-color",
                                    "--no-ext-diff", "--no-indent-heuristic", "-U3"};
      if (cached) args.push_back("--cached");
      args.push_back("--");
      args.push_back(e.path);
      // The patch is parsed with the engine's own parser under the language "text"; only lines,
      // numbering and the binary flag are compared, so the language plays no part.
      const FileDiff from_git = parse_file_diff(e.path, "text", repo.git(args));
      EXPECT_EQ(body(diff->second), body(from_git));
      EXPECT_EQ(diff->second.is_binary, from_git.is_binary);
    }
  }
}

// A plain temporary directory with no repository above it yields no snapshot, and open_repository
// reports the directory it started from.
TEST(Snapshot, NoRepositoryGivesNothing) {
  TempDir dir;
  EXPECT_FALSE(load_snapshot(dir.str()).has_value());
  const auto opened = open_repository(dir.str());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().text(), "no git repository at or above " + dir.str());
}

// A repository without commits: first the files are untracked, then staged with `git add -A`, and
// both states must match git.
TEST(Snapshot, FreshRepositoryThenStagedFiles) {
  TestRepo repo;
  repo.write("a.txt", "one\ntwo\n");
  repo.write("dir/b.rs", "fn main() {}\n");
  LoadedSnapshot s = load(repo.str());
  EXPECT_EQ(s.snapshot.head_label, "(no commits yet)");
  EXPECT_TRUE(s.snapshot.commits.empty());
  // Even with no commits the graph is one column wide.
  EXPECT_EQ(s.snapshot.graph_width, 1u);
  EXPECT_EQ(s.snapshot.user_name, "Test User");
  EXPECT_EQ(s.snapshot.user_email, "test@example.com");
  // The snapshot's path is the working tree root with a trailing slash.
  EXPECT_EQ(s.snapshot.path, repo.str() + "/");
  EXPECT_EQ(s.snapshot.name, repo.path().filename().string());
  ASSERT_EQ(s.snapshot.untracked.size(), 2u);
  // Untracked entries come sorted by path: "a.txt" before "dir/b.rs".
  EXPECT_EQ(s.snapshot.untracked[0].path, "a.txt");
  EXPECT_EQ(s.snapshot.untracked[1].path, "dir/b.rs");
  // Untracked files come with their content.
  EXPECT_EQ(s.snapshot.untracked[0].added, 2u);
  // An untracked file's diff shows the whole file as new, one hunk, with the language taken from
  // the file: ".rs" gives "rust".
  const FileDiff& b = s.diffs.at(FileDiffKey{"dir/b.rs", false});
  EXPECT_TRUE(b.is_new);
  EXPECT_EQ(b.language, "rust");
  ASSERT_EQ(b.hunks.size(), 1u);
  EXPECT_EQ(b.lines.back().text, "fn main() {}");
  expect_same_as_git(repo, s);

  // After staging, the same files must appear only in the staged list as Added, with the same line
  // counts.
  repo.git({"add", "-A"});
  s = load(repo.str());
  EXPECT_TRUE(s.snapshot.untracked.empty());
  ASSERT_EQ(s.snapshot.staged.size(), 2u);
  EXPECT_EQ(s.snapshot.staged[0].kind, ChangeKind::Added);
  EXPECT_EQ(s.snapshot.staged[0].added, 2u);
  EXPECT_TRUE(s.diffs.at(FileDiffKey{"a.txt", true}).is_new);
  expect_same_as_git(repo, s);
}

// Commits ten files of varied kinds, then changes them in every way git status distinguishes and
// checks the snapshot against git before looking at single entries.
TEST(Snapshot, WorkingChangesAgreeWithGit) {
  TestRepo repo;
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "line " + std::to_string(i) + "\n";
  // The binary content holds NUL bytes, so the string is built with an explicit length: four
  // control bytes plus "binary" make 10.
  repo.commit_files({{"mod.txt", "a\nb\nc\n"},
                     {"both.c", long_text},
                     {"gone.txt", "x\n"},
                     {"staged-gone.txt", "y\n"},
                     {"to-rename.md", long_text},
                     {"dir with space/naïve file.txt", "1\n"},
                     {"crlf.txt", "one\r\ntwo\r\nthree\r\n"},
                     {"image.bin", std::string("\0\1\2\3binary", 10)},
                     {"typechange", "was a file\n"},
                     {".gitignore", "*.log\n"}},
                    "base");
  // Staged: line "b" becomes "B" and "d" is appended.
  repo.write("mod.txt", "a\nB\nc\nd\n");
  repo.git({"add", "mod.txt"});
  // Staged, then changed again: both sides, each with its own counts.
  std::string both = long_text;
  both.replace(0, 6, "LINE 0");
  repo.write("both.c", both);
  repo.git({"add", "both.c"});
  // Appending a line after staging gives the unstaged side one added line and none removed, the
  // (1, 0) checked below.
  both += "tail\n";
  repo.write("both.c", both);
  repo.remove("gone.txt");
  repo.git({"rm", "-q", "staged-gone.txt"});
  // `git mv` stages the rename, so the entry is staged, not a deletion plus an untracked file.
  repo.git({"mv", "to-rename.md", "renamed.md"});
  repo.write("dir with space/naïve file.txt", "1\n2\n");
  repo.write("crlf.txt", "one\r\nTWO\r\nthree\r\n");
  // Eleven bytes this time: the fourth byte and a "!" differ, so the binary file is modified with
  // different length.
  repo.write("image.bin", std::string("\0\1\2\4binary!", 11));
  repo.write("new/deep/untracked.py", "print('hi')\n");
  // An untracked symlink: its diff content is the link target.
  fs::create_symlink("mod.txt", repo.path() / "link");
  repo.remove("typechange");
  fs::create_symlink("mod.txt", repo.path() / "typechange");  // only a type change: no entry
  // Matched by "*.log" in .gitignore, so it must appear in no list.
  repo.write("ignored.log", "x\n");

  const LoadedSnapshot s = load(repo.str());
  expect_same_as_git(repo, s);

  // Finds an entry by path in a list, returning end() when absent.
  const auto find = [](const std::vector<ChangeEntry>& list, const std::string& path) {
    return std::find_if(list.begin(), list.end(),
                        [&](const ChangeEntry& e) { return e.path == path; });
  };
  // The staged rename is listed under its new name, with the old one.
  const auto renamed = find(s.snapshot.staged, "renamed.md");
  ASSERT_NE(renamed, s.snapshot.staged.end());
  EXPECT_EQ(renamed->kind, ChangeKind::Renamed);
  EXPECT_EQ(renamed->old_path, std::optional<std::string>("to-rename.md"));
  // Both sides of a file staged and changed again.
  const auto staged_both = find(s.snapshot.staged, "both.c");
  const auto unstaged_both = find(s.snapshot.unstaged, "both.c");
  ASSERT_NE(staged_both, s.snapshot.staged.end());
  ASSERT_NE(unstaged_both, s.snapshot.unstaged.end());
  // The staged side of both.c: the one replaced first line counts as one added and one removed.
  EXPECT_EQ(std::make_pair(staged_both->added, staged_both->removed), std::make_pair(1u, 1u));
  EXPECT_EQ(std::make_pair(unstaged_both->added, unstaged_both->removed), std::make_pair(1u, 0u));
  EXPECT_EQ(s.diffs.at(FileDiffKey{"both.c", true}).language, "c");
  // Deleted files are marked in their diffs.
  EXPECT_TRUE(s.diffs.at(FileDiffKey{"gone.txt", false}).is_deleted);
  EXPECT_TRUE(s.diffs.at(FileDiffKey{"staged-gone.txt", true}).is_deleted);
  // Binary, CRLF and symlink details.
  EXPECT_TRUE(s.diffs.at(FileDiffKey{"image.bin", false}).is_binary);
  const FileDiff& crlf = s.diffs.at(FileDiffKey{"crlf.txt", false});
  // Only "two" changed to "TWO", so the CRLF file counts exactly one added line.
  EXPECT_EQ(added_count(crlf), 1u);
  const auto link = find(s.snapshot.untracked, "link");
  ASSERT_NE(link, s.snapshot.untracked.end());
  const FileDiff& link_diff = s.diffs.at(FileDiffKey{"link", false});
  ASSERT_GE(link_diff.lines.size(), 2u);
  // Next-to-last line of the symlink's diff is its target "mod.txt".
  EXPECT_EQ(link_diff.lines[link_diff.lines.size() - 2].text, "mod.txt");  // the link's target
}

// As git status: a file moved in the working tree is a deletion and an
// untracked file, never a rename against an untracked file.
TEST(Snapshot, WorkingTreeMoveIsADeletionAndAnUntrackedFile) {
  // Thirty lines make the moved file large enough that a similarity check would find it; still no
  // rename may be reported.
  TestRepo repo;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "row " + std::to_string(i) + "\n";
  repo.commit_files({{"before.txt", text}}, "base");
  // Moved on disk only, leaving the index untouched.
  fs::rename(repo.path() / "before.txt", repo.path() / "after.txt");
  const LoadedSnapshot s = load(repo.str());
  ASSERT_EQ(s.snapshot.unstaged.size(), 1u);
  EXPECT_EQ(s.snapshot.unstaged[0].path, "before.txt");
  EXPECT_EQ(s.snapshot.unstaged[0].kind, ChangeKind::Deleted);
  ASSERT_EQ(s.snapshot.untracked.size(), 1u);
  EXPECT_EQ(s.snapshot.untracked[0].path, "after.txt");
  expect_same_as_git(repo, s);
}

// Listed by their bytes (the views escape them), never left out: what the
// lists do not show must not be committed unseen.
TEST(Snapshot, PathsThatAreNotUtf8AreListedByTheirBytes) {
  // A path with byte 0xff, which is not valid UTF-8, must still be listed and diffed.
  TestRepo repo;
  repo.commit_files({{"ok.txt", "1\n"}}, "base");
  // An untracked file with a non-UTF-8 name next to an ordinary modified file.
  repo.write("bad\xff name.txt", "x\n");
  repo.write("ok.txt", "2\n");
  const LoadedSnapshot s = load(repo.str());
  ASSERT_EQ(s.snapshot.untracked.size(), 1u);
  EXPECT_EQ(s.snapshot.untracked[0].path, "bad\xff name.txt");
  ASSERT_EQ(s.snapshot.unstaged.size(), 1u);
  EXPECT_EQ(s.snapshot.unstaged[0].path, "ok.txt");
  EXPECT_EQ(s.diffs.count(FileDiffKey{"bad\xff name.txt", false}), 1u);
  // Every diff carries the same path bytes as its key, so a non-UTF-8 name is not altered in
  // either place.
  for (const auto& [key, diff] : s.diffs) EXPECT_EQ(diff.path, key.path);
  expect_same_as_git(repo, s);
}

// Loading from a nested directory finds the repository root above it.
TEST(Snapshot, SubdirectoryOpensTheEnclosingRepository) {
  TestRepo repo;
  repo.commit_files({{"src/deep/file.txt", "x\n"}}, "base");
  // Opened from src/deep, two levels below the root.
  const LoadedSnapshot s = load((repo.path() / "src" / "deep").string());
  EXPECT_EQ(s.snapshot.path, repo.str() + "/");
  EXPECT_EQ(s.snapshot.head_label, "main");
  EXPECT_EQ(s.snapshot.commits.size(), 1u);
}

TEST(Snapshot, ConflictIsListedAsAConflictAndNotAsAStagedChange) {
  TestRepo repo;
  // other.txt changes only on main, so the merge takes main's version and stages nothing for it.
  repo.commit_files({{"c.txt", "base\n"}, {"other.txt", "o\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"c.txt", "side\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"c.txt", "main\n"}, {"other.txt", "o2\n"}}, "main");
  // The merge exits non-zero because of the conflict; git_result returns the status instead of
  // failing.
  EXPECT_NE(repo.git_result({"merge", "side"}).status, 0);
  const LoadedSnapshot s = load(repo.str());
  // The conflicted path is not in the staged or unstaged list, and other.txt has no change at all.
  EXPECT_TRUE(s.snapshot.staged.empty());
  EXPECT_TRUE(s.snapshot.unstaged.empty());
  ASSERT_EQ(s.snapshot.conflicts.size(), 1u);
  EXPECT_EQ(s.snapshot.conflicts[0].path, "c.txt");
  EXPECT_EQ(s.snapshot.conflicts[0].kind, ConflictKind::BothModified);
  // A conflict's content is the working file as left by git, conflict markers included.
  EXPECT_EQ(s.snapshot.conflicts[0].content, repo.read("c.txt"));
  // The merge in progress is recorded with the merged branch's name as subject.
  EXPECT_EQ(s.snapshot.in_progress.kind, OperationKind::Merge);
  EXPECT_EQ(s.snapshot.in_progress.subject, "side");
  expect_same_as_git(repo, s);
}

// HEAD detached at the older of two commits: the label shows the first seven characters of its id
// and no branch is current.
TEST(Snapshot, DetachedHead) {
  TestRepo repo;
  const std::string first = repo.commit_files({{"a", "1\n"}}, "one");
  repo.commit_files({{"a", "2\n"}}, "two");
  repo.git({"checkout", "-q", "--detach", first});
  const LoadedSnapshot s = load(repo.str());
  // The label uses the first seven characters of the detached commit's id.
  EXPECT_EQ(s.snapshot.head_label, "detached @ " + first.substr(0, 7));
  for (const BranchInfo& b : s.snapshot.branches) EXPECT_FALSE(b.is_current) << b.name;
  // HEAD labels the checked-out commit; main still labels the newer one.
  ASSERT_EQ(s.snapshot.commits.size(), 2u);
  // Commits are listed newest first, so the detached older commit is the second row.
  EXPECT_EQ(s.snapshot.commits[1].id, first);
  EXPECT_EQ(s.snapshot.commits[1].refs, (std::vector<RefLabel>{{"HEAD", RefKind::Head}}));
  EXPECT_EQ(s.snapshot.commits[0].refs, (std::vector<RefLabel>{{"main", RefKind::LocalBranch}}));
}

// On an orphan branch HEAD has no commit, yet commits reachable from other branches are still
// listed.
TEST(Snapshot, UnbornBranchStillShowsTheOtherBranches) {
  TestRepo repo;
  repo.commit_files({{"a", "1\n"}}, "one");
  // --orphan keeps the index from main, so "a" stays staged.
  repo.git({"checkout", "-q", "--orphan", "fresh"});
  const LoadedSnapshot s = load(repo.str());
  EXPECT_EQ(s.snapshot.head_label, "(no commits yet)");
  ASSERT_EQ(s.snapshot.commits.size(), 1u);
  EXPECT_EQ(s.snapshot.commits[0].refs, (std::vector<RefLabel>{{"main", RefKind::LocalBranch}}));
  // The index still holds "a", staged against the empty tree.
  ASSERT_EQ(s.snapshot.staged.size(), 1u);
  // With no HEAD tree, the file in the index counts as added, with its one line.
  EXPECT_EQ(s.snapshot.staged[0].kind, ChangeKind::Added);
  EXPECT_EQ(s.snapshot.staged[0].added, 1u);
}

// A linear history of `count` commits on main, made in one git process.
void make_history(const TestRepo& repo, int count, int64_t first_time) {
  // Builds one fast-import stream for all commits, which is much faster than spawning git once per
  // commit.
  std::ostringstream stream;
  for (int i = 1; i <= count; ++i) {
    const std::string message =
        "commit " + std::to_string(i) + "\n\nbody of " + std::to_string(i) + "\n";
    const std::string content = std::to_string(i) + "\n";
    // Each commit gets mark :i and a time of first_time + i * 60, so commit 1 is a minute after
    // first_time and commits are a minute apart.
    stream << "commit refs/heads/main\nmark :" << i << "\n"
           << "author Ann Author <ann@example.com> " << first_time + i * 60 << " +0000\n"
           << "committer Ann Author <ann@example.com> " << first_time + i * 60 << " +0000\n"
           << "data " << message.size() << "\n"
           << message;
    // Each commit after the first names the previous mark as its parent, making a single line of
    // history.
    if (i > 1) stream << "from :" << i - 1 << "\n";
    // Every commit rewrites file.txt inline with its own number as content.
    stream << "M 100644 inline file.txt\ndata " << content.size() << "\n" << content << "\n";
  }
  // The stream is fed to git on standard input; its error output is shown if it fails.
  const auto r = run({"git", "fast-import", "--quiet"}, repo.path(), stream.str());
  ASSERT_EQ(r.status, 0) << r.err;
  // fast-import writes objects and refs only, so the index and working tree are reset to main and
  // no changes are listed.
  repo.git({"reset", "-q", "--hard", "main"});
}

// With 450 commits the history is cut to the window and must list the same 400 ids, in order, as
// `git log --topo-order -400`.
TEST(Snapshot, HistoryWindowHoldsFourHundredCommits) {
  TestRepo repo;
  // 450 commits starting from time 1600000000; the newest is at 1600000000 + 450 * 60 =
  // 1600027000.
  make_history(repo, 450, 1600000000);
  const LoadedSnapshot s = load(repo.str());
  const auto& commits = s.snapshot.commits;
  // The snapshot holds exactly HISTORY_WINDOW commits, compared below with the 400 ids from git.
  ASSERT_EQ(commits.size(), HISTORY_WINDOW);
  // The newest 400 ids, in the same order, one per line.
  const std::vector<std::string> ids =
      split(repo.git({"log", "--topo-order", "-400", "--format=%H"}), '\n');
  // ASSERT stops at the first mismatch and streams its index.
  for (std::size_t i = 0; i < commits.size(); ++i) ASSERT_EQ(commits[i].id, ids[i]) << i;
  EXPECT_EQ(commits[0].summary, "commit 450");
  EXPECT_EQ(commits[0].body, "body of 450");
  EXPECT_EQ(commits[0].author_name, "Ann Author");
  EXPECT_EQ(commits[0].author_email, "ann@example.com");
  // The commit time is the raw epoch seconds from the stream, 1600027000.
  EXPECT_EQ(commits[0].time, 1600000000 + 450 * 60);
  EXPECT_EQ(commits[0].parents, (std::vector<std::string>{ids[1]}));
  EXPECT_EQ(s.snapshot.graph_width, 1u);
  // The last row's parent lies outside the window: the row is still there.
  EXPECT_EQ(commits.back().parents.size(), 1u);
}

// load_snapshot takes a clock function, here fixed so relative dates do not depend on when the
// test runs.
TEST(Snapshot, RelativeDatesUseTheSuppliedClock) {
  TestRepo repo;
  make_history(repo, 2, 1700000000);
  // Commit 2 is at 1700000120 and commit 1 at 1700000060.
  const int64_t newest = 1700000000 + 2 * 60;
  // The clock reads 1700000210: 90 seconds after the newest commit and 150 after the older one.
  const auto s = load_snapshot(repo.str(), [&] { return newest + 90; });
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->snapshot.commits.size(), 2u);
  // 90 seconds shows as "1 minute ago" and 150 as "2 minutes ago", counting whole elapsed minutes.
  EXPECT_EQ(s->snapshot.commits[0].relative_date, "1 minute ago");
  EXPECT_EQ(s->snapshot.commits[1].relative_date, "2 minutes ago");
}

// Checks how summaries and bodies are cut from messages, and what stands in for an author that is
// not valid UTF-8.
TEST(Snapshot, MessagesAuthorsAndEncodings) {
  TestRepo repo;
  repo.write("f", "1\n");
  repo.git({"add", "f"});
  // A two-line first paragraph, an indented body line with trailing blanks, and blank lines at the
  // end.
  repo.git({"-c", "user.name=Zoë Ünïcode", "commit", "-q", "-m",
            "First line\nstill the summary\n\n  Body text.  \n\n"});
  repo.write("f", "2\n");
  repo.git({"add", "f"});
  // An author name and e-mail that are not UTF-8, and a message without "\n",
  // written as a raw object (git would re-encode them).
  const std::string object = "tree " + trim_nl(repo.git({"write-tree"})) + "\nparent " +
                             repo.head() + "\nauthor Bad\xff <b\xfe@x> 1700000000 +0000\n" +
                             "committer C <c@x> 1700000000 +0000\n\nx";
  // hash-object writes the hand-made commit object as given, bytes included, and prints its id.
  const auto r = run({"git", "hash-object", "-t", "commit", "-w", "--stdin"}, repo.path(), object);
  ASSERT_EQ(r.status, 0) << r.err;
  // main now points at the raw commit, whose parent is the first commit.
  repo.git({"update-ref", "refs/heads/main", trim_nl(r.out)});
  const LoadedSnapshot s = load(repo.str());
  ASSERT_EQ(s.snapshot.commits.size(), 2u);
  const CommitInfo& bad = s.snapshot.commits[0];
  // An author name that is not UTF-8 is shown as "?" and the bad e-mail as empty.
  EXPECT_EQ(bad.author_name, "?");
  EXPECT_EQ(bad.author_email, "");
  EXPECT_EQ(bad.summary, "x");
  EXPECT_EQ(bad.body, "");
  const CommitInfo& first = s.snapshot.commits[1];
  EXPECT_EQ(first.author_name, "Zoë Ünïcode");
  // The lines of the first paragraph are joined with a space to form the summary.
  EXPECT_EQ(first.summary, "First line still the summary");
  // The body starts at the second line of the message; trailing blanks and blank lines are trimmed
  // while the leading indentation of "Body text." stays.
  EXPECT_EQ(first.body, "still the summary\n\n  Body text.");
}

// A clone of a bare remote, given local commits, tags, branches with various upstreams and extra
// remotes, checked for branches, tags, remotes and ref labels.
TEST(Snapshot, BranchesTagsRemotesAndDecorations) {
  TempDir remote_dir("gc-remote");
  // The bare remote gets main as its initial branch so the clone's branch is named main.
  ASSERT_EQ(run({"git", "init", "-q", "--bare", "-b", "main", remote_dir.str()}).status, 0);
  TestRepo seed;
  seed.commit_files({{"a", "1\n"}}, "one");
  seed.commit_files({{"a", "2\n"}}, "two");
  seed.git({"push", "-q", remote_dir.str(), "main"});

  TempDir parent("gc-clone");
  const std::string clone_path = (parent.path() / "work").string();
  // The clone sits in a directory named "work", the name the snapshot must report.
  ASSERT_EQ(run({"git", "clone", "-q", remote_dir.str(), clone_path}).status, 0);
  // A clone has a symbolic refs/remotes/origin/HEAD.
  const auto git = [&](std::vector<std::string> args) {
    // Runs git in the clone with a fixed identity, expects success, and returns trimmed standard
    // output.
    args.insert(args.begin(),
                {"git", "-C", clone_path, "-c", "user.name=T", "-c", "user.email=t@example.com"});
    const auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return trim_nl(r.out);
  };
  // Two local commits ahead of origin/main: ahead 2 below.
  git({"commit", "-q", "--allow-empty", "-m", "local 1"});
  git({"commit", "-q", "--allow-empty", "-m", "local 2"});
  // A lightweight tag and an annotated one, both on the newest local commit.
  git({"tag", "light"});
  // The annotation has surrounding blanks and blank lines, trimmed to "Release notes" below.
  git({"tag", "-a", "annotated", "-m", "  Release notes\n\n"});
  // HEAD~3 counts back from "local 2" past "local 1" and "two" to "one", so topic is three commits
  // behind main.
  git({"branch", "topic", "HEAD~3"});
  git({"branch", "--set-upstream-to=main", "topic"});  // a local upstream
  git({"branch", "gone"});
  git({"config", "branch.gone.remote", "origin"});
  git({"config", "branch.gone.merge", "refs/heads/deleted-upstream"});
  // The url "ex:mirror.git" is rewritten by the insteadOf rule that follows.
  git({"remote", "add", "mirror", "ex:mirror.git"});
  git({"config", "url.https://example.com/.insteadOf", "ex:"});
  git({"config", "url.https://wrong.example/.insteadOf", "e"});  // shorter prefix loses
  git({"config", "remote.pushonly.pushurl", "ssh://example.com/p.git"});
  // A remote whose name has a space is invalid and must not be listed.
  git({"config", "remote.bad name.url", "https://example.com/bad.git"});

  const LoadedSnapshot s = load(clone_path);
  const RepoSnapshot& snap = s.snapshot;
  EXPECT_EQ(snap.name, "work");

  // Branches, checked against git's own view.
  std::map<std::string, BranchInfo> by_name;
  // Keyed by name so each branch can be looked up regardless of list order.
  for (const BranchInfo& b : snap.branches) by_name[b.name] = b;
  // The symbolic origin/HEAD names origin/main: no branch of its own.
  EXPECT_EQ(by_name.count("origin/HEAD"), 0u);
  // main, topic, gone and origin/main: four branches.
  ASSERT_EQ(by_name.size(), 4u);
  const BranchInfo& main = by_name.at("main");
  EXPECT_TRUE(main.is_current);
  EXPECT_FALSE(main.is_remote);
  EXPECT_EQ(main.upstream, std::optional<std::string>("origin/main"));
  EXPECT_EQ(main.target, git({"rev-parse", "--short=7", "main"}));
  const auto counts =
      split(git({"rev-list", "--left-right", "--count", "main...origin/main"}), '\t');
  EXPECT_EQ(std::to_string(main.ahead), counts[0]);
  EXPECT_EQ(std::to_string(main.behind), counts[1]);
  // The two empty local commits are not on origin/main.
  EXPECT_EQ(main.ahead, 2u);
  const BranchInfo& topic = by_name.at("topic");
  EXPECT_FALSE(topic.is_current);
  EXPECT_EQ(topic.upstream, std::optional<std::string>("main"));
  EXPECT_EQ(topic.ahead, 0u);
  EXPECT_EQ(std::to_string(topic.behind),
            split(git({"rev-list", "--left-right", "--count", "main...topic"}), '\t')[0]);
  // topic lacks "two", "local 1" and "local 2", which main has.
  EXPECT_EQ(topic.behind, 3u);
  const BranchInfo& gone = by_name.at("gone");
  EXPECT_FALSE(gone.upstream.has_value());  // its upstream no longer exists
  EXPECT_EQ(gone.ahead + gone.behind, 0u);
  const BranchInfo& origin_main = by_name.at("origin/main");
  EXPECT_TRUE(origin_main.is_remote);

  // Tags by the commit they point to, the annotated one through its tag object.
  ASSERT_EQ(snap.tags.size(), 2u);
  // Tags are listed by name, "annotated" before "light".
  EXPECT_EQ(snap.tags[0].name, "annotated");
  EXPECT_EQ(snap.tags[0].target, git({"rev-parse", "--short=7", "refs/tags/annotated^{commit}"}));
  EXPECT_EQ(snap.tags[0].target, git({"rev-parse", "--short=7", "HEAD"}));
  // The annotated tag's message is trimmed; a lightweight tag has none.
  EXPECT_EQ(snap.tags[0].message, std::optional<std::string>("Release notes"));
  EXPECT_EQ(snap.tags[1].name, "light");
  EXPECT_EQ(snap.tags[1].target, git({"rev-parse", "--short=7", "HEAD"}));
  EXPECT_FALSE(snap.tags[1].message.has_value());

  // Remotes by name, with the url as git resolves it; a remote with an
  // invalid name is left out, one without a url has an empty one.
  ASSERT_EQ(snap.remotes.size(), 3u);
  // Remotes sorted by name: mirror, origin, pushonly.
  EXPECT_EQ(snap.remotes[0].name, "mirror");
  EXPECT_EQ(snap.remotes[1].name, "origin");
  EXPECT_EQ(snap.remotes[2].name, "pushonly");
  EXPECT_EQ(snap.remotes[0].url, "https://example.com/mirror.git");
  EXPECT_EQ(snap.remotes[0].url, git({"remote", "get-url", "mirror"}));
  EXPECT_EQ(snap.remotes[1].url, remote_dir.str());
  // A remote with only a push url has an empty url.
  EXPECT_EQ(snap.remotes[2].url, "");

  // Decorations: every reference with a direct target labels its commit, an
  // annotated tag the commit it points to; the symbolic origin/HEAD labels
  // nothing.
  std::map<std::string, std::vector<RefLabel>> refs_by_id;
  for (const CommitInfo& c : snap.commits) refs_by_id[c.id] = c.refs;
  // The history holds the four commits: "one", "two", "local 1" and "local 2".
  ASSERT_EQ(snap.commits.size(), 4u);
  // The labels on the HEAD commit run HEAD first, then local branches, then tags, each group in
  // name order.
  EXPECT_EQ(refs_by_id[git({"rev-parse", "HEAD"})],
            (std::vector<RefLabel>{{"HEAD", RefKind::Head},
                                   {"gone", RefKind::LocalBranch},
                                   {"main", RefKind::LocalBranch},
                                   {"annotated", RefKind::Tag},
                                   {"light", RefKind::Tag}}));
  EXPECT_EQ(refs_by_id[git({"rev-parse", "origin/main"})],
            (std::vector<RefLabel>{{"origin/main", RefKind::RemoteBranch}}));
  EXPECT_EQ(refs_by_id[git({"rev-parse", "topic"})],
            (std::vector<RefLabel>{{"topic", RefKind::LocalBranch}}));
}

// A local branch is unmerged when neither HEAD nor its upstream reaches its
// tip: the branches `git branch -d` refuses to delete.
TEST(Snapshot, UnmergedBranches) {
  // Builds side (unmerged), pushed (reached only by its remote-tracking upstream), old (behind
  // main) and main moving on.
  TestRepo repo;
  const std::string base = repo.commit_files({{"a", "1\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"b", "side\n"}}, "side only");
  repo.git({"checkout", "-q", "-b", "pushed"});
  repo.commit_files({{"c", "pushed\n"}}, "pushed only");
  // origin/pushed is made by update-ref, with no fetch, pointing at pushed's tip.
  repo.git({"update-ref", "refs/remotes/origin/pushed", "pushed"});
  repo.git({"config", "remote.origin.url", "https://example.com/r.git"});
  repo.git({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
  repo.git({"config", "branch.pushed.remote", "origin"});
  repo.git({"config", "branch.pushed.merge", "refs/heads/pushed"});
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"a", "2\n"}}, "main moves on");
  // old points at the base commit, which HEAD reaches, so it is merged.
  repo.git({"branch", "old", base});

  // The full load computes unmerged for every branch.
  const LoadedSnapshot s = load(repo.str());
  std::map<std::string, bool> unmerged;
  for (const BranchInfo& b : s.snapshot.branches) unmerged[b.name] = b.unmerged;
  // Only side is unreached by both HEAD and its upstream; remote and current branches are never
  // unmerged.
  EXPECT_EQ(unmerged, (std::map<std::string, bool>{{"main", false},
                                                   {"old", false},
                                                   {"origin/pushed", false},
                                                   {"pushed", false},
                                                   {"side", true}}));
  // Against HEAD alone git agrees (its upstream keeps "pushed" deletable).
  EXPECT_EQ(repo.git({"branch", "--no-merged", "HEAD", "--format=%(refname:short)"}),
            "pushed\nside\n");

  // The first screen's read leaves it to be asked when needed; asked, each
  // branch gets the same answer.
  const auto first = load_snapshot(repo.str(), WallClock(system_seconds), SnapshotDiffs::Selected);
  // With SnapshotDiffs::Selected the merge state of local branches other than the current one is
  // left unknown.
  ASSERT_TRUE(first.has_value());
  for (const BranchInfo& b : first->snapshot.branches) {
    SCOPED_TRACE(b.name);
    // Local branches other than the current one are the ones whose merge state is left for
    // branch_merged.
    const bool asked = !b.is_remote && !b.is_current;
    // Branches not left for later, the current one and remote ones, have a known merge state.
    EXPECT_EQ(b.merge_known, !asked);
    EXPECT_FALSE(b.unmerged);
    if (!asked) continue;
    // Asking separately must give the same result as the full load: merged is the opposite of
    // unmerged.
    const Result<bool> merged = branch_merged(repo.str(), b.name);
    ASSERT_TRUE(merged.ok());
    EXPECT_EQ(!*merged, unmerged[b.name]);
  }
  // A branch that does not exist is an error, not a false answer.
  EXPECT_FALSE(branch_merged(repo.str(), "no-such-branch").ok());
}

// Three stashes with different message shapes; messages must equal git's reflog subjects and
// branches be read from "WIP on" messages.
TEST(Snapshot, StashesAndTheirBranches) {
  TestRepo repo;
  repo.commit_files({{"f", "1\n"}}, "base commit");
  repo.write("f", "2\n");
  // The first stash ends up last in the list, at index 2, since the list is newest first.
  repo.git({"stash", "push", "-q"});  // "WIP on main: <id> base commit"
  repo.write("f", "3\n");
  repo.git({"stash", "push", "-q", "-m", "named"});  // "On main: named"
  repo.write("f", "4\n");
  // stash create makes the stash commit without storing it, so store can give a message without a
  // colon.
  const std::string made = trim_nl(repo.git({"stash", "create"}));
  // The newest stash, index 0.
  repo.git({"stash", "store", "-m", "WIP on no colon here", made});
  const LoadedSnapshot s = load(repo.str());
  // git's own subjects in the same newest-first order.
  const std::vector<std::string> listed = split(repo.git({"stash", "list", "--format=%gs"}), '\n');
  ASSERT_EQ(s.snapshot.stashes.size(), 3u);
  ASSERT_EQ(listed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.snapshot.stashes[i].message, listed[i]);
    EXPECT_EQ(s.snapshot.stashes[i].index, i);
  }
  // "WIP on no colon here" has no colon, so the whole rest of the message is the branch.
  EXPECT_EQ(s.snapshot.stashes[0].branch, "no colon here");
  // An "On main: named" message yields no branch.
  EXPECT_EQ(s.snapshot.stashes[1].branch, "");
  EXPECT_TRUE(s.snapshot.stashes[2].message.starts_with("WIP on main: "));
  EXPECT_EQ(s.snapshot.stashes[2].branch, "main");
}

// A bare repository: no working tree, so no name, no path, no changes and no diffs, but history
// and branches.
TEST(Snapshot, BareRepository) {
  TempDir dir;
  ASSERT_EQ(run({"git", "init", "-q", "--bare", "-b", "main", dir.str()}).status, 0);
  TestRepo seed;
  seed.commit_files({{"a", "1\n"}}, "one");
  seed.git({"push", "-q", dir.str(), "main"});
  const LoadedSnapshot s = load(dir.str());
  // Without a working tree, name and path are empty.
  EXPECT_EQ(s.snapshot.name, "");
  EXPECT_EQ(s.snapshot.path, "");
  EXPECT_EQ(s.snapshot.head_label, "main");
  EXPECT_TRUE(s.snapshot.staged.empty() && s.snapshot.unstaged.empty() &&
              s.snapshot.untracked.empty());
  // The bare repository's empty index must not be compared with HEAD.
  EXPECT_TRUE(s.diffs.empty());  // not every file of HEAD "deleted" against an empty index
  EXPECT_EQ(s.snapshot.commits.size(), 1u);
  EXPECT_EQ(s.snapshot.branches.size(), 1u);
}

// A submodule with a new commit inside its checkout must appear as git reports it, with a one-line
// diff naming the new commit.
TEST(Snapshot, SubmoduleChangesAgreeWithGit) {
  TestRepo sub;
  sub.commit_files({{"s.txt", "1\n"}}, "sub one");
  TestRepo repo;
  repo.commit_files({{"top.txt", "t\n"}}, "top");
  // protocol.file.allow=always permits the local file-path clone that submodule add makes.
  repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.str(), "sub"});
  repo.git({"commit", "-q", "-m", "add sub"});
  // A new commit inside the submodule's checkout.
  const auto in_sub = [&](std::vector<std::string> args) {
    // Prepends git -C for the submodule's checkout with a fixed identity, and asserts success.
    args.insert(args.begin(), {"git", "-C", (repo.path() / "sub").string(), "-c", "user.name=T",
                               "-c", "user.email=t@example.com"});
    ASSERT_EQ(run(args).status, 0);
  };
  repo.write("sub/s.txt", "2\n");
  in_sub({"commit", "-q", "-am", "sub two"});
  // Declared outside the block so the snapshot outlives the leak-detection scope.
  LoadedSnapshot s;
  {
#if defined(__SANITIZE_ADDRESS__)
    // libgit2 1.5 built with PCRE2 leaks a little while it reads submodule
    // configuration; nothing of ours to find here.
    __lsan::ScopedDisabler libgit2_submodule_leak;
#endif
    // Loaded while leak checking is disabled by the ScopedDisabler above, when that is compiled
    // in.
    s = load(repo.str());
  }
  const GitStatus st = git_status(repo);
  EXPECT_EQ(entries(s.snapshot.unstaged), st.unstaged);
  EXPECT_EQ(entries(s.snapshot.staged), st.staged);
  const FileDiff& d = s.diffs.at(FileDiffKey{"sub", false});
  // The submodule's diff has exactly one added line, the new commit it points to.
  ASSERT_EQ(added_count(d), 1u);
  // The last line of the diff is the "Subproject commit <id>" line git shows.
  EXPECT_TRUE(std::string(d.lines.back().text).starts_with("Subproject commit "));
}

}  // namespace
}  // namespace gitclient

namespace gitclient {
namespace {

// The submodule field of `git status --porcelain=v2` for `path` ("SCMU"
// letters: commit changed, tracked changes, untracked files) as words.
std::string git_submodule_words(const TestRepo& repo, const std::string& path) {
  // Porcelain v2 without -z, read line by line.
  const std::string out = repo.git({"status", "--porcelain=v2"});
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Only ordinary records ending with " <path>" are considered.
    if (!line.starts_with("1 ") || !line.ends_with(" " + path)) continue;
    const std::string sub = line.substr(5, 4);  // "1 XY SCMU ..."
    std::string words;
    // Appends a word, with ", " between words: all three give "new commits, modified content,
    // untracked content".
    const auto add = [&](const char* w) { words += (words.empty() ? "" : ", ") + std::string(w); };
    // sub[0] is 'S' for a submodule and is not turned into a word.
    if (sub[1] == 'C') add("new commits");
    if (sub[2] == 'M') add("modified content");
    if (sub[3] == 'U') add("untracked content");
    return words;
  }
  // No matching record gives an empty string.
  return "";
}

// For each mix of a new submodule commit, modified content and an untracked file, the snapshot
// lists one unstaged entry "sub" described as git does.
TEST(Snapshot, ASubmoduleIsOneEntryDescribedAsGitDoes) {
  // Each flag adds one kind of change inside the submodule; the last case has all three.
  struct Case {
    bool commit;
    bool modify;
    bool untracked;
  };
  for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true},
                       Case{true, true, true}}) {
    // A fresh submodule and parent repository for each case, so cases do not affect one another.
    TestRepo sub;
    sub.commit_files({{"s.txt", "1\n"}}, "sub one");
    TestRepo repo;
    repo.commit_files({{"top.txt", "t\n"}}, "top");
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.str(), "sub"});
    repo.git({"commit", "-q", "-m", "add sub"});
    const std::string dir = (repo.path() / "sub").string();
    // Commits inside the submodule's checkout, moving its HEAD away from the recorded commit.
    if (c.commit) {
      repo.write("sub/s.txt", "2\n");
      ASSERT_EQ(run({"git", "-C", dir, "-c", "user.name=T", "-c", "user.email=t@example.com",
                     "commit", "-q", "-am", "two"})
                    .status,
                0);
    }
    if (c.modify) repo.write("sub/s.txt", "changed\n");
    if (c.untracked) repo.write("sub/new.txt", "n\n");
    LoadedSnapshot s;
    {
#if defined(__SANITIZE_ADDRESS__)
      __lsan::ScopedDisabler libgit2_submodule_leak;
#endif
      s = load(repo.str());
    }
    // All changes inside the submodule collapse into one unstaged entry.
    ASSERT_EQ(s.snapshot.unstaged.size(), 1u);
    EXPECT_TRUE(s.snapshot.untracked.empty());  // the submodule's own files are not listed
    const ChangeEntry& e = s.snapshot.unstaged[0];
    EXPECT_EQ(e.path, "sub");
    // The submodule description must equal git's letters turned into the same words.
    EXPECT_EQ(e.submodule, git_submodule_words(repo, "sub"));
    EXPECT_FALSE(e.submodule.empty());
  }
}

}  // namespace
}  // namespace gitclient

namespace gitclient {
namespace {

// A working tree spread over several directories, nested ones, names that
// sort around "/" and glob characters, a .gitignore in a subdirectory.
void commit_spread_tree(TestRepo& repo) {
  // Nine named files plus 20 in the five listed directories plus 100 bulk files: 129 index
  // entries.
  std::vector<std::pair<std::string, std::string>> files{
      {".gitignore", "*.log\n"},
      {"README.md", "read me\n"},
      {"beta/.gitignore", "*.tmp\n"},
      {"lib", "a file beside lib-x and lib.d\n"},
      {"lib-x/y.txt", "y\n"},
      {"lib.d/x.txt", "x\n"},
      {"gamma/[x].txt", "bracket\n"},
      {"gamma/*star*.txt", "star\n"},
      {"gamma/caf\xe9.txt", "latin-1 name\n"},
  };
  // Four files of twelve lines in each directory.
  for (const char* dir : {"alpha", "alpha/nested", "beta/sub1", "beta/sub2", "gamma/deep"}) {
    for (int i = 0; i < 4; ++i) {
      std::string text;
      // Each line names directory, file and line, so no two files share content.
      for (int k = 0; k < 12; ++k)
        text +=
            std::string(dir) + " file " + std::to_string(i) + " line " + std::to_string(k) + "\n";
      files.emplace_back(std::string(dir) + "/f" + std::to_string(i) + ".txt", text);
    }
  }
  // Files no case touches: the working tree's changes stay a small share.
  for (int i = 0; i < 100; ++i)
    files.emplace_back("delta/bulk/f" + std::to_string(i) + ".txt",
                       "bulk " + std::to_string(i) + "\n");
  // One commit holds the whole spread tree.
  repo.commit_files(files, "spread");
}

// Moves a file in the working tree only (git sees a deletion and an
// untracked file).
void move_file(const TestRepo& r, const std::string& from, const std::string& to) {
  // The target's directories are made first, as rename needs them to exist.
  fs::create_directories((r.path() / to).parent_path());
  fs::rename(r.path() / from, r.path() / to);
}

// How a case is read: in slices, or in one call by rule.
enum class Read : uint8_t { Sliced = 0, OneCall = 1 };
// How HEAD is compared with the index: through the index's cache tree, or
// by reading all of HEAD's trees (no tree, no cache, or by rule).
enum class Head : uint8_t { CacheTree = 0, Whole = 1 };

// One scenario: how it changes the tree, whether it starts from a commit, and which read and HEAD
// comparison it allows.
struct SplitCase {
  // Shown through SCOPED_TRACE when an expectation fails.
  const char* name;
  // Changes the committed spread tree (or, for an unborn branch, makes one).
  std::function<void(TestRepo&)> change;
  // False only for the unborn-branch case, whose change commits the tree itself.
  bool commit = true;  // start from the committed tree
  Read read = Read::Sliced;
  Head head = Head::CacheTree;
  // Whether, with the cache tree, the working tree is read of the files
  // whose stat data changed and the names the index lacks.
  bool by_stat = true;
};

// The status read in slices, or with HEAD compared with the index through
// the cache tree, or both, gives the lists of one call, in the same order,
// and all agree with git status, whatever the working tree holds (renames
// whose files are in different slices or reads too); where they could
// differ (intent-to-add, conflicts, case folding, copies) it is one call.
TEST(StatusSplit, SlicesGiveTheListsOfOneCallAndOfGit) {
  // Each case modifies the spread tree; its read, head and by_stat fields say how each split read
  // must report itself.
  const std::vector<SplitCase> cases{
      {"edits, staged and untracked files in every directory",
       [](TestRepo& r) {
         r.write("README.md", "read me again\n");
         r.write("alpha/f0.txt", "changed\n");
         r.write("alpha/nested/f1.txt", "staged\n");
         r.git({"add", "alpha/nested/f1.txt"});
         r.write("alpha/nested/f1.txt", "staged, then changed\n");
         r.write("beta/sub1/f2.txt", "changed\n");
         r.write("gamma/deep/f3.txt", "changed\n");
         r.write("lib-x/y.txt", "y2\n");
         r.write("lib.d/new.txt", "untracked\n");
         r.write("gamma/new/inner/u.txt", "untracked deep\n");
         r.write("top-new/deep/u.txt", "an untracked directory at the top\n");
         r.write("beta/sub2/x.tmp", "ignored by beta/.gitignore\n");
         r.write("alpha/x.log", "ignored from the top\n");
         r.write("gamma/[x].txt", "literal name, not a pattern\n");
         r.write("gamma/*star*.txt", "star changed\n");
         r.write("gamma/caf\xe9.txt", "changed too\n");
         r.write("beta/bad\xff name.txt", "untracked, not UTF-8\n");
       }},
      {"staged new and deleted files in one directory, modified elsewhere",
       [](TestRepo& r) {
         r.git({"rm", "-q", "alpha/f1.txt"});
         r.write("alpha/added.txt", "added\n");
         r.git({"add", "alpha/added.txt"});
         r.write("beta/sub1/f0.txt", "changed\n");
       }},
      {"renames inside one directory, staged and in the working tree",
       [](TestRepo& r) {
         r.git({"mv", "beta/sub1/f1.txt", "beta/sub1/f1b.txt"});
         move_file(r, "beta/sub1/f2.txt", "beta/sub1/f2b.txt");
         r.write("alpha/f0.txt", "changed\n");
       }},
      {"a submodule with new commits and changed content",
       [](TestRepo& r) {
         TestRepo sub;
         sub.commit_files({{"s.txt", "1\n"}}, "sub one");
         r.git(
             {"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.str(), "beta/mod"});
         r.git({"commit", "-q", "-m", "add a submodule"});
         r.write("beta/mod/s.txt", "2\n");
         ASSERT_EQ(run({"git", "-C", (r.path() / "beta" / "mod").string(), "-c", "user.name=T",
                        "-c", "user.email=t@example.com", "commit", "-q", "-am", "two"})
                       .status,
                   0);
         r.write("beta/mod/s.txt", "3\n");
         r.write("gamma/deep/f1.txt", "changed\n");
       }},
      {"renames of both sides, exact and similar, across and inside directories",
       [](TestRepo& r) {
         r.git({"mv", "alpha/f0.txt", "gamma/f0.txt"});
         r.write("gamma/f0.txt", r.read("gamma/f0.txt") + "one more line\n");
         r.git({"add", "gamma/f0.txt"});
         r.git({"rm", "-q", "beta/sub2/f0.txt"});
         move_file(r, "beta/sub1/f3.txt", "beta/sub1/f3-moved.txt");
         r.write("lib.d/similar.txt", r.read("alpha/nested/f2.txt") + "changed a little\n");
         fs::remove(r.path() / "alpha" / "nested" / "f2.txt");
         r.write("gamma/deep/u.txt", "untracked\n");
       }},
      {"files taken out of the index and kept, a move and a staged file deleted",
       [](TestRepo& r) {
         r.git({"rm", "-r", "-q", "--cached", "beta/sub1"});
         move_file(r, "gamma/deep/f1.txt", "alpha/f1-moved.txt");
         r.write("alpha/nested/f0.txt", "staged, then deleted\n");
         r.git({"add", "alpha/nested/f0.txt"});
         fs::remove(r.path() / "alpha" / "nested" / "f0.txt");
         r.write("lib.d/u.txt", "staged, then deleted\n");
       }},
      {"staged type and mode changes, a link and a file where a directory was",
       [](TestRepo& r) {
         // File and directory swapped at "lib" and "lib.d", a file made a symlink, an execute bit
         // added, all staged.
         fs::remove(r.path() / "lib");
         r.write("lib/inside.txt", "a directory where a file was\n");
         fs::remove_all(r.path() / "lib.d");
         r.write("lib.d", "a file where a directory was\n");
         fs::remove(r.path() / "gamma" / "deep" / "f2.txt");
         fs::create_symlink("f1.txt", r.path() / "gamma" / "deep" / "f2.txt");
         fs::permissions(r.path() / "beta" / "sub2" / "f3.txt", fs::perms::owner_exec,
                         fs::perm_options::add);
         r.git({"add", "-A", "lib", "lib.d", "gamma/deep/f2.txt", "beta/sub2/f3.txt"});
         r.write("alpha/f0.txt", "changed\n");
       },
       // "lib" is a file in HEAD and a directory in the index, beside "lib-x":
       // a slice naming both would miss the index entries under "lib".
       true, Read::OneCall},
      {"an index of version 4 (no cache tree read)",
       [](TestRepo& r) {
         r.write("alpha/f0.txt", "staged\n");
         r.git({"add", "alpha/f0.txt"});
         // Rewrites the index as version 4; the case expects HEAD to be compared by reading whole
         // trees.
         r.git({"update-index", "--index-version", "4"});
         r.write("beta/u.txt", "untracked\n");
       },
       true, Read::Sliced, Head::Whole},
      {"a staged rename across directories",
       [](TestRepo& r) {
         r.git({"mv", "alpha/nested/f3.txt", "gamma/moved.txt"});
         r.write("beta/sub2/f1.txt", "changed\n");
       },
       true, Read::Sliced},
      {"a working-tree move across directories, with untracked files elsewhere",
       [](TestRepo& r) {
         move_file(r, "alpha/f2.txt", "gamma/deep/f2-moved.txt");
         r.write("beta/u.txt", "untracked\n");
         r.write("lib.d/x.txt", "changed\n");
       },
       true, Read::Sliced},
      {"directories gone from the index and the working tree",
       [](TestRepo& r) {
         r.git({"rm", "-r", "-q", "beta/sub2"});
         r.git({"rm", "-r", "-q", "--cached", "lib-x"});
         fs::remove_all(r.path() / "lib-x");
         r.write("gamma/deep/f0.txt", "changed\n");
       }},
      {"type changes between file and directory",
       [](TestRepo& r) {
         fs::remove_all(r.path() / "lib.d");
         r.write("lib.d", "a file where a directory was\n");
         fs::remove(r.path() / "lib");
         r.write("lib/inside.txt", "a directory where a file was\n");
         fs::remove_all(r.path() / "alpha" / "nested");
         fs::create_symlink("../gamma", r.path() / "alpha" / "nested");
       },
       // Directories of the index that are a file and a link on disk.
       true, Read::Sliced, Head::CacheTree, false},
      {"repositories inside the working tree",
       [](TestRepo& r) {
         // A nested repository in a tracked directory and another at the top, each with a file.
         ASSERT_EQ(run({"git", "init", "-q", (r.path() / "gamma" / "inner").string()}).status, 0);
         r.write("gamma/inner/file.txt", "in a repository of its own\n");
         ASSERT_EQ(run({"git", "init", "-q", (r.path() / "other").string()}).status, 0);
         r.write("other/file.txt", "in another one\n");
         r.write("alpha/f0.txt", "changed\n");
       }},
      {"a sparse checkout with untracked files",
       [](TestRepo& r) {
         // Only alpha and gamma stay checked out; the other directories are marked skip-worktree.
         r.git({"sparse-checkout", "set", "alpha", "gamma"});
         r.write("alpha/f0.txt", "changed\n");
         r.write("gamma/u.txt", "untracked\n");
       },
       true, Read::Sliced},
      {"an unborn branch with files in the index",
       [](TestRepo& r) {
         commit_spread_tree(r);
         // An orphan branch keeps the index, so every file is staged as added against no HEAD.
         r.git({"checkout", "-q", "--orphan", "fresh"});
         r.write("alpha/f0.txt", "changed\n");
         r.write("beta/u.txt", "untracked\n");
       },
       false, Read::Sliced, Head::Whole},
      {"intent to add",
       [](TestRepo& r) {
         r.write("gamma/intent.txt", "intent\n");
         r.git({"add", "-N", "gamma/intent.txt"});
         move_file(r, "alpha/f1.txt", "beta/f1.txt");
       },
       true, Read::OneCall, Head::Whole},
      {"a conflict",
       [](TestRepo& r) {
         r.git({"checkout", "-q", "-b", "side"});
         r.write("alpha/f0.txt", "side\n");
         r.git({"commit", "-q", "-am", "side"});
         r.git({"checkout", "-q", "main"});
         r.write("alpha/f0.txt", "main\n");
         r.git({"commit", "-q", "-am", "main"});
         // The merge conflicts on alpha/f0.txt; its failing status is not checked.
         r.git_result({"merge", "-q", "side"});
         r.write("beta/sub1/f0.txt", "changed\n");
       },
       true, Read::OneCall, Head::Whole},
      {"case ignored",
       [](TestRepo& r) {
         // With core.ignorecase the case must use one call and a whole HEAD read.
         r.git({"config", "core.ignorecase", "true"});
         r.write("alpha/f0.txt", "changed\n");
       },
       true, Read::OneCall, Head::Whole},
      {"renames finding copies",
       [](TestRepo& r) {
         // Copy detection: each split read must report itself as one call reading whole HEAD
         // trees.
         r.git({"config", "diff.renames", "copies"});
         r.write("alpha/f0.txt", r.read("alpha/f0.txt") + "more\n");
         r.git({"add", "alpha/f0.txt"});
         r.write("gamma/u.txt", "untracked\n");
       },
       true, Read::OneCall, Head::Whole},
  };
  // For each case: build, change, then compare every split read with the single call and the
  // single call with git.
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh repository per case.
    TestRepo repo;
    // Cases that start from the commit get the tree and a refreshed index; the unborn one builds
    // its own.
    if (c.commit) {
      commit_spread_tree(repo);
      // The index then holds no file of its own second: a file the status
      // need not read is seen by its stat data.
      repo.date_back_working_files();
      // Refreshes the index's stat data after back-dating, so unchanged files match it.
      repo.git({"update-index", "-q", "--refresh"});
    }
    // Changes are made after the refresh, so they are what stat data must reveal.
    c.change(repo);
#if defined(__SANITIZE_ADDRESS__)
    // libgit2 1.5 built with PCRE2 leaks a little while it reads submodule
    // configuration; nothing of ours to find here (the next test reads in
    // slices without a submodule).
    __lsan::ScopedDisabler libgit2_submodule_leak;
#endif
    // One thread and no cache tree: the single call every other read must equal.
    const auto one = read_change_lists(repo.str(), StatusSplit{0, 1, false});
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->slices, 1u);
    EXPECT_FALSE(one->head_by_cache_tree);
    // Thread counts 1 to 3 combined with three ways of comparing HEAD and reading the working
    // tree.
    for (const std::size_t threads : {1u, 2u, 3u}) {
      // Way 0 reads whole HEAD trees, 1 uses the cache tree, 2 also reads the working tree by stat
      // data first.
      for (const int way : {0, 1, 2}) {  // whole, cache tree, cache tree and stat data
        const bool cache_tree = way > 0, stat_first = way > 1;
        // One thread without the cache tree is the reference read itself.
        if (threads == 1 && !cache_tree) continue;  // the one call
        SCOPED_TRACE(testing::Message() << threads << " threads, cache tree " << cache_tree
                                        << ", stat first " << stat_first);
        const auto read =
            read_change_lists(repo.str(), StatusSplit{1, threads, cache_tree, stat_first});
        ASSERT_TRUE(read.has_value());
        // The cache tree is used only when asked for and allowed by the case; e.g. an index of
        // version 4 gives false even when asked.
        const bool by_cache_tree = cache_tree && c.head == Head::CacheTree;
        // Reading by stat data needs the cache tree, the request, and a case that allows it.
        const bool by_stat = by_cache_tree && stat_first && c.by_stat;
        // More than one slice is expected only for a sliced case with several threads that is not
        // read by stat data; e.g. 2 threads with way 2 on a default case expects one slice.
        if (c.read == Read::Sliced && threads > 1 && !by_stat) {
          EXPECT_GT(read->slices, 1u);
        } else {
          EXPECT_EQ(read->slices, 1u);
        }
        EXPECT_EQ(read->head_by_cache_tree, by_cache_tree);
        EXPECT_EQ(read->worktree_by_stat, by_stat);
        // Vectors, not sets: entries, fields and order must equal the single call's.
        EXPECT_EQ(read->staged, one->staged);
        EXPECT_EQ(read->unstaged, one->unstaged);
        EXPECT_EQ(read->untracked, one->untracked);
      }
    }
    // The single call is checked against git status; the split reads already equal it.
    const GitStatus st = git_status(repo);
    EXPECT_EQ(entries(one->staged), st.staged);
    EXPECT_EQ(entries(one->unstaged), st.unstaged);
    EXPECT_EQ(entries(one->untracked), st.untracked);
  }
}

// Below the threshold of index entries one call reads everything.
TEST(StatusSplit, SmallIndexIsReadInOneCall) {
  // The 129-entry spread tree with one file changed.
  TestRepo repo;
  commit_spread_tree(repo);
  repo.write("alpha/f0.txt", "changed\n");
  // A threshold of 10000 entries is far above 129, so even with two threads it is one call.
  EXPECT_EQ(read_change_lists(repo.str(), StatusSplit{10000, 2})->slices, 1u);
  // The default split also reads this tree in one slice.
  EXPECT_EQ(read_change_lists(repo.str())->slices, 1u);
  // A threshold of 20, two threads, cache tree on and no stat-first read: the tree is read in more
  // than one slice.
  EXPECT_GT(read_change_lists(repo.str(), StatusSplit{20, 2, true, false})->slices, 1u);
}

}  // namespace
}  // namespace gitclient
