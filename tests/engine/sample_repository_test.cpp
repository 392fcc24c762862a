/*
 * Checks the built-in sample repository and the in-memory operations on it. sample_snapshot yields
 * a LoadedSnapshot: a RepoSnapshot with change lists, history, branches, tags, stashes and
 * remotes, plus a map of file diffs. Each expected diff is checked with `git apply --numstat` and
 * with a highlighter round trip. The commit list goes through layout_graph, and its lanes and
 * edges are compared. The last two tests change their own copy of the snapshot with sample_toggle,
 * sample_stage_all, sample_unstage_all and sample_commit, and compare the lists, refs and layout
 * that result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "diff/highlight.h"
#include "engine/graph_layout.h"
#include "engine/sample_repository.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

// The feature branch's name is the sample's own choice: read it back.
std::string feature_branch() {
  // at(1) throws if the sample has fewer than two branches. This relies on the feature branch
  // being listed second, as BranchesTagsStashesRemotes confirms.
  return sample_snapshot().snapshot.branches.at(1).name;
}

// paths keeps list order, so comparing its result also checks the order of the entries.
std::vector<std::string> paths(const std::vector<ChangeEntry>& list) {
  std::vector<std::string> out;
  for (const ChangeEntry& e : list) out.push_back(e.path);
  return out;
}

TEST(SampleRepository, ScalarsAndWorkingChanges) {
  const LoadedSnapshot loaded = sample_snapshot();
  const RepoSnapshot& s = loaded.snapshot;
  EXPECT_EQ(s.name, "renderer");
  EXPECT_EQ(s.head_label, "main");
  EXPECT_EQ(s.path, "/var/workspace/renderer");
  EXPECT_EQ(s.graph_width, 2u);
  // The user's identity is expected to match the author of the newest commit, commits[0].
  EXPECT_EQ(s.user_name, s.commits[0].author_name);
  EXPECT_EQ(s.user_email, s.commits[0].author_email);

  struct Row {
    std::string path;
    ChangeArea area;
    ChangeKind kind;
    uint32_t added, removed;
    std::optional<std::string> old_path;
  };
  // An ASSERT inside the lambda only returns from the lambda. A size mismatch therefore skips the
  // per-entry checks for that list, while the test goes on to the next list.
  const auto check = [](const std::vector<ChangeEntry>& list, const std::vector<Row>& want) {
    ASSERT_EQ(list.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].path);
      EXPECT_EQ(list[i].path, want[i].path);
      EXPECT_EQ(list[i].area, want[i].area);
      EXPECT_EQ(list[i].kind, want[i].kind);
      EXPECT_EQ(list[i].added, want[i].added);
      EXPECT_EQ(list[i].removed, want[i].removed);
      EXPECT_EQ(list[i].old_path, want[i].old_path);
    }
  };
  // The lists are compared in their own order, not sorted. old_path is set only for the renamed
  // entry.
  check(s.staged, {{"src/render/scene.rs", ChangeArea::Staged, ChangeKind::Modified, 24, 6, {}},
                   {"src/render/pipeline.rs", ChangeArea::Staged, ChangeKind::Added, 58, 0, {}},
                   {"src/gpu/device.rs", ChangeArea::Staged, ChangeKind::Renamed, 3, 3,
                    "src/gpu/adapter.rs"}});
  ASSERT_EQ(s.unstaged.size(), 3u);
  // The manifest's name is not fixed here. It is the second unstaged entry, it highlights as
  // "toml", and it has no '/', so it sits at the repository root.
  const std::string manifest = s.unstaged[1].path;
  EXPECT_EQ(language_for_path(manifest), "toml");
  EXPECT_EQ(manifest.find('/'), std::string::npos);  // at the root
  check(s.unstaged, {{"src/app.rs", ChangeArea::Unstaged, ChangeKind::Modified, 11, 4, {}},
                     {manifest, ChangeArea::Unstaged, ChangeKind::Modified, 2, 1, {}},
                     {"src/legacy/blit.rs", ChangeArea::Unstaged, ChangeKind::Deleted, 0, 41, {}}});
  check(
      s.untracked,
      {{"docs/rendering.md", ChangeArea::Untracked, ChangeKind::Untracked, 92, 0, {}},
       {"src/render/shaders/blur.wgsl", ChangeArea::Untracked, ChangeKind::Untracked, 37, 0, {}}});
}

TEST(SampleRepository, PatchShapes) {
  const LoadedSnapshot loaded = sample_snapshot();
  const std::string manifest = loaded.snapshot.unstaged[1].path;
  struct Shape {
    std::string path;
    bool staged;
    std::size_t hunks;
    uint32_t added, removed;
    bool is_new, is_deleted, sections;
    const char* language;
  };
  // These counts come from the patch text and can differ from the change list's counts. For
  // example, scene.rs is 24/6 in the list but 8/2 in its two hunks. Untracked files are keyed with
  // staged = false.
  const Shape shapes[] = {
      {"src/render/scene.rs", true, 2, 8, 2, false, false, true, "rust"},
      {"src/render/pipeline.rs", true, 1, 20, 0, true, false, false, "rust"},
      {"src/gpu/device.rs", true, 1, 2, 2, false, false, false, "rust"},
      {"src/app.rs", false, 1, 5, 3, false, false, true, "rust"},
      {manifest, false, 1, 2, 1, false, false, true, "toml"},
      {"src/legacy/blit.rs", false, 1, 0, 6, false, true, false, "rust"},
      {"docs/rendering.md", false, 1, 11, 0, true, false, false, "markdown"},
      {"src/render/shaders/blur.wgsl", false, 1, 9, 0, true, false, false, "text"},
  };
  // The map holds exactly one diff per shape, keyed by path and staged flag.
  EXPECT_EQ(loaded.diffs.size(), std::size(shapes));
  testing_support::TempDir dir;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.path);
    const auto it = loaded.diffs.find(FileDiffKey{shape.path, shape.staged});
    ASSERT_NE(it, loaded.diffs.end());
    const FileDiff& d = it->second;
    EXPECT_EQ(d.path, shape.path);
    EXPECT_EQ(d.language, shape.language);
    EXPECT_EQ(d.hunks.size(), shape.hunks);
    EXPECT_EQ(added_count(d), shape.added);
    EXPECT_EQ(removed_count(d), shape.removed);
    EXPECT_EQ(d.is_new, shape.is_new);
    EXPECT_EQ(d.is_deleted, shape.is_deleted);
    EXPECT_FALSE(d.is_binary);
    // The sections flag applies to every hunk: either all hunks have a section heading or none
    // does.
    for (const DiffHunk& h : d.hunks) EXPECT_EQ(!h.section.empty(), shape.sections);
    ASSERT_FALSE(d.lines.empty());
    EXPECT_TRUE(d.lines[0].text.starts_with("diff --git a/"));
    bool index = false, minus = false, plus = false;
    for (const DiffLine& l : d.lines) {
      index |= l.text.starts_with("index ");
      minus |= l.text.starts_with("--- ");
      plus |= l.text.starts_with("+++ ");
    }
    EXPECT_TRUE(index && minus && plus);
    // git itself reads the text as a well-formed patch with the same counts.
    const auto r = testing_support::run({"git", "apply", "--numstat", "-"}, dir.path(), *d.text);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(std::to_string(shape.added) + "\t" +
                                  std::to_string(shape.removed) + "\t"))
        << r.out;
    // Every line tokenizes back to itself in the file's language.
    for (const DiffLine& l : d.lines) {
      std::string joined;
      for (const SyntaxToken& t : highlight_line(l.text, d.language)) joined += t.text;
      EXPECT_EQ(joined, l.text);
    }
  }
  const FileDiff& device = loaded.diffs.at(FileDiffKey{"src/gpu/device.rs", true});
  EXPECT_EQ(device.old_path, std::optional<std::string>("src/gpu/adapter.rs"));
  // at() below throws if there are too few Meta lines, which fails the test instead of reading out
  // of range.
  std::vector<std::string> meta;
  for (const DiffLine& l : device.lines) {
    if (l.kind == DiffLineKind::Meta) meta.emplace_back(l.text);
  }
  EXPECT_EQ(meta.at(1), "similarity index 92%");
  EXPECT_EQ(meta.at(2), "rename from src/gpu/adapter.rs");
  EXPECT_EQ(meta.at(3), "rename to src/gpu/device.rs");
  const FileDiff& pipeline = loaded.diffs.at(FileDiffKey{"src/render/pipeline.rs", true});
  // The header order for a new file is diff, new file mode, index, then "--- /dev/null". For a
  // deleted file, "+++ /dev/null" comes one line later, at index 4.
  EXPECT_EQ(pipeline.lines[1].text, "new file mode 100644");
  EXPECT_EQ(pipeline.lines[3].text, "--- /dev/null");
  const FileDiff& blit = loaded.diffs.at(FileDiffKey{"src/legacy/blit.rs", false});
  EXPECT_EQ(blit.lines[1].text, "deleted file mode 100644");
  EXPECT_EQ(blit.lines[4].text, "+++ /dev/null");
}

TEST(SampleRepository, HistoryAndLayout) {
  const std::string kFeature = feature_branch();
  LoadedSnapshot loaded = sample_snapshot();
  const RepoSnapshot& s = loaded.snapshot;
  ASSERT_EQ(s.commits.size(), 8u);
  EXPECT_TRUE(kFeature.starts_with("feature/"));
  const std::string origin_feature = "origin/" + kFeature;
  struct Row {
    const char* id;
    std::vector<std::string> parents;
    std::vector<RefLabel> refs;
    const char* date;
    int64_t time;
    int author;  // 0 = A, 1 = B, 2 = C
  };
  // Rows run newest first. The merge a1b2c3d lists main's previous commit b2c3d4e before the
  // feature tip 9f8e7d6.
  const Row rows[] = {
      {"a1b2c3d",
       {"b2c3d4e", "9f8e7d6"},
       {{"HEAD", RefKind::Head}, {"main", RefKind::LocalBranch}},
       "2 hours ago",
       1719750000,
       0},
      {"9f8e7d6", {"3a2b1c0"}, {{kFeature, RefKind::LocalBranch}}, "5 hours ago", 1719739000, 1},
      {"b2c3d4e", {"7d6e5f4"}, {}, "yesterday", 1719660000, 0},
      {"3a2b1c0",
       {"7d6e5f4"},
       {{origin_feature, RefKind::RemoteBranch}},
       "yesterday",
       1719655000,
       1},
      {"7d6e5f4",
       {"5c4b3a2"},
       {{"origin/main", RefKind::RemoteBranch}, {"v0.4.0", RefKind::Tag}},
       "2 days ago",
       1719570000,
       0},
      {"5c4b3a2",
       {"2c3d4e5"},
       {{"fix/scene-leak", RefKind::LocalBranch}},
       "3 days ago",
       1719480000,
       2},
      {"2c3d4e5", {"8a9b0c1"}, {{"v0.3.2", RefKind::Tag}}, "4 days ago", 1719400000, 2},
      {"8a9b0c1", {}, {{"v0.3.0", RefKind::Tag}}, "1 week ago", 1719000000, 0},
  };
  // Author names belong to the sample, so they are read from commits 0, 1 and 5 and indexed by
  // each row's author field. The three must be distinct.
  const std::string authors[] = {s.commits[0].author_name, s.commits[1].author_name,
                                 s.commits[5].author_name};
  EXPECT_NE(authors[0], authors[1]);
  EXPECT_NE(authors[1], authors[2]);
  EXPECT_NE(authors[0], authors[2]);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(rows[i].id);
    const CommitInfo& c = s.commits[i];
    EXPECT_EQ(c.id, rows[i].id);
    EXPECT_EQ(c.parents, rows[i].parents);
    EXPECT_EQ(c.refs, rows[i].refs);
    EXPECT_EQ(c.relative_date, rows[i].date);
    EXPECT_EQ(c.time, rows[i].time);
    EXPECT_EQ(c.author_name, authors[rows[i].author]);
    EXPECT_FALSE(c.author_email.empty());
    // Only the newest commit carries a file list.
    EXPECT_EQ(c.files.empty(), i != 0);
  }
  EXPECT_EQ(s.commits[0].summary, "Merge branch '" + kFeature + "'");
  // The merge body has exactly two newlines and commit 1's body has one. Commit 4's body is
  // non-empty but has no newline.
  EXPECT_EQ(std::count(s.commits[0].body.begin(), s.commits[0].body.end(), '\n'), 2);
  EXPECT_EQ(s.commits[1].summary, "Add compute blur pass");
  EXPECT_EQ(std::count(s.commits[1].body.begin(), s.commits[1].body.end(), '\n'), 1);
  EXPECT_EQ(s.commits[2].summary, "Cache bind groups per material");
  EXPECT_EQ(s.commits[2].body, "");
  EXPECT_EQ(s.commits[3].summary, "Sketch the pipeline builder");
  EXPECT_NE(s.commits[4].summary.find("0.4.0"), std::string::npos);
  EXPECT_FALSE(s.commits[4].body.empty());
  EXPECT_EQ(s.commits[4].body.find('\n'), std::string::npos);
  EXPECT_EQ(s.commits[5].summary, "Fix scene memory leak on resize");
  EXPECT_EQ(s.commits[6].summary, "Hotfix: text shaping advance");
  EXPECT_EQ(s.commits[7].summary, "Initial renderer skeleton");
  EXPECT_EQ(s.commits[7].body, "First commit. Window, surface, clear color.");
  ASSERT_EQ(s.commits[0].files.size(), 1u);
  EXPECT_EQ(s.commits[0].files[0],
            (ChangeEntry{
                "src/render/pipeline.rs", {}, 58, 0, ChangeArea::Staged, ChangeKind::Added, {}}));

  const GraphLayout layout = layout_graph(loaded.snapshot.commits);
  // Main's commits stay in lane 0. The feature commits, rows 1 and 3, take lane 1.
  EXPECT_EQ(layout.row_lanes, (std::vector<std::size_t>{0, 1, 0, 1, 0, 0, 0, 0}));
  // Each edge reads as (row, lane) of the child to (row, lane) of the parent. For example,
  // {0,0,1,1} runs from the merge to the feature tip in lane 1, and {3,1,4,0} rejoins lane 0 at
  // 7d6e5f4. Edges are ordered by child row, with first parents before second parents.
  EXPECT_EQ(layout.edges, (std::vector<GraphEdge>{{0, 0, 2, 0},
                                                  {0, 0, 1, 1},
                                                  {1, 1, 3, 1},
                                                  {2, 0, 4, 0},
                                                  {3, 1, 4, 0},
                                                  {4, 0, 5, 0},
                                                  {5, 0, 6, 0},
                                                  {6, 0, 7, 0}}));
  EXPECT_EQ(layout.width, 2u);
}

TEST(SampleRepository, BranchesTagsStashesRemotes) {
  const std::string kFeature = feature_branch();
  const RepoSnapshot s = sample_snapshot().snapshot;
  const std::string origin_feature = "origin/" + kFeature;
  // Only main has the first flag set. The two remote-tracking entries have the last flag set and
  // no upstream. fix/scene-leak is local with no upstream.
  EXPECT_EQ(s.branches, (std::vector<BranchInfo>{
                            {"main", "a1b2c3d", "origin/main", 2, 0, true, false},
                            {kFeature, "9f8e7d6", origin_feature, 4, 1, false, false},
                            {"fix/scene-leak", "5c4b3a2", std::nullopt, 1, 0, false, false},
                            {"origin/main", "7d6e5f4", std::nullopt, 0, 0, false, true},
                            {origin_feature, "3a2b1c0", std::nullopt, 0, 0, false, true},
                        }));
  ASSERT_EQ(s.tags.size(), 3u);
  EXPECT_EQ(s.tags[0].name, "v0.4.0");
  EXPECT_EQ(s.tags[0].target, "7d6e5f4");
  // The message of v0.4.0 is compared with commit 4's summary, not a literal. v0.3.0 has no
  // message at all.
  EXPECT_EQ(s.tags[0].message, s.commits[4].summary);
  EXPECT_EQ(s.tags[1], (TagInfo{"v0.3.2", "2c3d4e5", "Hotfix: text shaping"}));
  EXPECT_EQ(s.tags[2], (TagInfo{"v0.3.0", "8a9b0c1", std::nullopt}));
  EXPECT_EQ(s.stashes,
            (std::vector<StashInfo>{{"WIP on main: experiment with msaa", "main", 0},
                                    {"WIP on " + kFeature + ": bind group cache", kFeature, 1}}));
  ASSERT_EQ(s.remotes.size(), 2u);
  EXPECT_EQ(s.remotes[0].name, "origin");
  // Only the shape of the URL is checked: git@host:owner/name.git.
  EXPECT_TRUE(std::regex_match(s.remotes[0].url, std::regex(R"(git@[^:/]+:[^/]+/[^/]+\.git)")))
      << s.remotes[0].url;
  EXPECT_EQ(s.remotes[1].name, "upstream");
  EXPECT_TRUE(s.remotes[1].url.starts_with("https://"));
}

TEST(SampleRepository, StagingInMemory) {
  RepoSnapshot s = sample_snapshot().snapshot;
  // Moving an entry appends it at the end of the other list. A change that was untracked comes
  // into the staged list as Added.
  ASSERT_TRUE(sample_toggle(s, ChangeArea::Unstaged, 0));  // src/app.rs
  EXPECT_EQ(s.staged.back().path, "src/app.rs");
  EXPECT_EQ(s.staged.back().area, ChangeArea::Staged);
  EXPECT_EQ(s.staged.back().kind, ChangeKind::Modified);
  EXPECT_EQ(s.unstaged.size(), 2u);

  ASSERT_TRUE(sample_toggle(s, ChangeArea::Untracked, 1));
  EXPECT_EQ(s.staged.back().path, "src/render/shaders/blur.wgsl");
  EXPECT_EQ(s.staged.back().kind, ChangeKind::Added);

  ASSERT_TRUE(sample_toggle(s, ChangeArea::Staged, 0));
  EXPECT_EQ(s.unstaged.back().path, "src/render/scene.rs");
  EXPECT_EQ(s.unstaged.back().area, ChangeArea::Unstaged);

  const RepoSnapshot before = s;
  // Only one untracked entry is left, so index 1, like 99 for the staged list, is out of range.
  // The call returns false and leaves the snapshot equal to before.
  EXPECT_FALSE(sample_toggle(s, ChangeArea::Untracked, 1));
  EXPECT_FALSE(sample_toggle(s, ChangeArea::Staged, 99));
  EXPECT_EQ(s, before);

  sample_stage_all(s);
  EXPECT_TRUE(s.unstaged.empty());
  EXPECT_TRUE(s.untracked.empty());
  // Staging everything appends the unstaged entries, then the untracked ones, after the staged
  // entries in their current order. scene.rs was unstaged last, so it comes after blit.rs.
  // before.unstaged[0] is the manifest, because app.rs had already left the unstaged list.
  EXPECT_EQ(
      paths(s.staged),
      (std::vector<std::string>{"src/render/pipeline.rs", "src/gpu/device.rs", "src/app.rs",
                                "src/render/shaders/blur.wgsl", before.unstaged[0].path,
                                "src/legacy/blit.rs", "src/render/scene.rs", "docs/rendering.md"}));
  for (const ChangeEntry& e : s.staged) EXPECT_EQ(e.area, ChangeArea::Staged);
  EXPECT_EQ(s.staged.back().kind, ChangeKind::Added);

  // Unstaging everything moves all eight entries, in staged order, to the unstaged list. Nothing
  // goes back to untracked.
  sample_unstage_all(s);
  EXPECT_TRUE(s.staged.empty());
  ASSERT_EQ(s.unstaged.size(), 8u);
  for (const ChangeEntry& e : s.unstaged) EXPECT_EQ(e.area, ChangeArea::Unstaged);
  EXPECT_EQ(s.unstaged.back().kind, ChangeKind::Added);  // formerly untracked stays Added
}

TEST(SampleRepository, CommittingInMemory) {
  RepoSnapshot s = sample_snapshot().snapshot;
  const std::vector<ChangeEntry> staged = s.staged;

  RepoSnapshot unchanged = s;
  // A message made only of whitespace is refused, and the snapshot stays unchanged.
  EXPECT_FALSE(sample_commit(unchanged, "  \n\t", 1).has_value());
  EXPECT_EQ(unchanged, s);

  // The summary is the first line without its "\r". The blank line is dropped and the body is
  // trimmed to "into the frame graph". The new row becomes commits[0], with the old head a1b2c3d
  // as its parent.
  const auto layout =
      sample_commit(s, "Wire the blur pass\r\n\n  into the frame graph  \n", 1719760000);
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(s.commits.size(), 9u);
  const CommitInfo& row = s.commits[0];
  EXPECT_EQ(row.id, "00019c8");
  EXPECT_EQ(row.parents, (std::vector<std::string>{"a1b2c3d"}));
  EXPECT_EQ(row.summary, "Wire the blur pass");
  EXPECT_EQ(row.body, "into the frame graph");
  EXPECT_EQ(row.author_name, s.user_name);
  EXPECT_EQ(row.author_email, s.user_email);
  EXPECT_EQ(row.relative_date, "just now");
  EXPECT_EQ(row.time, 1719760000);
  // HEAD and main move to the new commit and are removed from the previous head's row. The staged
  // entries become the commit's files, and the staged list is emptied.
  EXPECT_EQ(row.refs,
            (std::vector<RefLabel>{{"HEAD", RefKind::Head}, {"main", RefKind::LocalBranch}}));
  EXPECT_EQ(row.files, staged);
  EXPECT_TRUE(s.staged.empty());
  EXPECT_TRUE(s.commits[1].refs.empty());
  EXPECT_EQ(layout->row_lanes.size(), 9u);
  EXPECT_EQ(layout->edges.front(), (GraphEdge{0, 0, 1, 0}));
  // The returned layout covers all nine rows, and graph_width is updated to match its width.
  EXPECT_EQ(s.graph_width, layout->width);

  // With nothing staged, committing fails until an entry is staged again. A one-line message
  // leaves the body empty.
  EXPECT_FALSE(sample_commit(s, "nothing staged", 1).has_value());
  ASSERT_TRUE(sample_toggle(s, ChangeArea::Unstaged, 0));
  ASSERT_TRUE(sample_commit(s, "second", 1719770000).has_value());
  EXPECT_EQ(s.commits[0].id, "0001bbf");
  EXPECT_EQ(s.commits[0].parents, (std::vector<std::string>{"00019c8"}));
  EXPECT_EQ(s.commits[0].body, "");
  EXPECT_TRUE(s.commits[1].refs.empty());
}

}  // namespace
}  // namespace gitclient
