// The blame of a file: its lines in order, each group of lines from one
// commit led by that commit's short id, author and date, with the code in
// its language's colours. Clicking a group opens its commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/blame_ops.h"
#include "engine/relative_age.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// The lines of `content` (without their terminators; a last line without
// one counts).
std::vector<std::string_view> split_lines(std::string_view content);

// Texts of the blame panel (the window's own, from the catalogue).
struct BlameTexts {
  std::string title;    // "Blame of a.txt at 1a2b3c4"
  std::string loading;  // "Finding who changed each line…"
  std::string close;    // "Close blame"
  // After a group's author, date and summary ({line}, {first}, {last}).
  std::string one_line = ", line {line}";
  std::string lines = ", lines {first}\u2013{last}";
};

// The blame shown in place of the diff: the file and version asked for,
// and the blame once it is there.
struct BlameViewState {
  std::string path;
  std::string revision;                      // "HEAD" or a commit id
  std::shared_ptr<const BlameResult> blame;  // nothing while it is worked out
  std::vector<std::string_view> lines;       // split_lines(blame->content)
  std::optional<std::size_t> hovered_group;
  BlameTexts texts;
  int64_t now_seconds = 0;            // when it was asked for: the dates are relative to it
  RelativeDateFormatPtr date_format;  // the dates' words; English without
};

struct BlameViewInput {
  const BlameResult* blame = nullptr;
  // The lines of blame->content (split_lines), kept by the caller.
  const std::vector<std::string_view>* lines = nullptr;
  std::string_view language;  // for colouring; "text" colours nothing
  bool syntax_highlight = true;
  double scroll = 0;
  std::optional<std::size_t> hovered_group;
  int64_t now_seconds = 0;                          // for the relative dates
  const RelativeDateFormat* date_format = nullptr;  // English without
  const BlameTexts* texts = nullptr;                // English without
};

// One group as drawn: its rows, cut to the view (the hit target that opens
// its commit), and its accessible name.
struct BlameGroupHit {
  std::size_t group = 0;
  shell::Rect rect;
  std::string name;  // "1a2b3c4 Ada Lovelace, 3 days ago: Fix the parser, lines 12–20"
};

struct BlameViewResult {
  std::vector<BlameGroupHit> groups;  // the groups at least partly visible
  double content_height = 0;          // for the scroll range
};

// The commit a group names (from blame->commits), or nothing.
const BlameCommit* blame_commit_of(const BlameResult& blame, const BlameGroup& group);

BlameViewResult draw_blame_view(shell::Canvas& canvas, const shell::TextRenderer& text,
                                const shell::Theme& theme, const shell::Rect& rect,
                                const BlameViewInput& input);

struct BlamePanelResult {
  double header_height = 0;
  shell::Rect close_button;
  shell::Rect body;
  BlameViewResult view;
};

// The header band (title and the Close button) over the blame, or over the
// loading text while the blame is worked out.
BlamePanelResult draw_blame_panel(shell::Canvas& canvas, const shell::TextRenderer& text,
                                  const shell::Theme& theme, const shell::Rect& rect,
                                  const BlameViewState& state, double scroll, bool syntax_highlight,
                                  int64_t now_seconds);

}  // namespace gitclient
