// Reading the diff: the view menu's two settings (wrapping and whitespace
// marks), flipped from the window and recorded as actions like the other
// view settings, and the sideways scrolling of the diff's code text.
#include <algorithm>

#include "app/git_client_app.h"
#include "draw/window.h"

namespace gitclient {

void GitClientApp::flip_wrap_lines() {
  state_.view.wrap_lines = !state_.view.wrap_lines;
  record_user_action(act::SetWrapLines{state_.view.wrap_lines});
}

void GitClientApp::flip_show_whitespace() {
  state_.view.show_whitespace = !state_.view.show_whitespace;
  record_user_action(act::SetShowWhitespace{state_.view.show_whitespace});
}

void GitClientApp::toggle_view_menu_item(std::size_t item) {
  if (item == static_cast<std::size_t>(ViewMenuItem::WrapLines)) {
    flip_wrap_lines();
  } else if (item == static_cast<std::size_t>(ViewMenuItem::ShowWhitespace)) {
    flip_show_whitespace();
  } else if (item >= static_cast<std::size_t>(ViewMenuItem::ThemeSystem) &&
             item < VIEW_MENU_ITEMS) {
    // The colour theme: the entries follow ThemeChoice's order.
    choose_theme(
        static_cast<ThemeChoice>(item - static_cast<std::size_t>(ViewMenuItem::ThemeSystem)));
  }
}

void GitClientApp::open_view_menu(bool open) {
  state_.view_menu.open = open;
  state_.view_menu.row = 0;
  if (open) set_focus(Focus::None);
}

bool GitClientApp::click_view_menu(shell::Point p) {
  const ViewMenuFrame& m = frame().view_menu;
  if (state_.view_menu.open) {
    for (std::size_t i = 0; i < VIEW_MENU_ITEMS; ++i) {
      if (!m.items[i].contains(p)) continue;
      state_.view_menu.row = i;
      toggle_view_menu_item(i);
      return true;  // the menu stays open for the other entry
    }
    // The button, or anywhere beside the list, closes it.
    open_view_menu(false);
    return true;
  }
  if (m.button.contains(p)) {
    open_view_menu(true);
    return true;
  }
  return false;
}

bool GitClientApp::handle_view_menu_key(const shell::Event& event) {
  if (state_.no_repository || state_.overlay != Overlay::None || focused_input() != nullptr) {
    return false;
  }
  const bool modified = event.modifiers.ctrl || event.modifiers.alt || event.modifiers.meta;
  if (!state_.view_menu.open) {
    // "v" opens the menu, like a click on its button.
    if (!modified && event.key == shell::Key::None && (event.text == "v" || event.text == "V")) {
      open_view_menu(true);
      return true;
    }
    return false;
  }
  std::size_t& row = state_.view_menu.row;
  switch (event.key) {
    case shell::Key::Escape:
      open_view_menu(false);
      return true;
    case shell::Key::ArrowDown:
      row = (row + 1) % VIEW_MENU_ITEMS;
      return true;
    case shell::Key::ArrowUp:
      row = (row + VIEW_MENU_ITEMS - 1) % VIEW_MENU_ITEMS;
      return true;
    case shell::Key::Enter:
      toggle_view_menu_item(row);
      return true;
    case shell::Key::None:
      if (event.text == " ") {
        toggle_view_menu_item(row);
        return true;
      }
      if (!modified && (event.text == "v" || event.text == "V")) {
        open_view_menu(false);
        return true;
      }
      return true;  // the open menu holds the keyboard
    default:
      return true;
  }
}

bool GitClientApp::scroll_diff_sideways(double by) {
  if (state_.view.wrap_lines) return false;  // both layouts wrap: nothing to the side
  const double limit = frame().diff_hscroll_limit;
  state_.diff_hscroll = std::clamp(state_.diff_hscroll + by, 0.0, std::max(0.0, limit));
  return true;
}

}  // namespace gitclient
