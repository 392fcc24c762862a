// The diff view: a header band naming the selected file, and the body that
// draws its FileDiff unified or side by side (both with per-hunk stage,
// unstage and discard buttons), with syntax-coloured text and the changed
// words of paired lines emphasised. Immediate mode: every frame draws from
// the inputs and returns what a later click needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_model.h"
#include "diff/highlight.h"
#include "draw/diff_panel_cache.h"
#include "draw/line_selection_view.h"
#include "draw/ui_texts.h"
#include "draw/view_types.h"
#include "engine/snapshot.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// Texts of the diff view.
inline constexpr std::string_view DIFF_NO_SELECTION_TEXT = "Select a file to view its diff";
inline constexpr std::string_view DIFF_BINARY_TEXT = "Binary file \u2014 no textual diff";
inline constexpr std::string_view DIFF_EMPTY_TEXT = "No changes to display";
inline constexpr std::string_view DISCARD_FILE_LABEL = "Discard file";
inline constexpr std::string_view DISCARD_FILE_ARMED_LABEL = "Discard file?";
inline constexpr std::string_view STAGE_HUNK_LABEL = "Stage hunk";
inline constexpr std::string_view UNSTAGE_HUNK_LABEL = "Unstage hunk";
inline constexpr std::string_view DISCARD_HUNK_LABEL = "Discard";
inline constexpr std::string_view DISCARD_HUNK_ARMED_LABEL = "Discard?";
// What the header says of the file beside its path, joined by kSummaryGap.
inline constexpr std::string_view DIFF_NEW_FILE_TEXT = "new file";
inline constexpr std::string_view DIFF_DELETED_TEXT = "deleted";
inline constexpr std::string_view DIFF_BINARY_TAG = "binary";
inline constexpr std::string_view DIFF_SIMILARITY_PREFIX = "similarity ";  // then "92%"
inline constexpr std::string_view DIFF_MODE_PREFIX = "mode ";  // then "100644 → 100755"

// Size of all text in the body (code style).
inline constexpr double DIFF_CODE_SIZE = 12.5;

// Row geometry of the body, from the FileDiff and the text renderer. x values
// are offsets from the body's left edge.
struct DiffMetrics {
  double row_height = 18;        // height of every body row
  double text_dy = 0;            // from a row's top to its text's top
  double old_number_right = 40;  // old line numbers end here, right-aligned
  double new_number_right = 84;  // new line numbers end here, right-aligned
  double code_x = 96;            // the marker column; line text starts 14 further right
  double pad = 4;                // the theme's spacing unit
};

// One hunk button drawn on a hunk header row, in drawing order.
struct HunkButton {
  std::size_t hunk = 0;  // the `hunk` of the header line
  shell::Rect rect;      // the button as drawn, cut to the body
  bool is_discard = false;

  friend bool operator==(const HunkButton&, const HunkButton&) = default;
};

// How the body draws a FileDiff.
struct DiffBodyOptions {
  bool split = false;                       // side by side instead of unified
  bool syntax_highlight = true;             // colour the text by the tokenizer
  double scroll = 0;                        // vertical scroll offset of the body
  std::optional<std::size_t> hovered_hunk;  // hunk whose button is under the pointer
  bool staged = false;                      // the diff shown is the staged side
  std::optional<std::size_t> armed_hunk;    // hunk whose discard awaits its second click
  bool busy = false;                        // a remote operation runs: buttons look disabled
  bool read_only = false;                   // no stage, unstage or discard buttons
  // Reading: tab stops, whitespace marks, wrapping and the sideways offset.
  int tab_width = 4;             // columns between tab stops (1 to 16)
  bool show_whitespace = false;  // faint marks for tabs and spaces, trailing ones tinted
  bool wrap_lines = false;       // long lines continue on further rows
  double hscroll = 0;            // sideways offset of the code text (not wrapping)
  // Staging lines: the picked lines (tinted; their hunk's header carries the
  // line buttons), whether their discard awaits its second click, and where
  // the drawn rows and line buttons are recorded (none: not recorded).
  std::optional<PickedLines> picked;
  bool lines_armed = false;
  std::vector<DiffRowHit>* rows = nullptr;
  std::vector<LineButton>* line_buttons = nullptr;
  // The body's texts in the user's language.
  const UiTexts* texts = &default_ui_texts();
};

// The selected change as the diff view needs it.
struct DiffSelection {
  std::string path;
  ChangeArea area = ChangeArea::Unstaged;  // Staged shows the staged side
  // A submodule: what changed in it, shown instead of a diff.
  std::string submodule;
};

// Everything the diff panel reads from the application state.
struct DiffPanelInput {
  // The selected change; nothing when no change is selected (or the selection
  // points past the end of its list).
  std::optional<DiffSelection> selected;
  const FileDiffMap* diffs = nullptr;  // the snapshot's diffs; null is an empty map
  bool has_root = false;               // a real repository is open (discard possible)
  bool split = false;
  bool syntax_highlight = true;
  double scroll = 0;
  std::optional<std::size_t> hovered_hunk;
  PendingConfirmation pending;
  // A remote operation runs: the buttons look disabled.
  bool remote_running = false;
  // Keeps the whole-file scans between frames; null scans every frame.
  DiffPanelCache* cache = nullptr;
  // Reading (see DiffBodyOptions).
  int tab_width = 4;
  bool show_whitespace = false;
  bool wrap_lines = false;
  double hscroll = 0;
  // A commit's file: no stage, unstage or discard controls.
  bool read_only = false;
  // Staging lines: the lines picked in the selected change's diff.
  std::optional<LinePick> line_pick;
  // Finding things: room kept free at the header's right end for the
  // caller's buttons.
  double header_reserve = 0;
  // The panel's texts in the user's language.
  const UiTexts* texts = &default_ui_texts();
};

// What a drawing of the panel leaves for clicks, hovering and scrolling.
struct DiffPanelResult {
  double header_height = 0;
  std::optional<shell::Rect> discard_file_button;  // when drawn; cut to the panel
  std::vector<HunkButton> hunk_buttons;            // empty when no body rows were drawn
  shell::Rect body;                                // the body's rectangle
  // Height of the body's content (diff_content_height for the layout shown);
  // 0 when no diff is shown. The scroll range is 0 to max(0, this - body height).
  double content_height = 0;
  // The largest sideways offset of the code text: 0 when everything fits
  // or lines wrap.
  double hscroll_limit = 0;
  // Staging lines: the rows drawn (for picking lines) and the line buttons.
  std::vector<DiffRowHit> rows;
  std::vector<LineButton> line_buttons;
};

// The header band and the body of the selected change's diff.
DiffPanelResult draw_diff_panel(shell::Canvas& canvas, const shell::TextRenderer& text,
                                const shell::Theme& theme, const shell::Rect& rect,
                                const DiffPanelInput& input);

// Draws `diff` into the body rectangle; returns the hunk buttons drawn.
std::vector<HunkButton> draw_diff_body(shell::Canvas& canvas, const shell::TextRenderer& text,
                                       const shell::Theme& theme, const shell::Rect& body,
                                       const FileDiff& diff, const DiffBodyOptions& options,
                                       DiffPanelCache* cache = nullptr);

// Height of the header band.
double diff_header_height(const shell::TextRenderer& text);

// The metrics of `diff` (scans all lines for the largest line number).
DiffMetrics diff_metrics(const FileDiff& diff, const shell::TextRenderer& text,
                         const shell::Theme& theme);
// The metrics for a file whose largest line number is `largest_line`.
DiffMetrics diff_metrics_for(uint32_t largest_line, const shell::TextRenderer& text,
                             const shell::Theme& theme);

// Digits shown for line numbers: those of `largest_line`, at least 2.
int line_number_digits(uint32_t largest_line);

// Rows of the unified layout without wrapping (one per line, the raw file
// header left out) times the row height, plus 8.
double diff_content_height(const FileDiff& diff, const DiffMetrics& metrics);
// The same for the layout shown: the side-by-side layout has one row per
// SplitRow, which may be fewer than the lines.
double diff_content_height(const FileDiff& diff, const DiffMetrics& metrics, bool split,
                           DiffPanelCache* cache = nullptr);

// The width of one column of code text (the code font is monospaced).
double code_advance(const shell::TextRenderer& text);

// Columns the unified layout wraps at in a body `body_width` wide.
uint32_t wrap_columns_for(double body_width, const DiffMetrics& metrics, double advance);

// Columns each half of the side-by-side layout wraps at in a body
// `body_width` wide.
uint32_t split_wrap_columns_for(double body_width, const DiffMetrics& metrics, double advance);

// The rows of `diff` in the unified layout as the body draws it with
// `options` in a body `body_width` wide (from `cache` when given).
DiffRowLayout unified_rows_for(const FileDiff& diff, const DiffBodyOptions& options,
                               const DiffMetrics& metrics, double body_width, double advance);

// The header's words on the file beside its path: similarity of a rename,
// mode change, "new file", "deleted", "binary"; empty when there are none.
std::string diff_header_summary(const FileDiff& diff, const UiTexts& texts = default_ui_texts());

// `text` cut to `limit` wide in `style` with a trailing "…": unchanged when it
// fits; "…" alone when not even that fits; empty for an empty text or a
// limit of 0 or less. White space before the "…" is dropped.
std::string elide_end(const shell::TextRenderer& text, std::string_view s,
                      const shell::TextStyle& style, double limit);

// The colour of a token kind.
shell::Color token_color(const shell::Theme& theme, TokenKind kind);

// Draws one line's text at `at` in the code style at DIFF_CODE_SIZE: by the
// tokenizer in `language`, each token in its colour, when `syntax` is set;
// otherwise in `plain`. Characters take one column each and tabs reach the
// next multiple of `tab_width` columns. Text outside the clip is not drawn.
// `scratch` is reused between calls.
void draw_code_line(shell::Canvas& canvas, const shell::TextRenderer& text,
                    const shell::Theme& theme, std::string_view line, std::string_view language,
                    shell::Point at, bool syntax, shell::Color plain,
                    std::vector<SyntaxToken>& scratch, int tab_width = 4);

// The header title: the path, or "old  →  new" for a renamed file.
std::string diff_title(const FileDiff& diff);

// The header counts: "+{added}  −{removed}" (U+2212).
std::string diff_counts_text(uint32_t added, uint32_t removed);
std::string diff_counts_text(const FileDiff& diff);

}  // namespace gitclient
