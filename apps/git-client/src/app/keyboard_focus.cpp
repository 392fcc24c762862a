// Keyboard focus over every control of the window: Tab and Shift+Tab walk
// the controls the frame published, in their reading order; Space and Enter
// activate the one the keyboard is on; a ring shows it.
#include <algorithm>

#include "app/git_client_app.h"
#include "draw/window.h"
#include "draw/window_controls.h"
#include "shell/surface.h"

namespace gitclient {
namespace {

using shell::AccessNode;
using shell::Role;

bool takes_focus(const AccessNode& n) {
  switch (n.role) {
    case Role::Button:
    case Role::ListItem:
    case Role::TextInput:
    case Role::Tab:
      return !n.disabled && !n.bounds.is_empty();
    case Role::Window:
    case Role::StatusText:
    case Role::Group:
    case Role::List:
    case Role::Menu:  // an open menu keeps the keys to itself
    case Role::MenuItem:
      break;
  }
  return false;
}

void collect(std::vector<AccessNode>& nodes, const shell::Rect& window,
             std::vector<AccessNode*>& out) {
  for (AccessNode& n : nodes) {
    if (takes_focus(n) && n.bounds.intersects(window)) out.push_back(&n);
    collect(n.children, window, out);
  }
}

// The family of a control that repeats per row: its id up to the first ':'
// ("git.change.open:", "git.branch.checkout:"); empty for single controls.
std::string family_of(const std::string& id) {
  const auto colon = id.find(':');
  return colon == std::string::npos ? std::string() : id.substr(0, colon + 1);
}

bool in_family(const AccessNode& n, const std::string& family) {
  return !family.empty() && n.id.compare(0, family.size(), family) == 0;
}

// The keyboard stays with a list's selection: when the row it was on is no
// longer selected (arrows moved the selection, or the row left the list as
// its file was staged), it moves to the row selected now.
void keep_focus_on_selection(std::string& focus, const std::vector<AccessNode*>& nodes) {
  const std::string family = family_of(focus);
  if (family.empty()) return;
  const AccessNode* focused = nullptr;
  const AccessNode* selected = nullptr;
  bool list = false;
  for (const AccessNode* n : nodes) {
    if (n->role != Role::ListItem || !in_family(*n, family)) continue;
    list = true;
    if (n->id == focus) focused = n;
    if (n->selected) {
      if (selected != nullptr) return;  // several selected: nothing to follow
      selected = n;
    }
  }
  if (!list || selected == nullptr || (focused != nullptr && focused->selected)) return;
  // A control of another kind that happens to share the prefix stays put.
  if (focused == nullptr && std::any_of(nodes.begin(), nodes.end(),
                                        [&](const AccessNode* n) { return n->id == focus; })) {
    return;
  }
  focus = selected->id;
}

}  // namespace

std::vector<std::string> GitClientApp::focus_order() const {
  std::vector<AccessNode*> nodes;
  collect(frame_->controls, state_.bounds, nodes);
  // A list is one stop: Tab enters it on its selected row and the arrows
  // move within it. Rows of a list without a selection stay stops each.
  std::vector<std::string> selected_lists;
  for (const AccessNode* n : nodes) {
    if (n->role == Role::ListItem && n->selected) selected_lists.push_back(family_of(n->id));
  }
  std::erase_if(nodes, [&](const AccessNode* n) {
    return n->role == Role::ListItem && !n->selected &&
           std::find(selected_lists.begin(), selected_lists.end(), family_of(n->id)) !=
               selected_lists.end();
  });
  // Reading order: the published order, except that a control goes before
  // any earlier one of its column that lies wholly below it (the commit
  // message above its option boxes).
  std::vector<const AccessNode*> ordered;
  for (const AccessNode* n : nodes) {
    auto at = std::find_if(ordered.begin(), ordered.end(), [n](const AccessNode* o) {
      const bool same_column = o->bounds.left < n->bounds.right && n->bounds.left < o->bounds.right;
      return same_column && o->bounds.top >= n->bounds.bottom;
    });
    ordered.insert(at, n);
  }
  std::vector<std::string> ids;
  ids.reserve(ordered.size());
  for (const AccessNode* n : ordered) ids.push_back(n->id);
  return ids;
}

std::string GitClientApp::focused_control() const {
  std::vector<AccessNode*> nodes;
  collect(frame_->controls, state_.bounds, nodes);
  // A text input with the focus (clicked or tabbed to) has the keyboard.
  for (const AccessNode* n : nodes) {
    if (n->role == Role::TextInput && n->focused) return n->id;
  }
  for (const AccessNode* n : nodes) {
    if (n->id == state_.keyboard_focus) return n->id;
  }
  return {};
}

bool GitClientApp::handle_focus_key(const shell::Event& event) {
  const auto& m = event.modifiers;
  if (m.ctrl || m.alt || m.meta) return false;
  if (event.key == shell::Key::Tab) {
    const std::vector<std::string> order = focus_order();
    if (order.empty()) return false;
    const std::string current = focused_control();
    auto at = std::find(order.begin(), order.end(), current);
    std::size_t next = 0;
    if (at == order.end()) {
      next = m.shift ? order.size() - 1 : 0;
    } else {
      const auto index = static_cast<std::size_t>(at - order.begin());
      next = m.shift ? (index + order.size() - 1) % order.size() : (index + 1) % order.size();
    }
    state_.keyboard_focus = order[next];
    const AccessNode* node = find_control(frame_->controls, order[next]);
    if (node != nullptr && node->role == Role::TextInput) {
      perform_action(order[next], shell::ActionRequest{shell::SemanticAction::Focus, {}});
    } else {
      set_focus(Focus::None);
    }
    return true;
  }
  // Arrows within the branches card's lists: from a row's control to the
  // same control of the row above or below (the rows have no selection of
  // their own; Space or Enter then presses it).
  if ((event.key == shell::Key::ArrowDown || event.key == shell::Key::ArrowUp) && !m.shift &&
      state_.screen == Screen::Branches && focused_input() == nullptr &&
      !state_.keyboard_focus.empty()) {
    const std::string current = focused_control();
    const std::string family = family_of(current);
    if (family.empty()) return false;
    const std::vector<std::string> order = focus_order();
    std::vector<std::string> rows;
    for (const std::string& id : order) {
      if (id.compare(0, family.size(), family) == 0) rows.push_back(id);
    }
    auto at = std::find(rows.begin(), rows.end(), current);
    if (at == rows.end()) return false;
    if (event.key == shell::Key::ArrowDown && at + 1 != rows.end()) {
      state_.keyboard_focus = *(at + 1);
      return true;
    }
    if (event.key == shell::Key::ArrowUp && at != rows.begin()) {
      state_.keyboard_focus = *(at - 1);
      return true;
    }
    // At either end of the rows shown the keyboard stays on its row and the
    // card scrolls, bringing further rows into reach.
    return false;
  }
  // Space and Enter press the control the keyboard is on (text inputs take
  // their own keys).
  const bool space = event.key == shell::Key::None && event.text == " ";
  if ((space || event.key == shell::Key::Enter) && focused_input() == nullptr &&
      !state_.keyboard_focus.empty()) {
    const std::string id = focused_control();
    if (id.empty()) return false;
    perform_action(id, shell::ActionRequest{shell::SemanticAction::Activate, {}});
    return true;
  }
  return false;
}

void GitClientApp::draw_keyboard_focus(shell::Canvas& canvas, const shell::Theme& theme) {
  frame_->focus_ring = shell::Rect{};
  std::vector<AccessNode*> nodes;
  collect(frame_->controls, state_.bounds, nodes);
  keep_focus_on_selection(state_.keyboard_focus, nodes);
  const std::string id = focused_control();
  if (id.empty()) return;
  for (AccessNode* n : nodes) {
    if (n->id != id) continue;
    n->focused = true;
    frame_->focus_ring = shell::surface::focus_ring(canvas, theme, n->bounds);
    return;
  }
}

}  // namespace gitclient
