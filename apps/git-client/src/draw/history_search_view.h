// Finding things in the history: the search box above the history list (or,
// for one file's history, a band naming the file with its Close button), the
// list narrowed to what was found with the lane graph of the rows shown, and
// the diff header's "History of this file" and "Blame" buttons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "draw/history_view.h"
#include "draw/view_types.h"
#include "engine/history_find.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/text_input.h"
#include "shell/theme.h"

namespace gitclient {

// Ids of the controls.
inline constexpr std::string_view ID_HISTORY_SEARCH = "git.history.search";
inline constexpr std::string_view ID_HISTORY_SEARCH_STATUS = "git.history.search.status";
inline constexpr std::string_view ID_FILE_HISTORY = "git.file-history";
inline constexpr std::string_view ID_FILE_HISTORY_CLOSE = "git.file-history.close";
// The diff header's buttons (a change's diff and a commit's file).
inline constexpr std::string_view ID_DIFF_FILE_HISTORY = "git.diff.file-history";
inline constexpr std::string_view ID_DIFF_BLAME = "git.diff.blame";
// A row of the narrowed list: "git.found:" + the commit's id.
inline constexpr std::string_view FOUND_ROW_PREFIX = "git.found:";

enum class HistoryFilterKind : uint8_t { Search = 0, File = 1 };

// The catalogue's texts of these controls.
struct HistoryFindTexts {
  std::string search_name;         // the search box's accessible name
  std::string search_placeholder;  // "Search commits…"
  std::string search_key;          // the key that focuses it, "Ctrl+F"
  std::string searching;           // "Searching…"
  std::string no_match;            // "No commits match"
  std::string file_history;        // "History of this file"
  std::string file_history_name;   // the button's accessible name
  std::string blame;               // "Blame"
  std::string blame_name;          // the button's accessible name
  std::string close_file_history;  // "Close file history"
};

// The history list narrowed to a search's matches or to one file's commits.
struct HistoryFilterView {
  HistoryFilterKind kind = HistoryFilterKind::Search;
  std::string query;     // the search text, or the file's path
  std::string revision;  // a file's history: the commit it starts from ("" HEAD)
  bool loading = false;
  std::optional<std::string> error;
  std::shared_ptr<const FoundHistory> found;  // nothing until the first answer
  std::optional<std::size_t> selected;        // a row of found->commits
  double scroll = 0;
  // Where Close (or Escape) goes back to.
  Screen return_screen = Screen::History;
  std::string title;  // a file's history: "History of src/a.c"
};

// What a drawing of the history side's search band and narrowed list leaves
// for clicks, the wheel and the automation tree.
struct HistoryFindFrame {
  bool band_drawn = false;
  shell::Rect band;
  shell::Rect close_button;  // a file's history
  bool list_drawn = false;   // the narrowed list replaced the history list
  shell::Rect list;
  std::vector<shell::Rect> rows;  // one per found commit, in order
  HistoryMetrics metrics;
  double content_height = 0;
  std::string status;  // shown instead of rows: searching, no match, a failure
  shell::Rect status_rect;
};

// The diff header's buttons, when drawn.
struct FileToolsFrame {
  shell::Rect file_history;
  shell::Rect blame;
  std::string path;      // the file they act on
  std::string revision;  // "" for HEAD (a change), else the commit's id
};

double history_find_band_height();

// Draws the band at the top of `side` (the search box, or the file's title
// and Close) and, while `filter` shows found rows, the narrowed list under
// it. Returns the rectangle left for the full history list (empty when the
// narrowed list took it).
shell::Rect draw_history_find(shell::Canvas& canvas, const shell::TextRenderer& text,
                              const shell::Theme& theme, const shell::Rect& side,
                              const std::optional<HistoryFilterView>& filter,
                              const HistoryFindTexts& texts, shell::TextInput& search,
                              shell::Clock::time_point now, HistoryFindFrame& out);

// Room the header's buttons take at its right end (0 when none is shown).
double file_tools_width(const shell::TextRenderer& text, const HistoryFindTexts& texts,
                        bool history, bool blame);

// Draws the buttons right-aligned in `area` (the diff header's reserved end).
FileToolsFrame draw_file_tools(shell::Canvas& canvas, const shell::TextRenderer& text,
                               const shell::Theme& theme, const shell::Rect& area,
                               const HistoryFindTexts& texts, bool history, bool blame);

// The controls for the automation tree: the search box, the band, the rows
// and the diff header's buttons.
void add_history_find_controls(std::vector<shell::AccessNode>& out,
                               const std::optional<HistoryFilterView>& filter,
                               const HistoryFindTexts& texts, const shell::TextInput& search,
                               const HistoryFindFrame& frame, const FileToolsFrame& tools,
                               bool history_screen,
                               std::string_view row_name = "{summary} by {author}, {date}");

}  // namespace gitclient
