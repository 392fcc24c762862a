// Tooltips: the full text of a control that shows only an icon or a
// shortened text, with the key that does the same. Shown once the pointer
// has rested on the control TOOLTIP_DELAY (on the window's clock), and at
// once for the control the keyboard is on; drawn by the shell's tooltip.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/a11y.h"
#include "shell/app.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view ID_TOOLTIP = "git.tooltip";
inline constexpr std::chrono::milliseconds TOOLTIP_DELAY{600};

// The control a tooltip belongs to, and since when the pointer rests on it.
struct TooltipState {
  std::string control_id;
  shell::Clock::time_point since{};
  bool keyboard = false;  // the keyboard's control: shown without the delay
};

// What a frame drew of the tooltip.
struct TooltipFrame {
  shell::Rect panel;  // empty while none is shown
  std::string text;
  std::string control_id;
};

// Whether the tooltip of `tip` is due at `now`.
bool tooltip_due(const TooltipState& tip, shell::Clock::time_point now);

// Draws `tip_text` for the control at `anchor` and fills `frame`.
void draw_tooltip_view(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, const shell::Rect& window,
                       const std::string& control_id, const std::string& tip_text,
                       const shell::Rect& anchor, TooltipFrame& frame);

// The shown tooltip's automation node (a status text holding its text).
void add_tooltip_control(std::vector<shell::AccessNode>& out, const TooltipFrame& frame);

}  // namespace gitclient
