// The thin scroll bar every scrolling list, card and view shows while the
// pointer is over it or a moment after it scrolled, and the panes outside
// the branches screen that scroll.
#pragma once

#include <chrono>
#include <cstdint>

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// How far one wheel line or one arrow key scrolls.
inline constexpr double SCROLL_LINE = 36;
// How long a scroll bar stays after the last scroll step.
inline constexpr std::chrono::milliseconds SCROLL_BAR_LINGER{900};

// The scrolling panes of the changes and history screens.
enum class ScrollPane : uint8_t { ChangesList = 0, Diff = 1, HistoryList = 2, CommitDetail = 3 };

// A thin vertical scroll bar at the right edge of `viewport` for rows of
// `content_height` scrolled by `offset`; nothing when everything fits. The
// thumb keeps a contrast of at least 3:1 with the background and surface
// colours of both themes.
void draw_scroll_bar(shell::Canvas& canvas, const shell::Theme& theme, const shell::Rect& viewport,
                     double content_height, double offset);

}  // namespace gitclient
