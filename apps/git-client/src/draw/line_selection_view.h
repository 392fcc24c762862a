// Picking lines of the diff view: the lines picked with the pointer or the
// keyboard (one range of display lines inside one hunk), how they are
// tinted, and the buttons that stage, unstage or discard them on the hunk's
// header row in place of the hunk's own buttons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_model.h"
#include "draw/ui_texts.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view STAGE_LINES_LABEL = "Stage lines";
inline constexpr std::string_view UNSTAGE_LINES_LABEL = "Unstage lines";
inline constexpr std::string_view DISCARD_LINES_LABEL = "Discard lines";
inline constexpr std::string_view DISCARD_LINES_ARMED_LABEL = "Discard lines?";
inline constexpr std::string_view ID_STAGE_LINES = "git.lines.stage";
inline constexpr std::string_view ID_UNSTAGE_LINES = "git.lines.unstage";
inline constexpr std::string_view ID_DISCARD_LINES = "git.lines.discard";
// What is picked, read out as the line actions name it ("+3..5,-7").
inline constexpr std::string_view ID_PICKED_LINES = "git.lines.picked";

// The lines picked in the selected change's diff: from `anchor` (where the
// pick started) to `cursor` (the end that moves), indices into the
// FileDiff's lines. Only for the diff of `path` on the `staged` side.
struct LinePick {
  std::string path;
  bool staged = false;
  std::size_t anchor = 0;
  std::size_t cursor = 0;
  bool dragging = false;  // the pointer is held down since it started the pick

  friend bool operator==(const LinePick&, const LinePick&) = default;
};

// A pick resolved against its diff: the display lines first..last (both
// included) of hunk `hunk`, holding at least one added or removed line.
struct PickedLines {
  std::size_t hunk = 0;
  std::size_t first = 0;
  std::size_t last = 0;

  friend bool operator==(const PickedLines&, const PickedLines&) = default;
};

// The pick as it applies to `diff` (the selected change's diff, `path` on
// the `staged` side): nothing when there is no pick, it is another file's,
// its lines are gone or it holds no added or removed line. The range is cut
// to the anchor's hunk.
std::optional<PickedLines> resolve_pick(const FileDiff* diff, const std::string& path, bool staged,
                                        const std::optional<LinePick>& pick);

// Whether display line `i` is an added or removed line inside `picked`.
bool is_picked_line(const FileDiff& diff, const PickedLines& picked, std::size_t i);

// The picked lines in the text form the line operations take.
std::string picked_lines_text(const FileDiff& diff, const PickedLines& picked);

// Whether display line `i` can be picked (it is a line of a hunk: added,
// removed or context).
bool is_hunk_body_line(const FileDiff& diff, std::size_t i);

// One drawn row of the body: display line `line` in `rect` (cut to the
// body). In the split layout, one record per drawn cell.
struct DiffRowHit {
  std::size_t line = 0;
  shell::Rect rect;

  friend bool operator==(const DiffRowHit&, const DiffRowHit&) = default;
};

enum class LineButtonKind : uint8_t { Stage = 0, Unstage = 1, Discard = 2 };

struct LineButton {
  LineButtonKind kind = LineButtonKind::Stage;
  shell::Rect rect;  // as drawn, cut to the body

  friend bool operator==(const LineButton&, const LineButton&) = default;
};

// How the line buttons are drawn.
struct LineButtonsOptions {
  bool staged = false;  // "Unstage lines" instead of "Stage lines" and no discard
  bool armed = false;   // the discard awaits its second click
  bool busy = false;    // a remote operation runs: the buttons look disabled
  const UiTexts* texts = &default_ui_texts();
};

// Tints a picked row.
void tint_picked_row(shell::Canvas& canvas, const shell::Theme& theme, const shell::Rect& row);

// Draws the line buttons right-aligned in `row` (a hunk header row) and
// records those that show inside `body`; returns the left edge of the
// leftmost one.
double draw_line_buttons(shell::Canvas& canvas, const shell::TextRenderer& text,
                         const shell::Theme& theme, const shell::Rect& row, const shell::Rect& body,
                         const LineButtonsOptions& options, std::vector<LineButton>& out);

}  // namespace gitclient
