#include "draw/diff_panel.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "shell/button.h"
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

// The band behind a hunk header: surface, with edge lines on top and bottom.
void hunk_band(Canvas& canvas, const Theme& theme, const Rect& r) {
  const Color edge = theme.colors.edge_on(theme.colors.surface);
  canvas.fill_rect(r, theme.colors.surface);
  hline(canvas, r.left, r.right, r.top + 0.5, edge);
  hline(canvas, r.left, r.right, r.bottom - 0.5, edge);
}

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

// A button width: the label's width plus 20. The tiny excess keeps the
// label from being elided by rounding when the button is placed by its right
// edge.
double label_button_width(const TextRenderer& text, std::string_view label, double size) {
  return text.measure_weighted(label, size, FontWeight::Semibold).width + 20 + 1e-6;
}

void draw_unified(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& body,
                  const FileDiff& diff, const DiffMetrics& m, const DiffBodyOptions& options,
                  std::vector<HunkButton>& buttons) {
  const shell::Colors& c = theme.colors;
  const double origin = body.top - options.scroll;
  const double rh = m.row_height;
  const Color added_tint = c.success.with_alpha(kTintAlpha);
  const Color removed_tint = c.danger.with_alpha(kTintAlpha);
  const double code_left = body.left + m.code_x;
  std::vector<SyntaxToken> scratch;

  for (std::size_t i = first_visible_row(origin, body.top, rh); i < diff.lines.size(); ++i) {
    const double top = origin + static_cast<double>(i) * rh;
    if (top >= body.bottom) break;
    if (top + rh <= body.top) continue;
    const DiffLine& line = diff.lines[i];
    const Rect row{body.left, top, body.right, top + rh};

    switch (line.kind) {
      case DiffLineKind::Added:
        canvas.fill_rect(row, added_tint);
        break;
      case DiffLineKind::Removed:
        canvas.fill_rect(row, removed_tint);
        break;
      case DiffLineKind::Meta:
        canvas.fill_rect(row, c.surface);
        break;
      case DiffLineKind::HunkHeader:
        hunk_band(canvas, theme, row);
        break;
      case DiffLineKind::Context:
        break;
    }
    // Staging lines: picked rows are tinted, drawn rows recorded, and the
    // picked hunk's header carries the line buttons instead of its own.
    if (options.picked && is_picked_line(diff, *options.picked, i))
      tint_picked_row(canvas, theme, row);
    if (options.rows != nullptr) options.rows->push_back(DiffRowHit{i, row.intersect(body)});
    const bool line_buttons = options.picked && options.line_buttons != nullptr &&
                              line.kind == DiffLineKind::HunkHeader && !options.read_only &&
                              line.hunk == options.picked->hunk;

    double text_limit = body.right;
    if (line_buttons) {
      text_limit = draw_line_buttons(canvas, text, theme, row, body,
                                     {options.staged, options.lines_armed, options.busy},
                                     *options.line_buttons) -
                   theme.control_gap;
    }
    if (line.kind == DiffLineKind::HunkHeader && !options.read_only && !line_buttons) {
      const std::size_t hunk = line.hunk;
      const bool hovered = options.hovered_hunk == hunk;
      const std::string_view toggle_label = options.staged ? UNSTAGE_HUNK_LABEL : STAGE_HUNK_LABEL;
      const double right = body.right - theme.control_gap;
      const Rect toggle{right - label_button_width(text, toggle_label, 11), top + 2, right,
                        top + rh - 2};
      Button toggle_button{std::string(toggle_label),
                           hovered ? ButtonStyle::Emphasised : ButtonStyle::Plain, 11,
                           FontWeight::Semibold, 5};
      toggle_button.disabled = options.busy;
      toggle_button.paint(canvas, text, theme, toggle);
      if (const Rect shown = toggle.intersect(body); !shown.is_empty()) {
        buttons.push_back(HunkButton{hunk, shown, false});
      }
      double leftmost = toggle.left;
      if (!options.staged) {
        const bool armed = options.armed_hunk == hunk;
        const std::string_view label = armed ? DISCARD_HUNK_ARMED_LABEL : DISCARD_HUNK_LABEL;
        const double r = toggle.left - theme.control_gap;
        const Rect discard{r - label_button_width(text, label, 11), top + 2, r, top + rh - 2};
        Button discard_button{
            std::string(label),
            hovered || armed ? ButtonStyle::Destructive : ButtonStyle::QuietDestructive, 11,
            FontWeight::Semibold, 5};
        discard_button.disabled = options.busy;
        discard_button.paint(canvas, text, theme, discard);
        if (const Rect shown = discard.intersect(body); !shown.is_empty()) {
          buttons.push_back(HunkButton{hunk, shown, true});
        }
        leftmost = discard.left;
      }
      text_limit = leftmost - theme.control_gap;
    }

    const double text_top = top + m.text_dy;
    if (line.has_old) {
      draw_number(canvas, text, theme, line.old_number, body.left + m.old_number_right, text_top);
    }
    if (line.has_new) {
      draw_number(canvas, text, theme, line.new_number, body.left + m.new_number_right, text_top);
    }
    vline(canvas, code_left - m.pad, top, top + rh, c.border);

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

    switch (line.kind) {
      case DiffLineKind::HunkHeader: {
        const std::string shown = elide_end(text, line.text, kCode, text_limit - code_left);
        text.draw_text_styled(canvas, shown, Point{code_left, text_top}, kCode, c.info);
        break;
      }
      case DiffLineKind::Meta:
        text.draw_text_styled(canvas, line.text, Point{code_left, text_top}, kCode, c.text_muted);
        break;
      default:
        draw_code_line(canvas, text, theme, line.text, diff.language,
                       Point{code_left + 14, text_top}, options.syntax_highlight, c.text, scratch);
        break;
    }
  }
}

constexpr std::string_view kSplitLanguage = "text";

void draw_split_cell(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& cell,
                     const FileDiff& diff, std::size_t index, bool left_side, const DiffMetrics& m,
                     bool syntax, std::vector<SyntaxToken>& scratch) {
  const shell::Colors& c = theme.colors;
  const DiffLine& line = diff.lines[index];
  switch (line.kind) {
    case DiffLineKind::Meta:
      canvas.fill_rect(cell, c.surface);
      break;
    case DiffLineKind::HunkHeader:
      hunk_band(canvas, theme, cell);
      break;
    case DiffLineKind::Removed:
      if (left_side) canvas.fill_rect(cell, c.danger.with_alpha(kTintAlpha));
      break;
    case DiffLineKind::Added:
      if (!left_side) canvas.fill_rect(cell, c.success.with_alpha(kTintAlpha));
      break;
    case DiffLineKind::Context:
      break;
  }

  const double text_top = cell.top + m.text_dy;
  const std::optional<uint32_t> number = left_side ? line.old_line() : line.new_line();
  if (number) {
    draw_number(canvas, text, theme, *number, cell.left + m.old_number_right + m.pad, text_top);
  }
  const Point at{cell.left + m.old_number_right + m.pad + 10, text_top};
  switch (line.kind) {
    case DiffLineKind::HunkHeader:
      text.draw_text_styled(canvas, line.text, at, kCode, c.info);
      break;
    case DiffLineKind::Meta:
      text.draw_text_styled(canvas, line.text, at, kCode, c.text_muted);
      break;
    default:
      // Side by side, lines are coloured by the language-neutral rules.
      draw_code_line(canvas, text, theme, line.text, kSplitLanguage, at, syntax, c.text, scratch);
      break;
  }
}

void draw_split(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& body,
                const FileDiff& diff, const std::vector<SplitRow>& rows, const DiffMetrics& m,
                const DiffBodyOptions& options) {
  const double mid = body.left + body.width() / 2;
  vline(canvas, mid, body.top, body.bottom, theme.colors.border);
  const double origin = body.top - options.scroll;
  const double rh = m.row_height;
  const std::size_t first = first_visible_row(origin, body.top, rh);
  std::vector<SyntaxToken> scratch;
  // One side at a time, each clipped to its half, so that a long line on the
  // left never runs into the right cell. Cells never overlap, so the order
  // of drawing does not matter.
  for (const bool left_side : {true, false}) {
    const Rect half = left_side ? Rect{body.left, body.top, mid, body.bottom}
                                : Rect{mid, body.top, body.right, body.bottom};
    shell::ClipGuard clip(canvas, half);
    for (std::size_t i = first; i < rows.size(); ++i) {
      const double top = origin + static_cast<double>(i) * rh;
      if (top >= body.bottom) break;
      if (top + rh <= body.top) continue;
      const std::optional<std::size_t>& index = left_side ? rows[i].left : rows[i].right;
      if (!index) continue;
      // Staging lines: picked cells are tinted and drawn cells recorded; the
      // picked hunk's header carries the line buttons on the right.
      const Rect cell{half.left, top, half.right, top + rh};
      const bool header = diff.lines[*index].kind == DiffLineKind::HunkHeader;
      if (options.rows != nullptr && !header)
        options.rows->push_back(DiffRowHit{*index, cell.intersect(body)});
      draw_split_cell(canvas, text, theme, cell, diff, *index, left_side, m,
                      options.syntax_highlight, scratch);
      if (options.picked && is_picked_line(diff, *options.picked, *index))
        tint_picked_row(canvas, theme, cell);
      if (options.picked && options.line_buttons != nullptr && header && !left_side &&
          !options.read_only && diff.lines[*index].hunk == options.picked->hunk) {
        draw_line_buttons(canvas, text, theme, cell, body,
                          {options.staged, options.lines_armed, options.busy},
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
  return static_cast<double>(diff.lines.size()) * metrics.row_height + 8;
}

double diff_content_height(const FileDiff& diff, const DiffMetrics& metrics, bool split,
                           DiffPanelCache* cache) {
  if (!split) return diff_content_height(diff, metrics);
  const std::size_t rows =
      cache != nullptr ? cache->split_rows(diff).size() : pair_split_rows(diff).size();
  return static_cast<double>(rows) * metrics.row_height + 8;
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
                    Color plain, std::vector<SyntaxToken>& scratch) {
  if (line.empty()) return;
  const double clip_right = canvas.clip_bounds().right;
  if (at.x >= clip_right) return;
  if (!syntax) {
    text.draw_text_styled(canvas, line, at, kCode, plain);
    return;
  }
  scratch.clear();
  highlight_line(line, language, scratch);

  // Neighbouring tokens of one colour are drawn as one run (blanks join any
  // run: they draw nothing). The code font is monospaced, so a run is exactly
  // as wide as its tokens one after the other. A token holding a tab stays a
  // run of its own, as its width depends on where it starts.
  double x = at.x;
  std::size_t run_begin = 0;  // byte offsets into `line`
  std::size_t run_end = 0;
  std::optional<Color> run_color;
  bool run_has_tab = false;
  const auto flush = [&] {
    if (run_end == run_begin) return;
    const std::string_view run = line.substr(run_begin, run_end - run_begin);
    if (run_color) text.draw_text_styled(canvas, run, Point{x, at.y}, kCode, *run_color);
    x += text.measure_styled(run, kCode).width;
    run_begin = run_end;
    run_color.reset();
    run_has_tab = false;
  };
  for (const SyntaxToken& token : scratch) {
    const std::size_t begin = static_cast<std::size_t>(token.text.data() - line.data());
    const bool has_tab = token.text.find('\t') != std::string_view::npos;
    const bool blank = token.kind == TokenKind::Plain &&
                       token.text.find_first_not_of(" \t") == std::string_view::npos;
    const Color color = token_color(theme, token.kind);
    if (has_tab || run_has_tab || (!blank && run_color && *run_color != color)) {
      flush();
      if (x >= clip_right) return;
      run_begin = begin;
    }
    if (!blank) run_color = color;
    run_has_tab = run_has_tab || has_tab;
    run_end = begin + token.text.size();
  }
  flush();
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
  canvas.fill_rect(body, theme.colors.background);

  const Point message_at{body.left + 24, body.top + 24};
  if (diff.is_binary) {
    text.draw_text(canvas, DIFF_BINARY_TEXT, message_at, 14, theme.colors.text_muted);
    return buttons;
  }
  if (diff.lines.empty()) {
    text.draw_text(canvas, DIFF_EMPTY_TEXT, message_at, 14, theme.colors.text_muted);
    return buttons;
  }

  const DiffMetrics m = metrics_of(diff, text, theme, cache);
  if (opts.split) {
    if (cache != nullptr) {
      draw_split(canvas, text, theme, body, diff, cache->split_rows(diff), m, opts);
    } else {
      draw_split(canvas, text, theme, body, diff, pair_split_rows(diff), m, opts);
    }
  } else {
    draw_unified(canvas, text, theme, body, diff, m, opts, buttons);
  }
  return buttons;
}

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
    text.draw_text(canvas, std::string(DIFF_SUBMODULE_PREFIX) + input.selected->submodule,
                   Point{result.body.left + 24, result.body.top + 24}, 14, c.text_muted);
    return result;
  }
  if (diff == nullptr) {
    const TextStyle style = TextStyle::ui(13);
    text.draw_text_styled(canvas, DIFF_NO_SELECTION_TEXT,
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
  const double counts_x = rect.right - 16 - counts_w;
  text.draw_text_styled(canvas, counts,
                        Point{counts_x, header.top + (hh - text.line_height(counts_style)) / 2},
                        counts_style, c.text_muted);

  // Discard-file button: working-tree sides of a real repository only.
  const ChangeArea area = input.selected->area;
  std::optional<double> discard_left;
  if (area != ChangeArea::Staged && input.has_root) {
    const bool armed = input.pending.is_discard_file();
    const std::string_view label = armed ? DISCARD_FILE_ARMED_LABEL : DISCARD_FILE_LABEL;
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

  // Title.
  const double available =
      discard_left ? *discard_left - rect.left - 24 : rect.width() - counts_w - 44;
  const TextStyle title_style = TextStyle::ui(13, FontWeight::Semibold);
  const std::string title =
      text.elide_to_width_styled(diff_title(*diff), title_style, std::max(available, 40.0));
  text.draw_text_styled(
      canvas, title, Point{rect.left + 16, header.top + (hh - text.line_height(title_style)) / 2},
      title_style, c.text);

  DiffBodyOptions options;
  options.split = input.split;
  options.syntax_highlight = input.syntax_highlight;
  options.scroll = input.scroll;
  options.hovered_hunk = input.hovered_hunk;
  options.staged = area == ChangeArea::Staged;
  options.busy = input.remote_running;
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
    text.draw_text(canvas, std::string(DIFF_SUBMODULE_PREFIX) + input.selected->submodule,
                   Point{result.body.left + 24, result.body.top + 24}, 14, c.text_muted);
    return result;
  }
  result.hunk_buttons =
      draw_diff_body(canvas, text, theme, result.body, *diff, options, input.cache);
  if (!diff->is_binary && !diff->lines.empty()) {
    result.content_height = diff_content_height(*diff, metrics_of(*diff, text, theme, input.cache),
                                                input.split, input.cache);
  }
  return result;
}

}  // namespace gitclient
