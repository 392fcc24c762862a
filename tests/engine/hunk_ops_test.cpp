// Hunk operations. The hunk numbers come from the snapshot's FileDiff, as the
// diff view passes them; each operation is cross-checked against git applying
// exactly that hunk of its own `git diff` output to a twin repository (what
// `git add -p` does), for the first, a middle and the last hunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/index_ops.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;

// Index entries, status and both diffs as git sees them.
std::string index_and_status(const TestRepo& repo) {
  // Two repositories with equal strings agree on index entries (mode, blob id, stage), porcelain
  // status including untracked files, and both binary diffs. With -z, names are printed without
  // quoting.
  return "index:\n" + repo.git({"ls-files", "-s", "-z"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "-z", "--untracked-files=all"}) + "\ndiff:\n" +
         repo.git({"diff", "--binary"}) + "\ncached:\n" +
         repo.git({"diff", "--cached", "--binary"});
}

std::string numbered_lines(int from, int to, const std::string& eol = "\n") {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + eol;
  return out;
}

// `text` with line `n` (1-based, "\n"-separated) replaced by `replacement`
// (which may hold several lines or none).
std::string replace_line(const std::string& text, int n, const std::string& replacement) {
  // Skips n-1 newlines to reach the start of line n, which must exist and end in '\n'. For n = 2
  // in "a\nb\nc\n", start is 2 and end is 4, giving "a\n" + replacement + "c\n".
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
  const std::size_t end = text.find('\n', start) + 1;
  return text.substr(0, start) + replacement + text.substr(end);
}

struct SplitPatch {
  std::string header;
  std::vector<std::string> hunks;
};

SplitPatch split_patch(const std::string& text) {
  SplitPatch out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("@@", 0) == 0) out.hunks.emplace_back();
    (out.hunks.empty() ? out.header : out.hunks.back()) += line + "\n";
  }
  return out;
}

// "@@ -a,b +c,d @@" of a hunk header line, without the section text.
std::string header_ranges(std::string_view line) {
  // The search starts at offset 2 to skip the opening "@@". "@@ -1,4 +1,5 @@ f()" becomes "@@ -1,4
  // +1,5 @@"; a line with no closing "@@" is returned whole.
  const std::size_t close = line.find("@@", 2);
  return std::string(line.substr(0, close == std::string_view::npos ? line.size() : close + 2));
}

enum class Op { Stage, Unstage, Discard };

// One repository shape; ops lists the operations run on it, and each becomes its own test
// instance.
struct HunkCase {
  std::string name;
  std::string file;
  std::function<void(TestRepo&)> setup;  // leaves the changes unstaged
  std::vector<Op> ops;
};

const std::string kThirty = numbered_lines(1, 30);

void commit_and_edit(TestRepo& r, const std::string& file, const std::string& before,
                     const std::string& after) {
  r.commit_files({{file, before}}, "base");
  r.write(file, after);
}

const HunkCase kCases[] = {
    {"three_hunks",
     "a.txt",
     [](TestRepo& r) {
       commit_and_edit(
           r, "a.txt", kThirty,
           replace_line(replace_line(replace_line(kThirty, 28, "changed 28\n"), 15, "changed 15\n"),
                        2, "changed 2\n"));
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"first_hunk_adds_lines_later_context_repeats",
     "rep.txt",
     [](TestRepo& r) {
       // Periodic text: every hunk's context also occurs a few lines earlier,
       // so a hunk applied at a wrong offset would silently change the wrong lines.
       std::string base;
       // Twenty lines alternating "{" and "}".
       for (int i = 0; i < 20; ++i) base += (i % 2 == 0 ? "{\n" : "}\n");
       std::string edited = replace_line(base, 17, "{ changed\n");
       edited = replace_line(edited, 9, "");
       edited = replace_line(edited, 2, "}\nnew a\nnew b\nnew c\n");
       commit_and_edit(r, "rep.txt", base, edited);
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"no_trailing_newline",
     "tail.txt",
     [](TestRepo& r) {
       std::string base = kThirty;
       base.pop_back();
       std::string edited = replace_line(base + "\n", 3, "changed 3\n");
       edited.pop_back();
       edited += " and more";  // the last line changes and still lacks a newline
       commit_and_edit(r, "tail.txt", base, edited);
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"trailing_newline_removed",
     "eol.txt",
     [](TestRepo& r) {
       std::string edited = replace_line(kThirty, 4, "changed 4\n");
       edited.pop_back();
       commit_and_edit(r, "eol.txt", kThirty, edited);
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"crlf_lines",
     "win.txt",
     [](TestRepo& r) {
       const std::string base = numbered_lines(1, 30, "\r\n");
       std::string edited = base;
       for (const char* from : {"line 2\r\n", "line 16\r\n", "line 29\r\n"}) {
         const std::size_t at = edited.find(from);
         edited.replace(at, std::string(from).size(), "edited\r\n");
       }
       commit_and_edit(r, "win.txt", base, edited);
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"hunks_one_line_apart",
     "near.txt",
     [](TestRepo& r) {
       // Seven unchanged lines between the changes: the contexts of the two
       // hunks leave exactly one line between them.
       commit_and_edit(r, "near.txt", kThirty,
                       replace_line(replace_line(kThirty, 18, "changed 18\n"), 10, "changed 10\n"));
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"hunks_at_both_ends",
     "ends.txt",
     [](TestRepo& r) {
       commit_and_edit(r, "ends.txt", kThirty,
                       "new first\n" + replace_line(kThirty, 30, "last replaced\n"));
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"partly_staged_already",
     "part.txt",
     [](TestRepo& r) {
       r.commit_files({{"part.txt", kThirty}}, "base");
       const std::string staged =
           replace_line(replace_line(kThirty, 25, "staged 25\n"), 2, "staged 2\n");
       r.write("part.txt", staged);
       r.git({"add", "part.txt"});
       r.write("part.txt", replace_line(replace_line(staged, 29, "late 29\n"), 12, "late 12\n"));
     },
     {Op::Stage, Op::Discard}},
    {"deleted_file",
     "gone.txt",
     [](TestRepo& r) {
       // The deletion is a single hunk that removes all five lines.
       r.commit_files({{"gone.txt", numbered_lines(1, 5)}, {"keep.txt", "keep\n"}}, "base");
       r.remove("gone.txt");
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"staged_new_file",
     "fresh.txt",
     [](TestRepo& r) {
       // fresh.txt starts untracked; the `add -A` done for the staged side makes it a new index
       // entry, so its cached diff is one hunk adding twelve lines.
       r.commit_files({{"keep.txt", "keep\n"}}, "base");
       r.write("fresh.txt", numbered_lines(1, 12));
     },
     {Op::Unstage}},
    {"executable_with_edit",
     "run.sh",
     [](TestRepo& r) {
       // Two content hunks; the executable bit is also added on the working file, so the diff
       // header carries a mode change.
       commit_and_edit(r, "run.sh", kThirty,
                       replace_line(replace_line(kThirty, 25, "x\n"), 5, "y\n"));
       fs::permissions(r.path() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"space_and_non_ascii_name",
     "dir with space/größe.txt",
     [](TestRepo& r) {
       // A space and non-ASCII characters in the path; git quotes such names in its diff headers.
       commit_and_edit(r, "dir with space/größe.txt", kThirty,
                       replace_line(replace_line(kThirty, 26, "x\n"), 3, "y\n"));
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"autocrlf_working_file",
     "auto.txt",
     [](TestRepo& r) {
       // Stored with "\n", checked out and edited with "\r\n".
       r.git({"config", "core.autocrlf", "true"});
       const std::string base = numbered_lines(1, 30, "\r\n");
       std::string edited = base;
       for (const char* from : {"line 3\r\n", "line 27\r\n"}) {
         const std::size_t at = edited.find(from);
         edited.replace(at, std::string(from).size(), "edited\r\n");
       }
       commit_and_edit(r, "auto.txt", base, edited);
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"attributes_eol_crlf",
     "attr.txt",
     [](TestRepo& r) {
       // The attribute makes git check out .txt files with CRLF. The edit adds a line at the start
       // and one at the end.
       r.commit_files({{".gitattributes", "*.txt text eol=crlf\n"}}, "attributes");
       const std::string base = numbered_lines(1, 30, "\r\n");
       commit_and_edit(r, "attr.txt", base, "first\r\n" + base + "last\r\n");
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"intent_to_add",
     "later.txt",
     [](TestRepo& r) {
       // The intent-to-add entry is empty in the index, so the whole file shows as one unstaged
       // hunk; only Stage is run.
       r.commit_files({{"keep.txt", "keep\n"}}, "base");
       r.write("later.txt", numbered_lines(1, 8));
       r.git({"add", "--intent-to-add", "later.txt"});
     },
     {Op::Stage}},
    {"stale_index_stat_data",
     "stale.txt",
     [](TestRepo& r) {
       // Every entry's recorded file data is out of date: a rewrite with the
       // same bytes for the neighbours, a real change for the file.
       r.commit_files({{"stale.txt", kThirty}, {"n1.txt", "one\n"}, {"n2.txt", "two\n"}}, "base");
       // Rewriting the same bytes changes file times but not content.
       r.write("n1.txt", "one\n");
       r.write("n2.txt", "two\n");
       r.write("stale.txt", replace_line(replace_line(kThirty, 22, "x\n"), 6, "y\n"));
       r.date_back_working_files();
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
    {"pattern_characters_in_name",
     "[id].tsx",
     [](TestRepo& r) {
       // The glob "[id].tsx" also matches i.tsx, so a pathspec read as a pattern would pull in the
       // neighbour; the git diff below passes --literal-pathspecs.
       r.commit_files({{"[id].tsx", kThirty}, {"i.tsx", kThirty}}, "base");
       const std::string edited = replace_line(replace_line(kThirty, 26, "x\n"), 3, "y\n");
       r.write("[id].tsx", edited);
       r.write("i.tsx", edited);
     },
     {Op::Stage, Op::Unstage, Op::Discard}},
};

struct OpCase {
  HunkCase hunk_case;
  Op op;
};

void PrintTo(const OpCase& c, std::ostream* os) {
  *os << c.hunk_case.name;
}

// Expands each case into one OpCase per listed operation.
std::vector<OpCase> all_op_cases() {
  std::vector<OpCase> out;
  for (const HunkCase& c : kCases)
    for (Op op : c.ops) out.push_back({c, op});
  return out;
}

// Builds instance names such as "stage_three_hunks"; "?" covers values outside the enum.
std::string op_name(Op op) {
  switch (op) {
    case Op::Stage:
      return "stage";
    case Op::Unstage:
      return "unstage";
    case Op::Discard:
      return "discard";
  }
  return "?";
}

class HunkOpVsGit : public ::testing::TestWithParam<OpCase> {};

TEST_P(HunkOpVsGit, FirstMiddleAndLastHunkAgreeWithGitApply) {
  const HunkCase& c = GetParam().hunk_case;
  const Op op = GetParam().op;
  // Only Unstage picks from the cached diff; Stage and Discard pick from the unstaged diff.
  const bool staged_side = op == Op::Unstage;

  // Set up once; every pick starts from two copies of this repository.
  TestRepo prepared;
  c.setup(prepared);
  // Unstage cases stage the whole working tree, so the changes appear in the cached diff.
  if (staged_side) prepared.git({"add", "-A"});
  std::size_t hunk_count = 0;
  {
    auto loaded = gitclient::load_snapshot(prepared.str());
    ASSERT_TRUE(loaded.has_value());
    const auto it = loaded->diffs.find({c.file, staged_side});
    ASSERT_NE(it, loaded->diffs.end()) << "no diff for " << c.file;
    hunk_count = it->second.hunks.size();
    ASSERT_GE(hunk_count, 1u);
  }
  // First, middle and last hunk. With one hunk all three are 0; with two they are 0, 1, 1. The
  // list is ascending, so unique removes every repeat.
  std::vector<std::size_t> picks{0, hunk_count / 2, hunk_count - 1};
  picks.erase(std::unique(picks.begin(), picks.end()), picks.end());

  for (const std::size_t k : picks) {
    SCOPED_TRACE("hunk " + std::to_string(k) + " of " + std::to_string(hunk_count));
    TestRepo ours(false);
    TestRepo theirs(false);
    for (TestRepo* r : {&ours, &theirs})
      fs::copy(prepared.path(), r->path(),
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    // The snapshot's hunk k is git's hunk k.
    auto loaded = gitclient::load_snapshot(ours.str());
    ASSERT_TRUE(loaded.has_value());
    const gitclient::FileDiff& diff = loaded->diffs.at({c.file, staged_side});
    // Three lines of context, and literal pathspecs so names like "[id].tsx" are not treated as
    // globs.
    std::vector<std::string> args{"--literal-pathspecs", "diff", "-U3"};
    if (staged_side) args.push_back("--cached");
    args.insert(args.end(), {"--", c.file});
    const SplitPatch patch = split_patch(theirs.git(args));
    ASSERT_EQ(patch.hunks.size(), diff.hunks.size());
    // A snapshot hunk's first line is its header. Only the ranges are compared, since the section
    // text after the second "@@" may differ.
    for (std::size_t i = 0; i < diff.hunks.size(); ++i)
      EXPECT_EQ(header_ranges(diff.lines[diff.hunks[i].first_line].text),
                header_ranges(patch.hunks[i].substr(0, patch.hunks[i].find('\n'))));

    // git applies exactly that hunk in its copy.
    const fs::path patch_file = theirs.path() / ".git" / "one-hunk.patch";
    // Header plus hunk k only, so git applies exactly one hunk. The file sits under .git so it
    // never shows in status.
    std::ofstream(patch_file, std::ios::binary) << patch.header << patch.hunks[k];
    std::vector<std::string> apply{"apply"};
    // Stage applies to the index, Unstage reverse-applies to the index, and Discard
    // reverse-applies to the working file.
    if (op != Op::Discard) apply.push_back("--cached");
    if (op != Op::Stage) apply.push_back("-R");
    apply.push_back(patch_file.string());
    theirs.git(apply);

    const std::string before = index_and_status(ours);
    const std::string root = ours.str();
    const auto result = op == Op::Stage     ? gitclient::stage_hunk(root, c.file, k)
                        : op == Op::Unstage ? gitclient::unstage_hunk(root, c.file, k)
                                            : gitclient::discard_hunk(root, c.file, k);
    ASSERT_TRUE(result.ok()) << result.error().chain();
    const std::string after = index_and_status(ours);
    // The operation must change something; otherwise matching theirs could come from an apply that
    // did nothing.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, index_and_status(theirs));
    // Existence is compared first, so a removed or restored file fails clearly before the contents
    // are read.
    EXPECT_EQ(ours.exists(c.file), theirs.exists(c.file));
    EXPECT_EQ(ours.read(c.file), theirs.read(c.file));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HunkOpVsGit, ::testing::ValuesIn(all_op_cases()),
                         [](const auto& info) {
                           return op_name(info.param.op) + "_" + info.param.hunk_case.name;
                         });

// The number of hunks on one side, or 0 when the snapshot has no diff for the file on that side.
std::size_t hunks_of(const gitclient::LoadedSnapshot& s, const std::string& file, bool staged) {
  const auto it = s.diffs.find({file, staged});
  return it == s.diffs.end() ? 0 : it->second.hunks.size();
}

TEST(HunkOps, StagingSecondOfTwoHunksLeavesFirstUnstaged) {
  TestRepo repo;
  commit_and_edit(repo, "a.txt", kThirty,
                  replace_line(replace_line(kThirty, 25, "late\n"), 3, "early\n"));
  ASSERT_TRUE(gitclient::stage_hunk(repo.str(), "a.txt", 1).ok());
  const auto loaded = gitclient::load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(hunks_of(*loaded, "a.txt", true), 1u);
  EXPECT_EQ(hunks_of(*loaded, "a.txt", false), 1u);
  EXPECT_NE(repo.git({"diff", "--cached"}).find("+late"), std::string::npos);
  EXPECT_NE(repo.git({"diff"}).find("+early"), std::string::npos);
}

// Both repositories get the same untracked file. Staging hunk 0 must match a plain `git add` of
// the whole file.
TEST(HunkOps, StagingAHunkOfAnUntrackedFileStagesTheWholeFile) {
  TestRepo ours;
  TestRepo theirs;
  for (TestRepo* r : {&ours, &theirs}) {
    r->commit_files({{"base.txt", "b\n"}}, "base");
    r->write("new dir/new.txt", kThirty);
  }
  ASSERT_TRUE(gitclient::stage_hunk(ours.str(), "new dir/new.txt", 0).ok());
  theirs.git({"add", "--", "new dir/new.txt"});
  EXPECT_EQ(index_and_status(ours), index_and_status(theirs));
}

TEST(HunkOps, DiscardingTheLastHunkRestoresTheIndexVersion) {
  TestRepo repo;
  repo.commit_files({{"a.txt", kThirty}}, "base");
  // The index gets the line-20 change and the working file adds a line-5 change, so hunk 0 is the
  // only unstaged hunk.
  const std::string staged = replace_line(kThirty, 20, "staged\n");
  repo.write("a.txt", staged);
  repo.git({"add", "a.txt"});
  repo.write("a.txt", replace_line(staged, 5, "unstaged\n"));
  ASSERT_TRUE(gitclient::discard_hunk(repo.str(), "a.txt", 0).ok());
  EXPECT_EQ(repo.read("a.txt"), staged);
  const auto loaded = gitclient::load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->snapshot.unstaged.empty());
  ASSERT_EQ(loaded->snapshot.staged.size(), 1u);
  EXPECT_EQ(loaded->snapshot.staged[0].path, "a.txt");
}

// With no commits there is no older version to go back to, so unstaging the only hunk removes the
// index entry. second.txt stays added and the working file keeps its content.
TEST(HunkOps, UnstagingTheHunkOfANewFileWithoutCommitsLeavesItUntracked) {
  TestRepo repo;
  repo.write("first.txt", kThirty);
  repo.write("second.txt", "2\n");
  repo.git({"add", "-A"});
  ASSERT_TRUE(gitclient::unstage_hunk(repo.str(), "first.txt", 0).ok());
  EXPECT_EQ(repo.git({"status", "--porcelain=v1", "-z", "--untracked-files=all"}),
            std::string("A  second.txt") + '\0' + "?? first.txt" + '\0');
  EXPECT_EQ(repo.read("first.txt"), kThirty);
}

// An operation that must fail, with the exact error text it must return.
struct MissingHunk {
  std::string name;
  std::function<gitclient::Status(const std::string&)> op;
  std::string text;
};

void PrintTo(const MissingHunk& c, std::ostream* os) {
  *os << c.name;
}

class HunkNotFound : public ::testing::TestWithParam<MissingHunk> {};

TEST_P(HunkNotFound, FailsAndChangesNothing) {
  TestRepo repo;
  repo.commit_files({{"a.txt", kThirty}, {"same.txt", "same\n"}, {"staged.txt", kThirty}}, "base");
  // The two hunks of a.txt are 0 and 1, so index 2 is one past the end. same.txt has no diff, and
  // new.txt is untracked.
  repo.write("a.txt", replace_line(replace_line(kThirty, 25, "x\n"), 3, "y\n"));  // two hunks
  repo.write("staged.txt", replace_line(kThirty, 7, "z\n"));
  repo.git({"add", "staged.txt"});  // one staged hunk
  repo.write("new.txt", "untracked\n");
  // Taken before the call; after the failed operation the repository state must be unchanged.
  const std::string before = repo.settled_fingerprint();
  const auto result = GetParam().op(repo.str());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), GetParam().text);
  EXPECT_EQ(repo.state_fingerprint(), before);
}

// Every case asks for an index past the end or a side with no diff. The message names the index
// and path as "hunk <n> not found for <path>".
INSTANTIATE_TEST_SUITE_P(
    Cases, HunkNotFound,
    ::testing::Values(
        MissingHunk{"stage_beyond_last",
                    [](const std::string& r) { return gitclient::stage_hunk(r, "a.txt", 2); },
                    "hunk 2 not found for a.txt"},
        MissingHunk{"stage_unchanged_file",
                    [](const std::string& r) { return gitclient::stage_hunk(r, "same.txt", 0); },
                    "hunk 0 not found for same.txt"},
        MissingHunk{
            "unstage_beyond_last",
            [](const std::string& r) { return gitclient::unstage_hunk(r, "staged.txt", 1); },
            "hunk 1 not found for staged.txt"},
        MissingHunk{"unstage_unstaged_only_file",
                    [](const std::string& r) { return gitclient::unstage_hunk(r, "a.txt", 0); },
                    "hunk 0 not found for a.txt"},
        MissingHunk{"discard_beyond_last",
                    [](const std::string& r) { return gitclient::discard_hunk(r, "a.txt", 7); },
                    "hunk 7 not found for a.txt"},
        MissingHunk{"discard_untracked_file",
                    [](const std::string& r) { return gitclient::discard_hunk(r, "new.txt", 0); },
                    "hunk 0 not found for new.txt"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
