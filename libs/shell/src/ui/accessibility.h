// Publishes the application's accessibility tree through Qt's accessibility
// bridge (AT-SPI on Linux). The window's own interface is the root; each
// control is an interface without a QObject, kept alive across frames while
// its node exists, so assistive technology sees stable objects.
//
// The automation id of a control is the last line of its accessible
// description (the whole description when the node has none of its own):
// Qt 6.4 has no accessible-id property, and the description is what every
// AT-SPI client can read.
#pragma once

#include <QAccessible>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/a11y.h"

class QWidget;
class QAccessibleInterface;

namespace shell::ui {

// Where the bridge's events go. The defaults are Qt's: events reach the
// platform bridge while it is active. Tests capture them without a bus.
struct AccessEventSink {
  std::function<bool()> active;                 // is assistive technology listening?
  std::function<void(QAccessibleEvent&)> send;  // hand one event over
};

class AccessBridge {
 public:
  // `source` answers the current tree (its root's children are the
  // controls); `perform` carries out a semantic action on a control id.
  // The window's interface is registered for `widget` here, so construct the
  // bridge before the widget is shown. Actions run queued on the widget's
  // thread, after the accessibility call that asked for them has returned.
  AccessBridge(QWidget& widget, std::function<AccessNode()> source,
               std::function<void(const std::string& id, const ActionRequest&)> perform,
               AccessEventSink sink = {});
  ~AccessBridge();
  AccessBridge(const AccessBridge&) = delete;
  AccessBridge& operator=(const AccessBridge&) = delete;

  // After a frame: republishes the tree, telling assistive technology what
  // changed (nothing when nothing did). Without an active bridge the tree is
  // only marked stale and read on the next request.
  void frame_drawn();
  // The window took the keyboard: the control with the focus is announced
  // again (assistive technology ignores focus in windows that are not active).
  void window_activated();

  // Used by the interfaces.
  struct Entry {
    AccessNode node;     // without children
    std::string parent;  // key of the parent entry, empty for top-level controls
    std::vector<std::string> children;
    QAccessibleInterface* iface = nullptr;
  };
  const Entry* entry(const std::string& key);
  const std::vector<std::string>& top_level();
  // The root node's description, with its automation id on the last line.
  const std::string& window_description();
  QAccessibleInterface* interface_of(const std::string& key);
  QAccessibleInterface* window_interface();
  QWidget& widget() { return widget_; }
  void request(const std::string& key, const ActionRequest& request);
  // The rectangle of a node in screen coordinates.
  QRect screen_rect(const Rect& bounds) const;

 private:
  void refresh_if_stale();
  void publish(const AccessNode& root, bool notify);
  void send(QAccessibleEvent& event);
  void announce_focus(const std::string& key);
  void announce_selection(const std::vector<std::string>& keys);

  QWidget& widget_;
  std::function<AccessNode()> source_;
  std::function<void(const std::string&, const ActionRequest&)> perform_;
  AccessEventSink sink_;
  std::unordered_map<std::string, Entry> entries_;
  std::vector<std::string> top_;
  std::string window_description_;
  QAccessibleInterface* window_iface_ = nullptr;
  bool stale_ = true;
};

}  // namespace shell::ui
