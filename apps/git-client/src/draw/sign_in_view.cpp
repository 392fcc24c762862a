/*
 * Draws the sign-in and passphrase bands. Both use paint_band for the tinted background and
 * message line, then paint_button right to left: Cancel at the right edge, the submit button to
 * its left. The text inputs then go into the room left over. Each draw returns a struct of the
 * rectangles it placed, and it fills the message text even when the bar is empty.
 * prompt_band_height matches paint_band's layout: 10 above, the message line, 8 below it, a
 * 32-pixel row, and 10 at the bottom.
 */
#include "draw/sign_in_view.h"

#include <algorithm>

#include "shell/button.h"
#include "shell/catalogue.h"

namespace gitclient {
namespace {

using shell::Button;
using shell::ButtonStyle;
using shell::Canvas;
using shell::FontWeight;
using shell::Point;
using shell::Rect;
using shell::TextRenderer;
using shell::TextStyle;
using shell::Theme;

constexpr double kEdge = 20;
constexpr double kRow = 32;  // the fields and buttons
constexpr double kButtonText = 12;

TextStyle message_style() {
  return TextStyle::ui(12.5, FontWeight::Semibold);
}

double message_height(const TextRenderer& text) {
  return text.line_height(message_style());
}

// The band's background and its message line; returns the row's top.
double paint_band(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& bar,
                  const std::string& message, bool refused, Rect& label) {
  const shell::Colors& c = theme.colors;
  // Tinted from the warning colour after a refusal, from the info colour otherwise.
  canvas.fill_rect(bar, c.lift(refused ? c.warning : c.info, 0.82));
  canvas.fill_rect(Rect{bar.left, bar.bottom - 1, bar.right, bar.bottom}, c.edge_on(c.surface));
  const TextStyle style = message_style();
  const double top = bar.top + 10;
  // The message width never drops below theme.min_text_width, so on a very narrow bar the label
  // can run past the bar's edge.
  const double width = std::max(bar.width() - 2 * kEdge, theme.min_text_width);
  text.draw_text_styled(canvas, text.elide_to_width_styled(message, style, width),
                        Point{bar.left + kEdge, top}, style, c.text);
  label = Rect{bar.left + kEdge, top, bar.left + kEdge + width, top + message_height(text)};
  return label.bottom + 8;
}

// A button right-aligned at `right` on the row; painted; returns where it went.
Rect paint_button(Canvas& canvas, const TextRenderer& text, const Theme& theme, double row_top,
                  double right, std::string_view label, ButtonStyle style, bool disabled) {
  // The button width is the label's measured width plus 20 for padding. The button sits 2 pixels
  // inside the 32-pixel row at the top and bottom.
  const double width =
      text.measure_weighted(label, kButtonText, FontWeight::Semibold).width + 20 + 1e-6;
  const Rect r{right - width, row_top + 2, right, row_top + kRow - 2};
  Button{std::string(label), style, kButtonText, FontWeight::Semibold, 6}
      .with_disabled(disabled)
      .paint(canvas, text, theme, r);
  return r;
}

void place(Canvas& canvas, const TextRenderer& text, const Theme& theme, shell::TextInput& input,
           const Rect& rect, bool disabled, shell::Clock::time_point now) {
  // The disabled state and the layout are set before drawing, so the input paints with both.
  input.set_disabled(disabled);
  input.apply_layout_external(rect);
  input.draw(canvas, text, theme, now);
}

}  // namespace

std::string sign_in_prompt_text(const SignInPrompt& prompt, const UiTexts& texts) {
  return shell::fill_placeholders(prompt.refused ? texts.sign_in_refused : texts.sign_in_prompt,
                                  {{"origin", prompt.origin}});
}

std::string passphrase_prompt_text(const PassphrasePrompt& prompt, const UiTexts& texts) {
  return shell::fill_placeholders(
      prompt.refused ? texts.passphrase_refused : texts.passphrase_prompt,
      {{"path", prompt.key_path}});
}

double prompt_band_height(const TextRenderer& text) {
  return 10 + message_height(text) + 8 + kRow + 10;
}

SignInBand draw_sign_in_band(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                             const Rect& bar, const SignInPrompt& prompt, shell::TextInput& user,
                             shell::TextInput& password, bool remember, bool remember_focused,
                             bool disabled, shell::Clock::time_point now, const UiTexts& texts) {
  SignInBand result;
  result.text = sign_in_prompt_text(prompt, texts);
  // An empty bar gets only the text; every rectangle keeps its default.
  if (bar.is_empty()) return result;
  const shell::Colors& c = theme.colors;
  const double row =
      paint_band(canvas, text, theme, bar, result.text, prompt.refused, result.label);
  result.cancel_button = paint_button(canvas, text, theme, row, bar.right - kEdge,
                                      texts.sign_in_cancel, ButtonStyle::Plain, false);
  // Cancel is never greyed, so the prompt can always be dismissed; only the submit button follows
  // `disabled`.
  result.submit_button =
      paint_button(canvas, text, theme, row, result.cancel_button.left - theme.control_gap,
                   texts.sign_in, ButtonStyle::Emphasised, disabled);

  // The box with its label, left of the buttons.
  const TextStyle box_style = TextStyle::ui(12);
  const double box = 14;
  const double label_w = text.measure_styled(texts.sign_in_remember, box_style).width;
  const double box_right = result.submit_button.left - 16;
  // Room for the box, a 6-pixel gap and its label is reserved to the left of the submit button
  // before the fields are sized.
  const double box_left = box_right - box - 6 - label_w;
  // The fields share what is left, the password's the wider.
  const double left = bar.left + kEdge;
  const double room = std::max(0.0, box_left - 16 - left - theme.control_gap);
  // The user field takes 45% of the room, at most 200, and the password field takes the rest, at
  // most 240. Room of 400 gives 180 and 220. Room of 600 gives 200 and 240.
  const double user_w = std::min(200.0, room * 0.45);
  const double password_w = std::min(240.0, room - user_w);
  const Rect user_rect{left, row, left + user_w, row + kRow};
  const Rect password_rect{user_rect.right + theme.control_gap, row,
                           user_rect.right + theme.control_gap + password_w, row + kRow};
  place(canvas, text, theme, user, user_rect, disabled, now);
  place(canvas, text, theme, password, password_rect, disabled, now);

  // The box follows the password field rather than sitting at box_left. When both fields hit their
  // caps, it sits left of the reserved spot.
  const double box_left_at = password_rect.right + 16;
  const double box_top = row + (kRow - box) / 2;
  const Rect b{box_left_at, box_top, box_left_at + box, box_top + box};
  if (remember) {
    canvas.fill_rounded_rect(b, 3, c.accent);
    // Two strokes in the background colour draw the tick on the accent fill.
    canvas.line(Point{b.left + 3, b.top + 7}, Point{b.left + 6, b.top + 10.3}, 1.7, c.background,
                shell::LineCap::Round);
    canvas.line(Point{b.left + 6, b.top + 10.3}, Point{b.right - 3, b.top + 3.7}, 1.7, c.background,
                shell::LineCap::Round);
  } else {
    canvas.stroke_rounded_rect(b, 3, 1.2, disabled ? c.text_faint : c.text_muted);
  }
  const double label_top = row + (kRow - text.line_height(box_style)) / 2;
  text.draw_text_styled(canvas, texts.sign_in_remember, Point{b.right + 6, label_top}, box_style,
                        c.text);
  // The click target covers the box and its label, 3 pixels wider on each side and 4 pixels inside
  // the row's top and bottom. The focus ring is drawn on the same rectangle.
  result.remember = Rect{b.left - 3, row + 4, b.right + 6 + label_w + 3, row + kRow - 4};
  if (remember_focused) {
    canvas.stroke_rounded_rect(result.remember, 5, 2, c.accent.with_alpha(160));
  }
  return result;
}

PassphraseBand draw_passphrase_band(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                    const Rect& bar, const PassphrasePrompt& prompt,
                                    shell::TextInput& passphrase, bool disabled,
                                    shell::Clock::time_point now, const UiTexts& texts) {
  PassphraseBand result;
  result.text = passphrase_prompt_text(prompt, texts);
  if (bar.is_empty()) return result;
  const double row =
      paint_band(canvas, text, theme, bar, result.text, prompt.refused, result.label);
  result.cancel_button = paint_button(canvas, text, theme, row, bar.right - kEdge,
                                      texts.sign_in_cancel, ButtonStyle::Plain, false);
  result.submit_button =
      paint_button(canvas, text, theme, row, result.cancel_button.left - theme.control_gap,
                   texts.passphrase_submit, ButtonStyle::Emphasised, disabled);
  const double left = bar.left + kEdge;
  // The passphrase field is at most 320 wide and never narrower than zero when the buttons leave
  // no room.
  const double width = std::min(320.0, std::max(0.0, result.submit_button.left - 16 - left));
  place(canvas, text, theme, passphrase, Rect{left, row, left + width, row + kRow}, disabled, now);
  return result;
}

}  // namespace gitclient
