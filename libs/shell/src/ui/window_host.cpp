/*
 * Hosts an App in one Qt widget: Qt input becomes the application's Event values in device pixels,
 * and each frame is drawn by run_frame, after which the session, accessibility bridge and endpoint
 * are told. Frames come from input, from a 16 ms single-shot timer while the app animates, and
 * from the app's wake descriptor or deadline, which are re-read after each frame. A window that is
 * not exposed runs its frames into an off-screen image instead. run_window builds the widget,
 * shows it, opens the endpoint and runs the event loop.
 */
#include "ui/window_host.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>

#include "shell/action_registry.h"
#include "shell/endpoint_protocol.h"
#include "shell/persist.h"
#include "ui/accessibility.h"
#include "ui/app_session.h"
#include "ui/endpoint_host.h"
#include "ui/frame.h"
#include "ui/qt_text.h"
#include "ui/quit_signals.h"
#include "ui/raster_image.h"
#include "ui/text_scale.h"

namespace shell::ui {
namespace {

// While the application animates, frames follow at about 60 per second.
constexpr int kFrameIntervalMs = 16;

// Wraps Qt's system clipboard, converting between std::string and QString on each call.
class QtClipboard final : public Clipboard {
 public:
  std::string text() const override { return QGuiApplication::clipboard()->text().toStdString(); }
  void set_text(const std::string& text) override {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  }
};

// Maps Qt key codes to named keys. Backtab becomes Tab, with shift carried in the modifiers, and
// any other key gives None so the caller falls back to text.
Key named_key(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return Key::Enter;
    case Qt::Key_Escape:
      return Key::Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return Key::Tab;
    case Qt::Key_Backspace:
      return Key::Backspace;
    case Qt::Key_Delete:
      return Key::Delete;
    case Qt::Key_Left:
      return Key::ArrowLeft;
    case Qt::Key_Right:
      return Key::ArrowRight;
    case Qt::Key_Up:
      return Key::ArrowUp;
    case Qt::Key_Down:
      return Key::ArrowDown;
    case Qt::Key_Home:
      return Key::Home;
    case Qt::Key_End:
      return Key::End;
    case Qt::Key_PageUp:
      return Key::PageUp;
    case Qt::Key_PageDown:
      return Key::PageDown;
    case Qt::Key_F5:
      return Key::F5;
    case Qt::Key_Menu:
      return Key::Menu;
    case Qt::Key_F10:
      return Key::F10;
    default:
      return Key::None;
  }
}

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
  Modifiers out;
  out.shift = m.testFlag(Qt::ShiftModifier);
  out.ctrl = m.testFlag(Qt::ControlModifier);
  out.alt = m.testFlag(Qt::AltModifier);
  out.meta = m.testFlag(Qt::MetaModifier);
  return out;
}

// Buttons other than left, right and middle are reported as None.
MouseButton button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return MouseButton::Primary;
    case Qt::RightButton:
      return MouseButton::Secondary;
    case Qt::MiddleButton:
      return MouseButton::Middle;
    default:
      return MouseButton::None;
  }
}

// Keys as the application sees them: named keys, or the typed text. With
// Ctrl or Meta held the text is the key's own character in lower case
// ("a" for Ctrl+A), not the control character the platform reports.
std::optional<Event> key_event(const QKeyEvent& e, EventKind kind) {
  Event out;
  out.kind = kind;
  out.modifiers = modifiers_of(e.modifiers());
  out.is_repeat = e.isAutoRepeat();
  out.key = named_key(e.key());
  if (out.key != Key::None) return out;
  // 0x20..0x7E is printable ASCII. Qt's codes for letters are the upper-case characters, hence
  // tolower: Ctrl+A has key 0x41 and yields "a".
  if ((out.modifiers.ctrl || out.modifiers.meta) && e.key() >= 0x20 && e.key() <= 0x7E) {
    out.text = std::string(1, static_cast<char>(std::tolower(e.key())));
  } else {
    out.text = e.text().toStdString();
  }
  if (out.text.empty()) return std::nullopt;  // modifiers alone, dead keys
  return out;
}

// Serves as the AppHost for the application, the EndpointTarget for automation, and the Qt event
// sink, feeding all of them through session_.
class HostWidget final : public QWidget, public AppHost, public EndpointTarget {
 public:
  HostWidget(std::unique_ptr<App> app, persist::DocumentStore* store, Document document,
             const Theme& theme)
      : app_(std::move(app)),
        document_(std::move(document)),
        session_(*app_, document_, registry_, store,
                 [](const std::string& line) { std::cerr << line << '\n'; }),
        theme_(theme),
        text_(system_text_scale()),
        bridge_(
            *this, [this] { return app_->accessibility(); },
            [this](const std::string& id, const ActionRequest& request) {
              // Actions from the accessibility bridge go through the session like any other, and
              // then a frame is queued so the result shows.
              session_.perform(id, request);
              update();
            }) {
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(240, 200);
    frame_timer_.setSingleShot(true);
    // The frame timer only queues an update; paintEvent decides whether to start it again.
    QObject::connect(&frame_timer_, &QTimer::timeout, this, [this] { update(); });
    wake_timer_.setSingleShot(true);
    QObject::connect(&wake_timer_, &QTimer::timeout, this, [this] { woken(); });
    // Arms the wake descriptor and deadline before the first frame has run.
    follow_wake_requests();
  }

  void set_window_title(const std::string& title) override {
    setWindowTitle(QString::fromStdString(title));
  }
  ActionRegistry& action_registry_mut() override { return registry_; }

  // Opens the automation endpoint once the window is set up.
  void open_endpoint(const std::string& app_id) {
    // An empty id opens no endpoint. Lines the endpoint reports go to stderr, prefixed by the
    // application name when one is set.
    if (app_id.empty()) return;
    endpoint_ = std::make_unique<EndpointHost>(app_id, *this, [](const std::string& line) {
      const std::string program = QCoreApplication::applicationName().toStdString();
      std::cerr << (program.empty() ? std::string() : program + ": ") << line << '\n';
    });
  }

  // EndpointTarget
  App& app() override { return *app_; }
  const ActionRegistry& registry() override { return registry_; }
  Document& document() override { return document_; }
  bool perform(std::string_view control_id, const ActionRequest& request) override {
    return session_.perform(control_id, request);
  }
  // Runs after an automation request. The session settles, then a frame runs at once so the next
  // request sees the effect. Inside paintEvent a nested repaint is avoided by queuing one, and
  // when the window is off screen a hidden frame stands in.
  void changed() override {
    session_.settle();
    if (painting_) {
      update();
      return;
    }
    const QWindow* handle = windowHandle();
    if (isVisible() && handle != nullptr && handle->isExposed()) {
      repaint();  // the next request sees this request's effect in the controls
    } else {
      offscreen_frame();
      update();
    }
  }
  Expected<void> write_screenshot(const std::string& path) override {
    // grab renders the widget into a pixmap; a null image means there was nothing to take.
    const QImage image = grab().toImage();
    if (image.isNull()) return Failure{"could not take the window's frame"};
    if (RenderStatus written = write_png(image, path); !written) return Failure{written.error};
    return {};
  }

 protected:
  // painting_ stays set for the whole frame, so a changed() call made meanwhile queues a frame
  // rather than repainting.
  void paintEvent(QPaintEvent*) override {
    painting_ = true;
    {
      QPainter painter(this);
      const FrameTarget target{painter, devicePixelRatioF(),
                               Size{static_cast<double>(width()), static_cast<double>(height())}};
      run_frame(*app_, document_, Clock::now(), target, theme_, text_);
    }
    session_.settle();
    bridge_.frame_drawn();
    sync_input_method();
    painting_ = false;
    if (endpoint_) endpoint_->frame_drawn();
    // While the app animates, a single-shot timer asks for the next frame. It is not restarted
    // while it is still running, so frames stay about 16 ms apart instead of piling up.
    if (app_->animating()) {
      if (!frame_timer_.isActive()) frame_timer_.start(kFrameIntervalMs);
    }
    follow_wake_requests();
  }

  bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the application

  // Keys that make no Event, such as lone modifiers or dead keys, go to QWidget's own handling.
  void keyPressEvent(QKeyEvent* e) override {
    if (auto ev = key_event(*e, EventKind::KeyPress)) {
      deliver(*ev);
      e->accept();
    } else {
      QWidget::keyPressEvent(e);
    }
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (auto ev = key_event(*e, EventKind::KeyRelease)) deliver(*ev, false);
  }

  void mousePressEvent(QMouseEvent* e) override { press(*e); }
  // Qt's double-click event is handled like a plain press, because press() keeps its own click
  // count.
  void mouseDoubleClickEvent(QMouseEvent* e) override { press(*e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    Event ev = pointer(EventKind::PointerRelease, e->position());
    ev.button = button_of(e->button());
    ev.modifiers = modifiers_of(e->modifiers());
    // The release carries the count of the press it ends, for example 2 after a double click.
    ev.click_count = clicks_;
    deliver(ev);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    Event ev = pointer(EventKind::PointerMove, e->position());
    ev.modifiers = modifiers_of(e->modifiers());
    deliver(ev, false);
  }
  void leaveEvent(QEvent*) override {
    // The pointer left the window: a position outside it clears hovering.
    deliver(pointer(EventKind::PointerMove, QPointF(-1, -1)), false);
  }
  void wheelEvent(QWheelEvent* e) override {
    Event ev = pointer(EventKind::Wheel, e->position());
    ev.modifiers = modifiers_of(e->modifiers());
    // Pixel deltas are turned into device pixels. Angle deltas become lines at 120 units per
    // notch, so an angleDelta y of -240 gives -2.
    const double s = devicePixelRatioF();
    if (!e->pixelDelta().isNull()) {
      ev.has_pixel_delta = true;
      ev.pixel_delta = Point{e->pixelDelta().x() * s, e->pixelDelta().y() * s};
    }
    ev.line_delta = Point{e->angleDelta().x() / 120.0, e->angleDelta().y() / 120.0};
    deliver(ev);
    e->accept();
  }

  void inputMethodEvent(QInputMethodEvent* e) override {
    // A commit is delivered before the pre-edit.
    if (!e->commitString().isEmpty()) {
      Event ev;
      ev.kind = EventKind::ImeCommit;
      ev.text = e->commitString().toStdString();
      deliver(ev);
    }
    const QString pre = e->preeditString();
    // An empty pre-edit is still sent once when composition ends, so the application clears what
    // it showed; later empty ones are skipped.
    if (!pre.isEmpty() || composing_) {
      Event ev;
      ev.kind = EventKind::ImePreedit;
      ev.text = pre.toStdString();
      deliver(ev);
    }
    composing_ = !pre.isEmpty();
    e->accept();
  }
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
    const std::optional<Rect> caret = app_->input_method_cursor();
    switch (query) {
      // Input methods are enabled only while the application reports a caret, and its rectangle is
      // rounded out to whole pixels by toAlignedRect.
      case Qt::ImEnabled:
        return caret.has_value();
      case Qt::ImCursorRectangle:
        if (!caret) return QRect();
        return QRectF(caret->left, caret->top, caret->width(), caret->height()).toAlignedRect();
      default:
        return QWidget::inputMethodQuery(query);
    }
  }

  void focusInEvent(QFocusEvent* e) override {
    Event ev;
    ev.kind = EventKind::FocusIn;
    deliver(ev);
    QWidget::focusInEvent(e);
    // Qt announced the canvas itself; the control the keyboard is on follows.
    bridge_.window_activated();
  }

  void focusOutEvent(QFocusEvent* e) override {
    Event ev;
    ev.kind = EventKind::FocusOut;
    // Losing focus ends any composition, so a later empty pre-edit is not forwarded.
    composing_ = false;
    deliver(ev);
    QWidget::focusOutEvent(e);
  }

 private:
  // Turns logical widget coordinates into device pixels: at ratio 2, (10, 5) becomes (20, 10).
  Event pointer(EventKind kind, QPointF logical) const {
    const double s = devicePixelRatioF();
    Event ev;
    ev.kind = kind;
    ev.position = Point{logical.x() * s, logical.y() * s};
    return ev;
  }

  void press(const QMouseEvent& e) {
    // Click counting of our own: Qt reports double clicks but not triples.
    const auto now = Clock::now();
    const QPointF at = e.position();
    const auto interval =
        std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const double reach = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    // Another click counts only with the same button, inside the platform's double-click interval
    // and within its distance on both axes. Three quick left presses give 1, 2 and 3, and a right
    // press then restarts at 1.
    const bool again = e.button() == last_button_ && now - last_press_ <= interval &&
                       std::abs(at.x() - last_at_.x()) <= reach &&
                       std::abs(at.y() - last_at_.y()) <= reach;
    clicks_ = again ? clicks_ + 1 : 1;
    last_button_ = e.button();
    last_press_ = now;
    last_at_ = at;
    Event ev = pointer(EventKind::PointerPress, at);
    ev.button = button_of(e.button());
    ev.modifiers = modifiers_of(e.modifiers());
    ev.click_count = clicks_;
    deliver(ev);
  }

  // Hands an event over; a frame follows input unless the application let a
  // pointer movement pass unused.
  void deliver(const Event& ev, bool always_redraw = true) {
    // The session gets the device pixel ratio, the clipboard and the current time along with the
    // event.
    const bool used = session_.deliver(ev, devicePixelRatioF(), &clipboard_, Clock::now());
    // A quit request closes the window at once and skips the redraw.
    if (app_->quit_requested()) {
      close();
      return;
    }
    if (used || always_redraw) update();
  }

  // A frame nobody sees, for a window that is not on screen: the
  // application's hit rectangles and controls follow the last change.
  void offscreen_frame() {
    // The image has the widget's size at its device pixel ratio. The frame drawn into it is thrown
    // away, and only the session and bridge updates remain.
    QImage image = make_frame_image(
        Size{static_cast<double>(width()), static_cast<double>(height())}, devicePixelRatioF());
    {
      QPainter painter(&image);
      const FrameTarget target{painter, devicePixelRatioF(),
                               Size{static_cast<double>(width()), static_cast<double>(height())}};
      run_frame(*app_, document_, Clock::now(), target, theme_, text_);
    }
    session_.settle();
    bridge_.frame_drawn();
  }

  // The application's descriptor and deadline: a readable descriptor or a
  // deadline that passes runs a frame. A window that is not exposed runs
  // one off screen, so its state still follows.
  void follow_wake_requests() {
    const int fd = app_->wake_fd();
    // The notifier is rebuilt only when the descriptor changes; a negative descriptor means none
    // is watched.
    if (fd != wake_fd_) {
      wake_notifier_.reset();
      wake_fd_ = fd;
      if (fd >= 0) {
        wake_notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(wake_notifier_.get(), &QSocketNotifier::activated, this,
                         [this] { woken(); });
      }
    }
    const std::optional<Clock::time_point> at = app_->next_wake();
    // Without a deadline, any pending wake timer is stopped.
    if (!at) {
      wake_timer_.stop();
      return;
    }
    // Rounding up keeps the timer from firing early, so 1.2 ms left waits 2 ms. A past deadline
    // waits 0, and one more than a minute away waits 60 s, after which the deadline is read again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now());
    wake_timer_.start(static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000)));
  }

  void woken() {
    const QWindow* handle = windowHandle();
    // On screen, repaint runs paintEvent, which re-arms the wakes itself; off screen they are
    // re-armed here.
    if (isVisible() && handle != nullptr && handle->isExposed()) {
      repaint();
    } else {
      offscreen_frame();
      follow_wake_requests();
    }
  }

  void sync_input_method() {
    const std::optional<Rect> caret = app_->input_method_cursor();
    // Nothing happens unless the caret appeared, vanished or moved, and the input method is told
    // only while the widget has focus.
    if (caret.has_value() == last_caret_.has_value() && (!caret || *caret == *last_caret_)) return;
    last_caret_ = caret;
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
  }

  std::unique_ptr<App> app_;
  Document document_;
  ActionRegistry registry_;
  AppSession session_;
  Theme theme_;
  QtTextRenderer text_;
  QtClipboard clipboard_;
  QTimer frame_timer_;
  QTimer wake_timer_;
  int wake_fd_ = -1;
  std::unique_ptr<QSocketNotifier> wake_notifier_;
  bool composing_ = false;
  int clicks_ = 0;
  // The button, time and position of the last press, which press() compares against for click
  // counting.
  Qt::MouseButton last_button_ = Qt::NoButton;
  Clock::time_point last_press_{};
  QPointF last_at_;
  std::optional<Rect> last_caret_;
  bool painting_ = false;
  // Declared after the members its callbacks use, so it is built after them and destroyed before
  // them.
  AccessBridge bridge_;
  std::unique_ptr<EndpointHost> endpoint_;  // destroyed first: it serves from the members above
};

}  // namespace

int run_window(std::unique_ptr<App> app, const std::function<void(AppHost&)>& window_setup,
               std::unique_ptr<persist::DocumentStore> store, const WindowOptions& options) {
  Document document = store ? store->load() : Document();
  auto widget =
      std::make_unique<HostWidget>(std::move(app), store.get(), std::move(document), options.theme);
  // Setup runs before the window shows, so whatever it sets is in place for the first frame.
  if (window_setup) window_setup(*widget);
  widget->resize(static_cast<int>(options.size.width), static_cast<int>(options.size.height));
  widget->show();
  // A window started from a launcher or a terminal asks for the keyboard (a
  // window manager may still decide; without one the window gets it).
  widget->activateWindow();
  // The endpoint opens only once the window is set up and shown.
  widget->open_endpoint(options.endpoint_app_id);
  std::unique_ptr<QuitSignalWatch> quit_watch;
  if (options.close_on_quit_signals) {
    quit_watch = std::make_unique<QuitSignalWatch>([w = widget.get()] { w->close(); });
  }
  const int status = QApplication::exec();
  // The watch is destroyed before the widget it points at, and the widget before QApplication,
  // which outlives this function.
  quit_watch.reset();
  widget.reset();
  return status;
}

}  // namespace shell::ui
