// The real window on Qt's offscreen platform: Qt events in, shell events out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <functional>

#include "shell/action_registry.h"
#include "test_app.h"
#include "ui/qt_app.h"
#include "ui/window_host.h"
#include "ui_test_support.h"

namespace {

using shell::EventKind;
using shell::Key;

// Runs a real window through run_window and lets each test script Qt input against it once it is
// shown.
class WindowHost : public ::testing::Test {
 protected:
  // Runs before any test in the suite, so Qt is created on the offscreen platform.
  static void SetUpTestSuite() { ui_test::use_offscreen_platform(); }

  // Runs the window with `script` called once it is shown; the script closes
  // it. A watchdog closes it after 10 s whatever happens.
  void run(const std::function<void(QWidget&)>& script) {
    // The application object has to exist before the timers below are queued and before run_window
    // starts its loop.
    ASSERT_NE(shell::ui::ensure_qt_application(shell::ui::QtMode::Display).app, nullptr);
    auto owned = std::make_unique<ui_test::TestApp>();
    // A raw pointer kept for the script's checks, since ownership of the app moves into
    // run_window.
    app = owned.get();
    // Fires 50 ms into run_window's loop, once the window is up. The references captured here are
    // still alive at that point.
    QTimer::singleShot(50, [&] {
      QWidget* w = QApplication::topLevelWidgets().value(0);
      // A failed ASSERT returns from this lambda before close(), leaving the window to the
      // watchdog.
      ASSERT_NE(w, nullptr);
      script(*w);
      w->close();
    });
    QTimer::singleShot(10000, [] { QApplication::closeAllWindows(); });
    shell::ui::WindowOptions options;
    options.size = {400, 300};
    // The setup callback sets the title the test later reads back and records that it ran.
    status = shell::ui::run_window(
        std::move(owned),
        [&](shell::AppHost& host) {
          host.set_window_title("Test window");
          setup_called = true;
        },
        nullptr, options);
    // The TestApp is gone once run_window returns, so the pointer is cleared.
    app = nullptr;  // owned and destroyed by the window
  }

  ui_test::TestApp* app = nullptr;
  // Stays -1 unless run_window returns.
  int status = -1;
  bool setup_called = false;
};

TEST_F(WindowHost, TranslatesQtInputIntoShellEvents) {
  std::string title;
  std::vector<shell::Event> events;
  run([&](QWidget& w) {
    title = w.windowTitle().toStdString();
    EXPECT_EQ(w.size(), QSize(400, 300));
    // Handles pending events before any synthetic input is sent.
    QApplication::processEvents();
    // A click on the button, a triple click in the field, typing, Ctrl+A,
    // a named key, a wheel turn, an input-method composition.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(60, 30), w.mapToGlobal(QPointF(60, 30)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so each event is handled before the next one is built.
    QApplication::sendEvent(&w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 30), w.mapToGlobal(QPointF(60, 30)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
    // Three presses at one spot with no releases. The test expects a press with click_count 3.
    for (int i = 0; i < 3; ++i) {
      QMouseEvent p(QEvent::MouseButtonPress, QPointF(100, 80), w.mapToGlobal(QPointF(100, 80)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&w, &p);
    }
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    QApplication::sendEvent(&w, &a);
    // Qt carries Ctrl+A as the control character; the shell event is expected to carry "a"
    // instead.
    QKeyEvent ctrl_a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QApplication::sendEvent(&w, &ctrl_a);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&w, &left);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(&w, &tab);
    // An angle delta of -240 is two notches of 120, so the shell event must report line_delta.y ==
    // -2 with no pixel delta.
    QWheelEvent wheel(QPointF(10, 10), w.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &wheel);
    // A preedit string first, then a commit with a different text.
    QInputMethodEvent pre(QStringLiteral("ni"), {});
    QApplication::sendEvent(&w, &pre);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4f60"));
    QApplication::sendEvent(&w, &commit);
    // The focused input's caret is what input methods are told.
    QApplication::processEvents();
    // Paints synchronously before the input method is queried.
    w.repaint();
    EXPECT_TRUE(w.inputMethodQuery(Qt::ImEnabled).toBool());
    const QRect caret = w.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The caret's centre must fall inside the text field's area.
    EXPECT_TRUE(QRect(20, 70, 240, 34).contains(caret.center()));
    EXPECT_EQ(app->presses, 1);
    // The committed character ends up before "A", after Ctrl+A and the Left key have moved the
    // caret.
    EXPECT_EQ(app->input.text(), "\u4f60A");
    // Copied while the TestApp still exists; it is destroyed when run() returns.
    events = app->events;
  });
  // The window's status must be 0 after it closes.
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(setup_called);
  EXPECT_EQ(title, "Test window");

  // True if any recorded event has this kind and satisfies pred.
  auto find = [&](EventKind kind, auto pred) {
    return std::find_if(events.begin(), events.end(), [&](const shell::Event& e) {
             return e.kind == kind && pred(e);
           }) != events.end();
  };
  EXPECT_TRUE(find(EventKind::PointerPress, [](const shell::Event& e) {
    return e.button == shell::MouseButton::Primary && e.click_count == 1 && e.position.x == 60;
  }));
  EXPECT_TRUE(
      find(EventKind::PointerPress, [](const shell::Event& e) { return e.click_count == 3; }));
  EXPECT_TRUE(find(EventKind::KeyPress, [](const shell::Event& e) {
    // Printable text arrives with Key::None; named keys set key instead.
    return e.text == "A" && e.modifiers.shift && e.key == Key::None;
  }));
  EXPECT_TRUE(find(EventKind::KeyPress, [](const shell::Event& e) {
    return e.text == "a" && e.modifiers.ctrl;  // not the control character
  }));
  EXPECT_TRUE(
      find(EventKind::KeyPress, [](const shell::Event& e) { return e.key == Key::ArrowLeft; }));
  EXPECT_TRUE(find(EventKind::KeyPress, [](const shell::Event& e) { return e.key == Key::Tab; }));
  EXPECT_TRUE(find(EventKind::Wheel, [](const shell::Event& e) {
    return !e.has_pixel_delta && e.line_delta.y == -2;
  }));
  EXPECT_TRUE(find(EventKind::ImePreedit, [](const shell::Event& e) { return e.text == "ni"; }));
  EXPECT_TRUE(find(EventKind::ImeCommit, [](const shell::Event& e) { return e.text == "\u4f60"; }));
}

}  // namespace
