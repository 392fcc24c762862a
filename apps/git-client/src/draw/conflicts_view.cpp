/*
 * Draws the parts of the window that deal with an operation stopped on conflicts. These are the
 * "Conflicts" section at the top of the changes list, the view of one conflicted file, and the
 * warning bar naming the merge, cherry-pick, revert or rebase with its abort button.
 * conflict_lines splits the file into lines and tags each one by tracking the conflict markers.
 * draw_conflict_view tints and draws those tagged lines under a header of path, kind and
 * resolution buttons. conflict_kind_text supplies the kind wording to both the section rows and
 * the view header, and operation_text supplies the bar's sentence.
 */
#include "draw/conflicts_view.h"

#include <algorithm>
#include <cmath>

#include "draw/diff_panel.h"
#include "shell/button.h"
#include "shell/catalogue.h"
#include "shell/surface.h"

namespace gitclient {
namespace {

using shell::Button;
using shell::ButtonStyle;
using shell::Canvas;
using shell::Color;
using shell::FontWeight;
using shell::Point;
using shell::Rect;
using shell::TextRenderer;
using shell::TextStyle;
using shell::Theme;

// Pale fills of the section (as the other sections of the panel).
constexpr double kPaleLift = 0.72;
// Region rows are tinted with their colour at this alpha (a little over the diff's).
constexpr uint8_t kTintAlpha = 36;
// Marker rows a little more, so that they stand out from the regions.
constexpr uint8_t kMarkerAlpha = 44;
constexpr double kStripeWidth = 3;
const TextStyle kCode = TextStyle::code(DIFF_CODE_SIZE);

// The y at which a line of `style` is vertically centred in the band from `top` of `height`.
double centred_top(const TextRenderer& text, const TextStyle& style, double top, double height) {
  return top + (height - text.line_height(style)) / 2;
}

double label_button_width(const TextRenderer& text, std::string_view label, double size) {
  return text.measure_weighted(label, size, FontWeight::Semibold).width + 20 + 1e-6;
}

// Only the part of the row inside the visible list becomes clickable; a row lying wholly outside
// it adds no hit.
void add_hit(std::vector<ChangesHit>& hits, std::size_t index, const Rect& r, const Rect& visible) {
  const Rect cut = r.intersect(visible);
  if (!cut.is_empty())
    hits.push_back(ChangesHit{ChangesHitKind::ConflictRow, ChangeArea::Staged, index, cut});
}

// The red bold title, then a rounded pill holding the count, a control gap to its right.
void draw_header(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                 const ChangeSectionFrame& frame, std::size_t count, double top, double height) {
  const shell::Colors& c = theme.colors;
  const TextStyle title_style = TextStyle::ui(12, FontWeight::Bold);
  const double title_x = frame.panel.left + 14;
  text.draw_text_styled(canvas, frame.texts->conflicts_section,
                        Point{title_x, centred_top(text, title_style, top, height)}, title_style,
                        c.danger);
  const double title_w = text.measure_styled(frame.texts->conflicts_section, title_style).width;
  const TextStyle pill_style = TextStyle::ui(10, FontWeight::Semibold);
  const std::string number = std::to_string(count);
  const shell::Size number_size = text.measure_styled(number, pill_style);
  // 6 of padding on each side of the digits; a number 12 high gives a pill 16 high (the minimum),
  // one 15 high gives 17.5.
  const double pill_w = number_size.width + 12;
  const double pill_h = std::max(number_size.height + 2.5, 16.0);
  const double pill_left = title_x + title_w + theme.control_gap;
  const double pill_top = top + (height - pill_h) / 2;
  const Rect pill{pill_left, pill_top, pill_left + pill_w, pill_top + pill_h};
  // A radius of half the height turns the ends into full semicircles.
  canvas.fill_rounded_rect(pill, pill_h / 2, c.lift(c.danger, kPaleLift));
  text.draw_text_styled(canvas, number,
                        Point{pill.left + 6, pill_top + (pill_h - number_size.height) / 2},
                        pill_style, c.text);
}

void draw_conflict_row(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                       const ChangeSectionFrame& frame, const ConflictEntry& entry, bool selected,
                       double top, const ChangesMetrics& m) {
  const shell::Colors& c = theme.colors;
  const double L = frame.panel.left;
  const double R = frame.panel.right;
  const double H = m.entry_height;
  // A selected row gets a pale danger fill with a 3-wide solid danger stripe at its left edge.
  if (selected) {
    canvas.fill_rect(Rect{L, top, R, top + H}, c.lift(c.danger, kPaleLift + 0.1));
    canvas.fill_rect(Rect{L, top, L + 3, top + H}, c.danger);
  }
  const TextStyle letter_style = TextStyle::code(12);
  text.draw_text_styled(canvas, status_letter(ChangeKind::Conflicted),
                        Point{L + 14, centred_top(text, letter_style, top, H)}, letter_style,
                        status_color(theme, ChangeKind::Conflicted));

  // The kind, right-aligned; then the file name and its directory.
  const TextStyle kind_style = TextStyle::ui(11);
  const std::string_view kind = conflict_kind_text(entry.kind, *frame.texts);
  const double kind_w = text.measure_styled(kind, kind_style).width;
  // The kind's right edge sits 12 in from the panel; the path must stop 8 short of the kind's left
  // edge.
  const double kind_x = R - 12 - kind_w;
  text.draw_text_styled(canvas, kind, Point{kind_x, centred_top(text, kind_style, top, H)},
                        kind_style, c.text_muted);
  const double text_limit = kind_x - 8;

  const std::string_view path = entry.path;
  // npos when the path has no '/', in which case draw_path_label treats the whole path as the file
  // name.
  const std::size_t slash = path.rfind('/');
  draw_path_label(canvas, text, theme, path, slash, L + 32, text_limit, top, H);
}

}  // namespace

std::string_view conflict_kind_text(ConflictKind kind, const UiTexts& texts) {
  switch (kind) {
    case ConflictKind::BothModified:
      return texts.both_modified;
    case ConflictKind::BothAdded:
      return texts.both_added;
    case ConflictKind::DeletedByUs:
      return texts.deleted_by_us;
    case ConflictKind::DeletedByThem:
      return texts.deleted_by_them;
    case ConflictKind::AddedByUs:
      return texts.added_by_us;
    case ConflictKind::AddedByThem:
      return texts.added_by_them;
    case ConflictKind::BothDeleted:
      return texts.both_deleted;
  }
  // Reached only for a value outside the listed enumerators.
  return texts.conflicted;
}

std::string operation_text(const OperationInProgress& operation, std::string_view head_label,
                           const UiTexts& texts) {
  // An operation without a subject is described with the generic "a commit" wording.
  const std::string subject = operation.subject.empty() ? texts.a_commit : operation.subject;
  const auto fill = [&](const std::string& text) {
    return shell::fill_placeholders(text, {{"subject", subject}, {"head", head_label}});
  };
  switch (operation.kind) {
    case OperationKind::None:
      return {};
    case OperationKind::Merge:
      return fill(texts.merging);
    case OperationKind::CherryPick:
      return fill(texts.cherry_picking);
    case OperationKind::Revert:
      return fill(texts.reverting);
    case OperationKind::Rebase: {
      // A rebase falls back to the head label, not the generic wording, and uses the "onto"
      // template only when the target is known.
      const std::string_view rebased = operation.subject.empty() ? head_label : operation.subject;
      return operation.onto.empty()
                 ? shell::fill_placeholders(texts.rebasing, {{"subject", rebased}})
                 : shell::fill_placeholders(texts.rebasing_onto,
                                            {{"subject", rebased}, {"onto", operation.onto}});
    }
  }
  return {};
}

std::string_view abort_label(OperationKind kind, const UiTexts& texts) {
  switch (kind) {
    case OperationKind::Merge:
      return texts.abort_merge;
    case OperationKind::CherryPick:
      return texts.abort_cherry_pick;
    case OperationKind::Revert:
      return texts.abort_revert;
    // Rebase and None give an empty label, so draw_operation_bar draws no abort button for them.
    case OperationKind::None:
    case OperationKind::Rebase:
      break;
  }
  return {};
}

double draw_conflict_section(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                             const ChangeSectionFrame& frame,
                             std::span<const ConflictEntry> conflicts,
                             std::optional<std::size_t> selected, double top,
                             const ChangesMetrics& m, std::vector<ChangesHit>& hits) {
  // With no conflicts the section takes no space: the next section starts at the same y.
  if (conflicts.empty()) return top;
  const Rect& list = frame.list;
  const double header_h = m.section_header_height;
  // The header is drawn only when some of it overlaps the visible list vertically.
  if (top < list.bottom && top + header_h > list.top) {
    draw_header(canvas, text, theme, frame, conflicts.size(), top, header_h);
  }
  const double rows_top = top + header_h + m.entry_gap;
  const double step = m.entry_height + m.entry_gap;
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    const double row_top = rows_top + static_cast<double>(i) * step;
    // Rows are laid out downwards, so the first one starting at or below the list's bottom ends
    // the loop; rows wholly above the list are skipped.
    if (row_top >= list.bottom) break;
    if (row_top + m.entry_height <= list.top) continue;
    // An empty selection never compares equal to an index, so no row is highlighted.
    draw_conflict_row(canvas, text, theme, frame, conflicts[i], selected == i, row_top, m);
    add_hit(hits, i, Rect{frame.panel.left, row_top, frame.panel.right, row_top + m.entry_height},
            list);
  }
  // Safe from wrapping because the empty case returned earlier. With top 0, header 30, gap 4 and
  // rows 30 high, three conflicts start rows at 34, step 34, and end at 34 + 68 + 30 + 8 = 140.
  return rows_top + static_cast<double>(conflicts.size() - 1) * step + m.entry_height + 8;
}

// Each line keeps a view into `content`, so the string must outlive the result. A marker line is
// tagged Marker, and the lines after it take the region the marker opened.
std::vector<ConflictLine> conflict_lines(std::string_view content) {
  std::vector<ConflictLine> out;
  ConflictLineKind region = ConflictLineKind::Common;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // A trailing newline adds no empty last line: "a\nb\n" gives two lines.
    content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    // CRLF files lose the '\r', so the marker tests below still match them.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ConflictLineKind kind = region;
    // An opening marker starts the Ours region from any state; the base and separator markers
    // count only inside a conflict, and the closing one only after the separator.
    if (line.starts_with("<<<<<<< ")) {
      kind = ConflictLineKind::Marker;
      region = ConflictLineKind::Ours;
    } else if (region != ConflictLineKind::Common && line.starts_with("||||||| ")) {
      kind = ConflictLineKind::Marker;
      region = ConflictLineKind::Base;
    } else if (region != ConflictLineKind::Common && line == "=======") {
      kind = ConflictLineKind::Marker;
      region = ConflictLineKind::Theirs;
    } else if (region == ConflictLineKind::Theirs && line.starts_with(">>>>>>> ")) {
      kind = ConflictLineKind::Marker;
      region = ConflictLineKind::Common;
    }
    out.push_back(ConflictLine{line, kind});
  }
  return out;
}

// Ours, theirs, base and marker lines each get a colour; common lines get the plain text colour.
Color conflict_line_color(const Theme& theme, ConflictLineKind kind) {
  const shell::Colors& c = theme.colors;
  switch (kind) {
    case ConflictLineKind::Ours:
      return c.info;
    case ConflictLineKind::Theirs:
      return c.categorical(1);
    case ConflictLineKind::Base:
      return c.text_muted;
    case ConflictLineKind::Marker:
      return c.warning;
    case ConflictLineKind::Common:
      break;
  }
  return c.text;
}

ConflictViewResult draw_conflict_view(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                      const Rect& rect, const ConflictEntry& conflict,
                                      double scroll, bool buttons, bool syntax_highlight,
                                      const UiTexts& texts) {
  ConflictViewResult result;
  // An empty rect draws nothing and returns every rect empty with zero heights.
  if (rect.is_empty()) return result;
  shell::ClipGuard clip(canvas, rect);
  const shell::Colors& c = theme.colors;
  const double hh = diff_header_height(text);
  const Rect header{rect.left, rect.top, rect.right, rect.top + hh};
  result.header_height = hh;
  // The body starts under the header, clamped so that it is empty rather than inverted when the
  // rect is shorter than the header.
  result.body = Rect{rect.left, std::min(header.bottom, rect.bottom), rect.right, rect.bottom};
  canvas.fill_rect(header, c.surface);
  canvas.line(Point{header.left, header.bottom - 0.5}, Point{header.right, header.bottom - 0.5}, 1,
              c.edge_on(c.surface));

  // Buttons, right to left: Mark resolved, Take theirs, Take ours.
  double right = rect.right - 12;
  // Without buttons, `right` stays at the 12 inset and the title gets the header's whole width.
  if (buttons) {
    struct Part {
      std::string_view label;
      ButtonStyle style;
      Rect* out;
    };
    const Part parts[] = {{texts.mark_resolved, ButtonStyle::Emphasised, &result.mark_resolved},
                          {texts.take_theirs, ButtonStyle::Plain, &result.take_theirs},
                          {texts.take_ours, ButtonStyle::Plain, &result.take_ours}};
    // Placed right to left in array order, each a control gap left of the previous one; the
    // returned rects are cut to the view.
    for (const Part& p : parts) {
      const Rect button{right - label_button_width(text, p.label, 11.5), header.top + 6, right,
                        header.bottom - 6};
      Button{std::string(p.label), p.style, 11.5, FontWeight::Semibold, 6}.paint(canvas, text,
                                                                                 theme, button);
      *p.out = button.intersect(rect);
      right = button.left - theme.control_gap;
    }
  }

  // Title: the path, then the kind.
  const TextStyle title_style = TextStyle::ui(13, FontWeight::Semibold);
  const TextStyle kind_style = TextStyle::ui(11.5);
  const std::string_view kind = conflict_kind_text(conflict.kind, texts);
  const double kind_w = text.measure_styled(kind, kind_style).width;
  // The title is kept clear of the buttons, the kind and its 10 gap, but is given at least 40 even
  // when they leave less.
  const double title_limit = std::max(right - 12 - kind_w - 10 - (rect.left + 16), 40.0);
  const std::string title = text.elide_to_width_styled(conflict.path, title_style, title_limit);
  text.draw_text_styled(canvas, title,
                        Point{rect.left + 16, centred_top(text, title_style, header.top, hh)},
                        title_style, c.text);
  // An elided-away path measures as 0, so the kind then starts 10 past the title inset.
  const double title_w = title.empty() ? 0 : text.measure_styled(title, title_style).width;
  text.draw_text_styled(
      canvas, kind,
      Point{rect.left + 16 + title_w + 10, centred_top(text, kind_style, header.top, hh)},
      kind_style, c.danger);

  const Rect& body = result.body;
  // A header-only view draws no body, and content_height stays 0.
  if (body.is_empty()) return result;
  shell::ClipGuard body_clip(canvas, body);
  canvas.fill_rect(body, c.background);
  const Point message_at{body.left + 24, body.top + 24};
  // Binary takes precedence over missing, and missing over empty content; these files show one
  // muted message and report no content height.
  if (conflict.binary || conflict.missing || conflict.content.empty()) {
    const std::string_view message = conflict.binary    ? texts.conflict_binary
                                     : conflict.missing ? texts.conflict_missing
                                                        : texts.conflict_empty;
    text.draw_text(canvas, message, message_at, 14, c.text_muted);
    return result;
  }

  const std::vector<ConflictLine> lines = conflict_lines(conflict.content);
  const DiffMetrics m = diff_metrics_for(static_cast<uint32_t>(lines.size()), text, theme);
  const double rh = m.row_height;
  // Every line plus 8 below the last one, for the caller's scroll range.
  result.content_height = static_cast<double>(lines.size()) * rh + 8;
  // A NaN or infinite scroll is treated as 0, so the row arithmetic below stays finite.
  if (!std::isfinite(scroll)) scroll = 0;
  const double origin = body.top - scroll;
  const double number_right = body.left + m.old_number_right;
  const double code_left = body.left + m.old_number_right + 16;
  const std::string_view language = language_for_path(conflict.path);
  std::vector<SyntaxToken> scratch;
  std::size_t first = 0;
  if (rh > 0 && origin < body.top) {
    first = static_cast<std::size_t>(std::max(0.0, std::floor((body.top - origin) / rh)));
  }
  for (std::size_t i = first; i < lines.size(); ++i) {
    const double top = origin + static_cast<double>(i) * rh;
    if (top >= body.bottom) break;
    const ConflictLine& line = lines[i];
    const Rect row{body.left, top, body.right, top + rh};
    const Color color = conflict_line_color(theme, line.kind);
    // Common lines get no fill. Base lines get the surface fill, while marker and side lines get
    // their colour at low alpha. Every non-common line has a 3-wide stripe in its full colour.
    if (line.kind != ConflictLineKind::Common) {
      canvas.fill_rect(row,
                       line.kind == ConflictLineKind::Base
                           ? c.surface
                           : color.with_alpha(line.kind == ConflictLineKind::Marker ? kMarkerAlpha
                                                                                    : kTintAlpha));
      canvas.fill_rect(Rect{row.left, row.top, row.left + kStripeWidth, row.bottom}, color);
    }
    const double text_top = top + m.text_dy;
    // Numbers are 1-based and right-aligned against the number column, with a one-pixel rule
    // between the numbers and the code.
    const std::string number = std::to_string(i + 1);
    const double nw = text.measure_styled(number, kCode).width;
    text.draw_text_styled(canvas, number, Point{number_right - nw, text_top}, kCode, c.text_muted);
    canvas.line(Point{code_left - m.pad, top}, Point{code_left - m.pad, top + rh}, 1, c.border);
    // Markers are drawn bold in the warning colour and never syntax-highlighted. Base lines are
    // also never highlighted and draw in the muted colour.
    if (line.kind == ConflictLineKind::Marker) {
      text.draw_text_styled(canvas, line.text, Point{code_left, text_top},
                            TextStyle::code(DIFF_CODE_SIZE, FontWeight::Bold), color);
    } else {
      // `scratch` is passed to every line's draw_code_line call.
      draw_code_line(canvas, text, theme, line.text, language, Point{code_left, text_top},
                     syntax_highlight && line.kind != ConflictLineKind::Base,
                     line.kind == ConflictLineKind::Base ? c.text_muted : c.text, scratch);
    }
  }
  return result;
}

// The same formula as the choice band: the semibold message line plus 16, never under 40.
double operation_bar_height(const TextRenderer& text) {
  return std::max(text.line_height(TextStyle::ui(12.5, FontWeight::Semibold)) + 16, 40.0);
}

OperationBarResult draw_operation_bar(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                      const Rect& bar, const OperationInProgress& operation,
                                      std::string_view head_label, double reserved_right,
                                      const UiTexts& texts) {
  OperationBarResult result;
  result.bar = bar;
  // The text is filled in before the empty-bar check, so a caller gets it even when nothing is
  // drawn.
  result.text = operation_text(operation, head_label, texts);
  if (bar.is_empty()) return result;
  const shell::Colors& c = theme.colors;
  canvas.fill_rect(bar, c.lift(c.warning, 0.82));
  canvas.fill_rect(Rect{bar.left, bar.bottom - 1, bar.right, bar.bottom}, c.edge_on(c.surface));
  // `reserved_right` keeps that much of the bar's right end free, beyond the 20 inset.
  double right = bar.right - 20 - reserved_right;
  const std::string_view abort = abort_label(operation.kind, texts);
  // The destructive abort button appears only for merge, cherry-pick and revert; the message then
  // ends a control gap to its left.
  if (!abort.empty()) {
    const Rect button{right - label_button_width(text, abort, 12), bar.top + 6, right,
                      bar.bottom - 6};
    Button{std::string(abort), ButtonStyle::Destructive, 12, FontWeight::Semibold, 6}.paint(
        canvas, text, theme, button);
    result.abort_button = button;
    right = button.left - theme.control_gap;
  }
  const TextStyle style = TextStyle::ui(12.5, FontWeight::Semibold);
  const double left = bar.left + 20;
  const std::string shown =
      text.elide_to_width_styled(result.text, style, std::max(right - left, theme.min_text_width));
  const double top = centred_top(text, style, bar.top, bar.height());
  text.draw_text_styled(canvas, shown, Point{left, top}, style, c.text);
  // At least 1 wide, so the label rect is never empty or inverted when the button crowds the
  // message.
  result.label = Rect{left, bar.top, std::max(right, left + 1), bar.bottom};
  return result;
}

}  // namespace gitclient
