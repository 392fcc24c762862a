// The history screen's two panels: the commit list beside its lane graph, and
// the detail of one commit. Both draw immediately into the rectangle they are
// given and keep no state; the list returns every row's rectangle for clicks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draw/ui_texts.h"
#include "engine/graph_layout.h"
#include "engine/history_list.h"
#include "engine/snapshot.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// Row geometry of the list, measured from the text renderer on every drawing
// (line heights are those of "Ag").
struct HistoryMetrics {
  double row_height = 68;     // max(badge + 9 + 3 + summary + 2 + author + space_unit, 68)
  double row_gap = 4;         // the theme's space_unit
  double badge_height = 18;   // max(line height at 12 semibold + 2.5, 18)
  double summary_height = 0;  // line height at 13 semibold
  double author_height = 0;   // line height at 12 regular
  double badge_top = 9;
  double summary_after_badges = 3;
  double author_after_summary = 2;
  double summary_top = 10;  // when the row has no badges

  friend bool operator==(const HistoryMetrics&, const HistoryMetrics&) = default;
};

HistoryMetrics history_metrics(const shell::TextRenderer& text, const shell::Theme& theme);

// What a drawing of the list leaves behind for clicks, scrolling and the
// automation tree.
struct HistoryListResult {
  // One rectangle per commit row, in row order, off-screen rows included.
  std::vector<shell::Rect> rows;
  HistoryMetrics metrics;
  // Row index of rows.front() (a paged list records only the rows near the
  // visible ones).
  std::size_t first_row = 0;
};

// Draws `commits` with their graph into `list`. `selected` is a row index;
// one past the end (or more) selects nothing. `scroll` moves the rows up.
HistoryListResult draw_history_list(shell::Canvas& canvas, const shell::TextRenderer& text,
                                    const shell::Theme& theme, const shell::Rect& list,
                                    const std::vector<CommitInfo>& commits,
                                    const GraphLayout& graph, std::size_t selected, double scroll);

// Draws the rows of a paged history that meet `list`, with their graph.
// Rows from `HISTORY_WINDOW` above to `HISTORY_WINDOW` below the visible ones
// are recorded for clicks and the automation tree. While more rows load,
// `loading` (when not empty) is shown under the last row. Rows that
// `first_rows` holds (the snapshot's, read with their dates) are drawn from it.
HistoryListResult draw_history_pages(shell::Canvas& canvas, const shell::TextRenderer& text,
                                     const shell::Theme& theme, const shell::Rect& list,
                                     const HistoryList& history, std::size_t selected,
                                     double scroll, std::string_view loading,
                                     const std::vector<CommitInfo>* first_rows = nullptr);

// The changed files of a commit as the detail shows them.
inline constexpr std::string_view AGAINST_PARENT_2_LABEL = "against parent 2";
inline constexpr std::string_view AGAINST_PARENT_1_LABEL = "against parent 1";
inline constexpr std::string_view MERGE_FILES_NOTE = "Merge commit: changes against parent ";
inline constexpr std::string_view LOADING_FILES_TEXT = "Loading changed files\u2026";
inline constexpr std::string_view NO_CHANGED_FILES_TEXT = "No changed files";

struct CommitFilesView {
  const std::vector<ChangeEntry>* files = nullptr;  // null: not known (yet)
  std::optional<std::size_t> selected;
  std::string status;            // shown instead of the files while they load or failed
  std::size_t parent_count = 0;  // a merge (2 or more) offers the other parent
  std::size_t parent = 0;        // the parent the files are against (0 the first)
};

struct CommitDetailResult {
  double content_height = 0;
  std::vector<shell::Rect> file_rows;        // one per file, in order
  std::optional<shell::Rect> parent_toggle;  // "against parent 2" (or back to 1)
};

// The detail of `commit` with the files given (instead of commit.files).
CommitDetailResult draw_commit_detail_files(shell::Canvas& canvas, const shell::TextRenderer& text,
                                            const shell::Theme& theme, const shell::Rect& panel,
                                            const CommitInfo& commit, double scroll,
                                            const CommitFilesView& files,
                                            const UiTexts& texts = default_ui_texts());

// Draws the detail of `commit` into `panel`, moved up by `scroll`. Returns the
// height of its content (unscrolled, from the panel's top), for callers that
// want to bound the scroll offset.
double draw_commit_detail(shell::Canvas& canvas, const shell::TextRenderer& text,
                          const shell::Theme& theme, const shell::Rect& panel,
                          const CommitInfo& commit, double scroll);

// x of lane `lane`'s centre line in a list whose left edge is `list_left`.
double lane_x(double list_left, std::size_t lane);

// x where the list's text column starts for a graph `graph_width` lanes wide.
double history_text_x(double list_left, std::size_t graph_width);

// The list's scrollable height: rows × (row_height + row_gap) + 8.
double history_content_height(std::size_t row_count, const HistoryMetrics& metrics);

// The graph colour of a lane: lane_a, success, warning, info, lane_b, danger,
// repeating every six lanes.
shell::Color lane_color(const shell::Theme& theme, std::size_t lane);

// Reference badges: a fully rounded pill, the label at size 12 semibold inset
// 6, the pill 12 wider than the label.
struct BadgeColors {
  shell::Color fill;
  shell::Color text;
};
BadgeColors badge_colors(const shell::Theme& theme, RefKind kind);

inline constexpr double BADGE_PADDING = 6;

// Width of the pill for `label`.
double badge_width(const shell::TextRenderer& text, std::string_view label);

// Draws a pill `height` high with its top-left corner at `top_left`; returns
// its width. An empty label draws nothing and returns 0.
double draw_badge(shell::Canvas& canvas, const shell::TextRenderer& text, const shell::Theme& theme,
                  shell::Point top_left, double height, std::string_view label, RefKind kind);

}  // namespace gitclient
