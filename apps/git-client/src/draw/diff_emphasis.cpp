#include "draw/diff_emphasis.h"

#include <algorithm>

#include "draw/diff_panel.h"

namespace gitclient {
namespace {

// Over the row's own tint (alpha 28): light rows darken quickly, so they get
// less; dark rows need more to show at all.
constexpr uint8_t kLightAlpha = 32;
constexpr uint8_t kDarkAlpha = 48;

// Fills `r` with `tint`: opaque with `plain_tint` (the tint blended with the
// plain background) where `plain` lies, blended around it. Both snap their
// edges alike, so the pieces cover exactly the pixels of `r`.
void fill_tint(shell::Canvas& canvas, const shell::Rect& r, shell::Color tint,
               const PlainBackground* plain, shell::Color plain_tint) {
  const shell::Rect inner = plain != nullptr ? r.intersect(plain->area) : shell::Rect{};
  if (inner.is_empty()) {
    canvas.fill_rect(r, tint);
    return;
  }
  canvas.fill_rect(inner, plain_tint);
  if (r.top < inner.top) canvas.fill_rect(shell::Rect{r.left, r.top, r.right, inner.top}, tint);
  if (inner.bottom < r.bottom)
    canvas.fill_rect(shell::Rect{r.left, inner.bottom, r.right, r.bottom}, tint);
  if (r.left < inner.left)
    canvas.fill_rect(shell::Rect{r.left, inner.top, inner.left, inner.bottom}, tint);
  if (inner.right < r.right)
    canvas.fill_rect(shell::Rect{inner.right, inner.top, r.right, inner.bottom}, tint);
}

}  // namespace

shell::Color changed_words_tint(const shell::Theme& theme, DiffLineKind kind) {
  const uint8_t alpha = theme.kind == shell::ThemeKind::Dark ? kDarkAlpha : kLightAlpha;
  const shell::Color role =
      kind == DiffLineKind::Added ? theme.colors.success : theme.colors.danger;
  return role.with_alpha(alpha);
}

void draw_changed_words(shell::Canvas& canvas, const shell::Theme& theme, const DiffLine& line,
                        std::span<const ChangedSpan> spans, const DiffRow& row, double left,
                        double top, double bottom, int tab_width, double advance,
                        const PlainBackground* plain) {
  if (spans.empty() || row.end <= row.begin) return;
  if (line.kind != DiffLineKind::Removed && line.kind != DiffLineKind::Added) return;
  if (line.text.size() > LONG_LINE_BYTES) return;
  const shell::Rect clip = canvas.clip_bounds();
  if (bottom <= clip.top || top >= clip.bottom) return;
  const shell::Color tint = changed_words_tint(theme, line.kind);
  if (plain != nullptr && plain->color.a != 255) plain = nullptr;
  const shell::Color plain_tint = plain != nullptr ? canvas.blend(plain->color, tint) : tint;
  // One walk along the row's bytes, column by column, meeting the spans in
  // order.
  std::size_t at = row.begin;
  uint64_t column = row.column;
  const auto column_of = [&](std::size_t byte) {
    while (at < byte && at < row.end) column = advance_column(line.text, at, column, tab_width);
    return column;
  };
  for (const ChangedSpan& span : spans) {
    if (span.end <= row.begin) continue;
    if (span.begin >= row.end) break;
    const double x0 =
        left +
        static_cast<double>(column_of(std::max<std::size_t>(span.begin, row.begin)) - row.column) *
            advance;
    if (x0 >= clip.right) break;  // spans are in order: the rest lie further right
    const double x1 = left + static_cast<double>(
                                 column_of(std::min<std::size_t>(span.end, row.end)) - row.column) *
                                 advance;
    const shell::Rect shown = shell::Rect{x0, top, x1, bottom}.intersect(clip);
    if (!shown.is_empty()) fill_tint(canvas, shown, tint, plain, plain_tint);
  }
}

}  // namespace gitclient
