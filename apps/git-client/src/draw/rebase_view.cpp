#include "draw/rebase_view.h"

#include "shell/button.h"

namespace gitclient {
namespace {

using shell::Button;
using shell::ButtonStyle;
using shell::FontWeight;
using shell::Rect;
using shell::TextStyle;

constexpr double kButtonTextSize = 12;
constexpr double kBarMargin = 20;
const TextStyle kLinkStyle = TextStyle::ui(11.5, FontWeight::Semibold);

double button_width(const shell::TextRenderer& text, std::string_view label) {
  return text.measure_weighted(label, kButtonTextSize, FontWeight::Semibold).width + 20 + 1e-6;
}

}  // namespace

double rebase_buttons_width(const shell::TextRenderer& text, const shell::Theme& theme) {
  return button_width(text, CONTINUE_REBASE_LABEL) + button_width(text, SKIP_COMMIT_LABEL) +
         button_width(text, ABORT_REBASE_LABEL) + 3 * theme.control_gap;
}

RebaseButtons draw_rebase_buttons(shell::Canvas& canvas, const shell::TextRenderer& text,
                                  const shell::Theme& theme, const Rect& bar) {
  RebaseButtons out;
  double right = bar.right - kBarMargin;
  const auto place = [&](std::string_view label, ButtonStyle style) {
    const Rect r{right - button_width(text, label), bar.top + 6, right, bar.bottom - 6};
    Button{std::string(label), style, kButtonTextSize, FontWeight::Semibold, 6}.paint(canvas, text,
                                                                                      theme, r);
    right = r.left - theme.control_gap;
    return r;
  };
  out.abort_button = place(ABORT_REBASE_LABEL, ButtonStyle::Destructive);
  out.skip_button = place(SKIP_COMMIT_LABEL, ButtonStyle::Plain);
  out.continue_button = place(CONTINUE_REBASE_LABEL, ButtonStyle::Emphasised);
  return out;
}

double rebase_onto_link_width(const shell::TextRenderer& text) {
  return text.measure_styled(REBASE_ONTO_LABEL, kLinkStyle).width;
}

Rect draw_rebase_onto_link(shell::Canvas& canvas, const shell::TextRenderer& text,
                           const shell::Theme& theme, double left, double top) {
  text.draw_text_styled(canvas, REBASE_ONTO_LABEL, {left, top}, kLinkStyle, theme.colors.accent);
  return Rect{left - 2, top - 2, left + rebase_onto_link_width(text) + 2, top + 18};
}

}  // namespace gitclient
