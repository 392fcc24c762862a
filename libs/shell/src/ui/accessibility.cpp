/*
 * Exposes a control tree that the application draws itself to Qt accessibility. AccessBridge takes
 * an AccessNode tree from `source_`, flattens it into `entries_` keyed by sibling-unique ids
 * joined along the path, and keeps the top-level keys in `top_`. NodeInterface and WindowInterface
 * look entries up through the bridge on every query, so one interface object serves a control
 * across refreshes. Node interfaces are created lazily by interface_of and deleted when their key
 * disappears. frame_drawn republishes the tree, and when assistive technology is active it sends
 * events for what changed; client requests are queued back to `perform_` by node id.
 */
#include "ui/accessibility.h"

#include <QAccessibleWidget>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <unordered_set>

#include "shell/semantic_bindings.h"

namespace shell::ui {
namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Maps the application's roles onto Qt's; a value outside the listed cases becomes Client.
QAccessible::Role to_qrole(Role r) {
  switch (r) {
    case Role::Window:
      return QAccessible::Window;
    case Role::Button:
      return QAccessible::Button;
    case Role::ListItem:
      return QAccessible::ListItem;
    case Role::TextInput:
      return QAccessible::EditableText;
    case Role::StatusText:
      return QAccessible::StaticText;
    case Role::Group:
      return QAccessible::Grouping;
    case Role::List:
      return QAccessible::List;
    case Role::Tab:
      return QAccessible::PageTab;
    case Role::Menu:
      return QAccessible::PopupMenu;
    case Role::MenuItem:
      return QAccessible::MenuItem;
  }
  return QAccessible::Client;
}

// The description carries the automation id on its last line.
std::string described(const AccessNode& n) {
  // Appends the automation id as a last line: description "Opens a file" with id "open" gives
  // "Opens a file\nopen". Either one alone stands as it is.
  if (n.id.empty()) return n.description;
  if (n.description.empty()) return n.id;
  return n.description + "\n" + n.id;
}

// Roles that can take keyboard focus when not disabled.
bool focusable(Role r) {
  return r == Role::Button || r == Role::ListItem || r == Role::TextInput || r == Role::Tab ||
         r == Role::MenuItem;
}

// A control drawn by the application: no QObject behind it.
class NodeInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Holds no node data of its own. Each method looks up `key_` through the bridge, which first
  // rebuilds a stale tree, and answers as an empty or invalid node once the key has gone.
  NodeInterface(AccessBridge& bridge, std::string key) : bridge_(bridge), key_(std::move(key)) {}

  bool isValid() const override { return bridge_.entry(key_) != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return bridge_.widget().window()->windowHandle(); }

  QAccessibleInterface* parent() const override {
    const auto* e = bridge_.entry(key_);
    // Top-level nodes have an empty parent key and hang under the window.
    if (e == nullptr || e->parent.empty()) return bridge_.window_interface();
    return bridge_.interface_of(e->parent);
  }
  QAccessibleInterface* child(int index) const override {
    const auto* e = bridge_.entry(key_);
    if (e == nullptr || index < 0 || index >= static_cast<int>(e->children.size())) return nullptr;
    return bridge_.interface_of(e->children[static_cast<std::size_t>(index)]);
  }
  int childCount() const override {
    const auto* e = bridge_.entry(key_);
    return e ? static_cast<int>(e->children.size()) : 0;
  }
  // Compares pointers, creating interfaces along the way for siblings that had none.
  int indexOfChild(const QAccessibleInterface* c) const override {
    const auto* e = bridge_.entry(key_);
    if (e == nullptr) return -1;
    for (std::size_t i = 0; i < e->children.size(); ++i) {
      if (bridge_.interface_of(e->children[i]) == c) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const auto* e = bridge_.entry(key_);
    if (e == nullptr) return nullptr;
    // Only direct children are tested, from the last one backwards, so the last child whose
    // rectangle holds the point wins.
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) {
      const auto* c = bridge_.entry(*it);
      if (c && bridge_.screen_rect(c->node.bounds).contains(x, y)) return bridge_.interface_of(*it);
    }
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    const auto* e = bridge_.entry(key_);
    if (e == nullptr) return {};
    switch (t) {
      case QAccessible::Name:
        return qs(e->node.name);
      case QAccessible::Description:
        return qs(described(e->node));
      case QAccessible::Value:
        if (e->node.masked) return {};  // never the text of a password field
        return qs(e->node.value);
      default:
        return {};
    }
  }
  // Only the Value of a text input can be set, and only by asking the application through request;
  // the node itself is not changed here.
  void setText(QAccessible::Text t, const QString& text) override {
    const auto* e = bridge_.entry(key_);
    if (e && t == QAccessible::Value && e->node.role == Role::TextInput) {
      bridge_.request(key_, ActionRequest{SemanticAction::SetValue, text.toStdString()});
    }
  }
  QRect rect() const override {
    const auto* e = bridge_.entry(key_);
    return e ? bridge_.screen_rect(e->node.bounds) : QRect();
  }
  QAccessible::Role role() const override {
    const auto* e = bridge_.entry(key_);
    return e ? to_qrole(e->node.role) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    const auto* e = bridge_.entry(key_);
    if (e == nullptr) {
      s.invalid = true;
      return s;
    }
    const AccessNode& n = e->node;
    s.focusable = focusable(n.role) && !n.disabled;
    s.focused = n.focused;
    s.selectable = n.role == Role::ListItem || n.role == Role::Tab;
    s.selected = n.selected;
    s.disabled = n.disabled;
    s.editable = n.role == Role::TextInput && !n.disabled;
    s.multiLine = n.role == Role::TextInput && n.multiline;
    // A password text: the bridge tells assistive technology so.
    s.passwordEdit = n.role == Role::TextInput && n.masked;
    // The widget's area in screen coordinates. A node is offscreen when it has no size or when its
    // rectangle misses that area.
    const QRect visible(bridge_.widget().mapToGlobal(QPoint(0, 0)), bridge_.widget().size());
    s.offscreen = n.bounds.is_empty() || !visible.intersects(rect());
    return s;
  }
  // Only the action interface is offered.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  // Names come from the role's semantic bindings, and only Activate (press) and Focus (setFocus)
  // are exposed; a disabled node offers none.
  QStringList actionNames() const override {
    QStringList names;
    const auto* e = bridge_.entry(key_);
    if (e == nullptr || e->node.disabled) return names;
    for (SemanticAction a : semantic_action_bindings(e->node.role)) {
      if (a == SemanticAction::Activate) names << QAccessibleActionInterface::pressAction();
      if (a == SemanticAction::Focus) names << QAccessibleActionInterface::setFocusAction();
    }
    return names;
  }
  void doAction(const QString& name) override {
    // Rechecking the list drops unknown names and actions on disabled nodes; any accepted name
    // other than setFocus means Activate.
    if (!actionNames().contains(name)) return;
    const SemanticAction a = name == QAccessibleActionInterface::setFocusAction()
                                 ? SemanticAction::Focus
                                 : SemanticAction::Activate;
    bridge_.request(key_, ActionRequest{a, {}});
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  AccessBridge& bridge_;
  std::string key_;
};

// The window: a widget interface whose children are the controls.
class WindowInterface final : public QAccessibleWidget {
 public:
  WindowInterface(QWidget& w, AccessBridge& bridge)
      : QAccessibleWidget(&w, QAccessible::Window), bridge_(bridge) {}

  // Its children are the top-level keys, in tree order.
  int childCount() const override { return static_cast<int>(bridge_.top_level().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto& top = bridge_.top_level();
    if (index < 0 || index >= static_cast<int>(top.size())) return nullptr;
    return bridge_.interface_of(top[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    const auto& top = bridge_.top_level();
    for (std::size_t i = 0; i < top.size(); ++i) {
      if (bridge_.interface_of(top[i]) == c) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const auto& top = bridge_.top_level();
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
      const auto* e = bridge_.entry(*it);
      if (e && bridge_.screen_rect(e->node.bounds).contains(x, y)) return bridge_.interface_of(*it);
    }
    return nullptr;
  }
  // Searches depth first over the top-level nodes in order and returns the first focused node
  // found.
  QAccessibleInterface* focusChild() const override {
    for (const auto& key : bridge_.top_level()) {
      if (auto* f = focused_in(key)) return f;
    }
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return widget()->windowTitle();
    // The application's own description of its window (what it shows now).
    if (t == QAccessible::Description) return qs(bridge_.window_description());
    return QAccessibleWidget::text(t);
  }

 private:
  QAccessibleInterface* focused_in(const std::string& key) const {
    const auto* e = bridge_.entry(key);
    if (e == nullptr) return nullptr;
    if (e->node.focused) return bridge_.interface_of(key);
    for (const auto& c : e->children) {
      if (auto* f = focused_in(c)) return f;
    }
    return nullptr;
  }

  AccessBridge& bridge_;
};

// Adds every descendant of `node` to `out`, puts the keys of its direct children in `keys_out`,
// and puts all keys in pre-order in `order`. A child's local key is its id, or "#index" when it
// has none; "#index" is appended when an earlier sibling already used the id. So ids "save", "",
// "save" give "save", "#1", "save#2", and under parent key "bar" the first becomes "bar\x1fsave".
// Stored entries carry a copy of the node with its children cleared.
void flatten(const AccessNode& node, const std::string& parent,
             std::unordered_map<std::string, AccessBridge::Entry>& out,
             std::vector<std::string>& keys_out, std::vector<std::string>& order) {
  std::unordered_set<std::string> seen;
  std::size_t index = 0;
  for (const AccessNode& child : node.children) {
    // Keys follow ids (stable across frames); nodes without an id, or with an
    // id repeated among siblings, fall back to their position.
    std::string local = child.id.empty() ? "#" + std::to_string(index) : child.id;
    if (!seen.insert(local).second) local += "#" + std::to_string(index);
    ++index;
    const std::string key = parent.empty() ? local : parent + '\x1f' + local;
    AccessBridge::Entry e;
    e.node = child;
    e.node.children.clear();
    e.parent = parent;
    keys_out.push_back(key);
    order.push_back(key);
    // References into an unordered_map stay valid across rehashing, so `stored` survives the
    // inserts made by the recursive call.
    auto& stored = out.emplace(key, std::move(e)).first->second;
    std::vector<std::string> grandchildren;
    flatten(child, key, out, grandchildren, order);
    stored.children = std::move(grandchildren);
  }
}

}  // namespace

// Either half of the event sink may be left empty. The defaults ask Qt whether assistive
// technology is active and post events to it.
AccessBridge::AccessBridge(QWidget& widget, std::function<AccessNode()> source,
                           std::function<void(const std::string&, const ActionRequest&)> perform,
                           AccessEventSink sink)
    : widget_(widget),
      source_(std::move(source)),
      perform_(std::move(perform)),
      sink_(std::move(sink)) {
  if (!sink_.active) sink_.active = [] { return QAccessible::isActive(); };
  if (!sink_.send) sink_.send = [](QAccessibleEvent& ev) { QAccessible::updateAccessibility(&ev); };
  window_iface_ = new WindowInterface(widget_, *this);
  // Registered under the widget, so Qt hands out this interface for it.
  QAccessible::registerAccessibleInterface(window_iface_);
}

// Deletes the node interfaces still registered; the window interface is not deleted here.
AccessBridge::~AccessBridge() {
  for (auto& [key, e] : entries_) {
    if (e.iface) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(e.iface));
  }
  entries_.clear();
}

// Rebuilds a stale tree first. The returned pointer stays valid only until the next publish
// replaces `entries_`.
const AccessBridge::Entry* AccessBridge::entry(const std::string& key) {
  refresh_if_stale();
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

const std::vector<std::string>& AccessBridge::top_level() {
  refresh_if_stale();
  return top_;
}

const std::string& AccessBridge::window_description() {
  refresh_if_stale();
  return window_description_;
}

// Does not refresh. It creates and registers the node's interface on first request, and later
// calls return the same object until the key disappears.
QAccessibleInterface* AccessBridge::interface_of(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  if (it->second.iface == nullptr) {
    it->second.iface = new NodeInterface(*this, key);
    QAccessible::registerAccessibleInterface(it->second.iface);
  }
  return it->second.iface;
}

QAccessibleInterface* AccessBridge::window_interface() {
  return QAccessible::queryAccessibleInterface(&widget_);
}

// Maps the top-left corner to global coordinates, keeps the size and rounds outward. Bounds at
// left 10.5, top 4, 20 by 10, in a widget at global (100, 200), give QRectF(110.5, 204, 20, 10)
// and the QRect (110, 204, 21, 10). Empty bounds give an empty rectangle.
QRect AccessBridge::screen_rect(const Rect& b) const {
  if (b.is_empty()) return {};
  const QPointF tl = widget_.mapToGlobal(QPointF(b.left, b.top));
  return QRectF(tl, QSizeF(b.width(), b.height())).toAlignedRect();
}

// Copies the node id now and queues the call on the widget's event loop, so `perform_` runs after
// the accessibility call returns and receives the id, not the key. Unknown keys are ignored.
void AccessBridge::request(const std::string& key, const ActionRequest& request) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  const std::string id = it->second.node.id;
  QMetaObject::invokeMethod(
      &widget_, [this, id, request] { perform_(id, request); }, Qt::QueuedConnection);
}

// Publishes without events, because no client held a tree while it was stale.
void AccessBridge::refresh_if_stale() {
  if (!stale_) return;
  stale_ = false;
  publish(source_(), false);
}

void AccessBridge::send(QAccessibleEvent& event) {
  sink_.send(event);
}

// When no assistive technology is active, the tree is only marked stale and is built on first
// query. If the previous frame was skipped, had_tree is false and the tree is published silently,
// since clients never saw a tree to compare against.
void AccessBridge::frame_drawn() {
  if (!sink_.active()) {
    stale_ = true;
    return;
  }
  const bool had_tree = !stale_;
  stale_ = false;
  publish(source_(), had_tree);
}

// Builds the next tree, then diffs it against `entries_`. Removed nodes are announced and their
// interfaces deleted, surviving nodes keep their interfaces, and events go out only when `notify`
// is set and something differs.
void AccessBridge::publish(const AccessNode& root, bool notify) {
  std::unordered_map<std::string, Entry> next;
  std::vector<std::string> next_top;
  std::vector<std::string> order;
  flatten(root, {}, next, next_top, order);
  const std::string description = described(root);
  const bool description_changed = description != window_description_;
  window_description_ = description;
  if (notify && description_changed) {
    QAccessibleEvent ev(window_interface(), QAccessible::DescriptionChanged);
    send(ev);
  }

  // Unchanged lists cost one comparison pass and no events.
  bool same = next.size() == entries_.size() && next_top == top_;
  std::vector<std::string> removed;
  for (auto& [key, old] : entries_) {
    auto it = next.find(key);
    if (it == next.end()) {
      removed.push_back(key);
      same = false;
    }
  }
  // If several nodes are marked focused, which key is kept depends on the map's iteration order.
  std::string old_focus;
  for (auto& [key, e] : entries_) {
    if (e.node.focused) old_focus = key;
  }

  // Gone: announced while the old structure still stands, then deleted.
  for (const auto& key : removed) {
    // Nodes whose interface was never created need no event and have nothing to delete.
    QAccessibleInterface* iface = entries_[key].iface;
    if (iface == nullptr) continue;
    if (notify) {
      QAccessibleEvent ev(iface, QAccessible::ObjectDestroyed);
      send(ev);
    }
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    entries_[key].iface = nullptr;
  }

  // Carry the interfaces of nodes that stay over; collect what changed.
  struct Change {
    std::string key;
    bool name = false, description = false, value = false;
    QAccessible::State states;
  };
  std::vector<Change> changes;
  std::vector<std::string> added;
  // Walks in pre-order, so `added` lists parents before children and ObjectCreated events go out
  // in that order.
  for (const auto& key : order) {
    Entry& n = next[key];
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      added.push_back(key);
      continue;
    }
    Entry& o = it->second;
    n.iface = o.iface;
    o.iface = nullptr;
    if (o.parent != n.parent || o.children != n.children) same = false;
    Change c;
    c.key = key;
    c.name = o.node.name != n.node.name;
    c.description = described(o.node) != described(n.node);
    c.value = o.node.value != n.node.value;
    // These state bits mark which flags flipped between frames, not the node's current state.
    c.states.focused = o.node.focused != n.node.focused;
    c.states.selected = o.node.selected != n.node.selected;
    c.states.disabled = o.node.disabled != n.node.disabled;
    // Moved controls raise no events (scrolling would flood the bus);
    // clients read positions when they need them.
    if (c.name || c.description || c.value || c.states.focused || c.states.selected ||
        c.states.disabled || o.node.role != n.node.role) {
      same = false;
      changes.push_back(std::move(c));
    }
  }
  entries_ = std::move(next);
  top_ = std::move(next_top);
  // Silent publishes and unchanged trees end here, after the swap.
  if (!notify || same) return;

  for (const auto& key : added) {
    QAccessibleEvent ev(interface_of(key), QAccessible::ObjectCreated);
    send(ev);
  }
  std::vector<std::string> selection_moved;
  for (const Change& c : changes) {
    if (c.states.selected) selection_moved.push_back(c.key);
    QAccessibleInterface* iface = entries_[c.key].iface;
    if (iface == nullptr) continue;  // nobody has asked for it yet
    if (c.name) {
      QAccessibleEvent ev(iface, QAccessible::NameChanged);
      send(ev);
    }
    if (c.description) {
      QAccessibleEvent ev(iface, QAccessible::DescriptionChanged);
      send(ev);
    }
    if (c.value) {
      QAccessibleValueChangeEvent ev(iface, qs(entries_[c.key].node.value));
      send(ev);
    }
    // Selection is announced below, by the item and its list together, and
    // a control that takes the focus by the focus event.
    QAccessible::State states = c.states;
    states.selected = false;
    // A node that just gained focus is announced by the focus event below, so this state event
    // covers only losing focus and enable or disable changes.
    if (entries_[c.key].node.focused) states.focused = false;
    if (states.focused || states.disabled) {
      QAccessibleStateChangeEvent ev(iface, states);
      send(ev);
    }
  }
  announce_selection(selection_moved);
  std::string new_focus;
  for (auto& [key, e] : entries_) {
    if (e.node.focused) new_focus = key;
  }
  // Only a move to a different focused key is announced; focus vanishing altogether sends nothing.
  if (!new_focus.empty() && new_focus != old_focus) announce_focus(new_focus);
}

void AccessBridge::announce_focus(const std::string& key) {
  // Focus in a window that does not have the keyboard is no focus for
  // assistive technology; activation announces it later.
  if (!widget_.isActiveWindow()) return;
  QAccessibleEvent ev(interface_of(key), QAccessible::Focus);
  send(ev);
}

void AccessBridge::announce_selection(const std::vector<std::string>& keys) {
  // Each item whose selection changed tells so itself (AT-SPI's "selected"
  // state), then its list that its selection changed, once per list.
  std::vector<std::string> lists;
  for (const auto& key : keys) {
    const Entry& e = entries_[key];
    QAccessibleEvent item(interface_of(key),
                          e.node.selected ? QAccessible::Selection : QAccessible::SelectionRemove);
    send(item);
    // Each parent is collected once, in first-seen order. An empty parent stands for the window,
    // and its event goes to the widget.
    if (std::find(lists.begin(), lists.end(), e.parent) == lists.end()) lists.push_back(e.parent);
  }
  for (const auto& parent : lists) {
    if (parent.empty()) {
      QAccessibleEvent ev(&widget_, QAccessible::SelectionWithin);
      send(ev);
    } else {
      QAccessibleEvent ev(interface_of(parent), QAccessible::SelectionWithin);
      send(ev);
    }
  }
}

// Re-announces the focused node when the window gains activation, refreshing a stale tree first;
// the first focused entry found in the map is used.
void AccessBridge::window_activated() {
  if (!sink_.active()) return;
  refresh_if_stale();
  for (const auto& [key, e] : entries_) {
    if (e.node.focused) {
      announce_focus(key);
      return;
    }
  }
}

}  // namespace shell::ui
