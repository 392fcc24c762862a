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

}  // namespace

std::vector<std::string> GitClientApp::focus_order() const {
  std::vector<AccessNode*> nodes;
  collect(frame_->controls, state_.bounds, nodes);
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
  const std::string id = focused_control();
  if (id.empty()) return;
  std::vector<AccessNode*> nodes;
  collect(frame_->controls, state_.bounds, nodes);
  for (AccessNode* n : nodes) {
    if (n->id != id) continue;
    n->focused = true;
    frame_->focus_ring = shell::surface::focus_ring(canvas, theme, n->bounds);
    return;
  }
}

}  // namespace gitclient
