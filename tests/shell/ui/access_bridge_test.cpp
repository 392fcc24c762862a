// What the accessibility bridge tells assistive technology when the keyboard
// focus or a list's selection moves between drawn controls, caught at the
// bridge's event sink (no accessibility bus needed).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/accessibility.h"
#include "ui/qt_app.h"
#include "ui_test_support.h"

namespace {

using shell::AccessNode;
using shell::Role;

struct Sent {
  QAccessible::Event type;
  std::string name;  // of the control the event is about
  bool focused = false;
  bool selected = false;

  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{0x" << std::hex << s.type << std::dec << " " << s.name
            << (s.focused ? " focused" : "") << (s.selected ? " selected" : "") << "}";
}

// A button and a list of two rows; which one has the focus and which row is
// selected is up to the test.
struct Controls {
  std::string focused;
  std::string selected = "row:a";

  AccessNode tree() const {
    auto node = [&](std::string id, Role role, std::string name, shell::Rect bounds) {
      AccessNode n;
      n.id = std::move(id);
      n.role = role;
      n.name = std::move(name);
      n.bounds = bounds;
      n.focused = n.id == focused;
      n.selected = n.id == selected;
      return n;
    };
    AccessNode list = node("files", Role::List, "Files", {0, 40, 200, 100});
    list.children = {node("row:a", Role::ListItem, "Open a.txt", {0, 40, 200, 70}),
                     node("row:b", Role::ListItem, "Open b.txt", {0, 70, 200, 100})};
    AccessNode root;
    root.role = Role::Window;
    root.children = {node("press", Role::Button, "Press", {0, 0, 100, 30}), std::move(list)};
    return root;
  }
};

class AccessBridgeEvents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::use_offscreen_platform(); }

  void SetUp() override {
    ASSERT_NE(shell::ui::ensure_qt_application(shell::ui::QtMode::Display).app, nullptr);
    widget = std::make_unique<QWidget>();
    widget->resize(300, 200);
    shell::ui::AccessEventSink sink;
    sink.active = [] { return true; };
    sink.send = [this](QAccessibleEvent& ev) {
      QAccessibleInterface* iface = ev.accessibleInterface();
      ASSERT_NE(iface, nullptr);
      Sent s{ev.type(), iface->text(QAccessible::Name).toStdString()};
      s.focused = iface->state().focused;
      s.selected = iface->state().selected;
      sent.push_back(s);
    };
    bridge = std::make_unique<shell::ui::AccessBridge>(
        *widget, [this] { return controls.tree(); }, [](const std::string&, const auto&) {},
        std::move(sink));
    bridge->frame_drawn();  // the first tree: nothing to announce
    sent.clear();
  }

  void TearDown() override {
    bridge.reset();
    widget.reset();
  }

  // Shows the window and waits (at most 5 s) until it is the active one.
  void activate() {
    widget->show();
    widget->activateWindow();
    for (int i = 0; i < 500 && !widget->isActiveWindow(); ++i) {
      QApplication::processEvents();
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    ASSERT_TRUE(widget->isActiveWindow());
  }

  // The events of one frame, without the window's own focus events.
  std::vector<Sent> frame() {
    sent.clear();
    bridge->frame_drawn();
    return sent;
  }

  Controls controls;
  std::unique_ptr<QWidget> widget;
  std::unique_ptr<shell::ui::AccessBridge> bridge;
  std::vector<Sent> sent;
};

TEST_F(AccessBridgeEvents, FocusMovesAnnounceTheControlReached) {
  activate();
  controls.focused = "press";
  EXPECT_EQ(frame(), (std::vector<Sent>{{QAccessible::Focus, "Press", true, false}}));
  // The control left says so; the one reached is announced once, whether or
  // not a client had read it before.
  controls.focused = "row:a";
  EXPECT_EQ(frame(), (std::vector<Sent>{{QAccessible::StateChanged, "Press", false, false},
                                        {QAccessible::Focus, "Open a.txt", true, true}}));
  controls.focused = "press";
  EXPECT_EQ(frame(), (std::vector<Sent>{{QAccessible::StateChanged, "Open a.txt", false, true},
                                        {QAccessible::Focus, "Press", true, false}}));
  EXPECT_EQ(frame(), std::vector<Sent>{});  // nothing moved: nothing said
}

TEST_F(AccessBridgeEvents, SelectionMovesAnnounceTheRowsAndTheirList) {
  activate();
  controls.focused = "row:a";
  frame();
  // The arrow: selection and keyboard move to the second row together.
  controls.selected = "row:b";
  controls.focused = "row:b";
  const std::vector<Sent> events = frame();
  const std::vector<Sent> expected = {
      {QAccessible::StateChanged, "Open a.txt", false, false},  // loses the focus
      {QAccessible::SelectionRemove, "Open a.txt", false, false},
      {QAccessible::Selection, "Open b.txt", true, true},
      {QAccessible::SelectionWithin, "Files", false, false},
      {QAccessible::Focus, "Open b.txt", true, true},
  };
  EXPECT_EQ(events, expected);
}

TEST_F(AccessBridgeEvents, RowsNobodyReadYetAreStillAnnounced) {
  // No client has asked for the rows' interfaces before the selection moves.
  activate();
  controls.selected = "row:b";
  const std::vector<Sent> events = frame();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], (Sent{QAccessible::Selection, "Open b.txt", false, true}));
}

TEST_F(AccessBridgeEvents, FocusInAnInactiveWindowWaitsForItsActivation) {
  controls.focused = "press";
  for (const Sent& s : frame()) EXPECT_NE(s.type, QAccessible::Focus);
  activate();
  sent.clear();
  bridge->window_activated();
  EXPECT_EQ(sent, (std::vector<Sent>{{QAccessible::Focus, "Press", true, false}}));
}

}  // namespace
