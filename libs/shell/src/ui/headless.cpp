/*
 * Renders an App off screen for tests and screenshots. State holds the document and an optional
 * pinned time. FrameHarness owns an Impl with the theme, text renderer, action registry and an
 * AppSession bound to the state's document. Each frame paints a fresh transparent image through
 * run_frame, ends painting, then lets the session settle. Events reach the app through the
 * session, with the harness scale, the state's clipboard and its time. With logging on, a wrapping
 * renderer records each drawn string with its clipped box.
 */
#include "shell/headless.h"

#include <QImage>
#include <QPainter>

#include "ui/app_session.h"
#include "ui/frame.h"
#include "ui/qt_app.h"
#include "ui/qt_text.h"
#include "ui/raster_image.h"

namespace shell {

State::State() = default;
State::State(Document document) : document_(std::move(document)) {}

Clock::time_point State::now() const {
  // A pinned time wins over the clock, so pinned frames repeat exactly.
  return pinned_.value_or(Clock::now());
}

namespace {

// Draws through the real renderer and keeps what it drew.
class LoggingText final : public TextRenderer {
 public:
  LoggingText(const TextRenderer& inner, std::vector<DrawnText>& log) : inner_(inner), log_(log) {}

  Size measure_styled(std::string_view text, const TextStyle& style) const override {
    return inner_.measure_styled(text, style);
  }
  double line_height(const TextStyle& style) const override { return inner_.line_height(style); }
  std::string elide_to_width_styled(std::string_view text, const TextStyle& style,
                                    double width) const override {
    return inner_.elide_to_width_styled(text, style, width);
  }
  void draw_text_styled(Canvas& canvas, std::string_view text, Point top_left,
                        const TextStyle& style, Color color) const override {
    // The logged box is the measured width by one line height, not the glyphs' ink.
    const Size size = inner_.measure_styled(text, style);
    keep(canvas, text,
         Rect{top_left.x, top_left.y, top_left.x + size.width,
              top_left.y + inner_.line_height(style)},
         style, color);
    inner_.draw_text_styled(canvas, text, top_left, style, color);
  }
  double draw_wrapped(Canvas& canvas, std::string_view text, Point top_left, double width,
                      const TextStyle& style, Color color) const override {
    const double height = inner_.draw_wrapped(canvas, text, top_left, width, style, color);
    // Wrapped text is logged over the full wrap width and the height it actually took.
    keep(canvas, text, Rect{top_left.x, top_left.y, top_left.x + width, top_left.y + height}, style,
         color);
    return height;
  }
  double measure_wrapped(std::string_view text, double width,
                         const TextStyle& style) const override {
    return inner_.measure_wrapped(text, width, style);
  }
  std::vector<CaretStop> caret_stops(std::string_view text, const TextStyle& style) const override {
    return inner_.caret_stops(text, style);
  }

 private:
  void keep(const Canvas& canvas, std::string_view text, Rect box, const TextStyle& style,
            Color color) const {
    const Rect clip = canvas.clip_bounds();
    // Text clipped away entirely is still logged, with a default Rect as its box.
    box = box.intersects(clip) ? box.intersect(clip) : Rect{};
    log_.push_back(DrawnText{std::string(text), box, style, color});
  }

  const TextRenderer& inner_;
  std::vector<DrawnText>& log_;
};

}  // namespace

struct FrameHarness::Impl {
  Impl(State& s, App& a, Size sz, Theme t)
      : state(s),
        app(a),
        size(sz),
        theme(std::move(t)),
        session(a, s.document(), registry, nullptr) {}

  State& state;
  App& app;
  Size size;
  Theme theme;
  double scale = 1.0;
  // Replaced, not adjusted, when with_text_scale asks for a different scale.
  std::unique_ptr<ui::QtTextRenderer> text = std::make_unique<ui::QtTextRenderer>();
  ActionRegistry registry;
  ui::AppSession session;
  bool log_texts = false;
  std::vector<DrawnText> drawn;

  QImage frame() {
    QImage image = ui::make_frame_image(size, scale);
    image.fill(Qt::transparent);
    // Cleared per frame, so drawn_texts only ever shows the latest frame.
    drawn.clear();
    {
      // The painter is scoped so painting on the image ends before the session settles and the
      // image is returned.
      QPainter painter(&image);
      const ui::FrameTarget target{painter, scale, size};
      if (log_texts) {
        // The logging wrapper lives only for this frame and writes into `drawn`.
        const LoggingText logging(*text, drawn);
        ui::run_frame(app, state.document(), state.now(), target, theme, logging);
      } else {
        ui::run_frame(app, state.document(), state.now(), target, theme, *text);
      }
    }
    session.settle();
    return image;
  }
};

FrameHarness::FrameHarness(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FrameHarness::FrameHarness(FrameHarness&&) noexcept = default;
FrameHarness& FrameHarness::operator=(FrameHarness&&) noexcept = default;
FrameHarness::~FrameHarness() = default;

FrameHarness FrameHarness::new_with_theme(State& state, App& app, double width, double height,
                                          ThemeKind theme) {
  return new_with_theme(state, app, width, height, Theme::of_kind(theme));
}

FrameHarness FrameHarness::new_with_theme(State& state, App& app, double width, double height,
                                          const Theme& theme) {
  // The offscreen Qt application must exist before Impl builds its Qt text renderer.
  ui::ensure_qt_application(ui::QtMode::Offscreen);
  return FrameHarness(
      std::make_unique<Impl>(state, app, Size{std::max(width, 1.0), std::max(height, 1.0)}, theme));
}

ActionRegistry& FrameHarness::action_registry() {
  return impl_->registry;
}

FrameHarness& FrameHarness::with_scale(double scale) {
  // A zero, negative or NaN scale falls back to 1.
  impl_->scale = scale > 0 ? scale : 1.0;
  return *this;
}

FrameHarness& FrameHarness::with_text_scale(double scale) {
  // Non-positive scales, and the scale already in use, keep the current renderer.
  if (scale > 0 && scale != impl_->text->text_scale()) {
    impl_->text = std::make_unique<ui::QtTextRenderer>(scale);
  }
  return *this;
}

FrameHarness& FrameHarness::with_text_log() {
  impl_->log_texts = true;
  return *this;
}

const std::vector<DrawnText>& FrameHarness::drawn_texts() const {
  return impl_->drawn;
}

void FrameHarness::before_single_frame() {
  impl_->app.before_single_frame(*impl_->text);
}

Image FrameHarness::render() {
  return ui::to_image(impl_->frame(), impl_->scale);
}

RenderStatus FrameHarness::render_png(const std::string& path) {
  if (ui::ensure_qt_application(ui::QtMode::Offscreen).app == nullptr) {
    return RenderStatus::failure("cannot render: no Qt application");
  }
  return ui::write_png(impl_->frame(), path);
}

bool FrameHarness::send_event(const Event& event) {
  return impl_->session.deliver(event, impl_->scale, &impl_->state.clipboard(), impl_->state.now());
}

}  // namespace shell
