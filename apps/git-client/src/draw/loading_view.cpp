/*
 * Paints the centred loading text and lists the text styles of the changes screen. Measuring a
 * line height in each style loads its font before that screen's first frame needs it.
 */
#include "draw/loading_view.h"

#include "draw/diff_panel.h"

namespace gitclient {

void draw_loading_view(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, const shell::Rect& area, std::string_view label) {
  canvas.fill_rect(area, theme.colors.background);
  const shell::TextStyle style = shell::TextStyle::ui(14);
  const shell::Size size = text.measure_styled(label, style);
  // Centring offsets by half the leftover space: in an area 800 wide with text 200 wide, the text
  // starts at left + 300.
  text.draw_text_styled(canvas, label,
                        shell::Point{area.left + (area.width() - size.width) / 2,
                                     area.top + (area.height() - size.height) / 2},
                        style, theme.colors.text_muted);
}

std::vector<shell::TextStyle> changes_screen_text_styles() {
  using shell::FontWeight;
  using shell::TextStyle;
  // The list is grouped by where the styles are used. A style used on that screen but left out
  // here is still loaded, only later, by the first frame.
  return {
      // The top bar and the screen's titles.
      TextStyle::ui(15, FontWeight::Heaviest),
      TextStyle::ui(14),
      TextStyle::ui(14, FontWeight::Semibold),
      TextStyle::ui(13, FontWeight::Semibold),
      TextStyle::ui(12.5, FontWeight::Semibold),
      TextStyle::ui(12, FontWeight::Semibold),
      TextStyle::ui(12, FontWeight::Bold),
      TextStyle::ui(12),
      // The lists, their counts and badges.
      TextStyle::ui(11.5),
      TextStyle::ui(11.5, FontWeight::Semibold),
      TextStyle::ui(11),
      TextStyle::ui(11, FontWeight::Semibold),
      TextStyle::ui(10, FontWeight::Semibold),
      // The diff, its line numbers and the commit message.
      TextStyle::code(DIFF_CODE_SIZE),
      TextStyle::code(12),
      TextStyle::code(11),
  };
}

void prepare_text_styles(const shell::TextRenderer& text,
                         const std::vector<shell::TextStyle>& styles) {
  // The measured height is discarded. The call is made only because measuring loads the style's
  // font.
  for (const shell::TextStyle& style : styles) (void)text.line_height(style);
}

}  // namespace gitclient
