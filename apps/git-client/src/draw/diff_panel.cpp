#include "draw/diff_panel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "diff/diff_header.h"
#include "draw/diff_emphasis.h"
#include "draw/hunk_buttons.h"
#include "shell/button.h"
#include "shell/catalogue.h"
#include "support/utf8.h"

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

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kRenameArrow = "  \u2192  ";
constexpr std::string_view kMinusSign = "\u2212";

// Added and removed rows are tinted with their role colour at this alpha.
constexpr uint8_t kTintAlpha = 28;

// Logical pixels on either side of a one-pixel rule that its device pixels
// may cover, at any scale.
constexpr double kRuleMargin = 2;

const TextStyle kCode = TextStyle::code(DIFF_CODE_SIZE);

// Decimal text of a line number, without allocating.
struct NumberText {
  char buf[16];
  std::size_t len = 0;
  explicit NumberText(uint32_t n) {
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    len = static_cast<std::size_t>(r.ptr - buf);
  }
  std::string_view view() const { return {buf, len}; }
};

bool is_white_space(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A one-pixel horizontal line across [left, right] centred on y.
void hline(Canvas& canvas, double left, double right, double y, Color c) {
  canvas.line(Point{left, y}, Point{right, y}, 1, c);
}

// A one-pixel vertical line from top to bottom centred on x.
void vline(Canvas& canvas, double x, double top, double bottom, Color c) {
  canvas.line(Point{x, top}, Point{x, bottom}, 1, c);
}

// The edge lines on top and bottom of the band behind a hunk header (whose
// surface is filled with the rows' backgrounds).
void hunk_band_edges(Canvas& canvas, const Theme& theme, const Rect& r) {
  const Color edge = theme.colors.edge_on(theme.colors.surface);
  hline(canvas, r.left, r.right, r.top + 0.5, edge);
  hline(canvas, r.left, r.right, r.bottom - 0.5, edge);
}

// The rows' backgrounds, filled before their contents: rows of one colour
// next to each other are filled as one rectangle (and so is the rule over
// them), so every pixel is filled once and with few calls.
class BackgroundRuns {
 public:
  BackgroundRuns(Canvas& canvas, double left, double right, double rule_x = 0)
      : canvas_(canvas), left_(left), right_(right), rule_x_(rule_x) {}
  ~BackgroundRuns() { flush(); }
  BackgroundRuns(const BackgroundRuns&) = delete;
  BackgroundRuns& operator=(const BackgroundRuns&) = delete;

  // A row from `top` to `bottom` (the next row's top) in `back`, with the
  // rule at rule_x in `rule` when given.
  void add(double top, double bottom, Color back, std::optional<Color> rule = std::nullopt) {
    if (open_ && back == back_ && rule == rule_ && top == bottom_) {
      bottom_ = bottom;
      return;
    }
    flush();
    open_ = true;
    top_ = top;
    bottom_ = bottom;
    back_ = back;
    rule_ = rule;
  }
  void flush() {
    if (!open_) return;
    open_ = false;
    canvas_.fill_rect(Rect{left_, top_, right_, bottom_}, back_);
    if (rule_) vline(canvas_, rule_x_, top_, bottom_, *rule_);
  }

 private:
  Canvas& canvas_;
  double left_;
  double right_;
  double rule_x_;
  bool open_ = false;
  double top_ = 0;
  double bottom_ = 0;
  Color back_;
  std::optional<Color> rule_;
};

// Draws a line number right-aligned to `right`.
void draw_number(Canvas& canvas, const TextRenderer& text, const Theme& theme, uint32_t n,
                 double right, double top) {
  const NumberText s(n);
  const double w = text.measure_styled(s.view(), kCode).width;
  text.draw_text_styled(canvas, s.view(), Point{right - w, top}, kCode, theme.colors.text_muted);
}

// The first row index whose bottom lies below `top` when row 0 starts at
// `origin`, and the rows run downwards `height` apart.
std::size_t first_visible_row(double origin, double top, double height) {
  if (!(height > 0) || origin >= top) return 0;
  const double k = std::floor((top - origin) / height);
  if (!(k > 0)) return 0;
  if (k >= 1e15) return static_cast<std::size_t>(1e15);
  std::size_t i = static_cast<std::size_t>(k);
  // Guard against rounding: step back while the previous row still shows.
  while (i > 0 && origin + static_cast<double>(i) * height > top) --i;
  return i;
}

// Whether row `i` (from `origin`, rows `rh` apart) covers on the device
// exactly the pixels of its background, which reaches the next row's top,
// and no row drawn before it reaches into it: the rows' fills, cut at
// top + rh, meet their backgrounds unless rounding puts them a device pixel
// apart.
bool row_meets_background(const Canvas& canvas, double origin, std::size_t i, double rh) {
  const double s = canvas.scale();
  const auto device = [s](double v) { return std::round(v * s); };
  // A row's fills end at top + rh, or at top plus its cell's height.
  const auto ends_at = [&](double top, double next_top) {
    const double end = device(next_top);
    return device(top + rh) == end && device(top + ((top + rh) - top)) == end;
  };
  const double top = origin + static_cast<double>(i) * rh;
  if (!ends_at(top, origin + static_cast<double>(i + 1) * rh)) return false;
  return i == 0 || ends_at(origin + static_cast<double>(i - 1) * rh, top);
}

// The area of a row's code text where its background is still plain (filled
// in `back` and not drawn on), for the changed words' tint.
std::optional<PlainBackground> plain_text_background(const Canvas& canvas, double origin,
                                                     std::size_t i, double rh, double left,
                                                     double right, Color back) {
  if (!row_meets_background(canvas, origin, i, rh)) return std::nullopt;
  return PlainBackground{Rect{left, origin + static_cast<double>(i) * rh, right,
                              origin + static_cast<double>(i + 1) * rh},
                         back};
}

// A button width: the label's width plus 20. The tiny excess keeps the
// label from being elided by rounding when the button is placed by its right
// edge.
double label_button_width(const TextRenderer& text, std::string_view label, double size) {
  return text.measure_weighted(label, size, FontWeight::Semibold).width + 20 + 1e-6;
}

// Where the code text of a row starts, and what it is drawn with.
struct CodeRowContext {
  const FileDiff& diff;
  DiffPanelCache* cache;
  CodeColumnsStyle style;
  // The diff's changed words, found as rows are drawn (null: none drawn).
  LazyWordChanges* words = nullptr;
};

// Draws the code text of `row` with its first column at `left`, clipped to
// [clip_left, clip_right) across the row.
void draw_row_text(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                   const CodeRowContext& ctx, const DiffRow& row, double left, double clip_left,
                   double clip_right, double top, double text_top, double rh,
                   std::vector<SyntaxToken>& scratch, const PlainBackground* plain = nullptr) {
  const DiffLine& line = ctx.diff.lines[row.line];
  if (row.end <= row.begin) return;
  shell::ClipGuard clip(canvas, Rect{clip_left, top, clip_right, top + rh});
  CodeColumnsStyle style = ctx.style;
  if (style.show_whitespace && line.kind == DiffLineKind::Added) {
    style.trailing_from = trailing_white_space(line.text);
  }
  const std::vector<ColumnMark>* marks = ctx.cache != nullptr && row.begin == 0
                                             ? ctx.cache->marks(ctx.diff, row.line, style.tab_width)
                                             : nullptr;
  // Changed words: a stronger tint behind the parts that differ from the paired line.
  if (ctx.words != nullptr &&
      (line.kind == DiffLineKind::Removed || line.kind == DiffLineKind::Added) &&
      line.text.size() <= LONG_LINE_BYTES) {
    draw_changed_words(canvas, theme, line, ctx.words->for_line(ctx.diff, row.line), row, left, top,
                       top + rh, style.tab_width, style.advance, plain);
  }
  draw_code_columns(canvas, text, theme, line.text, row.begin, row.end, row.column, left, text_top,
                    top, rh, style, marks, scratch);
}

// Fills the body above `painted_top` and below `painted_bottom` (all of it
// when no row was painted) with the background.
void fill_around_rows(Canvas& canvas, const Theme& theme, const Rect& body,
                      std::optional<double> painted_top, double painted_bottom) {
  const Color bg = theme.colors.background;
  if (!painted_top) {
    canvas.fill_rect(body, bg);
    return;
  }
  if (*painted_top > body.top)
    canvas.fill_rect(Rect{body.left, body.top, body.right, *painted_top}, bg);
  if (painted_bottom < body.bottom)
    canvas.fill_rect(Rect{body.left, painted_bottom, body.right, body.bottom}, bg);
}

void draw_unified(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& body,
                  const FileDiff& diff, const DiffMetrics& m, const DiffBodyOptions& options,
                  const std::vector<DiffRow>& rows, double advance, DiffPanelCache* cache,
                  LazyWordChanges* words, std::vector<HunkButton>& buttons) {
  const shell::Colors& c = theme.colors;
  const double origin = body.top - options.scroll;
  const double rh = m.row_height;
  // Tints blended with the background once: each row fills its own
  // background, so no pixel of the body is filled twice.
  const Color added_back = canvas.blend(c.background, c.success.with_alpha(kTintAlpha));
  const Color removed_back = canvas.blend(c.background, c.danger.with_alpha(kTintAlpha));
  const double code_left = body.left + m.code_x;
  const double hscroll = options.wrap_lines ? 0 : options.hscroll;
  std::vector<SyntaxToken> scratch;
  CodeRowContext ctx{diff, cache, {}, words};
  ctx.style.language = diff.language;
  ctx.style.syntax = options.syntax_highlight;
  ctx.style.plain = c.text;
  ctx.style.tab_width = options.tab_width;
  ctx.style.advance = advance;
  ctx.style.show_whitespace = options.show_whitespace;

  // The rows shown, [first, last), and their backgrounds first: they run
  // without a seam from `painted_top` to `painted_bottom` (each reaches the
  // next row's top, whatever the rounding); the body above and below is
  // filled around them.
  const std::size_t first = first_visible_row(origin, body.top, rh);
  std::size_t last = first;
  std::optional<double> painted_top;
  {
    BackgroundRuns backs(canvas, body.left, body.right);
    for (; last < rows.size(); ++last) {
      const double top = origin + static_cast<double>(last) * rh;
      if (top >= body.bottom) break;
      if (top + rh <= body.top) continue;
      if (!painted_top) painted_top = top;
      Color back = c.background;
      switch (diff.lines[rows[last].line].kind) {
        case DiffLineKind::Added:
          back = added_back;
          break;
        case DiffLineKind::Removed:
          back = removed_back;
          break;
        case DiffLineKind::Meta:
        case DiffLineKind::HunkHeader:
          back = c.surface;
          break;
        case DiffLineKind::Context:
          break;
      }
      backs.add(top, origin + static_cast<double>(last + 1) * rh, back);
    }
  }
  fill_around_rows(canvas, theme, body, painted_top, origin + static_cast<double>(last) * rh);

  for (std::size_t i = first; i < last; ++i) {
    const double top = origin + static_cast<double>(i) * rh;
    if (top + rh <= body.top) continue;
    const DiffRow& drow = rows[i];
    const DiffLine& line = diff.lines[drow.line];
    const Rect row{body.left, top, body.right, top + rh};
    if (line.kind == DiffLineKind::HunkHeader) hunk_band_edges(canvas, theme, row);
    // Staging lines: picked rows are tinted, drawn rows recorded, and the
    // picked hunk's header carries the line buttons instead of its own.
    if (options.picked && is_picked_line(diff, *options.picked, drow.line))
      tint_picked_row(canvas, theme, row);
    if (options.rows != nullptr) {
      options.rows->push_back(DiffRowHit{drow.line, row.intersect(body)});
    }
    const bool line_buttons = options.picked && options.line_buttons != nullptr &&
                              line.kind == DiffLineKind::HunkHeader && !options.read_only &&
                              line.hunk == options.picked->hunk;

    double text_limit = body.right;
    if (line_buttons) {
      text_limit =
          draw_line_buttons(canvas, text, theme, row, body,
                            {options.staged, options.lines_armed, options.busy, options.texts},
                            *options.line_buttons) -
          theme.control_gap;
    }
    if (line.kind == DiffLineKind::HunkHeader && !options.read_only && !line_buttons) {
      const HunkButtonsPlace place = place_hunk_buttons(text, theme, row, line.hunk, options);
      paint_hunk_buttons(canvas, text, theme, place, options, body, buttons);
      text_limit = place.text_limit;
    }

    const double text_top = top + m.text_dy;
    // A wrapped line's further rows carry no numbers and no marker.
    if (!drow.continuation) {
      if (line.has_old) {
        draw_number(canvas, text, theme, line.old_number, body.left + m.old_number_right, text_top);
      }
      if (line.has_new) {
        draw_number(canvas, text, theme, line.new_number, body.left + m.new_number_right, text_top);
      }
    }
    vline(canvas, code_left - m.pad, top, top + rh, c.border);

    if (!drow.continuation) {
      switch (line.kind) {
        case DiffLineKind::Added:
          text.draw_text_styled(canvas, "+", Point{code_left, text_top}, kCode, c.success);
          break;
        case DiffLineKind::Removed:
          text.draw_text_styled(canvas, "-", Point{code_left, text_top}, kCode, c.danger);
          break;
        default:
          break;  // a blank marker draws nothing
      }
    }

    switch (line.kind) {
      case DiffLineKind::HunkHeader: {
        const std::string shown = elide_end(text, line.text, kCode, text_limit - code_left);
        text.draw_text_styled(canvas, shown, Point{code_left, text_top}, kCode, c.info);
        break;
      }
      case DiffLineKind::Meta:
        text.draw_text_styled(canvas, line.text, Point{code_left, text_top}, kCode, c.text_muted);
        break;
      default: {
        // The text column scrolls sideways under a still gutter.
        const double text_left = code_left + 14;
        // The code text's background is the row's own unless the row is picked.
        std::optional<PlainBackground> plain;
        if (!(options.picked && is_picked_line(diff, *options.picked, drow.line))) {
          const Color back = line.kind == DiffLineKind::Added     ? added_back
                             : line.kind == DiffLineKind::Removed ? removed_back
                                                                  : c.background;
          plain = plain_text_background(canvas, origin, i, rh, text_left, body.right, back);
        }
        draw_row_text(canvas, text, theme, ctx, drow, text_left - hscroll, text_left, body.right,
                      top, text_top, rh, scratch, plain ? &*plain : nullptr);
        break;
      }
    }
  }
}

// The left of a side-by-side cell's code text, from the cell's left edge.
double split_text_offset(const DiffMetrics& m) {
  return m.old_number_right + m.pad + 10;
}

// Draws `row` (a stretch of one line) in one cell of the side-by-side layout.
void draw_split_cell(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& cell,
                     const CodeRowContext& ctx, const DiffRow& row, bool left_side,
                     const DiffMetrics& m, double hscroll, std::vector<SyntaxToken>& scratch,
                     double text_limit, const PlainBackground* plain) {
  const shell::Colors& c = theme.colors;
  const DiffLine& line = ctx.diff.lines[row.line];
  // The cell's background (its tint included) is painted by draw_split.
  if (line.kind == DiffLineKind::HunkHeader) hunk_band_edges(canvas, theme, cell);

  const double text_top = cell.top + m.text_dy;
  // A wrapped line's further rows carry no number.
  const std::optional<uint32_t> number = left_side ? line.old_line() : line.new_line();
  if (number && !row.continuation) {
    draw_number(canvas, text, theme, *number, cell.left + m.old_number_right + m.pad, text_top);
  }
  const Point at{cell.left + split_text_offset(m), text_top};
  switch (line.kind) {
    case DiffLineKind::HunkHeader:
      if (text_limit < cell.right) {
        // Cut short before the hunk buttons of the cell.
        text.draw_text_styled(canvas, elide_end(text, line.text, kCode, text_limit - at.x), at,
                              kCode, c.info);
      } else {
        text.draw_text_styled(canvas, line.text, at, kCode, c.info);
      }
      break;
    case DiffLineKind::Meta:
      text.draw_text_styled(canvas, line.text, at, kCode, c.text_muted);
      break;
    default:
      draw_row_text(canvas, text, theme, ctx, row, at.x - hscroll, at.x, cell.right, cell.top,
                    text_top, cell.height(), scratch, plain);
      break;
  }
}

void draw_split(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& body,
                const FileDiff& diff, const std::vector<SplitLayoutRow>& rows, const DiffMetrics& m,
                const DiffBodyOptions& options, double advance, DiffPanelCache* cache,
                LazyWordChanges* words, std::vector<HunkButton>& buttons) {
  const shell::Colors& c = theme.colors;
  const double mid = body.left + body.width() / 2;
  const double origin = body.top - options.scroll;
  const double rh = m.row_height;
  const double hscroll = options.wrap_lines ? 0 : options.hscroll;
  const std::size_t first = first_visible_row(origin, body.top, rh);
  // The rows shown, [first, last): each cell paints its own background, the
  // body above and below them is filled here.
  std::size_t last = first;
  std::optional<double> painted_top;
  while (last < rows.size()) {
    const double top = origin + static_cast<double>(last) * rh;
    if (top >= body.bottom) break;
    if (!painted_top && top + rh > body.top) painted_top = top;
    ++last;
  }
  const double painted_bottom = origin + static_cast<double>(last) * rh;
  fill_around_rows(canvas, theme, body, painted_top, painted_bottom);
  // The rule between the halves: under the cells' tints, covered by hunk
  // headers. Drawn with each cell (its tint blended on it), and here where
  // no row is.
  if (!painted_top) {
    vline(canvas, mid, body.top, body.bottom, c.border);
  } else {
    if (*painted_top > body.top) vline(canvas, mid, body.top, *painted_top, c.border);
    if (painted_bottom < body.bottom) vline(canvas, mid, painted_bottom, body.bottom, c.border);
  }
  const Color removed_tint = c.danger.with_alpha(kTintAlpha);
  const Color added_tint = c.success.with_alpha(kTintAlpha);
  const Color removed_back = canvas.blend(c.background, removed_tint);
  const Color added_back = canvas.blend(c.background, added_tint);
  const Color removed_rule = canvas.blend(c.border, removed_tint);
  const Color added_rule = canvas.blend(c.border, added_tint);
  std::vector<SyntaxToken> scratch;
  CodeRowContext ctx{diff, cache, {}, words};
  ctx.style.language = diff.language;
  ctx.style.syntax = options.syntax_highlight;
  ctx.style.plain = theme.colors.text;
  ctx.style.tab_width = options.tab_width;
  ctx.style.advance = advance;
  ctx.style.show_whitespace = options.show_whitespace;
  // One side at a time, each clipped to its half, so that a long line on the
  // left never runs into the right cell. Cells never overlap, so the order
  // of drawing does not matter.
  for (const bool left_side : {true, false}) {
    const Rect half = left_side ? Rect{body.left, body.top, mid, body.bottom}
                                : Rect{mid, body.top, body.right, body.bottom};
    shell::ClipGuard clip(canvas, half);
    {
      // The cells' backgrounds first, each reaching the next row's top.
      BackgroundRuns backs(canvas, half.left, half.right, mid);
      for (std::size_t i = first; i < last; ++i) {
        const double top = origin + static_cast<double>(i) * rh;
        if (top + rh <= body.top) continue;
        const double next_top = origin + static_cast<double>(i + 1) * rh;
        const std::optional<DiffRow>& piece = left_side ? rows[i].left : rows[i].right;
        const DiffLineKind kind = piece ? diff.lines[piece->line].kind : DiffLineKind::Context;
        if (kind == DiffLineKind::HunkHeader || kind == DiffLineKind::Meta) {
          backs.add(top, next_top, c.surface);
        } else if (kind == DiffLineKind::Removed && left_side) {
          backs.add(top, next_top, removed_back, removed_rule);
        } else if (kind == DiffLineKind::Added && !left_side) {
          backs.add(top, next_top, added_back, added_rule);
        } else {
          backs.add(top, next_top, c.background, c.border);
        }
      }
    }
    for (std::size_t i = first; i < last; ++i) {
      const double top = origin + static_cast<double>(i) * rh;
      if (top + rh <= body.top) continue;
      const std::optional<DiffRow>& piece = left_side ? rows[i].left : rows[i].right;
      if (!piece) continue;
      // Staging lines: picked cells are tinted and drawn cells recorded; the
      // picked hunk's header carries the line buttons on the right, in
      // place of the hunk buttons.
      const Rect cell{half.left, top, half.right, top + rh};
      const DiffLine& line = diff.lines[piece->line];
      const bool header = line.kind == DiffLineKind::HunkHeader;
      if (options.rows != nullptr && !header)
        options.rows->push_back(DiffRowHit{piece->line, cell.intersect(body)});
      const bool line_buttons = options.picked && options.line_buttons != nullptr && header &&
                                !left_side && !options.read_only &&
                                line.hunk == options.picked->hunk;
      // The right cell of a hunk header carries the hunk buttons, as the unified row does.
      std::optional<HunkButtonsPlace> place;
      if (!left_side && header && !options.read_only && !line_buttons) {
        place = place_hunk_buttons(text, theme, cell, line.hunk, options);
      }
      // The code text's background: the cell's own, short of the rule
      // between the halves (drawn on the left cells' right edge).
      const Color back = line.kind == DiffLineKind::Removed && left_side  ? removed_back
                         : line.kind == DiffLineKind::Added && !left_side ? added_back
                                                                          : c.background;
      const std::optional<PlainBackground> plain =
          plain_text_background(canvas, origin, i, rh, cell.left + split_text_offset(m),
                                left_side ? mid - kRuleMargin : cell.right, back);
      draw_split_cell(canvas, text, theme, cell, ctx, *piece, left_side, m, hscroll, scratch,
                      place ? place->text_limit : cell.right, plain ? &*plain : nullptr);
      if (place) paint_hunk_buttons(canvas, text, theme, *place, options, half, buttons);
      if (options.picked && is_picked_line(diff, *options.picked, piece->line))
        tint_picked_row(canvas, theme, cell);
      if (line_buttons) {
        draw_line_buttons(canvas, text, theme, cell, body,
                          {options.staged, options.lines_armed, options.busy, options.texts},
                          *options.line_buttons);
      }
    }
  }
}

DiffMetrics metrics_of(const FileDiff& diff, const TextRenderer& text, const Theme& theme,
                       DiffPanelCache* cache) {
  const uint32_t largest =
      cache != nullptr ? cache->largest_line_number(diff) : largest_line_number(diff);
  return diff_metrics_for(largest, text, theme);
}

}  // namespace

int line_number_digits(uint32_t largest_line) {
  int digits = 1;
  for (uint32_t n = largest_line; n >= 10; n /= 10) ++digits;
  return std::max(digits, 2);
}

DiffMetrics diff_metrics_for(uint32_t largest_line, const TextRenderer& text, const Theme& theme) {
  DiffMetrics m;
  const double h = text.measure_styled("M", kCode).height;
  m.row_height = std::max(h + 2, 18.0);
  m.text_dy = (m.row_height - h) / 2;
  const std::string zeros(static_cast<std::size_t>(line_number_digits(largest_line)), '0');
  const double w = text.measure_styled(zeros, kCode).width;
  const double p = theme.space_unit;
  m.old_number_right = std::max(2 * p + w, 40.0);
  m.new_number_right = m.old_number_right + std::max(2 * p + w, 44.0);
  m.code_x = std::max(3 * p + m.new_number_right, 96.0);
  m.pad = p;
  return m;
}

DiffMetrics diff_metrics(const FileDiff& diff, const TextRenderer& text, const Theme& theme) {
  return diff_metrics_for(largest_line_number(diff), text, theme);
}

double diff_content_height(const FileDiff& diff, const DiffMetrics& metrics) {
  const std::size_t rows = diff.lines.size() - leading_meta_lines(diff);
  return static_cast<double>(rows) * metrics.row_height + 8;
}

double diff_content_height(const FileDiff& diff, const DiffMetrics& metrics, bool split,
                           DiffPanelCache* cache) {
  if (!split) return diff_content_height(diff, metrics);
  const std::size_t all =
      cache != nullptr ? cache->split_rows(diff).size() : pair_split_rows(diff).size();
  const std::size_t rows = all - std::min(leading_meta_lines(diff), all);
  return static_cast<double>(rows) * metrics.row_height + 8;
}

double code_advance(const TextRenderer& text) {
  return text.measure_styled("0000000000", kCode).width / 10;
}

uint32_t wrap_columns_for(double body_width, const DiffMetrics& metrics, double advance) {
  // The text starts 14 right of the marker and keeps a pad from the edge.
  const double room = body_width - metrics.code_x - 14 - 2 * metrics.pad;
  if (!(advance > 0) || !(room > 0)) return 8;
  return static_cast<uint32_t>(std::max(8.0, std::floor(room / advance)));
}

uint32_t split_wrap_columns_for(double body_width, const DiffMetrics& metrics, double advance) {
  // Each half's text starts after its number and keeps a pad from the edge.
  const double room = body_width / 2 - split_text_offset(metrics) - 2 * metrics.pad;
  if (!(advance > 0) || !(room > 0)) return 8;
  return static_cast<uint32_t>(std::max(8.0, std::floor(room / advance)));
}

DiffRowLayout unified_rows_for(const FileDiff& diff, const DiffBodyOptions& options,
                               const DiffMetrics& metrics, double body_width, double advance) {
  const uint32_t wrap = options.wrap_lines ? wrap_columns_for(body_width, metrics, advance) : 0;
  return layout_unified_rows(diff, clamp_tab_width(options.tab_width), wrap);
}

double diff_header_height(const TextRenderer& text) {
  return std::max(text.line_height(TextStyle::ui(13, FontWeight::Semibold)) + 18, 36.0);
}

std::string elide_end(const TextRenderer& text, std::string_view s, const TextStyle& style,
                      double limit) {
  if (s.empty() || !(limit > 0)) return {};
  if (text.measure_styled(s, style).width <= limit) return std::string(s);
  const double e = text.measure_styled(kEllipsis, style).width;
  if (limit < e) return std::string(kEllipsis);
  const double budget = limit - e;

  // Byte offsets of the character boundaries: 0, ..., s.size().
  std::vector<std::size_t> bounds{0};
  for (std::size_t pos = 0; pos < s.size();) {
    utf8_next(s, pos);
    bounds.push_back(pos);
  }
  // The longest run of whole characters from the start that fits the budget
  // (a prefix never narrows as it grows, so the scan is a search).
  std::size_t lo = 0;
  std::size_t hi = bounds.size() - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (text.measure_styled(s.substr(0, bounds[mid]), style).width <= budget) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  // Drop white space at the end of the kept text.
  while (lo > 0) {
    std::size_t pos = bounds[lo - 1];
    const char32_t c = utf8_next(s, pos);
    if (!is_white_space(c)) break;
    --lo;
  }
  std::string out(s.substr(0, bounds[lo]));
  out += kEllipsis;
  return out;
}

Color token_color(const Theme& theme, TokenKind kind) {
  const shell::Colors& c = theme.colors;
  switch (kind) {
    case TokenKind::Keyword:
      return c.syntax_keyword;
    case TokenKind::String:
      return c.success;
    case TokenKind::Comment:
      return c.text_muted;
    case TokenKind::Number:
      return c.warning;
    case TokenKind::TypeName:
      return c.info;
    case TokenKind::Operator:
      return c.text_soft;
    case TokenKind::Plain:
      break;
  }
  return c.text;
}

void draw_code_line(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                    std::string_view line, std::string_view language, Point at, bool syntax,
                    Color plain, std::vector<SyntaxToken>& scratch, int tab_width) {
  if (line.empty()) return;
  const Rect clip = canvas.clip_bounds();
  if (at.x >= clip.right) return;
  CodeColumnsStyle style;
  style.language = language;
  style.syntax = syntax;
  style.plain = plain;
  style.tab_width = tab_width;
  style.advance = code_advance(text);
  const double h = text.line_height(kCode);
  draw_code_columns(canvas, text, theme, line, 0, line.size(), 0, at.x, at.y, at.y, h, style,
                    nullptr, scratch);
}

std::string diff_title(const FileDiff& diff) {
  if (!diff.old_path) return escape_invalid_utf8(diff.path);
  std::string out = escape_invalid_utf8(*diff.old_path);
  out += kRenameArrow;
  out += escape_invalid_utf8(diff.path);
  return out;
}

std::string diff_counts_text(uint32_t added, uint32_t removed) {
  std::string out = "+";
  out += std::to_string(added);
  out += "  ";
  out += kMinusSign;
  out += std::to_string(removed);
  return out;
}

std::string diff_counts_text(const FileDiff& diff) {
  return diff_counts_text(added_count(diff), removed_count(diff));
}

std::vector<HunkButton> draw_diff_body(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                       const Rect& body, const FileDiff& diff,
                                       const DiffBodyOptions& options, DiffPanelCache* cache) {
  std::vector<HunkButton> buttons;
  if (body.is_empty()) return buttons;
  DiffBodyOptions opts = options;
  if (!std::isfinite(opts.scroll)) opts.scroll = 0;
  shell::ClipGuard clip(canvas, body);

  const Point message_at{body.left + 24, body.top + 24};
  if (diff.is_binary) {
    canvas.fill_rect(body, theme.colors.background);
    text.draw_text(canvas, opts.texts->diff_binary, message_at, 14, theme.colors.text_muted);
    return buttons;
  }
  // A file header alone (a mode change, say) has nothing to show below it.
  if (diff.lines.size() <= leading_meta_lines(diff)) {
    canvas.fill_rect(body, theme.colors.background);
    text.draw_text(canvas, opts.texts->diff_empty, message_at, 14, theme.colors.text_muted);
    return buttons;
  }
  // From here on the rows paint the body's background, each its own part.

  const DiffMetrics m = metrics_of(diff, text, theme, cache);
  const double advance = code_advance(text);
  opts.tab_width = clamp_tab_width(opts.tab_width);
  if (!std::isfinite(opts.hscroll) || opts.hscroll < 0) opts.hscroll = 0;
  // Changed words: found for the rows drawn and kept per diff by the cache;
  // without one, found for this drawing.
  LazyWordChanges own_words;
  LazyWordChanges* words = cache != nullptr ? &cache->lazy_words(diff) : &own_words;
  if (opts.split) {
    const uint32_t wrap = opts.wrap_lines ? split_wrap_columns_for(body.width(), m, advance) : 0;
    if (cache != nullptr) {
      draw_split(canvas, text, theme, body, diff,
                 cache->split_layout(diff, opts.tab_width, wrap).rows, m, opts, advance, cache,
                 words, buttons);
    } else {
      draw_split(canvas, text, theme, body, diff,
                 layout_split_rows(diff, pair_split_rows(diff), opts.tab_width, wrap).rows, m, opts,
                 advance, nullptr, words, buttons);
    }
  } else if (cache != nullptr) {
    const uint32_t wrap = opts.wrap_lines ? wrap_columns_for(body.width(), m, advance) : 0;
    draw_unified(canvas, text, theme, body, diff, m, opts,
                 cache->unified_rows(diff, opts.tab_width, wrap).rows, advance, cache, words,
                 buttons);
  } else {
    draw_unified(canvas, text, theme, body, diff, m, opts,
                 unified_rows_for(diff, opts, m, body.width(), advance).rows, advance, nullptr,
                 words, buttons);
  }
  return buttons;
}

namespace {

// The scroll ranges of the body as drawn with `options`.
struct BodyExtent {
  double content_height = 0;
  double hscroll_limit = 0;
};

BodyExtent body_extent(const FileDiff& diff, const TextRenderer& text, const Theme& theme,
                       const Rect& body, const DiffBodyOptions& options, DiffPanelCache* cache) {
  BodyExtent out;
  if (diff.is_binary || diff.lines.size() <= leading_meta_lines(diff)) return out;
  const DiffMetrics m = metrics_of(diff, text, theme, cache);
  const double advance = code_advance(text);
  const int tab = clamp_tab_width(options.tab_width);
  uint64_t widest = 0;
  double room = 0;  // width the code text has
  if (options.split) {
    const uint32_t wrap = options.wrap_lines ? split_wrap_columns_for(body.width(), m, advance) : 0;
    std::size_t rows = 0;
    if (cache != nullptr) {
      const SplitRowLayout& layout = cache->split_layout(diff, tab, wrap);
      rows = layout.rows.size();
      widest = layout.widest;
    } else {
      const SplitRowLayout layout = layout_split_rows(diff, pair_split_rows(diff), tab, wrap);
      rows = layout.rows.size();
      widest = layout.widest;
    }
    out.content_height = static_cast<double>(rows) * m.row_height + 8;
    if (options.wrap_lines) return out;
    room = body.width() / 2 - split_text_offset(m);
  } else {
    const uint32_t wrap = options.wrap_lines ? wrap_columns_for(body.width(), m, advance) : 0;
    std::size_t rows = 0;
    if (cache != nullptr) {
      const DiffRowLayout& layout = cache->unified_rows(diff, tab, wrap);
      rows = layout.rows.size();
      widest = layout.widest;
    } else {
      const DiffRowLayout layout = layout_unified_rows(diff, tab, wrap);
      rows = layout.rows.size();
      widest = layout.widest;
    }
    out.content_height = static_cast<double>(rows) * m.row_height + 8;
    if (options.wrap_lines) return out;
    room = body.width() - (m.code_x + 14);
  }
  const double needed = static_cast<double>(widest) * advance + 2 * m.pad;
  out.hscroll_limit = std::max(0.0, needed - room);
  return out;
}

}  // namespace

std::string diff_header_summary(const FileDiff& diff, const UiTexts& texts) {
  const FileHeaderSummary s = file_header_summary(diff);
  std::vector<std::string> parts;
  if (s.similarity)
    parts.push_back(std::string(DIFF_SIMILARITY_PREFIX) + std::to_string(*s.similarity) + "%");
  if (!s.old_mode.empty() || !s.new_mode.empty()) {
    std::string mode(DIFF_MODE_PREFIX);
    mode += s.old_mode;
    if (!s.old_mode.empty() && !s.new_mode.empty()) mode += " \u2192 ";
    mode += s.new_mode;
    parts.push_back(std::move(mode));
  }
  if (s.is_new) parts.emplace_back(texts.diff_new_file);
  if (s.is_deleted) parts.emplace_back(texts.diff_deleted);
  if (s.is_binary) parts.emplace_back(texts.diff_binary_tag);
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += "  \u00b7  ";
    out += part;
  }
  return out;
}

namespace {

// What changed in the selected submodule, in place of a file's diff.
void draw_submodule_message(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                            const Rect& body, const DiffPanelInput& input) {
  text.draw_text(
      canvas,
      shell::fill_placeholders(
          input.texts->diff_submodule,
          {{"description", submodule_description(input.selected->submodule, *input.texts)}}),
      Point{body.left + 24, body.top + 24}, 14, theme.colors.text_muted);
}

}  // namespace

DiffPanelResult draw_diff_panel(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                const Rect& rect, const DiffPanelInput& input) {
  DiffPanelResult result;
  if (rect.is_empty()) return result;
  shell::ClipGuard clip(canvas, rect);
  const shell::Colors& c = theme.colors;

  const double hh = diff_header_height(text);
  const Rect header{rect.left, rect.top, rect.right, rect.top + hh};
  result.header_height = hh;
  result.body = Rect{rect.left, std::min(header.bottom, rect.bottom), rect.right, rect.bottom};
  canvas.fill_rect(header, c.surface);
  hline(canvas, header.left, header.right, header.bottom - 0.5, c.edge_on(c.surface));

  const FileDiff* diff = nullptr;
  if (input.selected && input.diffs != nullptr) {
    const auto it = input.diffs->find(
        FileDiffKey{input.selected->path, input.selected->area == ChangeArea::Staged});
    if (it != input.diffs->end()) diff = &it->second;
  }

  if (diff == nullptr && input.selected && !input.selected->submodule.empty()) {
    // A submodule with changes of its own only: git has no diff line for it.
    const TextStyle style = TextStyle::ui(13, FontWeight::Semibold);
    text.draw_text_styled(canvas, input.selected->path,
                          Point{rect.left + 16, header.top + (hh - text.line_height(style)) / 2},
                          style, c.text);
    canvas.fill_rect(result.body, c.background);
    draw_submodule_message(canvas, text, theme, result.body, input);
    return result;
  }
  if (diff == nullptr) {
    const TextStyle style = TextStyle::ui(13);
    text.draw_text_styled(canvas, input.texts->diff_no_selection,
                          Point{rect.left + 16, header.top + (hh - text.line_height(style)) / 2},
                          style, c.text_muted);
    canvas.fill_rect(result.body, c.background);
    return result;
  }

  // Counts, right-aligned.
  const TextStyle counts_style = TextStyle::code(12);
  const std::string counts = input.cache != nullptr ? diff_counts_text(input.cache->added(*diff),
                                                                       input.cache->removed(*diff))
                                                    : diff_counts_text(*diff);
  const double counts_w = text.measure_styled(counts, counts_style).width;
  const double counts_x = rect.right - 16 - input.header_reserve - counts_w;
  text.draw_text_styled(canvas, counts,
                        Point{counts_x, header.top + (hh - text.line_height(counts_style)) / 2},
                        counts_style, c.text_muted);

  // Discard-file button: working-tree sides of a real repository only.
  const ChangeArea area = input.selected->area;
  std::optional<double> discard_left;
  if (area != ChangeArea::Staged && input.has_root && !input.read_only) {
    const bool armed = input.pending.is_discard_file();
    const std::string_view label =
        armed ? input.texts->discard_file_armed : input.texts->discard_file;
    const double right = counts_x - 12;
    const Rect button{right - label_button_width(text, label, 11.5), header.top + 6, right,
                      header.bottom - 6};
    discard_left = button.left;
    Button discard_button{std::string(label),
                          armed ? ButtonStyle::Destructive : ButtonStyle::QuietDestructive, 11.5,
                          FontWeight::Semibold, 6};
    discard_button.disabled = input.remote_running;
    discard_button.paint(canvas, text, theme, button);
    // Clickable only where it shows: never over a neighbouring panel.
    if (const Rect shown = button.intersect(rect); !shown.is_empty()) {
      result.discard_file_button = shown;
    }
  }

  // Title, then what the raw file header said, in one line.
  const double available = discard_left ? *discard_left - rect.left - 24
                                        : rect.width() - counts_w - 44 - input.header_reserve;
  const TextStyle title_style = TextStyle::ui(13, FontWeight::Semibold);
  const std::string title =
      text.elide_to_width_styled(diff_title(*diff), title_style, std::max(available, 40.0));
  const double title_top = header.top + (hh - text.line_height(title_style)) / 2;
  text.draw_text_styled(canvas, title, Point{rect.left + 16, title_top}, title_style, c.text);
  if (const std::string summary = diff_header_summary(*diff, *input.texts); !summary.empty()) {
    const TextStyle summary_style = TextStyle::ui(12);
    const double left = rect.left + 16 + text.measure_styled(title, title_style).width + 12;
    const double room = rect.left + 16 + std::max(available, 40.0) - left;
    if (room > 24) {
      const std::string shown = text.elide_to_width_styled(summary, summary_style, room);
      text.draw_text_styled(canvas, shown,
                            Point{left, header.top + (hh - text.line_height(summary_style)) / 2},
                            summary_style, c.text_muted);
    }
  }

  DiffBodyOptions options;
  options.texts = input.texts;
  options.split = input.split;
  options.syntax_highlight = input.syntax_highlight;
  options.scroll = input.scroll;
  options.hovered_hunk = input.hovered_hunk;
  options.staged = area == ChangeArea::Staged;
  options.busy = input.remote_running;
  options.tab_width = input.tab_width;
  options.show_whitespace = input.show_whitespace;
  options.wrap_lines = input.wrap_lines;
  options.hscroll = input.hscroll;
  options.read_only = input.read_only;
  if (input.pending.kind == PendingConfirmation::Kind::DiscardHunkArmed) {
    options.armed_hunk = input.pending.hunk;
  }
  // Staging lines.
  options.picked = resolve_pick(diff, input.selected->path, options.staged, input.line_pick);
  options.lines_armed = input.pending.is_discard_lines();
  options.rows = &result.rows;
  options.line_buttons = &result.line_buttons;
  if (!input.selected->submodule.empty()) {
    // A submodule is one entry: what changed in it, not a diff of a file.
    shell::ClipGuard clip(canvas, result.body);
    canvas.fill_rect(result.body, c.background);
    draw_submodule_message(canvas, text, theme, result.body, input);
    return result;
  }
  result.hunk_buttons =
      draw_diff_body(canvas, text, theme, result.body, *diff, options, input.cache);
  const BodyExtent extent = body_extent(*diff, text, theme, result.body, options, input.cache);
  result.content_height = extent.content_height;
  result.hscroll_limit = extent.hscroll_limit;
  return result;
}

}  // namespace gitclient
