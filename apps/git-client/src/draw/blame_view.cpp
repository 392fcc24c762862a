/*
 * Draws a file's blame. draw_blame_panel paints a header with the title and Close button, then
 * shows either a loading text while state.blame is null or draw_blame_view over the body below.
 * draw_blame_view paints each visible group's band and gutter label, recording a hit rectangle and
 * accessible name for it, then draws each visible line's number and code. Group rows are placed
 * from final_start, which counts from 1, while the line views from split_lines are indexed from 0.
 */
#include "draw/blame_view.h"

#include <algorithm>
#include <cmath>

#include "diff/highlight.h"
#include "draw/diff_panel.h"
#include "engine/snapshot.h"
#include "shell/button.h"
#include "shell/catalogue.h"

namespace gitclient {
namespace {

using shell::Canvas;
using shell::Color;
using shell::Point;
using shell::Rect;
using shell::TextRenderer;
using shell::TextStyle;
using shell::Theme;

const TextStyle kCode = TextStyle::code(DIFF_CODE_SIZE);
constexpr double kUiSize = 12;
// The column that names each group's commit.
constexpr double kGutterWidth = 300;
// Length of the short commit id in labels and names; substr keeps a shorter id whole.
constexpr std::size_t kShortId = 7;

// Without a format the English relative_time text is used.
std::string date_text(const RelativeDateFormat* format, int64_t then, int64_t now) {
  return format != nullptr ? format->text(then, now) : relative_time(then, now);
}

std::string group_name(const BlameResult& blame, const BlameGroup& g, int64_t now,
                       const RelativeDateFormat* format, const BlameTexts* texts) {
  // Static, so the English defaults are built once and outlive the returned reference.
  static const BlameTexts english;
  const BlameTexts& t = texts != nullptr ? *texts : english;
  std::string name = g.commit_id.substr(0, kShortId);
  if (const BlameCommit* c = blame_commit_of(blame, g)) {
    name += " " + c->author_name + ", " + date_text(format, c->author_time, now);
    if (!c->summary.empty()) name += ": " + c->summary;
  }
  if (g.count == 1) {
    name += shell::fill_placeholders(t.one_line, {{"line", std::to_string(g.final_start)}});
  } else {
    name +=
        shell::fill_placeholders(t.lines, {{"first", std::to_string(g.final_start)},
                                           {"last", std::to_string(g.final_start + g.count - 1)}});
  }
  return name;
}

}  // namespace

// A '\r' before each '\n' is dropped so CRLF files show no stray character. The loop ends when
// start reaches the size, so "a\n" gives ["a"], "a\n\nb" gives three lines and "" gives none.
std::vector<std::string_view> split_lines(std::string_view content) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Linear search returning the first commit with the group's id, or null when the group names a
// commit not listed.
const BlameCommit* blame_commit_of(const BlameResult& blame, const BlameGroup& group) {
  for (const BlameCommit& c : blame.commits) {
    if (c.id == group.commit_id) return &c;
  }
  return nullptr;
}

BlameViewResult draw_blame_view(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                const Rect& rect, const BlameViewInput& input) {
  BlameViewResult result;
  // Without a blame or its lines nothing is drawn, not even the background, and the result has no
  // groups and zero height.
  if (input.blame == nullptr || input.lines == nullptr) return result;
  const BlameResult& blame = *input.blame;
  const std::vector<std::string_view>& lines = *input.lines;
  const shell::Colors& c = theme.colors;
  const DiffMetrics m = diff_metrics_for(static_cast<uint32_t>(lines.size()), text, theme);
  const double rh = m.row_height;
  // 8 pixels of room below the last row.
  result.content_height = static_cast<double>(lines.size()) * rh + 8;

  canvas.fill_rect(rect, c.background);
  shell::ClipGuard clip(canvas, rect);
  const double origin = rect.top - input.scroll;
  // The gutter is 300 wide or 40% of the view, whichever is less: a 500-wide view gets 200.
  const double gutter_right = rect.left + std::min(kGutterWidth, rect.width() * 0.4);
  const double number_right = gutter_right + m.old_number_right;
  const double code_left = number_right + 3 * m.pad;
  const double ui_h = text.measure("Ag", kUiSize).height;
  std::vector<SyntaxToken> scratch;
  const bool syntax = input.syntax_highlight && input.language != "text";

  for (std::size_t gi = 0; gi < blame.groups.size(); ++gi) {
    const BlameGroup& g = blame.groups[gi];
    const double top = origin + static_cast<double>(g.final_start - 1) * rh;
    const double bottom = top + static_cast<double>(g.count) * rh;
    if (bottom <= rect.top) continue;
    // Groups are walked in stored order; the first one starting below the view ends the loop.
    if (top >= rect.bottom) break;
    const Rect rows{rect.left, top, rect.right, bottom};
    // Groups alternate their ground so that neighbours stay apart.
    if (gi % 2 == 1) canvas.fill_rect(rows, c.surface);
    const bool hovered = input.hovered_group == gi;
    const Rect gutter{rect.left, top, gutter_right, bottom};
    if (hovered) canvas.fill_rect(gutter, c.accent.with_alpha(24));
    canvas.line(Point{rect.left, top + 0.5}, Point{rect.right, top + 0.5}, 1,
                c.edge_on(c.background));

    // The commit on the group's first row, kept in view while its rows are.
    const double label_top = std::min(std::max(top, rect.top), bottom - rh) + (rh - ui_h) / 2;
    double x = rect.left + 2 * m.pad;
    const std::string short_id = g.commit_id.substr(0, kShortId);
    text.draw_text_styled(canvas, short_id, Point{x, label_top}, TextStyle::code(kUiSize), c.link);
    x += text.measure_styled(short_id, TextStyle::code(kUiSize)).width + 2 * m.pad;
    if (const BlameCommit* commit = blame_commit_of(blame, g)) {
      const std::string date = date_text(input.date_format, commit->author_time, input.now_seconds);
      const double date_w = text.measure(date, kUiSize).width;
      // The date is right-aligned in the gutter and the author is elided into the space before it;
      // the date is skipped when it would reach back past x.
      const double date_x = gutter_right - 2 * m.pad - date_w;
      text.draw_text(canvas, text.elide_to_width(commit->author_name, kUiSize, date_x - x - m.pad),
                     Point{x, label_top}, kUiSize, c.text);
      if (date_x > x) text.draw_text(canvas, date, Point{date_x, label_top}, kUiSize, c.text_muted);
    }
    BlameGroupHit hit;
    hit.group = gi;
    // Cut to the view vertically so scrolled-off rows take no clicks.
    hit.rect = Rect{gutter.left, std::max(gutter.top, rect.top), gutter.right,
                    std::min(gutter.bottom, rect.bottom)};
    hit.name = group_name(blame, g, input.now_seconds, input.date_format, input.texts);
    result.groups.push_back(std::move(hit));
  }
  canvas.line(Point{gutter_right + 0.5, rect.top}, Point{gutter_right + 0.5, rect.bottom}, 1,
              c.edge_on(c.background));

  // The lines: number and code.
  const double first = std::floor(std::max(0.0, rect.top - origin) / rh);
  for (std::size_t i = static_cast<std::size_t>(first); i < lines.size(); ++i) {
    const double top = origin + static_cast<double>(i) * rh;
    if (top >= rect.bottom) break;
    const std::string number = std::to_string(i + 1);
    const double w = text.measure_styled(number, kCode).width;
    text.draw_text_styled(canvas, number, Point{number_right - w, top + m.text_dy}, kCode,
                          c.text_muted);
    // One scratch token vector is reused by every line.
    draw_code_line(canvas, text, theme, lines[i], input.language, Point{code_left, top + m.text_dy},
                   syntax, c.text, scratch);
  }
  return result;
}

BlamePanelResult draw_blame_panel(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                  const Rect& rect, const BlameViewState& state, double scroll,
                                  bool syntax_highlight, int64_t now_seconds) {
  BlamePanelResult result;
  const BlameTexts& texts = state.texts;
  const shell::Colors& c = theme.colors;
  shell::ClipGuard clip(canvas, rect);
  result.header_height = diff_header_height(text);
  const Rect header{rect.left, rect.top, rect.right, rect.top + result.header_height};
  canvas.fill_rect(header, c.surface);
  canvas.line(Point{header.left, header.bottom - 0.5}, Point{header.right, header.bottom - 0.5}, 1,
              c.edge_on(c.surface));
  // The Close button is its label's width plus 21, with 12 to the right edge and 6 above and
  // below.
  const double close_w =
      text.measure_weighted(texts.close, 11.5, shell::FontWeight::Semibold).width + 21;
  const Rect close{header.right - 12 - close_w, header.top + 6, header.right - 12,
                   header.bottom - 6};
  shell::Button::plain(texts.close).with_text_size(11.5).paint(canvas, text, theme, close);
  // Clipped to the panel so the reported hit area stays inside it.
  result.close_button = close.intersect(rect);
  const shell::TextStyle title_style = TextStyle::ui(13, shell::FontWeight::Semibold);
  const double title_h = text.measure_styled("Ag", title_style).height;
  // The title is elided to fit between its 16-pixel left inset and the Close button.
  const std::string title =
      text.elide_to_width_styled(texts.title, title_style, close.left - header.left - 28);
  text.draw_text_styled(canvas, title,
                        Point{header.left + 16, header.top + (header.height() - title_h) / 2},
                        title_style, c.text);

  result.body = Rect{rect.left, header.bottom, rect.right, rect.bottom};
  // A null blame means it is still being worked out: the body shows the loading text instead.
  if (!state.blame) {
    canvas.fill_rect(result.body, c.background);
    const double w = text.measure(texts.loading, 13).width;
    text.draw_text(canvas, texts.loading,
                   Point{result.body.left + (result.body.width() - w) / 2, result.body.top + 40},
                   13, c.text_muted);
    return result;
  }
  BlameViewInput input;
  // The input borrows from the state, which the caller keeps for the duration of the call.
  input.blame = state.blame.get();
  input.lines = &state.lines;
  input.language = language_for_path(state.path);
  input.syntax_highlight = syntax_highlight;
  input.scroll = scroll;
  input.hovered_group = state.hovered_group;
  input.now_seconds = now_seconds;
  input.date_format = state.date_format.get();
  input.texts = &state.texts;
  // The blame view gets only the body, so scroll moves the rows while the header stays put.
  result.view = draw_blame_view(canvas, text, theme, result.body, input);
  return result;
}

}  // namespace gitclient
