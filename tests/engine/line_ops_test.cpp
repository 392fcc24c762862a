// Line operations. Each case picks lines of one file's diff by the text form
// the line actions take and is cross-checked against git applying the same
// patch edited by hand (`git apply --recount`, with --cached and -R as the
// operation needs) in a twin repository: what `git add -p` does after "e".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/line_ops.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using gitclient::LineSelection;
using testing_support::TestRepo;

// Besides entries and status, this version compares the unstaged and staged diffs, so partial line
// changes are checked by content and not only by path.
std::string index_and_status(const TestRepo& repo) {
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

// `text` with lines `first` to `last` (1-based) replaced by `replacement`.
std::string replace_lines(const std::string& text, int first, int last,
                          const std::string& replacement) {
  // Each step moves past one '\n'. replace_lines("a\nb\nc\n", 2, 2, "X\n") finds start 2 and end 4
  // and returns "a\nX\nc\n"; each replaced line must end with '\n'.
  std::size_t start = 0;
  for (int i = 1; i < first; ++i) start = text.find('\n', start) + 1;
  std::size_t end = start;
  for (int i = first; i <= last; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, start) + replacement + text.substr(end);
}

// "+3", "-7" for every line the selection names.
std::set<std::string> named_lines(const std::string& text) {
  // A parse failure is recorded as a test failure and yields an empty set.
  auto parsed = gitclient::parse_line_selection(text);
  EXPECT_TRUE(parsed.ok());
  std::set<std::string> out;
  if (!parsed.ok()) return out;
  // Ranges are expanded to one key per line: "+11..12,-11" becomes {"+11", "+12", "-11"}.
  for (const gitclient::LineRange& r : parsed->ranges)
    for (uint32_t n = r.first; n <= r.last; ++n)
      out.insert((r.side == gitclient::LineSide::Added ? "+" : "-") + std::to_string(n));
  return out;
}

// Reads "@@ -a[,b] +c[,d] @@": the first old and new line numbers.
std::pair<int, int> hunk_starts(const std::string& line) {
  // "@@ -10,3 +10,4 @@" gives {10, 10}; stoi stops at the comma, and a header without a count
  // works the same way.
  const std::size_t minus = line.find(" -");
  const std::size_t plus = line.find(" +");
  return {std::stoi(line.substr(minus + 2)), std::stoi(line.substr(plus + 2))};
}

// git's patch edited by hand so that only the picked lines change: applied
// forwards an unpicked removal becomes context and an unpicked addition
// goes; applied with -R the other way round. A creation or deletion that no
// longer takes the whole file becomes a change of the file.
std::string hand_edited(const std::string& patch, const std::string& file,
                        const std::set<std::string>& picked, bool reverse) {
  std::istringstream in(patch);
  std::string line;
  std::vector<std::string> header;
  std::string body;
  bool in_hunks = false;
  bool all_picked = true;
  bool last_kept = true;
  int old_line = 0;
  int new_line = 0;
  while (std::getline(in, line)) {
    // A hunk header resets both counters; git apply's --recount lets the counts in the header stay
    // stale after lines are dropped.
    if (line.rfind("@@", 0) == 0) {
      in_hunks = true;
      std::tie(old_line, new_line) = hunk_starts(line);
      body += line + "\n";
      continue;
    }
    // Lines before the first hunk (diff --git, mode, index, ---/+++) form the header, which may be
    // rewritten below.
    if (!in_hunks) {
      header.push_back(line);
      continue;
    }
    const char kind = line.empty() ? ' ' : line[0];
    if (kind == '\\') {
      if (last_kept) body += line + "\n";
      continue;
    }
    if (kind == ' ') {
      ++old_line;
      ++new_line;
      body += line + "\n";
      last_kept = true;
      continue;
    }
    // Removals are keyed by old line number and additions by new line number, the same keys
    // named_lines builds. In kEdited the first hunk removes old 10..12 and adds new 10..13.
    const std::string key = kind + std::to_string(kind == '-' ? old_line++ : new_line++);
    const bool is_picked = picked.count(key) != 0;
    all_picked = all_picked && is_picked;
    // Forward, an unpicked removal stays as context; with -R the sides swap, so an unpicked
    // addition stays instead. Any other unpicked line is dropped.
    const bool becomes_context = !is_picked && (kind == '-') != reverse;
    last_kept = is_picked || becomes_context;
    if (is_picked) body += line + "\n";
    if (becomes_context) body += " " + line.substr(1) + "\n";
  }
  std::string out;
  for (const std::string& h : header) {
    // A partial pick means the file still exists afterward. Forward, the deletion header goes and
    // /dev/null becomes b/file; reversed, the creation header goes and /dev/null becomes a/file.
    if (!all_picked && !reverse && h.rfind("deleted file", 0) == 0) continue;
    if (!all_picked && reverse && h.rfind("new file", 0) == 0) continue;
    if (!all_picked && !reverse && h == "+++ /dev/null") {
      out += "+++ b/" + file + "\n";
    } else if (!all_picked && reverse && h == "--- /dev/null") {
      out += "--- a/" + file + "\n";
    } else {
      out += h + "\n";
    }
  }
  return out + body;
}

enum class Op { Stage, Unstage, Discard };

// lines holds the selection in the text form parse_line_selection reads.
struct LineCase {
  std::string name;
  std::string file;
  std::function<void(TestRepo&)> setup;  // for Unstage, the changes are then staged
  Op op;
  std::string lines;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kThirty = numbered_lines(1, 30);

// The first version is committed and the second written unstaged.
void commit_and_edit(TestRepo& r, const std::string& file, const std::string& before,
                     const std::string& after) {
  r.commit_files({{file, before}}, "base");
  r.write(file, after);
}

// Lines 10 to 12 become four new lines, line 25 changes: two hunks.
const std::string kEdited = replace_lines(replace_lines(kThirty, 25, 25, "changed 25\n"), 10, 12,
                                          "new a\nnew b\nnew c\nnew d\n");

void edited_thirty(TestRepo& r) {
  commit_and_edit(r, "a.txt", kThirty, kEdited);
}

// Drops the final character, the trailing '\n' of the built text.
std::string without_last_newline(std::string s) {
  s.pop_back();
  return s;
}

void no_newline_at_end(TestRepo& r) {
  commit_and_edit(r, "tail.txt", without_last_newline(kThirty),
                  without_last_newline(replace_lines(kThirty, 30, 30, "last changed\n")));
}

void crlf_file(TestRepo& r) {
  const std::string base = numbered_lines(1, 20, "\r\n");
  commit_and_edit(r, "win.txt", base, replace_lines(base, 5, 6, "five\r\nsix\r\nseven\r\n"));
}

void autocrlf_file(TestRepo& r) {
  r.git({"config", "core.autocrlf", "true"});
  r.commit_files({{"auto.txt", numbered_lines(1, 20)}}, "base");
  r.write("auto.txt", replace_lines(numbered_lines(1, 20, "\r\n"), 8, 9, "eight\r\nnine\r\n"));
}

void new_file(TestRepo& r) {
  r.commit_files({{"keep.txt", "keep\n"}}, "base");
  // The file is untracked in a new directory, so its patch comes from diff --no-index against
  // /dev/null.
  r.write("new dir/fresh.txt", numbered_lines(1, 12));
}

void deleted_file(TestRepo& r) {
  r.commit_files({{"gone.txt", numbered_lines(1, 8)}, {"keep.txt", "keep\n"}}, "base");
  r.remove("gone.txt");
}

void executable_file(TestRepo& r) {
  r.write("run.sh", kThirty);
  // The execute bit is set before the first commit, so the committed mode is executable and both
  // edits must keep it.
  fs::permissions(r.path() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  r.git({"add", "run.sh"});
  r.git({"commit", "-q", "-m", "base"});
  r.write("run.sh", kEdited);
}

void partly_staged(TestRepo& r) {
  r.commit_files({{"part.txt", kThirty}}, "base");
  const std::string staged = replace_lines(kThirty, 3, 3, "staged 3\n");
  r.write("part.txt", staged);
  r.git({"add", "part.txt"});
  r.write("part.txt", replace_lines(staged, 14, 15, "late 14\nlate 15\n"));
}

const LineCase kCases[] = {
    {"stage_middle_lines_of_a_hunk", "a.txt", edited_thirty, Op::Stage, "+11..12,-11"},
    {"stage_only_removals", "a.txt", edited_thirty, Op::Stage, "-10..12"},
    {"stage_only_additions", "a.txt", edited_thirty, Op::Stage, "+10,+13"},
    {"stage_mixed_over_two_hunks", "a.txt", edited_thirty, Op::Stage, "-12, +13 ,-25"},
    {"stage_last_line_without_newline", "tail.txt", no_newline_at_end, Op::Stage, "-30,+30"},
    {"stage_removal_of_last_line_without_newline", "tail.txt", no_newline_at_end, Op::Stage, "-30"},
    {"stage_crlf_lines", "win.txt", crlf_file, Op::Stage, "-6,+6..7"},
    {"stage_autocrlf_lines", "auto.txt", autocrlf_file, Op::Stage, "-8,+8"},
    {"stage_lines_of_new_file", "new dir/fresh.txt", new_file, Op::Stage, "+3..5,+12"},
    {"stage_every_line_of_new_file", "new dir/fresh.txt", new_file, Op::Stage, "+1..12"},
    {"stage_lines_of_deleted_file", "gone.txt", deleted_file, Op::Stage, "-2..3,-8"},
    {"stage_every_line_of_deleted_file", "gone.txt", deleted_file, Op::Stage, "-1..8"},
    {"stage_keeps_executable_mode", "run.sh", executable_file, Op::Stage, "+12"},
    {"stage_over_staged_change", "part.txt", partly_staged, Op::Stage, "+15,-14"},
    {"unstage_middle_lines", "a.txt", edited_thirty, Op::Unstage, "+11..12,-11"},
    {"unstage_mixed", "a.txt", edited_thirty, Op::Unstage, "-10,+13,+26"},
    {"unstage_crlf_lines", "win.txt", crlf_file, Op::Unstage, "+5"},
    {"unstage_lines_of_new_file", "new dir/fresh.txt", new_file, Op::Unstage, "+1..2,+7"},
    {"unstage_every_line_of_new_file", "new dir/fresh.txt", new_file, Op::Unstage, "+1..12"},
    {"unstage_lines_of_deleted_file", "gone.txt", deleted_file, Op::Unstage, "-4..5"},
    {"unstage_last_line_without_newline", "tail.txt", no_newline_at_end, Op::Unstage, "-30,+30"},
    {"discard_middle_lines", "a.txt", edited_thirty, Op::Discard, "+11..12,-11"},
    {"discard_only_additions", "a.txt", edited_thirty, Op::Discard, "+10..13,+26"},
    {"discard_only_removals", "a.txt", edited_thirty, Op::Discard, "-12,-25"},
    {"discard_crlf_lines", "win.txt", crlf_file, Op::Discard, "+7,-5"},
    {"discard_autocrlf_lines", "auto.txt", autocrlf_file, Op::Discard, "+9,-9"},
    {"discard_lines_of_deleted_file", "gone.txt", deleted_file, Op::Discard, "-3,-6..7"},
    {"discard_last_line_without_newline", "tail.txt", no_newline_at_end, Op::Discard, "-30,+30"},
    {"discard_over_staged_change", "part.txt", partly_staged, Op::Discard, "-15,+14"},
    {"discard_keeps_executable_mode", "run.sh", executable_file, Op::Discard, "+10..11"},
};

class LineOpVsGit : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineOpVsGit, AgreesWithGitApplyingTheHandEditedPatch) {
  const LineCase& c = GetParam();
  // For Unstage the changes are staged first, and patches are then taken from the cached diff.
  const bool staged_side = c.op == Op::Unstage;
  TestRepo ours;
  c.setup(ours);
  if (staged_side) ours.git({"add", "-A"});
  TestRepo theirs(false);
  fs::copy(ours.path(), theirs.path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks |
               fs::copy_options::overwrite_existing);

  // git's own patch of the file, edited by hand and applied in the twin.
  std::string patch;
  // A tracked file's patch is its unstaged diff. An untracked one needs diff --no-index, which
  // exits with 1 whenever the files differ, so its output is read from the result.
  if (!staged_side && !theirs.git({"ls-files", "--", c.file}).empty()) {
    patch = theirs.git({"--literal-pathspecs", "diff", "-U3", "--", c.file});
  } else if (staged_side) {
    patch = theirs.git({"--literal-pathspecs", "diff", "--cached", "-U3", "--", c.file});
  } else {
    patch = theirs.git_result({"diff", "--no-index", "-U3", "--", "/dev/null", c.file}).out;
  }
  ASSERT_FALSE(patch.empty());
  // Stage applies forward to the index; Unstage applies in reverse to the index (--cached -R);
  // Discard applies in reverse to the working tree only.
  const bool reverse = c.op != Op::Stage;
  const std::string edited = hand_edited(patch, c.file, named_lines(c.lines), reverse);
  const fs::path patch_file = theirs.path() / ".git" / "lines.patch";
  // Binary mode writes CRLF bytes exactly as edited.
  std::ofstream(patch_file, std::ios::binary) << edited;
  std::vector<std::string> apply{"apply", "--recount"};
  if (c.op != Op::Discard) apply.push_back("--cached");
  if (reverse) apply.push_back("-R");
  apply.push_back(patch_file.string());
  const auto applied = theirs.git_result(apply);
  ASSERT_EQ(applied.status, 0) << applied.err << "\n" << edited;

  auto lines = gitclient::parse_line_selection(c.lines);
  ASSERT_TRUE(lines.ok()) << lines.error().text();
  const std::string before = index_and_status(ours);
  const std::string root = ours.str();
  const auto result = c.op == Op::Stage     ? gitclient::stage_lines(root, c.file, *lines)
                      : c.op == Op::Unstage ? gitclient::unstage_lines(root, c.file, *lines)
                                            : gitclient::discard_lines(root, c.file, *lines);
  ASSERT_TRUE(result.ok()) << result.error().chain();
  const std::string after = index_and_status(ours);
  EXPECT_NE(after, before);
  EXPECT_EQ(after, index_and_status(theirs)) << edited;
  // Existence, content and permissions are all compared, covering deleted and new files and the
  // executable cases.
  EXPECT_EQ(ours.exists(c.file), theirs.exists(c.file));
  EXPECT_EQ(ours.read(c.file), theirs.read(c.file));
  if (ours.exists(c.file)) {
    EXPECT_EQ(fs::status(ours.path() / c.file).permissions(),
              fs::status(theirs.path() / c.file).permissions());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineOpVsGit, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// A line added after a last line without a line break, with the change of
// that line itself left out: git would run the two lines together ("bc");
// the kept last line gets its line break instead.
TEST(LineOps, AnAddedLineAfterALastLineWithoutBreakStartsALineOfItsOwn) {
  TestRepo repo;
  commit_and_edit(repo, "f.txt", "a\nb", "a\nb\nc\n");
  auto lines = gitclient::parse_line_selection("+3");
  ASSERT_TRUE(lines.ok());
  ASSERT_TRUE(gitclient::stage_lines(repo.str(), "f.txt", *lines).ok());
  EXPECT_EQ(repo.git({"show", ":f.txt"}), "a\nb\nc\n");
  EXPECT_EQ(repo.read("f.txt"), "a\nb\nc\n");
}

struct Refusal {
  std::string name;
  std::string file;
  Op op;
  std::string lines;
  std::string text;
};

void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

class LineOpRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(LineOpRefused, FailsWithAMessageAndChangesNothing) {
  const Refusal& c = GetParam();
  TestRepo repo;
  repo.commit_files({{"a.txt", kThirty}, {"staged.txt", kThirty}, {"same.txt", "same\n"}}, "base");
  repo.write("a.txt", kEdited);
  repo.write("staged.txt", replace_lines(kThirty, 7, 7, "seven\n"));
  repo.git({"add", "staged.txt"});
  repo.write("new.txt", "untracked\n");
  const std::string before = repo.settled_fingerprint();
  const std::string diff_before = repo.git({"diff"});
  gitclient::Status result;
  // A parse error becomes the result, so malformed selections go through the same checks as
  // refused operations.
  if (auto lines = gitclient::parse_line_selection(c.lines); !lines.ok()) {
    result = std::move(lines).error();
  } else if (c.op == Op::Stage) {
    result = gitclient::stage_lines(repo.str(), c.file, *lines);
  } else if (c.op == Op::Unstage) {
    result = gitclient::unstage_lines(repo.str(), c.file, *lines);
  } else {
    result = gitclient::discard_lines(repo.str(), c.file, *lines);
  }
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), c.text);
  EXPECT_EQ(repo.state_fingerprint(), before);
  EXPECT_EQ(repo.git({"diff"}), diff_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineOpRefused,
    ::testing::Values(
        Refusal{"context_line", "a.txt", Op::Stage, "+9", "line +9 of a.txt is not an added line"},
        Refusal{"context_line_in_a_range", "a.txt", Op::Stage, "+12..14",
                "line +14 of a.txt is not an added line"},
        Refusal{"removed_line_named_as_added", "a.txt", Op::Stage, "+25",
                "line +25 of a.txt is not an added line"},
        Refusal{"added_line_named_as_removed", "a.txt", Op::Discard, "-13",
                "line -13 of a.txt is not a removed line"},
        Refusal{"beyond_the_end", "a.txt", Op::Stage, "-10,+999",
                "line +999 of a.txt is not an added line"},
        Refusal{"unstaged_line_unstaged", "staged.txt", Op::Unstage, "+7,-3",
                "line -3 of staged.txt is not a removed line"},
        Refusal{"unchanged_file", "same.txt", Op::Stage, "+1", "same.txt has no unstaged changes"},
        Refusal{"nothing_staged", "a.txt", Op::Unstage, "+10", "a.txt has no staged changes"},
        Refusal{"discard_untracked", "new.txt", Op::Discard, "+1",
                "new.txt is untracked; discard the file instead of some of its lines"},
        Refusal{"line_zero", "a.txt", Op::Stage, "+0",
                "invalid line selection `+0`: expected +N, -N, +N..M or -N..M with line "
                "numbers from 1"},
        Refusal{"backwards_range", "a.txt", Op::Stage, "+12..10",
                "invalid line selection `+12..10`: expected +N, -N, +N..M or -N..M with line "
                "numbers from 1"},
        Refusal{"no_sign", "a.txt", Op::Stage, "10",
                "invalid line selection `10`: expected +N, -N, +N..M or -N..M with line numbers "
                "from 1"},
        Refusal{"empty", "a.txt", Op::Stage, " ", "no lines selected"}),
    [](const auto& info) { return info.param.name; });

// Discard is refused too, though it changes the working tree.
TEST(LineOps, RefusedWhileAnotherProcessHoldsTheIndexLock) {
  TestRepo repo;
  edited_thirty(repo);
  const std::string before = repo.settled_fingerprint();
  std::ofstream(repo.path() / ".git" / "index.lock") << "";
  auto lines = gitclient::parse_line_selection("+10");
  ASSERT_TRUE(lines.ok());
  for (const auto& result : {gitclient::stage_lines(repo.str(), "a.txt", *lines),
                             gitclient::discard_lines(repo.str(), "a.txt", *lines)}) {
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().chain().find("locked"), std::string::npos) << result.error().chain();
  }
  fs::remove(repo.path() / ".git" / "index.lock");
  EXPECT_EQ(repo.state_fingerprint(), before);
}

TEST(LineOps, RefusedOnceTheFileChangedSinceItWasShown) {
  TestRepo repo;
  edited_thirty(repo);
  auto loaded = gitclient::load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  // The diff text shown to the user is kept as the expected state for the operations.
  const std::string seen = *loaded->diffs.at({"a.txt", false}).text;
  repo.write("a.txt", replace_lines(kEdited, 2, 2, "meanwhile\n"));
  const std::string before = repo.settled_fingerprint();
  auto lines = gitclient::parse_line_selection("+10");
  ASSERT_TRUE(lines.ok());
  for (const auto& result : {gitclient::stage_lines(repo.str(), "a.txt", *lines, false, seen),
                             gitclient::discard_lines(repo.str(), "a.txt", *lines, seen)}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "the file changed; look again");
  }
  EXPECT_EQ(repo.state_fingerprint(), before);
}

TEST(LineOps, RefusedForAConflictedFile) {
  TestRepo repo;
  repo.commit_files({{"c.txt", kThirty}}, "base");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.commit_files({{"c.txt", replace_lines(kThirty, 5, 5, "theirs\n")}}, "theirs");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"c.txt", replace_lines(kThirty, 5, 5, "ours\n")}}, "ours");
  repo.git_result({"merge", "other"});
  const std::string before = repo.settled_fingerprint();
  auto lines = gitclient::parse_line_selection("+5");
  ASSERT_TRUE(lines.ok());
  const auto result = gitclient::stage_lines(repo.str(), "c.txt", *lines);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "resolve the conflict in c.txt before picking lines of it");
  EXPECT_EQ(repo.state_fingerprint(), before);
}

TEST(LineSelectionText, RunsOfNumbersBecomeRanges) {
  // The numbers are sorted and de-duplicated, and runs collapse: {9, 3, 4, 5, 4} becomes
  // "+3..5,+9".
  EXPECT_EQ(gitclient::line_selection_text(gitclient::LineSide::Added, {9, 3, 4, 5, 4}),
            "+3..5,+9");
  EXPECT_EQ(gitclient::line_selection_text(gitclient::LineSide::Removed, {7}), "-7");
  // Spaces after a comma are accepted, and contains checks both the side and the line number.
  const auto parsed = gitclient::parse_line_selection("+3..5,+9, -7");
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->contains(gitclient::LineSide::Added, 4));
  EXPECT_FALSE(parsed->contains(gitclient::LineSide::Added, 7));
  EXPECT_TRUE(parsed->contains(gitclient::LineSide::Removed, 7));
}

}  // namespace
