// The band under the top bar while a fetch, pull or push runs: what it is
// doing, a bar of its progress with objects, bytes and rate, and Cancel.
#pragma once

#include <string>
#include <string_view>

#include "draw/app_state.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view ID_TRANSFER_PROGRESS = "git.transfer.progress";
inline constexpr std::string_view ID_TRANSFER_CANCEL = "git.transfer.cancel";

struct TransferBand {
  std::string text;  // as clone_progress_text words it
  shell::Rect label;
  shell::Rect bar;
  shell::Rect cancel_button;
};

double transfer_band_height(const shell::TextRenderer& text);

TransferBand draw_transfer_band(shell::Canvas& canvas, const shell::TextRenderer& text,
                                const shell::Theme& theme, const shell::Rect& band,
                                const CloneDisplay& progress, const UiTexts& texts);

}  // namespace gitclient
