// Renders the history list, commit detail and branches screen to PNG files
// for looking at: views_history_shots <directory>.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "draw/branches_view.h"
#include "draw/history_view.h"
#include "engine/graph_layout.h"
#include "engine/sample_repository.h"
#include "shell/raster.h"
#include "synthetic_history.h"

namespace {

using gitclient::CommitInfo;
using gitclient::GraphLayout;
using shell::Rect;

struct Shot {
  std::string name;
  double width;
  double height;
  double scale;
  std::function<void(shell::Raster&, const shell::Theme&)> draw;
};

// Lays out the commit graph from the commits it is given and draws the list in the left list_width
// of the raster's logical size. The detail is drawn in the remaining width only when the selected
// index names a commit and the list leaves room to its right, so an out-of-range selection or a
// full-width list draws the list alone.
void history_screen(shell::Raster& r, const shell::Theme& theme, std::vector<CommitInfo> commits,
                    double list_width, std::size_t selected, double scroll) {
  const GraphLayout graph = gitclient::layout_graph(commits);
  const shell::Size size = r.logical_size();
  gitclient::draw_history_list(r.canvas(), r.text(), theme, Rect{0, 0, list_width, size.height},
                               commits, graph, selected, scroll);
  if (selected < commits.size() && list_width < size.width) {
    gitclient::draw_commit_detail(r.canvas(), r.text(), theme,
                                  Rect{list_width, 0, size.width, size.height}, commits[selected],
                                  0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  // The last argument 0 keeps any value already set in the environment, so a caller can still
  // choose another platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::filesystem::path dir = argv[1];
  // Creates any missing parents and accepts a directory that already exists.
  std::filesystem::create_directories(dir);

  const gitclient::LoadedSnapshot sample = gitclient::sample_snapshot();
  const auto& s = sample.snapshot;

  // A copy of the sample commits whose rows 2 and 3 carry long branch, remote and tag names, for
  // the narrow list, where row 2 is selected and its detail sits beside it.
  std::vector<CommitInfo> long_refs = s.commits;
  long_refs[2].refs = {{"feature/an-extraordinarily-long-branch-name-for-a-narrow-list",
                        gitclient::RefKind::LocalBranch},
                       {"HEAD", gitclient::RefKind::Head}};
  long_refs[3].refs.push_back(
      {"origin/a-long-remote-branch-name", gitclient::RefKind::RemoteBranch});
  long_refs[3].refs.push_back({"v9.9.9", gitclient::RefKind::Tag});

  // The first sample commit with a long summary and a two-paragraph body, for the detail drawn on
  // its own.
  CommitInfo wordy = s.commits[0];
  wordy.summary =
      "Rework the frame scheduler so that resize storms no longer starve the render thread "
      "and the compositor sees a steady cadence";
  wordy.body =
      "The scheduler used to queue one redraw per resize event. On some window managers a drag "
      "produces hundreds of them per second, which pushed the real frames out.\n\n"
      "Resize events are now coalesced per frame and the latest size wins.";

  // The sample snapshot with a detached head label, no current branch and no stashes.
  gitclient::RepoSnapshot detached = s;
  detached.head_label = "detached @ 7d6e5f4";
  for (auto& b : detached.branches) b.is_current = false;
  detached.stashes.clear();

  // The lambdas capture s, long_refs, wordy and detached by reference, and all of them live until
  // main returns.
  const std::vector<Shot> shots{
      {"history_wide", 1280, 800, 1.0,
       [&](shell::Raster& r, const shell::Theme& t) {
         history_screen(r, t, s.commits, 717, 0, 0);
       }},
      {"history_selected_row3_hidpi", 900, 600, 2.0,
       [&](shell::Raster& r, const shell::Theme& t) {
         history_screen(r, t, s.commits, 480, 3, 0);
       }},
      {"history_narrow", 700, 640, 1.0,
       [&](shell::Raster& r, const shell::Theme& t) {
         history_screen(r, t, long_refs, 320, 2, 0);
       }},
      {"history_400_scrolled", 1280, 800, 1.0,
       [&](shell::Raster& r, const shell::Theme& t) {
         // 400 synthetic commits, scrolled by 2900 with row 42 selected.
         history_screen(r, t, views_bench::synthetic_history(400), 717, 42, 2900);
       }},
      {"detail_wordy", 520, 700, 1.0,
       [&](shell::Raster& r, const shell::Theme& t) {
         gitclient::draw_commit_detail(r.canvas(), r.text(), t, Rect{0, 0, 520, 700}, wordy, 0);
       }},
      {"branches_wide", 1280, 800, 1.0,
       [&](shell::Raster& r, const shell::Theme& t) {
         gitclient::draw_branches_screen(r.canvas(), r.text(), t, Rect{0, 0, 1280, 800}, s,
                                         gitclient::RemoteButtonKind::Pull, true);
       }},
      {"branches_detached_narrow", 620, 520, 1.0,
       [&](shell::Raster& r, const shell::Theme& t) {
         gitclient::draw_branches_screen(r.canvas(), r.text(), t, Rect{0, 0, 620, 520}, detached,
                                         std::nullopt);
       }},
      {"branches_many", 1280, 800, 1.0,
       [&](shell::Raster& r, const shell::Theme& t) {
         gitclient::draw_branches_screen(r.canvas(), r.text(), t, Rect{0, 0, 1280, 800},
                                         views_bench::many_references(200), std::nullopt, true);
       }},
  };

  // Each of the 8 shots is drawn once in the light theme and once in the dark theme, giving 16
  // files named like history_wide_light.png and history_wide_dark.png.
  int failures = 0;
  for (const Shot& shot : shots) {
    for (const shell::ThemeKind kind : {shell::ThemeKind::Light, shell::ThemeKind::Dark}) {
      const shell::Theme theme = shell::Theme::of_kind(kind);
      // A fresh raster for each image is cleared to the theme background first, so any area a view
      // leaves undrawn shows that colour.
      shell::Raster raster(shot.width, shot.height, shot.scale);
      raster.clear(theme.colors.background);
      shot.draw(raster, theme);
      const std::string file =
          (dir / (shot.name + (kind == shell::ThemeKind::Dark ? "_dark" : "_light") + ".png"))
              .string();
      // A failed save prints the path and error to stderr and the loop goes on with the next
      // image; a saved path goes to stdout.
      const shell::RenderStatus st = raster.save_png(file);
      if (!st) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), st.error.c_str());
        ++failures;
      } else {
        std::printf("%s\n", file.c_str());
      }
    }
  }
  // Exits 1 if any image failed to save; 2 is kept for wrong usage.
  return failures == 0 ? 0 : 1;
}
