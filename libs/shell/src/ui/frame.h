// One frame of an application: update, layout, draw, in that order. The
// window and headless frames both run exactly this.
#pragma once

#include "shell/app.h"
#include "shell/canvas.h"
#include "shell/theme.h"

class QPainter;

namespace shell::ui {

struct FrameTarget {
  QPainter& painter;   // begun on the device, logical coordinates
  double scale = 1.0;  // device pixels per logical pixel
  Size size;           // logical size of the frame
};

// Runs app.update with `document` and `now`, lays the application out over
// the frame and draws it on a background-filled frame.
void run_frame(App& app, Document& document, Clock::time_point now, const FrameTarget& target,
               const Theme& theme, const TextRenderer& text);

}  // namespace shell::ui
