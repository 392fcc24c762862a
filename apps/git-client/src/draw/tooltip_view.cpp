/*
 * Decides when a tooltip is due, draws it through the shell's tooltip, and records what it drew in
 * a TooltipFrame. add_tooltip_control then turns that frame into a status-text automation node.
 * The frame is cleared on every draw, so an empty panel means no tooltip is showing.
 */
#include "draw/tooltip_view.h"

#include "shell/popup.h"

namespace gitclient {

bool tooltip_due(const TooltipState& tip, shell::Clock::time_point now) {
  // Keyboard focus skips the delay. Otherwise, with TOOLTIP_DELAY at 600 ms, a pointer that has
  // rested since t is due from t+600 ms on.
  return tip.keyboard || now - tip.since >= TOOLTIP_DELAY;
}

void draw_tooltip_view(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, const shell::Rect& window,
                       const std::string& control_id, const std::string& tip_text,
                       const shell::Rect& anchor, TooltipFrame& frame) {
  // Cleared first, so an empty tip_text leaves no stale panel, and add_tooltip_control adds
  // nothing.
  frame = TooltipFrame{};
  if (tip_text.empty()) return;
  frame.panel = shell::draw_tooltip(canvas, text, theme, tip_text, anchor, window);
  frame.text = tip_text;
  frame.control_id = control_id;
}

void add_tooltip_control(std::vector<shell::AccessNode>& out, const TooltipFrame& frame) {
  if (frame.panel.is_empty()) return;
  shell::AccessNode node;
  node.id = std::string(ID_TOOLTIP);
  node.role = shell::Role::StatusText;
  node.name = frame.text;
  node.bounds = frame.panel;
  out.push_back(std::move(node));
}

}  // namespace gitclient
