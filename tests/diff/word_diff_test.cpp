/*
 * Tests word-level marking between paired removed and added lines. It checks the expected marks on
 * single pairs, how pairs form across blocks and hunks, and agreement with git's porcelain word
 * diff in a temporary repository. It also checks that `LazyWordChanges` gives the same spans as
 * `word_changes` while computing only the block it needs. Indices into `FileDiff::lines` count a
 * hunk header as a line, so in `one_pair`'s diff the header is 0, the removed line is 2 and the
 * added line is 3.
 */
#include "diff/word_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/diff_model.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;

// The marked parts of line `line`, as text.
std::vector<std::string> marked(const FileDiff& d, const WordChanges& w, std::size_t line) {
  // `s.begin` and `s.end` are byte offsets into the line's text with `end` exclusive, so
  // `substr(begin, end - begin)` recovers each marked piece in span order.
  std::vector<std::string> out;
  for (const ChangedSpan& s : w.for_line(line)) {
    out.emplace_back(d.lines[line].text.substr(s.begin, s.end - s.begin));
  }
  return out;
}

// Builds one hunk with a context line on each side of a single removed/added pair.
FileDiff one_pair(const std::string& old_line, const std::string& new_line) {
  return parse_file_diff("f.c", "c",
                         "@@ -1,3 +1,3 @@\n ctx\n-" + old_line + "\n+" + new_line + "\n ctx\n");
}

// In "an inserted argument", "extra," is marked with its comma, and only on the new side. In "let
// a b", two neighbouring changed words join across the blank into one span. A pair with nothing in
// common gets no spans at all.
TEST(WordDiff, MarksOnlyTheWordsThatDifferInAPair) {
  struct Case {
    const char* name;
    std::string old_line;
    std::string new_line;
    std::vector<std::string> old_marks;
    std::vector<std::string> new_marks;
  };
  const std::vector<Case> cases = {
      {"one word", "int count = 1;", "int total = 1;", {"count"}, {"total"}},
      {"a number", "x = foo(12, 3);", "x = foo(12, 4);", {"3"}, {"4"}},
      {"an inserted argument", "call(a, b);", "call(a, extra, b);", {}, {"extra,"}},
      {"a removed word", "return the value;", "return value;", {"the"}, {}},
      {"two places",
       "alpha beta gamma delta",
       "alpha BETA gamma DELTA",
       {"beta", "delta"},
       {"BETA", "DELTA"}},
      {"neighbours join over white space", "let a b = 0;", "let x y = 0;", {"a b"}, {"x y"}},
      {"indentation only", "  value();", "\tvalue();", {"  "}, {"\t"}},
      {"nothing in common", "first line here", "totally other words", {}, {}},
      {"non-ASCII letters are word characters", "naïve café", "naïve thé", {"café"}, {"thé"}},
  };
  for (const Case& c : cases) {
    // Labels every failure in this iteration with the case name.
    SCOPED_TRACE(c.name);
    const FileDiff d = one_pair(c.old_line, c.new_line);
    // Guards the indices that `marked` reads below; if the parser numbered lines differently, the
    // mark checks would read the wrong lines.
    ASSERT_EQ(d.lines[2].kind, DiffLineKind::Removed);
    ASSERT_EQ(d.lines[3].kind, DiffLineKind::Added);
    const WordChanges w = word_changes(d);
    EXPECT_EQ(marked(d, w, 2), c.old_marks);
    EXPECT_EQ(marked(d, w, 3), c.new_marks);
    // Context lines never carry spans.
    EXPECT_TRUE(w.for_line(1).empty());
    EXPECT_TRUE(w.for_line(4).empty());
  }
}

TEST(WordDiff, PairsInOrderWithinEachBlockAndNeverAcrossHunks) {
  // Line numbers: header 0, removals 1 to 3, additions 4 and 5, context 6, second header 7,
  // removal 8, context 9, addition 10. The k-th removal of a block pairs with the k-th addition,
  // so 1 pairs with 4, 2 with 5, and 3 has no partner. The context line at 9 separates 8 from 10,
  // so they are not paired.
  const FileDiff d = parse_file_diff("f.c", "c",
                                     "@@ -1,4 +1,3 @@\n"
                                     "-int a = 1;\n"   // 1
                                     "-int b = 2;\n"   // 2
                                     "-int c = 3;\n"   // 3: unpaired
                                     "+int a = 10;\n"  // 4
                                     "+int b = 20;\n"  // 5
                                     " keep();\n"
                                     "@@ -9,1 +8,1 @@\n"
                                     "-old(x);\n"  // 8: its partner is in no hunk of its own
                                     " keep();\n"
                                     "+new(x);\n");  // 10: not after a removal block
  const WordChanges w = word_changes(d);
  EXPECT_EQ(marked(d, w, 1), std::vector<std::string>{"1"});
  EXPECT_EQ(marked(d, w, 4), std::vector<std::string>{"10"});
  EXPECT_EQ(marked(d, w, 2), std::vector<std::string>{"2"});
  EXPECT_EQ(marked(d, w, 5), std::vector<std::string>{"20"});
  EXPECT_TRUE(w.for_line(3).empty());
  EXPECT_TRUE(w.for_line(8).empty());
  EXPECT_TRUE(w.for_line(10).empty());
  // `spans` must be ordered by line and, within a line, non-overlapping and ascending.
  for (std::size_t i = 1; i < w.spans.size(); ++i) {
    const ChangedSpan& a = w.spans[i - 1];
    const ChangedSpan& b = w.spans[i];
    EXPECT_TRUE(a.line < b.line || (a.line == b.line && a.end <= b.begin));
  }
}

// The words marked in a one-line change are the ones git's own word diff
// reports with the same notion of a word.
TEST(WordDiff, AgreesWithGitsWordDiffOnSingleLineChanges) {
  // The third pair changes two separate words, so git reports two removals and two additions, in
  // order.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"if (size > limit) return;", "if (size >= limit) return false;"},
      {"const name = user.first;", "const name = person.first;"},
      {"a b c d e f", "a b X d e Y"},
  };
  for (const auto& [before, after] : pairs) {
    SCOPED_TRACE(before);
    // Each pair gets a fresh repository. "top/before/end" is committed and "top/after/end" is left
    // uncommitted, so `git diff` compares the two.
    TestRepo repo;
    repo.commit_files({{"f.c", "top\n" + before + "\nend\n"}}, "base");
    repo.write("f.c", "top\n" + after + "\nend\n");
    // The regex makes a word either a run of ASCII letters, digits and underscores, or any single
    // non-space character. Porcelain output puts each removed or added piece on its own line
    // starting with '-' or '+'.
    const std::string porcelain = repo.git(
        {"diff", "--word-diff=porcelain", "--word-diff-regex=[A-Za-z0-9_]+|[^[:space:]]", "f.c"});
    std::vector<std::string> git_removed;
    std::vector<std::string> git_added;
    // Scanning starts at the first "@@", so the "---" and "+++" file header lines are not taken
    // for removals and additions.
    std::size_t pos = porcelain.find("@@");
    while (pos != std::string::npos && pos < porcelain.size()) {
      const std::size_t eol = porcelain.find('\n', pos);
      const std::string line = porcelain.substr(pos, eol - pos);
      if (!line.empty() && line[0] == '-') git_removed.push_back(line.substr(1));
      if (!line.empty() && line[0] == '+') git_added.push_back(line.substr(1));
      // If the last line has no newline, `eol` is npos and the loop ends. Otherwise scanning
      // resumes after the newline.
      pos = eol == std::string::npos ? eol : eol + 1;
    }
    // Our side parses the ordinary unified diff of the same change. It then gathers the marked
    // text line by line, sorted by the line's kind.
    const FileDiff d = file_diff_for_path("f.c", repo.git({"diff", "f.c"}));
    const WordChanges w = word_changes(d);
    std::vector<std::string> ours_removed;
    std::vector<std::string> ours_added;
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
      for (const std::string& m : marked(d, w, i)) {
        (d.lines[i].kind == DiffLineKind::Removed ? ours_removed : ours_added).push_back(m);
      }
    }
    EXPECT_EQ(ours_removed, git_removed);
    EXPECT_EQ(ours_added, git_added);
  }
}

// The lazy lookup gives every line the spans the whole-diff search gives,
// and a line of a long run costs only its own block of pairs.
TEST(WordDiff, LazyLookupMatchesTheWholeDiffBlockByBlock) {
  std::string long_run = "@@ -1,100 +1,101 @@\n";
  for (int i = 0; i < 100; ++i) long_run += "-int v" + std::to_string(i) + " = old(1);\n";
  for (int i = 0; i < 101; ++i) long_run += "+int v" + std::to_string(i) + " = fresh(1);\n";
  // The second patch is the pairing case above. The third has two remove/add blocks with no
  // context between them, and the first pair's texts are identical.
  const std::vector<std::string> patches = {
      long_run,
      "@@ -1,4 +1,3 @@\n-int a = 1;\n-int b = 2;\n-int c = 3;\n+int a = 10;\n+int b = 20;\n"
      " keep();\n@@ -9,2 +8,2 @@\n-old(x);\n keep();\n+new(x);\n",
      "@@ -1,2 +1,2 @@\n ctx\n-same words here\n+same words here\n-a b\n+a c\n",
  };
  for (const std::string& patch : patches) {
    SCOPED_TRACE(patch.substr(0, 40));
    const FileDiff d = parse_file_diff("f.c", "c", patch);
    const WordChanges whole = word_changes(d);
    LazyWordChanges lazy;
    // Backwards, so blocks are found in another order than the whole search's.
    for (std::size_t i = d.lines.size(); i-- > 0;) {
      // The loop walks lines from last to first with an unsigned index; `i-- > 0` stops after
      // index 0 without wrapping. Both span results are copied into vectors so `EXPECT_EQ` can
      // compare and print them.
      const std::span<const ChangedSpan> got = lazy.for_line(d, i);
      const std::span<const ChangedSpan> want = whole.for_line(i);
      EXPECT_EQ(std::vector<ChangedSpan>(got.begin(), got.end()),
                std::vector<ChangedSpan>(want.begin(), want.end()))
          << "line " << i;
    }
  }
  const FileDiff d = parse_file_diff("f.c", "c", long_run);
  LazyWordChanges lazy;
  const std::size_t added_line = 1 + 100 + 70;  // pairs with removed line 71
  EXPECT_EQ(marked(d, word_changes(d), added_line), std::vector<std::string>{"fresh"});
  ASSERT_EQ(lazy.for_line(d, added_line).size(), 1u);
  // Only the block holding the requested line has been computed: one lookup leaves `blocks_done`
  // at 1.
  EXPECT_EQ(lazy.blocks_done(), 1u);
  lazy.for_line(d, 71);  // the same pair, from its removed side
  lazy.for_line(d, 0);   // the hunk header: no block
  // Asking again from the removed side of the same pair, or for the header line, must not compute
  // another block.
  EXPECT_EQ(lazy.blocks_done(), 1u);
  EXPECT_TRUE(lazy.for_line(d, 1 + 100 + 100).empty());  // the unpaired added line
}

}  // namespace
}  // namespace gitclient
