#include "draw/diff_emphasis.h"

#include <algorithm>

#include "draw/diff_panel.h"

namespace gitclient {
namespace {

// Over the row's own tint (alpha 28): light rows darken quickly, so they get
// less; dark rows need more to show at all.
constexpr uint8_t kLightAlpha = 32;
constexpr uint8_t kDarkAlpha = 48;

}  // namespace

shell::Color changed_words_tint(const shell::Theme& theme, DiffLineKind kind) {
  const uint8_t alpha = theme.kind == shell::ThemeKind::Dark ? kDarkAlpha : kLightAlpha;
  const shell::Color role =
      kind == DiffLineKind::Added ? theme.colors.success : theme.colors.danger;
  return role.with_alpha(alpha);
}

double code_x_of(const shell::TextRenderer& text, std::string_view line_text,
                 std::size_t byte_offset) {
  const std::size_t n = std::min(byte_offset, line_text.size());
  if (n == 0) return 0;
  return text.measure_styled(line_text.substr(0, n), shell::TextStyle::code(DIFF_CODE_SIZE)).width;
}

void draw_changed_words(shell::Canvas& canvas, const shell::TextRenderer& text,
                        const shell::Theme& theme, const DiffLine& line,
                        std::span<const ChangedSpan> spans, double text_left, double top,
                        double bottom) {
  if (spans.empty()) return;
  if (line.kind != DiffLineKind::Removed && line.kind != DiffLineKind::Added) return;
  const shell::Rect clip = canvas.clip_bounds();
  if (bottom <= clip.top || top >= clip.bottom) return;
  const shell::Color tint = changed_words_tint(theme, line.kind);
  for (const ChangedSpan& span : spans) {
    if (span.begin >= span.end || span.begin >= line.text.size()) continue;
    const double left = text_left + code_x_of(text, line.text, span.begin);
    if (left >= clip.right) break;  // spans are in order: the rest lie further right
    const double right = text_left + code_x_of(text, line.text, span.end);
    const shell::Rect shown = shell::Rect{left, top, right, bottom}.intersect(clip);
    if (!shown.is_empty()) canvas.fill_rect(shown, tint);
  }
}

}  // namespace gitclient
