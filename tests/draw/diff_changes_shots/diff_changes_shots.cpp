// Draws the diff view and the changes panel in their main states, in the
// light and the dark theme, and writes each frame as a PNG:
//   diff_changes_shots [output directory, default /tmp/diff-changes-shots]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "draw/changes_panel.h"
#include "draw/diff_panel.h"
#include "engine/sample_repository.h"
#include "shell/raster.h"

namespace {

using gitclient::ChangeArea;
using shell::Rect;
using shell::Theme;

// Holds the output directory and the number of frames that could not be saved; main turns that
// number into its exit status.
struct Shots {
  std::filesystem::path dir;
  int failures = 0;

  // Each call makes a fresh raster of w by h at the given scale and clears it to the theme's
  // background, so anything the callback leaves untouched shows as background. The callback then
  // gets that raster's canvas and text renderer, and the result is written to dir/name.png.
  void shot(const std::string& name, double w, double h, double scale,
            const std::function<void(shell::Canvas&, const shell::TextRenderer&)>& draw,
            const Theme& theme) {
    shell::Raster raster(w, h, scale);
    raster.clear(theme.colors.background);
    draw(raster.canvas(), raster.text());
    const std::string path = (dir / (name + ".png")).string();
    // A failed save is reported on stderr and counted, and the remaining frames are still drawn;
    // each saved path is printed on stdout.
    if (const shell::RenderStatus st = raster.save_png(path); !st) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), st.error.c_str());
      ++failures;
    } else {
      std::printf("%s\n", path.c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The overwrite flag 0 keeps any QT_QPA_PLATFORM the caller already set; otherwise Qt's
  // offscreen platform is used, so no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Shots shots{argc > 1 ? argv[1] : "/tmp/diff-changes-shots"};
  // Missing parent directories are created too; a failure here throws
  // std::filesystem::filesystem_error instead of counting as a failed shot.
  std::filesystem::create_directories(shots.dir);

  // The sample supplies the snapshot for the changes panel and the diffs, to which two more files
  // are added below.
  const gitclient::LoadedSnapshot sample = gitclient::sample_snapshot();
  // A snapshot with nothing but a head label, used for the empty changes panel.
  gitclient::RepoSnapshot empty;
  empty.head_label = "main";

  // A long file for the five-digit number column.
  std::string big =
      "diff --git a/src/big.rs b/src/big.rs\n--- a/src/big.rs\n+++ b/src/big.rs\n"
      "@@ -12340,9 +12340,10 @@ impl Renderer { // a rather long section text that will not fit "
      "beside the buttons\n";
  for (int i = 0; i < 4; ++i)
    big += "     let value_" + std::to_string(i) + " = compute(0x1F, \"name\");\n";
  // The hunk has four context lines, one removed line, two added lines and four more context
  // lines. That makes 4 + 1 + 4 = 9 old and 4 + 2 + 4 = 10 new lines, matching the header's
  // counts.
  big +=
      "-    old_call(&mut self.state);\n+    new_call(&mut self.state, Mode::Fast);\n+    // "
      "follow-up\n";
  for (int i = 0; i < 4; ++i) big += "     self.frame += " + std::to_string(i) + ";\n";
  // This is a copy, so the entries added below leave sample.diffs as it was.
  gitclient::FileDiffMap diffs = sample.diffs;
  diffs[{"src/big.rs", false}] = gitclient::file_diff_for_path("src/big.rs", std::move(big));
  // The patch holds only the "Binary files ... differ" line and no hunks.
  diffs[{"assets/logo.png", false}] = gitclient::file_diff_for_path(
      "assets/logo.png",
      std::string("diff --git a/assets/logo.png b/assets/logo.png\n"
                  "Binary files a/assets/logo.png and b/assets/logo.png differ\n"));

  // Every frame is drawn once per theme, with "light" or "dark" at the end of its name.
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    const std::string t = theme.kind == shell::ThemeKind::Dark ? "dark" : "light";

    // Returns a changes-panel callback that holds the snapshot and theme by reference. Both
    // outlive it, because shot runs the callback before returning.
    auto panel = [&](const gitclient::RepoSnapshot& s, std::optional<gitclient::SelectedChange> sel,
                     double scroll) {
      return [&s, sel, scroll, &theme](shell::Canvas& c, const shell::TextRenderer& text) {
        // The panel fills the canvas, read from its clip bounds, so one callback serves any raster
        // size.
        const shell::Size size{c.clip_bounds().right, c.clip_bounds().bottom};
        gitclient::draw_changes_panel(c, text, theme, Rect{0, 0, size.width, size.height}, scroll,
                                      gitclient::ChangesPanelInput::of(s, sel));
      };
    };
    // Five states: an unstaged selection, a narrow panel with a staged one, a scroll of 90 with
    // none, the empty snapshot, and a staged selection at scale 2.
    shots.shot("changes-" + t, 320, 760, 1,
               panel(sample.snapshot, gitclient::SelectedChange{ChangeArea::Unstaged, 0}, 0),
               theme);
    shots.shot("changes-narrow-" + t, 230, 620, 1,
               panel(sample.snapshot, gitclient::SelectedChange{ChangeArea::Staged, 1}, 0), theme);
    shots.shot("changes-scrolled-" + t, 320, 420, 1, panel(sample.snapshot, std::nullopt, 90),
               theme);
    shots.shot("changes-empty-" + t, 320, 520, 1, panel(empty, std::nullopt, 0), theme);
    shots.shot("changes-2x-" + t, 320, 760, 2,
               panel(sample.snapshot, gitclient::SelectedChange{ChangeArea::Staged, 0}, 0), theme);

    // Returns a diff-panel callback built from the path and area to select, the split layout,
    // has_root, a pending confirmation, the hovered hunk and an optional scroll.
    auto diff = [&](std::string path, ChangeArea area, bool split, bool root,
                    gitclient::PendingConfirmation pending, std::optional<std::size_t> hovered,
                    double scroll = 0) {
      return [&diffs, &theme, path, area, split, root, pending, hovered, scroll](
                 shell::Canvas& c, const shell::TextRenderer& text) {
        gitclient::DiffPanelInput in;
        // An empty path leaves nothing selected, which is what the diff-none frame uses.
        if (!path.empty()) in.selected = gitclient::DiffSelection{path, area, {}};
        in.diffs = &diffs;
        in.has_root = root;
        in.split = split;
        in.pending = pending;
        in.hovered_hunk = hovered;
        in.scroll = scroll;
        gitclient::draw_diff_panel(c, text, theme,
                                   Rect{0, 0, c.clip_bounds().right, c.clip_bounds().bottom}, in);
      };
    };
    using P = gitclient::PendingConfirmation;
    shots.shot(
        "diff-staged-" + t, 960, 560, 1,
        diff("src/render/scene.rs", ChangeArea::Staged, false, true, P::none(), std::nullopt),
        theme);
    shots.shot("diff-unstaged-hover-" + t, 960, 420, 1,
               diff("src/app.rs", ChangeArea::Unstaged, false, true, P::none(), 0), theme);
    shots.shot(
        "diff-armed-" + t, 960, 420, 1,
        diff("src/app.rs", ChangeArea::Unstaged, false, true, P::discard_file(), std::nullopt),
        theme);
    // The armed hunk discard is shown on big.rs, whose long section text shares its row with the
    // buttons.
    shots.shot(
        "diff-hunk-armed-" + t, 960, 420, 1,
        diff("src/big.rs", ChangeArea::Unstaged, false, true, P::discard_hunk(0), std::nullopt),
        theme);
    shots.shot("diff-split-" + t, 1100, 560, 1,
               diff("src/render/scene.rs", ChangeArea::Staged, true, true, P::none(), std::nullopt),
               theme);
    shots.shot("diff-split-big-" + t, 900, 420, 1,
               diff("src/big.rs", ChangeArea::Unstaged, true, true, P::none(), std::nullopt),
               theme);
    shots.shot("diff-narrow-" + t, 430, 420, 1,
               diff("src/big.rs", ChangeArea::Unstaged, false, true, P::none(), std::nullopt),
               theme);
    // Both renamed frames pass has_root as false, one at 700 px wide and one at 300 px.
    shots.shot("diff-renamed-" + t, 700, 300, 1,
               diff("src/gpu/device.rs", ChangeArea::Staged, false, false, P::none(), std::nullopt),
               theme);
    shots.shot("diff-renamed-narrow-" + t, 300, 200, 1,
               diff("src/gpu/device.rs", ChangeArea::Staged, false, false, P::none(), std::nullopt),
               theme);
    shots.shot("diff-binary-" + t, 600, 200, 1,
               diff("assets/logo.png", ChangeArea::Unstaged, false, true, P::none(), std::nullopt),
               theme);
    shots.shot("diff-none-" + t, 600, 200, 1,
               diff("", ChangeArea::Unstaged, false, true, P::none(), std::nullopt), theme);
    shots.shot(
        "diff-scrolled-" + t, 960, 300, 1,
        diff("src/render/scene.rs", ChangeArea::Staged, false, true, P::none(), std::nullopt, 70),
        theme);
    shots.shot("diff-2x-" + t, 700, 420, 2,
               diff("src/app.rs", ChangeArea::Unstaged, false, true, P::none(), std::nullopt),
               theme);

    // Long lines wrapped side by side: each half at its own edge, a pair as
    // tall as its taller cell.
    shots.shot(
        "diff-split-wrapped-" + t, 1280, 800, 1,
        [&theme](shell::Canvas& c, const shell::TextRenderer& text) {
          // The map is built inside the callback on each call, so the wrapped file never enters
          // diffs. This is the only frame that turns on wrap_lines and show_whitespace.
          gitclient::FileDiffMap wrapped;
          wrapped[{"src/transfer.rs", false}] = gitclient::file_diff_for_path(
              "src/transfer.rs",
              "diff --git a/src/transfer.rs b/src/transfer.rs\n--- a/src/transfer.rs\n"
              "+++ b/src/transfer.rs\n@@ -3,4 +3,4 @@ impl Transfer {\n"
              "     let count = self.objects.len();\n"
              "-    let message = format!(\"the transfer of {} objects from {} finished after {} "
              "seconds with {} retries\", count, remote, secs, retries);\n"
              "-    short_line();\n"
              "+    let message = format!(\"the transfer of {} objects from {} completed after {} "
              "seconds with {} retries and {} warnings\", count, origin, secs, retries, "
              "warnings);\n"
              "+    short_line(); // a comment that goes on and on so that the right half has to "
              "wrap it onto more rows than the left\n"
              "     self.report(message)\n");
          gitclient::DiffPanelInput in;
          in.selected = gitclient::DiffSelection{"src/transfer.rs", ChangeArea::Unstaged, {}};
          in.diffs = &wrapped;
          in.has_root = true;
          in.split = true;
          in.wrap_lines = true;
          in.show_whitespace = true;
          gitclient::draw_diff_panel(c, text, theme, Rect{0, 0, 1280, 800}, in);
        },
        theme);

    // Both side by side, as the changes screen places them.
    shots.shot(
        "screen-" + t, 1280, 720, 1,
        [&](shell::Canvas& c, const shell::TextRenderer& text) {
          // The changes panel spans x 0 to 320 and the diff panel x 320 to 1280; Rect takes right
          // and bottom edges, not a size, so the two panels meet without overlapping.
          gitclient::draw_changes_panel(
              c, text, theme, Rect{0, 0, 320, 720}, 0,
              gitclient::ChangesPanelInput::of(sample.snapshot,
                                               gitclient::SelectedChange{ChangeArea::Staged, 0}));
          // Only the selection and diffs are set, so has_root, split, pending and scroll keep
          // their defaults.
          gitclient::DiffPanelInput in;
          in.selected = gitclient::DiffSelection{"src/render/scene.rs", ChangeArea::Staged, {}};
          in.diffs = &diffs;
          gitclient::draw_diff_panel(c, text, theme, Rect{320, 0, 1280, 720}, in);
        },
        theme);
  }
  // Exits with 1 if any frame failed to save, and 0 otherwise.
  return shots.failures == 0 ? 0 : 1;
}
