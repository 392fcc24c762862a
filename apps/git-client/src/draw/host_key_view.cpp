#include "draw/host_key_view.h"

#include <algorithm>

#include "shell/button.h"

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

constexpr double kTextSize = 12;

double button_width(const TextRenderer& text, std::string_view label) {
  return text.measure_weighted(label, kTextSize, FontWeight::Semibold).width + 20 + 1e-6;
}

}  // namespace

std::string host_key_prompt_text(const HostKeyPrompt& prompt) {
  std::string host = prompt.host;
  if (prompt.port != 22) host += " port " + std::to_string(prompt.port);
  return "Unknown host key for " + host + ": " + prompt.key_type + " " + prompt.fingerprint;
}

double host_key_bar_height(const TextRenderer& text) {
  return std::max(text.line_height(TextStyle::ui(12.5, FontWeight::Semibold)) + 16, 40.0);
}

HostKeyBar draw_host_key_bar(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                             const Rect& bar, const HostKeyPrompt& prompt, bool disabled) {
  HostKeyBar result;
  result.text = host_key_prompt_text(prompt);
  if (bar.is_empty()) return result;
  const shell::Colors& c = theme.colors;
  canvas.fill_rect(bar, c.lift(c.info, 0.82));
  canvas.fill_rect(Rect{bar.left, bar.bottom - 1, bar.right, bar.bottom}, c.edge_on(c.surface));
  double right = bar.right - 20;
  const Rect cancel{right - button_width(text, HOST_KEY_CANCEL_LABEL), bar.top + 6, right,
                    bar.bottom - 6};
  Button{std::string(HOST_KEY_CANCEL_LABEL), ButtonStyle::Plain, kTextSize, FontWeight::Semibold, 6}
      .paint(canvas, text, theme, cancel);
  right = cancel.left - theme.control_gap;
  const Rect trust{right - button_width(text, HOST_KEY_TRUST_LABEL), bar.top + 6, right,
                   bar.bottom - 6};
  Button{std::string(HOST_KEY_TRUST_LABEL), ButtonStyle::Emphasised, kTextSize,
         FontWeight::Semibold, 6}
      .with_disabled(disabled)
      .paint(canvas, text, theme, trust);
  right = trust.left - theme.control_gap;
  result.trust_button = trust;
  result.cancel_button = cancel;
  const TextStyle style = TextStyle::ui(12.5, FontWeight::Semibold);
  const double left = bar.left + 20;
  const std::string shown =
      text.elide_to_width_styled(result.text, style, std::max(right - left, theme.min_text_width));
  const double top = bar.top + (bar.height() - text.line_height(style)) / 2;
  text.draw_text_styled(canvas, shown, Point{left, top}, style, c.text);
  result.label = Rect{left, bar.top, std::max(right, left + 1), bar.bottom};
  return result;
}

}  // namespace gitclient
