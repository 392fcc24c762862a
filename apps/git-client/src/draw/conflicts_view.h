// The views of a repository with conflicts: the "Conflicts" section that
// heads the changes panel, the conflicted working file with its conflict
// regions marked (in place of a diff), and the bar under the top bar that
// names the merge, cherry-pick, revert or rebase in progress with its abort
// button. Immediate mode, like the other views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "draw/changes_panel.h"
#include "draw/ui_texts.h"
#include "engine/snapshot.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// Texts of the conflict views.
inline constexpr std::string_view CONFLICTS_SECTION_TITLE = "Conflicts";
inline constexpr std::string_view TAKE_OURS_LABEL = "Take ours";
inline constexpr std::string_view TAKE_THEIRS_LABEL = "Take theirs";
inline constexpr std::string_view MARK_RESOLVED_LABEL = "Mark resolved";
inline constexpr std::string_view CONFLICT_BINARY_TEXT =
    "Binary or very large file \u2014 take a side, or edit it and mark it resolved";
inline constexpr std::string_view CONFLICT_MISSING_TEXT =
    "Not in the working tree \u2014 take a side, or mark it resolved as deleted";
inline constexpr std::string_view CONFLICT_EMPTY_TEXT = "Empty file";

// "both modified", "both added", "deleted by us", "deleted by them",
// "added by us", "added by them", "both deleted".
std::string_view conflict_kind_text(ConflictKind kind, const UiTexts& texts = default_ui_texts());

// The bar's line: "Merging {subject} into {head}", "Cherry-picking {subject}
// onto {head}", "Reverting {subject} on {head}", "Rebasing {subject} onto
// {onto}"; empty when nothing is in progress.
std::string operation_text(const OperationInProgress& operation, std::string_view head_label,
                           const UiTexts& texts = default_ui_texts());

// "Abort merge", "Abort cherry-pick", "Abort revert"; empty for a rebase or
// nothing (which the window cannot abort).
std::string_view abort_label(OperationKind kind, const UiTexts& texts = default_ui_texts());

// Draws the "Conflicts" section (header with its count, then one row per
// path with its kind) starting at `top`, appending ConflictRow hits whose
// index is the position in `conflicts`; returns the y where the next
// section starts. Nothing is drawn for an empty list.
double draw_conflict_section(shell::Canvas& canvas, const shell::TextRenderer& text,
                             const shell::Theme& theme, const ChangeSectionFrame& frame,
                             std::span<const ConflictEntry> conflicts,
                             std::optional<std::size_t> selected, double top,
                             const ChangesMetrics& metrics, std::vector<ChangesHit>& hits);

// The regions of a conflicted working file, one per line.
enum class ConflictLineKind : uint8_t {
  Common = 0,  // outside any conflict
  Ours = 1,    // between "<<<<<<< " and "=======" (or "||||||| ")
  Base = 2,    // between "||||||| " and "=======" (the diff3 style)
  Theirs = 3,  // between "=======" and ">>>>>>> "
  Marker = 4,  // the marker lines themselves
};

struct ConflictLine {
  std::string_view text;  // without its line break; views the content
  ConflictLineKind kind = ConflictLineKind::Common;

  friend bool operator==(const ConflictLine&, const ConflictLine&) = default;
};

// Splits `content` into lines and tells the region of each.
std::vector<ConflictLine> conflict_lines(std::string_view content);

// What the conflict view leaves for clicks and scrolling.
struct ConflictViewResult {
  double header_height = 0;
  shell::Rect take_ours;  // the header's buttons, cut to the view; empty when not drawn
  shell::Rect take_theirs;
  shell::Rect mark_resolved;
  shell::Rect body;
  double content_height = 0;  // rows times the row height, plus 8
};

// Draws the header (path, kind and, with `buttons`, the three resolution
// buttons) and the working file with its regions tinted: ours in `info`,
// theirs in the second categorical colour, the base in `surface`, marker
// lines in `warning`.
ConflictViewResult draw_conflict_view(shell::Canvas& canvas, const shell::TextRenderer& text,
                                      const shell::Theme& theme, const shell::Rect& rect,
                                      const ConflictEntry& conflict, double scroll, bool buttons,
                                      bool syntax_highlight,
                                      const UiTexts& texts = default_ui_texts());

// The colour of a region (its tint and its stripe).
shell::Color conflict_line_color(const shell::Theme& theme, ConflictLineKind kind);

// The bar under the top bar while an operation is in progress; its text
// stops `reserved_right` short of the bar's end (room for the rebase buttons).
struct OperationBarResult {
  shell::Rect bar;
  shell::Rect label;         // where the operation text is drawn
  shell::Rect abort_button;  // empty for an operation the window cannot abort
  std::string text;
};

double operation_bar_height(const shell::TextRenderer& text);

OperationBarResult draw_operation_bar(shell::Canvas& canvas, const shell::TextRenderer& text,
                                      const shell::Theme& theme, const shell::Rect& bar,
                                      const OperationInProgress& operation,
                                      std::string_view head_label, double reserved_right = 0,
                                      const UiTexts& texts = default_ui_texts());

}  // namespace gitclient
