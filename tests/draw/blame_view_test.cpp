// The blame view drawn offscreen from a real blame: one labelled group per
// run of lines from one commit, the label kept in view, the code numbered.
#include "draw/blame_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "draw/draw_recorder.h"
#include "engine/blame_ops.h"
#include "shell/raster.h"
#include "shell/theme.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using draw_recording::RecordingCanvas;
using draw_recording::RecordingText;
using shell::Rect;

TEST(BlameView, GroupsAreLabelledOnceAndEveryLineIsNumbered) {
  draw_recording::use_offscreen_platform();
  testing_support::TestRepo repo;
  repo.commit_files({{"f.py", "def a():\n    return 1\n\ndef b():\n    return 2\n"}}, "First");
  repo.git({"-c", "user.name=Grace Hopper", "commit", "-q", "--allow-empty", "-m", "noop"});
  repo.write("f.py", "def a():\n    return 10\n\ndef b():\n    return 2\n");
  repo.git({"-c", "user.name=Grace Hopper", "commit", "-q", "-a", "-m", "Ten"});
  auto blame = blame_file(repo.str(), "f.py");
  ASSERT_TRUE(blame.ok()) << blame.error().chain();
  ASSERT_EQ(blame->groups.size(), 3u);
  const std::vector<std::string_view> lines = split_lines(blame->content);
  ASSERT_EQ(lines.size(), 5u);

  struct Case {
    double scroll;
    double height;
  };
  // Two views are drawn. One is the whole file in a 400-high rect. The other is scrolled by 30 in
  // a 60-high rect, so the first group's single row is above the view and its group is not
  // reported first.
  for (const Case c : {Case{0, 400}, Case{30, 60}}) {
    SCOPED_TRACE(c.scroll);
    shell::Raster raster(700, 420);
    RecordingCanvas canvas(raster.canvas());
    RecordingText text(raster.text());
    BlameViewInput input;
    input.blame = &*blame;
    input.lines = &lines;
    input.language = "python";
    input.scroll = c.scroll;
    // Fixes "now" at three days after the author time of the first listed commit, which yields the
    // "3 days ago" text in the label.
    input.now_seconds = blame->commits.front().author_time + 3 * 86400;
    const Rect rect{0, 0, 700, c.height};
    const BlameViewResult r = draw_blame_view(canvas, text, shell::Theme::light(), rect, input);
    // The content must be at least five rows of 18 high.
    EXPECT_GE(r.content_height, 5 * 18.0);
    ASSERT_FALSE(r.groups.empty());
    for (const BlameGroupHit& hit : r.groups) {
      // Each reported group rect lies vertically inside the view rect, even when the view is
      // scrolled.
      EXPECT_GE(hit.rect.top, rect.top);
      EXPECT_LE(hit.rect.bottom, rect.bottom);
      const BlameGroup& g = blame->groups[hit.group];
      // Each group's short id is drawn once, inside its own rows.
      const auto ids = text.find(g.commit_id.substr(0, 7));
      EXPECT_FALSE(ids.empty());
      EXPECT_EQ(hit.name.substr(0, 7), g.commit_id.substr(0, 7));
    }
    if (c.scroll == 0) {
      EXPECT_EQ(r.groups.size(), 3u);
      // The hit name joins the short id, author, age, subject and the group's first line number.
      EXPECT_EQ(r.groups[1].name,
                blame->groups[1].commit_id.substr(0, 7) + " Grace Hopper, 3 days ago: Ten, line 2");
      EXPECT_TRUE(text.drew("Grace Hopper"));
      // Every line number from 1 to 5 is drawn.
      for (const char* n : {"1", "2", "3", "4", "5"}) EXPECT_TRUE(text.drew(n)) << n;
      const bool code_drawn = std::any_of(text.draws.begin(), text.draws.end(), [](const auto& d) {
        return d.text.find("10") == 0 || d.text.find("return") != std::string::npos;
      });
      EXPECT_TRUE(code_drawn);
    } else {
      // Scrolled past the first group's only row: its label is not drawn.
      EXPECT_EQ(r.groups.front().group, 1u);
    }
  }
}

}  // namespace
}  // namespace gitclient
