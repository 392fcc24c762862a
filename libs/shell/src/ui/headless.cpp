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
  return pinned_.value_or(Clock::now());
}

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
  ui::QtTextRenderer text;
  ActionRegistry registry;
  ui::AppSession session;

  QImage frame() {
    QImage image = ui::make_frame_image(size, scale);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      ui::run_frame(app, state.document(), state.now(), ui::FrameTarget{painter, scale, size},
                    theme, text);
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
  ui::ensure_qt_application(ui::QtMode::Offscreen);
  return FrameHarness(
      std::make_unique<Impl>(state, app, Size{std::max(width, 1.0), std::max(height, 1.0)}, theme));
}

ActionRegistry& FrameHarness::action_registry() {
  return impl_->registry;
}

FrameHarness& FrameHarness::record_drawn_texts(std::vector<DrawnText>* drawn) {
  impl_->text.record_drawn(drawn);
  return *this;
}

FrameHarness& FrameHarness::with_scale(double scale) {
  impl_->scale = scale > 0 ? scale : 1.0;
  return *this;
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
