/*
 * Runs one frame: update with the document and time, lay out over the target's logical bounds,
 * then draw onto a canvas first filled with the theme's background.
 */
#include "ui/frame.h"

#include <QPainter>

#include "ui/qt_canvas.h"
#include "ui/qt_text.h"

namespace shell::ui {

void run_frame(App& app, Document& document, Clock::time_point now, const FrameTarget& target,
               const Theme& theme, const TextRenderer& text) {
  UpdateContext update{document, now};
  app.update(update);
  const Rect bounds{0, 0, target.size.width, target.size.height};
  app.layout(bounds);
  QtCanvas canvas(target.painter, target.scale, bounds);
  canvas.fill_rect(bounds, theme.colors.background);
  app.draw(canvas, text, theme);
}

}  // namespace shell::ui
