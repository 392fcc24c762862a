/*
 * Draws the commit history list and one commit's detail panel. Each list row shows a graph dot,
 * ref badges, summary, author and date. Row geometry comes from history_metrics, so drawing and
 * hit testing share one pitch. draw_history_list records a rectangle for every commit and draws
 * only rows meeting the clip, with edges from a prepared GraphLayout. draw_history_pages does the
 * same for a paged HistoryList, recording rectangles only for the visible rows plus HISTORY_WINDOW
 * on each side and fetching edges only for the visible range. draw_commit_detail_files draws the
 * detail top down and returns its content height and clickable rectangles.
 */
#include "draw/history_view.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "draw/avatar_color.h"
#include "draw/changes_panel.h"
#include "shell/avatar.h"
#include "shell/catalogue.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

using shell::Canvas;
using shell::Color;
using shell::FontWeight;
using shell::Point;
using shell::Rect;
using shell::TextRenderer;
using shell::TextStyle;
using shell::Theme;

// List geometry.
constexpr double kGraphInset = 16;  // list left to the first lane's slot
// Lane n's centre lies 16 + 18n + 9 from the list's left: 25, 43, 61 and so on.
constexpr double kLaneSpacing = 18;
constexpr double kLaneCentre = 9;       // lane slot's left to its centre line
constexpr double kTextAfterGraph = 14;  // 8 + 6 after the last lane's slot
constexpr double kRightInset = 14;      // short id, summary and date end here
constexpr double kMinTextSpace = 12;
constexpr double kDotRadius = 5;
constexpr double kMergeDotRadius = 6.5;
constexpr double kMergeHoleRadius = 2;
constexpr double kEdgeWidth = 2;
constexpr double kSelectionBar = 3;
constexpr double kSeparatorInset = 8;
constexpr double kContentTail = 8;
constexpr double kBadgeGap = 6;
constexpr double kSelectionLift = 0.72;
constexpr double kSeparatorLift = 0.35;

constexpr TextStyle kBadgeStyle = TextStyle::ui(12, FontWeight::Semibold);
constexpr TextStyle kSummaryStyle = TextStyle::ui(13, FontWeight::Semibold);
constexpr TextStyle kAuthorStyle = TextStyle::ui(12);
constexpr TextStyle kDateStyle = TextStyle::ui(11.5);
constexpr TextStyle kShortIdStyle = TextStyle::code(12);

constexpr const char* kDatePrefix = "\u00B7  ";  // middle dot, two blanks

// Detail panel.
constexpr double kDetailInset = 20;
constexpr double kAvatarSize = 32;
constexpr double kAvatarTextX = 62;
constexpr double kEmailBelowName = 17;
constexpr double kFieldsBelowAvatar = 44;
constexpr double kFieldPitch = 22;
constexpr double kFieldValueX = 90;
constexpr double kLineAfterFields = 8;
constexpr double kBodyAfterLine = 14;
constexpr double kAfterBody = 18;
constexpr double kFilePitch = 24;
constexpr double kFilePathX = 38;
constexpr double kFilePathShorter = 80;

constexpr TextStyle kDetailSummaryStyle = TextStyle::ui(16, FontWeight::Bold);
constexpr TextStyle kDetailNameStyle = TextStyle::ui(13, FontWeight::Semibold);
constexpr TextStyle kDetailSmallStyle = TextStyle::ui(12);
constexpr TextStyle kDetailCodeStyle = TextStyle::code(12);
constexpr TextStyle kBodyStyle = TextStyle::ui(13);
constexpr TextStyle kCountsStyle = TextStyle::code(11.5);

// Marks a commit whose parents a shallow clone does not hold, in git's word.
constexpr std::string_view kShallowBoundaryBadge = "grafted";

// The distance from one row's top to the next; every y in the list is first_top plus index times
// this.
double row_pitch(const HistoryMetrics& m) {
  return m.row_height + m.row_gap;
}

// An empty part still gets its separator, so {"a", ""} joins to "a, ".
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Each edge runs from its row's dot centre to its parent row's. An edge is skipped only when its
// whole vertical span misses the visible area, so one crossing the view from far above or below is
// still drawn.
void draw_edges(Canvas& canvas, const Theme& theme, const Rect& visible, double list_left,
                double first_centre, double pitch, const GraphLayout& graph) {
  for (const GraphEdge& e : graph.edges) {
    const double y0 = first_centre + static_cast<double>(e.row) * pitch;
    const double y1 = first_centre + static_cast<double>(e.parent_row) * pitch;
    if (std::max(y0, y1) < visible.top || std::min(y0, y1) > visible.bottom) continue;
    const double x0 = lane_x(list_left, e.from_lane);
    const double x1 = lane_x(list_left, e.to_lane);
    // An edge takes the colour of the higher of its two lanes.
    const Color color = lane_color(theme, std::max(e.from_lane, e.to_lane));
    // Within one lane the edge is a straight line. A lane change becomes an S curve with both
    // control points at the vertical midpoint, so it leaves and arrives vertically.
    if (std::abs(x1 - x0) < 0.5) {
      canvas.line({x0, y0}, {x1, y1}, kEdgeWidth, color, shell::LineCap::Round);
    } else {
      const double mid = (y0 + y1) / 2;
      canvas.stroke_bezier({x0, y0}, {x0, mid}, {x1, mid}, {x1, y1}, kEdgeWidth, color,
                           shell::LineCap::Round);
    }
  }
}

// One row's horizontal bounds and top, plus the x where text begins after the graph.
struct RowFrame {
  double left;
  double right;
  double top;
  double text_x;
};

void draw_row(Canvas& canvas, const TextRenderer& text, const Theme& theme, const HistoryMetrics& m,
              const RowFrame& f, const CommitInfo& c, std::size_t lane) {
  const shell::Colors& col = theme.colors;
  const Rect row{f.left, f.top, f.right, f.top + m.row_height};
  const double centre_y = (row.top + row.bottom) / 2;

  // Dot; merges are drawn larger with a hole.
  const Point dot{lane_x(f.left, lane), centre_y};
  // Two or more parents make a merge.
  const bool merge = c.parents.size() >= 2;
  canvas.fill_circle(dot, merge ? kMergeDotRadius : kDotRadius, lane_color(theme, lane));
  // The hole is painted in the background colour, covering whatever lies under the dot.
  if (merge) canvas.fill_circle(dot, kMergeHoleRadius, col.background);

  // Short id, right-aligned.
  const std::string sid = short_id(c.id);
  const double sid_width = text.measure_styled(sid, kShortIdStyle).width;
  // The short id ends kRightInset from the right, and badges on its line must end control_gap
  // before it.
  const double sid_left = f.right - kRightInset - sid_width;
  text.draw_text_styled(canvas, sid, {sid_left, row.top + m.summary_top}, kShortIdStyle,
                        col.text_muted);

  // Badges: the first one is shortened to fit, a later one that does not fit
  // ends the line.
  const double badge_end = sid_left - theme.control_gap;
  double x = f.text_x;
  // A shallow clone's boundary commit carries git's own mark after its refs.
  std::vector<RefLabel> badges = c.refs;
  if (c.shallow_boundary)
    badges.push_back(RefLabel{std::string(kShallowBoundaryBadge), RefKind::Tag});
  for (std::size_t i = 0; i < badges.size(); ++i) {
    const RefLabel& ref = badges[i];
    const double w = badge_width(text, ref.label);
    // Badges that fit are drawn left to right with kBadgeGap between them.
    if (x + w <= badge_end) {
      x += draw_badge(canvas, text, theme, {x, row.top + m.badge_top}, m.badge_height, ref.label,
                      ref.kind) +
           kBadgeGap;
      continue;
    }
    // If even the first badge does not fit, its label is elided into the remaining room (floored
    // at 0); a later badge that does not fit just ends the line.
    if (i == 0) {
      const double room = std::max(badge_end - x - 2 * BADGE_PADDING, 0.0);
      const std::string shown = text.elide_to_width_styled(ref.label, kBadgeStyle, room);
      draw_badge(canvas, text, theme, {x, row.top + m.badge_top}, m.badge_height, shown, ref.kind);
    }
    break;
  }

  // Summary: on the second line under badges, else beside the short id.
  const bool has_badges = !badges.empty();
  // With badges, the summary drops below them and may run to the right inset, since the short id
  // stays on the badge line; without badges, it shares the short id's line and must stop before
  // it.
  const double summary_top = has_badges
                                 ? row.top + m.badge_top + m.badge_height + m.summary_after_badges
                                 : row.top + m.summary_top;
  const double summary_end = has_badges ? f.right - kRightInset : badge_end;
  const std::string summary = text.elide_to_width_styled(
      c.summary, kSummaryStyle, std::max(summary_end - f.text_x, kMinTextSpace));
  text.draw_text_styled(canvas, summary, {f.text_x, summary_top}, kSummaryStyle, col.text);

  // Author and relative date.
  const double author_top = summary_top + m.summary_height + m.author_after_summary;
  const double line_end = f.right - kRightInset;
  const std::string author = text.elide_to_width_styled(
      c.author_name, kAuthorStyle, std::max(line_end - f.text_x, kMinTextSpace));
  text.draw_text_styled(canvas, author, {f.text_x, author_top}, kAuthorStyle, col.text);
  // The date follows the drawn, possibly elided, author; when the author fills the line, the date
  // still gets at least kMinTextSpace.
  const double date_x =
      f.text_x + text.measure_styled(author, kAuthorStyle).width + theme.control_gap;
  const std::string date =
      text.elide_to_width_styled(std::string(kDatePrefix) + c.relative_date, kDateStyle,
                                 std::max(line_end - date_x, kMinTextSpace));
  text.draw_text_styled(canvas, date, {date_x, author_top}, kDateStyle, col.text_muted);

  // Separator in the middle of the gap below.
  const double sep_y = row.bottom + m.row_gap / 2;
  // A 1 px separator sits midway in the gap below the row, inset on both sides.
  canvas.fill_rect(Rect{f.left + kSeparatorInset, sep_y, f.right - kSeparatorInset, sep_y + 1},
                   col.lift(col.success, kSeparatorLift));
}

}  // namespace

// badge_top, summary_after_badges and author_after_summary are not set here and keep their
// HistoryMetrics values; the row height stacks all the parts plus a space unit and is never under
// 68.
HistoryMetrics history_metrics(const TextRenderer& text, const Theme& theme) {
  HistoryMetrics m;
  m.row_gap = theme.space_unit;
  // The badge height is the badge font's line height plus 2.5, and at least 18.
  m.badge_height = std::max(text.line_height(kBadgeStyle) + 2.5, 18.0);
  m.summary_height = text.line_height(kSummaryStyle);
  m.author_height = text.line_height(kAuthorStyle);
  m.row_height = std::max(m.badge_height + m.badge_top + m.summary_after_badges + m.summary_height +
                              m.author_after_summary + m.author_height + theme.space_unit,
                          68.0);
  return m;
}

double lane_x(double list_left, std::size_t lane) {
  return list_left + kGraphInset + kLaneSpacing * static_cast<double>(lane) + kLaneCentre;
}

// An empty graph still reserves one lane; width 3 puts text at list_left + 16 + 54 + 14 =
// list_left + 84.
double history_text_x(double list_left, std::size_t graph_width) {
  return list_left + kGraphInset +
         kLaneSpacing * static_cast<double>(std::max<std::size_t>(graph_width, 1)) +
         kTextAfterGraph;
}

// The height is rows times pitch plus a short tail, so the last row's gap counts too.
double history_content_height(std::size_t row_count, const HistoryMetrics& metrics) {
  return static_cast<double>(row_count) * row_pitch(metrics) + kContentTail;
}

Color lane_color(const Theme& theme, std::size_t lane) {
  const shell::Colors& c = theme.colors;
  // Colours cycle every six lanes, so lane 7 shares lane 1's colour.
  switch (lane % 6) {
    case 0:
      return c.lane_a;
    case 1:
      return c.success;
    case 2:
      return c.warning;
    case 3:
      return c.info;
    case 4:
      return c.lane_b;
    default:
      return c.danger;
  }
}

BadgeColors badge_colors(const Theme& theme, RefKind kind) {
  const shell::Colors& c = theme.colors;
  switch (kind) {
    case RefKind::Head:
      return {c.accent, Color::white()};
    case RefKind::LocalBranch:
      return {c.accent_soft, c.text};
    case RefKind::RemoteBranch:
      // Text in the text colour: white on the pale green read at 1.4:1.
      return {c.success.with_alpha(60), c.text};
    case RefKind::Tag:
      return {c.warning, c.background};
  }
  // Covers a kind value outside the listed cases.
  return {c.accent_soft, c.text};
}

// The width is the label's width plus BADGE_PADDING on each side; draw_row uses it to test fitting
// before drawing.
double badge_width(const TextRenderer& text, std::string_view label) {
  return text.measure_styled(label, kBadgeStyle).width + 2 * BADGE_PADDING;
}

double draw_badge(Canvas& canvas, const TextRenderer& text, const Theme& theme, Point top_left,
                  double height, std::string_view label, RefKind kind) {
  // An empty label draws nothing and takes no width.
  if (label.empty()) return 0;
  const BadgeColors colors = badge_colors(theme, kind);
  const double w = badge_width(text, label);
  // A radius of half the height makes the ends fully round.
  canvas.fill_rounded_rect(Rect::from_xywh(top_left.x, top_left.y, w, height), height / 2,
                           colors.fill);
  // The label is centred vertically in the badge.
  const double label_top = top_left.y + (height - text.line_height(kBadgeStyle)) / 2;
  text.draw_text_styled(canvas, label, {top_left.x + BADGE_PADDING, label_top}, kBadgeStyle,
                        colors.text);
  return w;
}

HistoryListResult draw_history_list(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                    const Rect& list, const std::vector<CommitInfo>& commits,
                                    const GraphLayout& graph, std::size_t selected, double scroll) {
  // Records a rectangle for every commit, including ones scrolled away, so rows[i] always matches
  // commits[i] for hit tests.
  HistoryListResult out;
  out.metrics = history_metrics(text, theme);
  const HistoryMetrics& m = out.metrics;
  const double pitch = row_pitch(m);
  const double first_top = list.top - scroll;

  out.rows.reserve(commits.size());
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const double top = first_top + static_cast<double>(i) * pitch;
    out.rows.push_back(Rect{list.left, top, list.right, top + m.row_height});
  }

  // The background fill happens before the clip guard, which then limits everything else to the
  // list.
  canvas.fill_rect(list, theme.colors.background);
  shell::ClipGuard clip(canvas, list);
  const Rect visible = canvas.clip_bounds();
  // With nothing visible or no commits, the recorded rectangles are still returned.
  if (visible.is_empty() || commits.empty()) return out;

  // The selection tint lies beneath the graph so the lanes stay unbroken
  // through the selected row.
  if (selected < commits.size() && out.rows[selected].intersects(visible)) {
    const Rect& row = out.rows[selected];
    const shell::Colors& col = theme.colors;
    canvas.fill_rect(row, col.lift(col.success, kSelectionLift));
    canvas.fill_rect(Rect{row.left, row.top, row.left + kSelectionBar, row.bottom}, col.accent);
  }

  // Edges are drawn before rows, so dots sit on top of the lines.
  draw_edges(canvas, theme, visible, list.left, first_top + m.row_height / 2, pitch, graph);

  const double text_x = history_text_x(list.left, graph.width);
  // Rows that meet the visible area form one contiguous run.
  const double first = std::floor((visible.top - first_top - m.row_height) / pitch);
  const std::size_t begin =
      first > 0 ? static_cast<std::size_t>(std::min(first, static_cast<double>(commits.size())))
                : 0;
  for (std::size_t i = begin; i < commits.size(); ++i) {
    const Rect& row = out.rows[i];
    // Rows are in order, so the first one starting at or below the visible bottom ends the loop.
    if (row.top >= visible.bottom) break;
    if (!row.intersects(visible)) continue;
    // A commit without a lane entry is drawn on lane 0.
    const std::size_t lane = i < graph.row_lanes.size() ? graph.row_lanes[i] : 0;
    draw_row(canvas, text, theme, m, RowFrame{list.left, list.right, row.top, text_x}, commits[i],
             lane);
  }
  return out;
}

HistoryListResult draw_history_pages(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                     const Rect& list, const HistoryList& history,
                                     std::size_t selected, double scroll, std::string_view loading,
                                     const std::vector<CommitInfo>* first_rows) {
  // Rows are computed on demand here, and out.rows covers only first_row up to the recorded end,
  // so rows[k] is row first_row + k.
  HistoryListResult out;
  out.metrics = history_metrics(text, theme);
  const HistoryMetrics& m = out.metrics;
  const double pitch = row_pitch(m);
  const double first_top = list.top - scroll;
  const std::size_t count = history.size();
  const auto row_rect = [&](std::size_t i) {
    const double top = first_top + static_cast<double>(i) * pitch;
    return Rect{list.left, top, list.right, top + m.row_height};
  };
  // The rows meeting the list: one contiguous run.
  const double above = std::floor((list.top - first_top - m.row_height) / pitch);
  const std::size_t begin =
      above > 0 ? static_cast<std::size_t>(std::min(above, static_cast<double>(count))) : 0;
  const double below = std::ceil((list.bottom - first_top) / pitch);
  const std::size_t end =
      below > 0 ? static_cast<std::size_t>(std::min(below + 1, static_cast<double>(count))) : 0;
  // HISTORY_WINDOW extra rows are recorded on each side of the visible run, clamped to 0 and
  // count.
  out.first_row = begin > HISTORY_WINDOW ? begin - HISTORY_WINDOW : 0;
  // max(end, begin) keeps the recorded range from ending before it starts when end is 0.
  const std::size_t recorded_end = std::min(count, std::max(end, begin) + HISTORY_WINDOW);
  out.rows.reserve(recorded_end - out.first_row);
  for (std::size_t i = out.first_row; i < recorded_end; ++i) out.rows.push_back(row_rect(i));

  canvas.fill_rect(list, theme.colors.background);
  shell::ClipGuard clip(canvas, list);
  const Rect visible = canvas.clip_bounds();
  if (visible.is_empty() || count == 0) return out;

  if (selected < count) {
    const Rect row = row_rect(selected);
    if (row.intersects(visible)) {
      const shell::Colors& col = theme.colors;
      canvas.fill_rect(row, col.lift(col.success, kSelectionLift));
      canvas.fill_rect(Rect{row.left, row.top, row.left + kSelectionBar, row.bottom}, col.accent);
    }
  }

  if (begin < end) {
    GraphLayout graph;
    // Edges are fetched only for the range from the first to the last visible row.
    graph.edges = history_edges_between(history, begin, end - 1);
    draw_edges(canvas, theme, visible, list.left, first_top + m.row_height / 2, pitch, graph);
  }
  const double text_x = history_text_x(list.left, history.width);
  for (std::size_t i = begin; i < end; ++i) {
    const Rect row = row_rect(i);
    if (row.top >= visible.bottom) break;
    if (!row.intersects(visible)) continue;
    const RowFrame frame{list.left, list.right, row.top, text_x};
    // A row covered by first_rows is drawn from that commit with the lane the history records; any
    // other row is fetched from the history and uses its own lane.
    if (first_rows != nullptr && i < first_rows->size()) {
      draw_row(canvas, text, theme, m, frame, (*first_rows)[i], history.rows[i].lane);
    } else {
      const CommitInfo c = history_commit(history, i);
      draw_row(canvas, text, theme, m, frame, c, c.lane);
    }
  }
  if (!loading.empty()) {
    // The loading text sits one gap below the last row and is drawn only when its line meets the
    // visible area.
    const double y = first_top + static_cast<double>(count) * pitch + m.row_gap;
    if (y < visible.bottom && y + m.author_height > visible.top) {
      text.draw_text_styled(canvas, loading, {history_text_x(list.left, history.width), y},
                            kAuthorStyle, theme.colors.text_muted);
    }
  }
  return out;
}

double draw_commit_detail(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                          const Rect& panel, const CommitInfo& c, double scroll) {
  // Draws with the commit's own files and default view settings, returning only the content
  // height.
  CommitFilesView files;
  files.files = &c.files;
  return draw_commit_detail_files(canvas, text, theme, panel, c, scroll, files).content_height;
}

CommitDetailResult draw_commit_detail_files(Canvas& canvas, const TextRenderer& text,
                                            const Theme& theme, const Rect& panel,
                                            const CommitInfo& c, double scroll,
                                            const CommitFilesView& view, const UiTexts& texts) {
  CommitDetailResult result;

  const shell::Colors& col = theme.colors;
  canvas.fill_rect(panel, col.surface);
  const Color edge = col.edge_on(col.surface);
  canvas.fill_rect(Rect{panel.left, panel.top, panel.left + 1, panel.bottom}, edge);

  shell::ClipGuard clip(canvas, panel);
  const double left = panel.left + kDetailInset;
  const double right = panel.right - kDetailInset;
  const double width = std::max(panel.width() - 2 * kDetailInset, 1.0);
  // Every y is offset by -scroll, so the content scrolls inside the panel's clip.
  const double top = panel.top - scroll;
  double y = top + kDetailInset;

  // Summary, wrapped.
  y += text.draw_wrapped(canvas, c.summary, {left, y}, width, kDetailSummaryStyle, col.text);

  // Author.
  const double avatar_top = y + 14;
  shell::Avatar::for_name(c.author_name, avatar_color(theme, c.author_email))
      .draw_at(canvas, text, {left, avatar_top}, kAvatarSize);
  // Name and email sit right of the avatar at a fixed x and share one elision width.
  const double name_x = panel.left + kAvatarTextX;
  const double name_room = std::max(right - name_x, kMinTextSpace);
  text.draw_text_styled(canvas,
                        text.elide_to_width_styled(c.author_name, kDetailNameStyle, name_room),
                        {name_x, avatar_top}, kDetailNameStyle, col.text);
  text.draw_text_styled(canvas,
                        text.elide_to_width_styled(c.author_email, kDetailSmallStyle, name_room),
                        {name_x, avatar_top + kEmailBelowName}, kDetailSmallStyle, col.text_muted);

  // Fields.
  y = avatar_top + kFieldsBelowAvatar;
  const double value_x = panel.left + kFieldValueX;
  const double value_room = std::max(right - value_x, kMinTextSpace);
  // Each call draws a muted label at `left` and an elided value at value_x, then moves y down one
  // pitch, so the fields stack in call order.
  auto field = [&](std::string_view label, const std::string& value, const TextStyle& style) {
    text.draw_text_styled(canvas, label, {left, y}, kDetailSmallStyle, col.text_muted);
    text.draw_text_styled(canvas, text.elide_to_width_styled(value, style, value_room),
                          {value_x, y}, style, col.text);
    y += kFieldPitch;
  };
  field(texts.field_commit, c.id, kDetailCodeStyle);
  field(texts.field_date, c.relative_date, kDetailSmallStyle);
  // The Parents and Refs lines appear only when there is something to list, so a root commit has
  // no Parents line.
  if (!c.parents.empty()) {
    std::vector<std::string> parents;
    parents.reserve(c.parents.size());
    for (const std::string& p : c.parents) parents.push_back(short_id(p));
    field(texts.field_parents, join(parents, ", "), kDetailCodeStyle);
  }
  if (!c.refs.empty()) {
    std::vector<std::string> labels;
    labels.reserve(c.refs.size());
    for (const RefLabel& r : c.refs) labels.push_back(r.label);
    field(texts.field_refs, join(labels, ", "), kDetailSmallStyle);
  }

  const double line_y = y + kLineAfterFields;
  canvas.fill_rect(Rect{left, line_y, right, line_y + 1}, edge);
  y = line_y + kBodyAfterLine;

  if (!c.body.empty()) {
    y +=
        text.draw_wrapped(canvas, c.body, {left, y}, width, kBodyStyle, col.text_soft) + kAfterBody;
  }

  const bool merge = view.parent_count >= 2;
  // With two or more parents, the note shows the 1-based number of the parent the files are
  // against. The button offers the other of the first two: parent 0 offers parent 2, any other
  // offers parent 1.
  if (merge) {
    // A merge says which parent its files are against and offers the other.
    const std::string note = shell::fill_placeholders(
        texts.merge_files_note, {{"parent", std::to_string(view.parent + 1)}});
    text.draw_text_styled(canvas, note, {left, y}, kDetailSmallStyle, col.text_soft);
    const std::string_view label =
        view.parent == 0 ? texts.against_parent_2 : texts.against_parent_1;
    const double w = text.measure_styled(label, kDetailSmallStyle).width + 2 * BADGE_PADDING;
    const double x = left + text.measure_styled(note, kDetailSmallStyle).width + kBadgeGap;
    // The button extends 3 above and below the text, and its rectangle, clipped to the panel, is
    // returned for clicks.
    const Rect button{x, y - 3, x + w, y + text.line_height(kDetailSmallStyle) + 3};
    canvas.fill_rounded_rect(button, 6, col.accent_soft);
    text.draw_text_styled(canvas, label, {x + BADGE_PADDING, y}, kDetailSmallStyle, col.text);
    result.parent_toggle = button.intersect(panel);
    y += kFilePitch;
  }
  // The status line takes the file list's place only when there are no files; with files, the
  // status is not drawn.
  if ((view.files == nullptr || view.files->empty()) && !view.status.empty()) {
    text.draw_text_styled(canvas, view.status, {left, y}, kDetailSmallStyle, col.text_muted);
    y += text.line_height(kDetailSmallStyle);
  } else if (view.files != nullptr && !view.files->empty()) {
    text.draw_text_styled(canvas, texts.changed_files, {left, y}, kDetailSmallStyle,
                          col.text_muted);
    double file_y = y;
    const double path_room = std::max(width - kFilePathShorter, kMinTextSpace);
    for (std::size_t i = 0; i < view.files->size(); ++i) {
      const ChangeEntry& f = (*view.files)[i];
      // file_y steps one pitch before each file, so the first file sits one pitch below the
      // heading.
      file_y += kFilePitch;
      // Each row is one pitch tall around its text line and spans the panel right of its 1 px
      // edge; result.file_rows gets one per file, in order.
      const Rect row{panel.left + 1,
                     file_y - (kFilePitch - text.line_height(kDetailSmallStyle)) / 2, panel.right,
                     file_y + kFilePitch / 2 + text.line_height(kDetailSmallStyle) / 2};
      if (view.selected == i) {
        canvas.fill_rect(row, col.lift(col.success, kSelectionLift));
        canvas.fill_rect(Rect{row.left, row.top, row.left + kSelectionBar, row.bottom}, col.accent);
      }
      result.file_rows.push_back(row);
      text.draw_text_styled(canvas, status_letter(f.kind), {left, file_y}, kDetailSmallStyle,
                            status_color(theme, f.kind));
      text.draw_text_styled(
          canvas,
          text.elide_to_width_styled(escape_invalid_utf8(f.path), kDetailSmallStyle, path_room),
          {panel.left + kFilePathX, file_y}, kDetailSmallStyle, col.text);
      // Counts such as "+12 -3" are right-aligned at the inset in the code style.
      const std::string counts = "+" + std::to_string(f.added) + " -" + std::to_string(f.removed);
      const double counts_w = text.measure_styled(counts, kCountsStyle).width;
      text.draw_text_styled(canvas, counts, {right - counts_w, file_y + 1}, kCountsStyle,
                            col.text_muted);
    }
    y = file_y + text.line_height(kDetailSmallStyle);
  }
  // The height is measured from the unscrolled top plus the bottom inset, so it does not depend on
  // scroll.
  result.content_height = y + kDetailInset - top;
  return result;
}

}  // namespace gitclient
