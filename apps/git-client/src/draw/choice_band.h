// A band under the top bar holding a message and two buttons at its right
// edge: an emphasised choice and, at the edge, a plain one (the pull's
// merge-or-rebase choice, the unknown host key's trust-or-cancel).
#pragma once

#include <string_view>

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

struct ChoiceBand {
  shell::Rect label;  // the message (elided to fit)
  shell::Rect emphasised_button;
  shell::Rect plain_button;
};

double choice_band_height(const shell::TextRenderer& text);

// Draws the band into `bar` (which must not be empty).
ChoiceBand draw_choice_band(shell::Canvas& canvas, const shell::TextRenderer& text,
                            const shell::Theme& theme, const shell::Rect& bar,
                            std::string_view message, std::string_view emphasised_label,
                            bool emphasised_disabled, std::string_view plain_label,
                            bool plain_disabled);

}  // namespace gitclient
