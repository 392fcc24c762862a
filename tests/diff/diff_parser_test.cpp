/*
 * These tests check parse_file_diff, which turns one file's unified patch into lines (kind, text
 * without its prefix, old and new line numbers, hunk index) and hunks (start numbers, section
 * text, line range), and language_for_path, which picks a language from the file name. `parse`
 * fixes the path and language so that only the patch varies, `expect_lines` compares every parsed
 * line with an expected list, and `expect_invariants` checks the structural rules each parse must
 * keep. The cases run from empty and malformed input through header parsing, line ends and copy
 * behaviour, ending with a check against a real `git diff` from a test repository.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diff/diff_model.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;

// The path "f.rs" and language "rust" are fixed; only the patch text varies.
FileDiff parse(const std::string& patch) {
  return parse_file_diff("f.rs", "rust", patch);
}

// One expected line; an empty optional means the line has no number on that side.
struct Expect {
  DiffLineKind kind;
  std::string text;
  std::optional<uint32_t> old_line;
  std::optional<uint32_t> new_line;
  uint32_t hunk;
};

void expect_lines(const FileDiff& d, const std::vector<Expect>& want) {
  // The sizes must match before the loop, or indexing `d.lines` would run past its end;
  // SCOPED_TRACE names the failing index.
  ASSERT_EQ(d.lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(d.lines[i].kind, want[i].kind);
    EXPECT_EQ(d.lines[i].text, want[i].text);
    EXPECT_EQ(d.lines[i].old_line(), want[i].old_line);
    EXPECT_EQ(d.lines[i].new_line(), want[i].new_line);
    EXPECT_EQ(d.lines[i].hunk, want[i].hunk);
  }
}

// The structural promises every parse keeps.
void expect_invariants(const FileDiff& d) {
  // Hunks are non-empty, start at 1 or more, open with their header, and meet end to end; every
  // line in a hunk's range carries that hunk's index, and the last hunk ends at the last line.
  for (std::size_t h = 0; h < d.hunks.size(); ++h) {
    const DiffHunk& hunk = d.hunks[h];
    EXPECT_LT(hunk.first_line, hunk.end_line);
    EXPECT_GE(hunk.old_start, 1u);
    EXPECT_GE(hunk.new_start, 1u);
    EXPECT_EQ(d.lines[hunk.first_line].kind, DiffLineKind::HunkHeader);
    EXPECT_EQ(d.lines[hunk.first_line].hunk, h);
    if (h + 1 < d.hunks.size()) {
      EXPECT_EQ(hunk.end_line, d.hunks[h + 1].first_line);
    }
    for (std::size_t i = hunk.first_line; i < hunk.end_line; ++i) EXPECT_EQ(d.lines[i].hunk, h);
  }
  if (!d.hunks.empty()) {
    EXPECT_EQ(d.hunks.back().end_line, d.lines.size());
  }
}

// Text with no hunk header and no known file header is dropped whole, even lines starting with +
// or −.
TEST(DiffParser, EmptyAndUnintelligibleTextGiveNoLines) {
  for (const char* text : {"", "\n", "hello\nworld\n", "+ added before any hunk\n- removed\n"}) {
    const FileDiff d = parse(text);
    EXPECT_TRUE(d.lines.empty()) << text;
    EXPECT_TRUE(d.hunks.empty()) << text;
  }
}

// Context lines advance both counters, removed lines only the old and added lines only the new:
// from −12 and +14 the removed line is old 13, the additions are new 15 and 16, and the final line
// is 15/18. The bare empty line counts as context with empty text.
TEST(DiffParser, ModificationKeepsHeaderLinesAndNumbersBothSides) {
  const FileDiff d = parse(
      "diff --git a/f.rs b/f.rs\n"
      "index 1111111..2222222 100644\n"
      "--- a/f.rs\n"
      "+++ b/f.rs\n"
      "@@ -12,5 +14,6 @@ fn main()\n"
      " let a = 1;\n"
      "-let b = 2;\n"
      "+let b = 3;\n"
      "+let c = 4;\n"
      "\n"
      " done();\n");
  expect_lines(d, {
                      {DiffLineKind::Meta, "diff --git a/f.rs b/f.rs", {}, {}, 0},
                      {DiffLineKind::Meta, "index 1111111..2222222 100644", {}, {}, 0},
                      {DiffLineKind::Meta, "--- a/f.rs", {}, {}, 0},
                      {DiffLineKind::Meta, "+++ b/f.rs", {}, {}, 0},
                      {DiffLineKind::HunkHeader, "@@ -12,5 +14,6 @@ fn main()", {}, {}, 0},
                      {DiffLineKind::Context, "let a = 1;", 12, 14, 0},
                      {DiffLineKind::Removed, "let b = 2;", 13, {}, 0},
                      {DiffLineKind::Added, "let b = 3;", {}, 15, 0},
                      {DiffLineKind::Added, "let c = 4;", {}, 16, 0},
                      {DiffLineKind::Context, "", 14, 17, 0},
                      {DiffLineKind::Context, "done();", 15, 18, 0},
                  });
  ASSERT_EQ(d.hunks.size(), 1u);
  EXPECT_EQ(d.hunks[0].section, "fn main()");
  EXPECT_EQ(d.hunks[0].old_start, 12u);
  EXPECT_EQ(d.hunks[0].new_start, 14u);
  EXPECT_EQ(added_count(d), 2u);
  EXPECT_EQ(removed_count(d), 1u);
  EXPECT_FALSE(d.is_new || d.is_deleted || d.is_binary);
  expect_invariants(d);
}

TEST(DiffParser, NewFileStartsAtLineOne) {
  const FileDiff d = parse(
      "diff --git a/f.rs b/f.rs\nnew file mode 100644\nindex 0000000..3333333\n"
      "--- /dev/null\n+++ b/f.rs\n@@ -0,0 +1,3 @@\n+a\n+b\n+c\n");
  EXPECT_TRUE(d.is_new);
  ASSERT_EQ(d.hunks.size(), 1u);
  EXPECT_EQ(d.hunks[0].old_start, 1u);
  EXPECT_EQ(d.hunks[0].new_start, 1u);
  ASSERT_EQ(d.lines.size(), 9u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.lines[6 + i].kind, DiffLineKind::Added);
    EXPECT_EQ(d.lines[6 + i].new_line(), i + 1);
    EXPECT_EQ(d.lines[6 + i].old_line(), std::nullopt);
  }
  EXPECT_EQ(d.lines[1].text, "new file mode 100644");
}

// The cases show the rules: fields need a space after "@@", the last field of each sign wins,
// unreadable or out-of-range numbers fall back to 1 while 4294967295 still fits, and the section
// is trimmed with any later "@@" kept.
TEST(DiffParser, HunkHeaderStartsAndSections) {
  struct Case {
    const char* header;
    uint32_t old_start, new_start;
    const char* section;
  };
  const Case cases[] = {
      {"@@ -12,5 +14,6 @@ fn main()", 12, 14, "fn main()"},
      {"@@ -3 +3 @@", 3, 3, ""},
      {"@@-3 +3@@", 1, 1, ""},
      {"@@", 1, 1, ""},
      {"@@ -1,2 +1,2 @@ -5 +7", 1, 1, "-5 +7"},  // section fields do not count
      {"@@ -1 -4 +2 +9 @@", 4, 9, ""},           // the last field of a sign wins
      {"@@ -x,1 +,3 @@", 1, 1, ""},              // unreadable numbers
      {"@@ -99999999999 +4294967295 @@", 1, 4294967295u, ""},
      {"@@ -7,0 +8 @@ a @@ b @@ ", 7, 8, "a @@ b @@"},  // a later "@@" stays
      {"@@ -2 +2 @@ \t spaced \t ", 2, 2, "spaced"},
      {"@@@ -1,2 -1,2 +1,3 @@@ merge", 1, 1, "@ merge"},
      {"@@ -5\u00a0+6 @@", 5, 6, ""},  // a no-break space separates fields too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // A single context line follows each header, so its numbers show the starts the parser counts
    // from.
    const FileDiff d = parse(std::string(c.header) + "\n x\n");
    ASSERT_EQ(d.hunks.size(), 1u);
    EXPECT_EQ(d.hunks[0].old_start, c.old_start);
    EXPECT_EQ(d.hunks[0].new_start, c.new_start);
    EXPECT_EQ(d.hunks[0].section, c.section);
    EXPECT_EQ(d.lines[0].text, c.header);
    EXPECT_EQ(d.lines[1].old_line(), c.old_start);
    EXPECT_EQ(d.lines[1].new_line(), c.new_start);
  }
}

TEST(DiffParser, RenameAndModeHeaderLinesAreMeta) {
  const FileDiff d = parse(
      "diff --git a/old.rs b/new.rs\n"
      "old mode 100644\n"
      "new mode 100755\n"
      "similarity index 92%\n"
      "rename from old.rs\n"
      "rename to new.rs\n"
      "copy from elsewhere\n"
      "index 1..2\n"
      "--- a/old.rs\n"
      "+++ b/new.rs\n"
      "@@ -1 +1 @@\n"
      "-a\n"
      "+b\n");
  std::vector<std::string> meta;
  for (const DiffLine& l : d.lines) {
    if (l.kind == DiffLineKind::Meta) meta.emplace_back(l.text);
  }
  // The mode lines stay for the view's header; "copy from" is dropped.
  EXPECT_EQ(meta, (std::vector<std::string>{"diff --git a/old.rs b/new.rs", "old mode 100644",
                                            "new mode 100755", "similarity index 92%",
                                            "rename from old.rs", "rename to new.rs", "index 1..2",
                                            "--- a/old.rs", "+++ b/new.rs"}));
  // "new mode" is not "new file": the file is not new.
  EXPECT_FALSE(d.is_new);
  // Nine Meta lines, the hunk header and two changed lines; the dropped "copy from" line is not
  // counted.
  EXPECT_EQ(d.lines.size(), 12u);
  expect_invariants(d);
}

// Only "diff --git", "index" and "Binary files" lines survive; the patch body after "GIT binary
// patch" is dropped, and no hunk is opened.
TEST(DiffParser, BinaryPatchHasOnlyMetaLines) {
  const FileDiff d = parse(
      "diff --git a/img.png b/img.png\nindex 1..2 100644\n"
      "GIT binary patch\nliteral 12\nzcmV+abc\n\n"
      "Binary files a/img.png and b/img.png differ\n");
  EXPECT_TRUE(d.is_binary);
  EXPECT_TRUE(d.hunks.empty());
  ASSERT_EQ(d.lines.size(), 3u);
  for (const DiffLine& l : d.lines) EXPECT_EQ(l.kind, DiffLineKind::Meta);
  EXPECT_EQ(d.lines[2].text, "Binary files a/img.png and b/img.png differ");
}

TEST(DiffParser, DeletedFileIsMarked) {
  const FileDiff d = parse(
      "diff --git a/f.rs b/f.rs\ndeleted file mode 100644\nindex 1..0\n"
      "--- a/f.rs\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-a\n-b\n");
  EXPECT_TRUE(d.is_deleted);
  EXPECT_EQ(removed_count(d), 2u);
  EXPECT_EQ(d.lines.back().old_line(), 2u);
}

TEST(DiffParser, LinesThatLookLikeFileHeadersInsideAHunkAreMeta) {
  // A removed "-- x" line and an added "++ y" line print as "--- x" and
  // "+++ y": they are taken for file headers and do not advance the counters;
  // nor does the "\ No newline" remark, which is no line of either version.
  const FileDiff d = parse(
      "@@ -1,4 +1,4 @@\n"
      " keep\n"
      "--- x\n"
      "+++ y\n"
      "-gone\n"
      "+new\n"
      "\\ No newline at end of file\n"
      " tail\n");
  // The remark is kept as Context without numbers, so "tail" is 3/3, not 4/4.
  expect_lines(d, {
                      {DiffLineKind::HunkHeader, "@@ -1,4 +1,4 @@", {}, {}, 0},
                      {DiffLineKind::Context, "keep", 1, 1, 0},
                      {DiffLineKind::Meta, "--- x", {}, {}, 0},
                      {DiffLineKind::Meta, "+++ y", {}, {}, 0},
                      {DiffLineKind::Removed, "gone", 2, {}, 0},
                      {DiffLineKind::Added, "new", {}, 2, 0},
                      {DiffLineKind::Context, "\\ No newline at end of file", {}, {}, 0},
                      {DiffLineKind::Context, "tail", 3, 3, 0},
                  });
}

TEST(DiffParser, MetaLinesCarryTheLastOpenedHunk) {
  const FileDiff d = parse(
      "diff --git a/a b/a\n@@ -1 +1 @@\n-a\n+b\n"
      "diff --git a/b b/b\nindex 1..2\n@@ -5 +5 @@\n x\n");
  ASSERT_EQ(d.hunks.size(), 2u);
  EXPECT_EQ(d.lines[0].hunk, 0u);
  EXPECT_EQ(d.lines[4].text, "diff --git a/b b/b");
  EXPECT_EQ(d.lines[4].hunk, 0u);
  EXPECT_EQ(d.hunks[0].end_line, 6u);  // the Meta lines stay in the open hunk
  EXPECT_EQ(d.lines[6].hunk, 1u);
  EXPECT_EQ(d.lines[7].hunk, 1u);
  expect_invariants(d);
}

TEST(DiffParser, LineEnds) {
  // "\r\n" is taken as one line end, while a "\r" alone, inside the line or at its end, stays in
  // the text.
  const FileDiff d = parse("@@ -1 +1 @@\r\n a\rb\r\n+c\r\n d\r");
  ASSERT_EQ(d.lines.size(), 4u);
  EXPECT_EQ(d.lines[0].text, "@@ -1 +1 @@");
  EXPECT_EQ(d.lines[1].text, "a\rb");  // a carriage return inside the line stays
  EXPECT_EQ(d.lines[2].text, "c");
  EXPECT_EQ(d.lines[3].text, "d\r");  // a lone final "\r" is not a line end
  // The last line needs no final newline.
  const FileDiff no_final_newline = parse("@@ -1 +1 @@\n x");
  ASSERT_EQ(no_final_newline.lines.size(), 2u);
  EXPECT_EQ(no_final_newline.lines[1].text, "x");
}

// Only the last extension counts and matching is case-sensitive. A leading dot, a dot in a
// directory or a trailing dot gives "text", while a name with no dot is looked up whole, so "sh"
// is shell.
TEST(DiffParser, LanguageByExtension) {
  struct Case {
    const char* path;
    const char* language;
  };
  const Case cases[] = {
      {"src/main.rs", "rust"},
      {"Cargo.toml", "toml"},
      {"README.md", "markdown"},
      {"a.markdown", "markdown"},
      {"package.json", "json"},
      {"a.js", "js"},
      {"a.ts", "js"},
      {"a.jsx", "js"},
      {"a.tsx", "js"},
      {"setup.py", "python"},
      {"x.c", "c"},
      {"x.h", "c"},
      {"x.cpp", "c"},
      {"x.hpp", "c"},
      {"x.cc", "c"},
      {"run.sh", "shell"},
      {"run.bash", "shell"},
      {"ci.yaml", "yaml"},
      {"ci.yml", "yaml"},
      {"MAIN.RS", "text"},
      {"a.tar.gz", "text"},
      {".bashrc", "text"},
      {"Makefile", "text"},
      {"dir.rs/file", "text"},
      {"no/ext.", "text"},
      {"", "text"},
      {"sh", "shell"},
  };
  for (const Case& c : cases) EXPECT_EQ(language_for_path(c.path), c.language) << c.path;
  const FileDiff d = file_diff_for_path("docs/guide.md", std::string("@@ -1 +1 @@\n x\n"));
  EXPECT_EQ(d.language, "markdown");
  EXPECT_EQ(d.path, "docs/guide.md");
}

// Copies and moves share one text buffer, so a line's text points at the same bytes in both, and
// each stays readable after the original is gone. The size check pins DiffLine at 32 bytes.
TEST(DiffParser, CopiesShareTheTextAndStayValidAlone) {
  std::optional<FileDiff> original =
      parse("@@ -1 +1 @@\n-" + std::string(100, 'a') + "\n+" + std::string(100, 'b') + "\n");
  const FileDiff copy = *original;
  const FileDiff moved = std::move(*original);
  original.reset();
  EXPECT_EQ(copy.lines[1].text, std::string(100, 'a'));
  EXPECT_EQ(moved.lines[2].text, std::string(100, 'b'));
  EXPECT_EQ(copy.lines[1].text.data(), moved.lines[1].text.data());
  EXPECT_EQ(sizeof(DiffLine), 32u);
}

TEST(DiffParser, RvalueTextIsKeptWithoutCopy) {
  std::string patch = "@@ -1 +1 @@\n" + std::string(4096, 'x') + "\n";
  const char* bytes = patch.data();
  const FileDiff d = parse_file_diff("f", "text", std::move(patch));
  EXPECT_EQ(d.text->data(), bytes);
  EXPECT_EQ(d.lines[1].text.data(), bytes + 12);
}

// The line list is copied with the FileDiff, so lines added to one copy do not show in the other.
TEST(DiffParser, BuilderEditsDoNotLeakIntoCopies) {
  FileDiff a = parse("@@ -1 +1 @@\n x\n");
  const FileDiff b = a;
  a.lines.push_back(DiffLine{"extra", 0, 0, 0, DiffLineKind::Meta, false, false});
  EXPECT_EQ(a.lines.size(), 3u);
  EXPECT_EQ(b.lines.size(), 2u);
}

// The parsed lines of a real `git diff` rebuild both versions of the file
// inside every hunk.
TEST(DiffParser, AgreesWithGitOnARealPatch) {
  TestRepo repo;
  std::ostringstream before, after;
  for (int i = 1; i <= 60; ++i) {
    before << "line " << i << "\n";
    if (i == 5) continue;  // removed
    if (i == 30)
      after << "changed " << i << "\n";  // replaced
    else
      after << "line " << i << "\n";
    if (i == 50) after << "inserted\n-- looks like a header\n";
  }
  repo.commit_files({{"file.txt", before.str()}}, "base");
  repo.write("file.txt", after.str());
  const std::string patch = repo.git({"diff", "--no-color", "-U2", "--", "file.txt"});
  const FileDiff d = parse_file_diff("file.txt", "text", patch);
  expect_invariants(d);
  ASSERT_EQ(d.hunks.size(), 3u);

  const auto split = [](const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  };
  const auto old_lines = split(before.str());
  const auto new_lines = split(after.str());
  std::size_t added = 0, removed = 0;
  // Each context or removed line must equal the old file's line at its old number, and each
  // context or added line the new file's line at its new number.
  for (const DiffLine& l : d.lines) {
    if (l.kind == DiffLineKind::Context || l.kind == DiffLineKind::Removed) {
      ASSERT_TRUE(l.old_line().has_value());
      EXPECT_EQ(old_lines.at(*l.old_line() - 1), l.text);
    }
    if (l.kind == DiffLineKind::Context || l.kind == DiffLineKind::Added) {
      ASSERT_TRUE(l.new_line().has_value());
      EXPECT_EQ(new_lines.at(*l.new_line() - 1), l.text);
    }
    added += l.kind == DiffLineKind::Added;
    removed += l.kind == DiffLineKind::Removed;
  }
  const std::string numstat = repo.git({"diff", "--numstat", "--", "file.txt"});
  EXPECT_EQ(numstat, std::to_string(added) + "\t" + std::to_string(removed) + "\tfile.txt\n");
  EXPECT_EQ(added_count(d), added);
  EXPECT_EQ(removed_count(d), removed);
}

}  // namespace
}  // namespace gitclient
