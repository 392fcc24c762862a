/*
 * Draws the history side's top band and, when a filter is active, the found commits below it,
 * recording each drawn rectangle in HistoryFindFrame or FileToolsFrame. draw_history_find returns
 * the rectangle still free for the full history list. That rectangle is empty when the narrowed
 * list or its status text took the space. add_history_find_controls builds automation nodes from
 * those frames, so it needs the same frame's drawing calls to have run first. A control whose
 * recorded rectangle is empty is left out.
 */
#include "draw/history_search_view.h"

#include <algorithm>
#include <limits>

#include "shell/button.h"
#include "shell/catalogue.h"

namespace gitclient {
namespace {

using shell::AccessNode;
using shell::Point;
using shell::Rect;
using shell::Role;
using shell::TextStyle;

constexpr double kBandHeight = 44;
constexpr double kBandPad = 8;
constexpr double kButtonText = 11.5;
constexpr double kButtonGap = 8;

// The width is the semibold label's measured width plus 21 of padding; file_tools_width and
// draw_file_tools both use it, so the reserved room matches what is drawn.
double button_width(const shell::TextRenderer& text, const std::string& label) {
  return text.measure_weighted(label, kButtonText, shell::FontWeight::Semibold).width + 21;
}

void add(std::vector<AccessNode>& out, std::string id, Role role, std::string name,
         const Rect& bounds, bool selected = false) {
  // An undrawn control (empty bounds) gets no node; the callers below rely on this when they check
  // out.back().
  if (bounds.is_empty()) return;
  AccessNode n;
  n.id = std::move(id);
  n.role = role;
  n.name = std::move(name);
  n.selected = selected;
  n.bounds = bounds;
  out.push_back(std::move(n));
}

}  // namespace

double history_find_band_height() {
  return kBandHeight;
}

Rect draw_history_find(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, const Rect& side,
                       const std::optional<HistoryFilterView>& filter,
                       const HistoryFindTexts& texts, shell::TextInput& search,
                       shell::Clock::time_point now, HistoryFindFrame& out) {
  // Resetting first means no rectangle from an earlier draw survives.
  out = HistoryFindFrame{};
  const shell::Colors& c = theme.colors;
  // The band is kBandHeight tall but never reaches below `side`.
  const Rect band{side.left, side.top, side.right, std::min(side.top + kBandHeight, side.bottom)};
  out.band_drawn = true;
  out.band = band;
  canvas.fill_rect(band, c.surface);
  canvas.line(Point{band.left, band.bottom - 0.5}, Point{band.right, band.bottom - 0.5}, 1,
              c.edge_on(c.surface));
  const bool file = filter && filter->kind == HistoryFilterKind::File;
  if (file) {
    // For a file's history, the search box gets an empty layout while the band shows the file's
    // title instead.
    search.apply_layout_external(Rect{});
    const double w = button_width(text, texts.close_file_history);
    // Close ends 12 from the band's right and is inset vertically by kBandPad.
    const Rect close{band.right - 12 - w, band.top + kBandPad, band.right - 12,
                     band.bottom - kBandPad};
    shell::Button::plain(texts.close_file_history)
        .with_text_size(kButtonText)
        .paint(canvas, text, theme, close);
    out.close_button = close.intersect(side);
    const TextStyle style = TextStyle::ui(13, shell::FontWeight::Semibold);
    const double h = text.measure_styled("Ag", style).height;
    const std::string title = text.elide_to_width_styled(
        filter->title, style, std::max(close.left - band.left - 28, 40.0));
    // The title is centred vertically using the height of "Ag" in the title style.
    text.draw_text_styled(canvas, title, Point{band.left + 16, band.top + (band.height() - h) / 2},
                          style, c.text);
  } else {
    const Rect box{band.left + 12, band.top + kBandPad, band.right - 12, band.bottom - kBandPad};
    search.apply_layout_external(box);
    search.draw(canvas, text, theme, now);
  }

  const Rect below{side.left, band.bottom, side.right, side.bottom};
  // An empty search shows the whole history.
  if (!filter || (!file && filter->query.empty())) return below;
  out.list_drawn = true;
  out.list = below;
  const FoundHistory* found = filter->found.get();
  // With found commits, the narrowed list fills `below`, and its row rectangles and metrics are
  // kept for hit tests and scrolling.
  if (found != nullptr && !found->commits.empty()) {
    HistoryListResult r = draw_history_list(
        canvas, text, theme, below, found->commits, found->graph,
        filter->selected.value_or(std::numeric_limits<std::size_t>::max()), filter->scroll);
    out.rows = std::move(r.rows);
    out.metrics = r.metrics;
    out.content_height = history_content_height(found->commits.size(), r.metrics);
    return Rect{};
  }
  canvas.fill_rect(below, c.background);
  // A failure is shown before loading, and loading before the no-match text.
  out.status = filter->error ? *filter->error : filter->loading ? texts.searching : texts.no_match;
  const double w = text.measure(out.status, 13).width;
  const double h = text.measure("Ag", 13).height;
  // The status is centred horizontally but kept at least 16 from the left, 40 below the band's
  // bottom.
  const Point at{below.left + std::max(16.0, (below.width() - w) / 2), below.top + 40};
  text.draw_text(canvas, out.status, at, 13, c.text_muted);
  out.status_rect = Rect{at.x, at.y, at.x + w, at.y + h}.intersect(below);
  return Rect{};
}

double file_tools_width(const shell::TextRenderer& text, const HistoryFindTexts& texts,
                        bool history, bool blame) {
  double w = 0;
  // Each shown button adds its width plus kButtonGap, the same step draw_file_tools takes.
  if (history) w += button_width(text, texts.file_history) + kButtonGap;
  if (blame) w += button_width(text, texts.blame) + kButtonGap;
  return w;
}

FileToolsFrame draw_file_tools(shell::Canvas& canvas, const shell::TextRenderer& text,
                               const shell::Theme& theme, const Rect& area,
                               const HistoryFindTexts& texts, bool history, bool blame) {
  FileToolsFrame out;
  double right = area.right;
  // Buttons are placed right to left, so Blame ends at the area's right edge and History sits to
  // its left.
  const auto place = [&](const std::string& label) {
    const double w = button_width(text, label);
    const Rect r{right - w, area.top + 6, right, area.bottom - 6};
    shell::Button::plain(label).with_text_size(kButtonText).paint(canvas, text, theme, r);
    right -= w + kButtonGap;
    return r.intersect(area);
  };
  if (blame) out.blame = place(texts.blame);
  if (history) out.file_history = place(texts.file_history);
  return out;
}

void add_history_find_controls(std::vector<AccessNode>& out,
                               const std::optional<HistoryFilterView>& filter,
                               const HistoryFindTexts& texts, const shell::TextInput& search,
                               const HistoryFindFrame& frame, const FileToolsFrame& tools,
                               bool history_screen, std::string_view row_name) {
  // The search box, band and found rows are published only on the history screen once the band was
  // drawn; the diff header's buttons below are published either way and dropped by add when not
  // drawn.
  if (history_screen && frame.band_drawn) {
    AccessNode n = search.access_node();
    if (!n.bounds.is_empty()) {
      n.id = std::string(ID_HISTORY_SEARCH);
      n.name = texts.search_name;
      n.description = texts.search_key;
      out.push_back(std::move(n));
    }
    if (filter && filter->kind == HistoryFilterKind::File) {
      add(out, std::string(ID_FILE_HISTORY), Role::StatusText, filter->title, frame.band);
      add(out, std::string(ID_FILE_HISTORY_CLOSE), Role::Button, texts.close_file_history,
          frame.close_button);
      // The description is set only when the Close node was really added, checked by the id of the
      // last node.
      if (!out.empty() && out.back().id == ID_FILE_HISTORY_CLOSE) out.back().description = "Escape";
    }
    if (frame.list_drawn && filter) {
      add(out, std::string(ID_HISTORY_SEARCH_STATUS), Role::StatusText, frame.status,
          frame.status_rect);
      if (const FoundHistory* found = filter->found.get()) {
        // Rows and commits are walked together up to the shorter count; rows scrolled wholly out
        // of the list are skipped, and the rest are clipped to it.
        for (std::size_t i = 0; i < frame.rows.size() && i < found->commits.size(); ++i) {
          if (!frame.rows[i].intersects(frame.list)) continue;
          const CommitInfo& c = found->commits[i];
          add(out, std::string(FOUND_ROW_PREFIX) + c.id, Role::ListItem,
              shell::fill_placeholders(
                  row_name,
                  {{"summary", c.summary}, {"author", c.author_name}, {"date", c.relative_date}}),
              frame.rows[i].intersect(frame.list), filter->selected == i);
        }
      }
    }
  }
  add(out, std::string(ID_DIFF_FILE_HISTORY), Role::Button, texts.file_history_name,
      tools.file_history);
  if (!out.empty() && out.back().id == ID_DIFF_FILE_HISTORY)
    out.back().description = "Ctrl+Shift+H";
  add(out, std::string(ID_DIFF_BLAME), Role::Button, texts.blame_name, tools.blame);
  if (!out.empty() && out.back().id == ID_DIFF_BLAME) out.back().description = "Ctrl+B";
}

}  // namespace gitclient
