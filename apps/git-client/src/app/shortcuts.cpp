// Shortcuts that act wherever the keyboard is: Ctrl+1/2/3 the screens,
// Ctrl+S and Ctrl+U stage and unstage the selected file, Ctrl+Shift+S
// stages everything, Ctrl+Q quits, and Delete discards the selected
// change's file on its second press (the first arms it, as the diff's
// Discard button does). Ctrl+Enter, F5 and Ctrl+O keep their own places.
#include "app/git_client_app.h"
#include "draw/window.h"

namespace gitclient {

bool GitClientApp::handle_shortcut(const shell::Event& event) {
  const bool command = event.modifiers.ctrl && !event.modifiers.alt && !event.modifiers.meta;
  const bool letter_key = event.key == shell::Key::None && event.text.size() == 1;
  const char letter = letter_key ? static_cast<char>(event.text[0] | 0x20) : 0;
  if (command && !event.modifiers.shift && letter == 'q') {
    state_.quit_requested = true;
    return true;
  }
  if (state_.no_repository || state_.overlay != Overlay::None) return false;
  if (command && !event.modifiers.shift && letter_key) {
    const Screen screens[] = {Screen::Changes, Screen::History, Screen::Branches};
    const char digit = event.text[0];
    if (digit >= '1' && digit <= '3') {
      close_context_menu();
      set_screen(screens[digit - '1']);
      return true;
    }
  }
  if (command && letter == 's' && event.modifiers.shift) {
    stage_everything();
    return true;
  }
  if (command && !event.modifiers.shift && (letter == 's' || letter == 'u')) {
    const ChangeEntry* selected = state_.selected_change();
    if (selected == nullptr) return true;
    const ChangeArea area = *state_.selected_area;
    // Ctrl+S stages an unstaged or untracked file, Ctrl+U unstages a staged one.
    if ((letter == 's') == (area != ChangeArea::Staged)) {
      state_.pending = PendingConfirmation::none();
      toggle_change(area, state_.selected_index);
    }
    return true;
  }
  // Delete: the selected change's discard, armed by the first press. Typed
  // text and picked lines keep their own Delete.
  if (event.key == shell::Key::Delete && !has_modifier(event) && focused_input() == nullptr &&
      state_.screen == Screen::Changes && !state_.line_pick &&
      !(state_.narrow() && side_panel_shown(state_))) {
    if (state_.selected_change() == nullptr || *state_.selected_area == ChangeArea::Staged) {
      return false;
    }
    if (state_.pending.is_discard_file()) {
      state_.pending = PendingConfirmation::none();
      discard_change(*state_.selected_area, state_.selected_index);
    } else {
      state_.pending = PendingConfirmation::discard_file();
    }
    return true;
  }
  return false;
}

bool GitClientApp::has_modifier(const shell::Event& event) {
  return event.modifiers.ctrl || event.modifiers.alt || event.modifiers.meta ||
         event.modifiers.shift;
}

}  // namespace gitclient
