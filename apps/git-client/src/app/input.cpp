// Keys, pointer and semantic actions: which event goes where, in which order
// the drawn targets are tried, and what each one does.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/git_client_app.h"
#include "draw/window.h"
#include "draw/window_controls.h"

namespace gitclient {
namespace {

using shell::Event;
using shell::EventKind;
using shell::Key;
using shell::Point;
using shell::Rect;

// One wheel line scrolls this far.
constexpr double kWheelLine = SCROLL_LINE;

// Ctrl, Alt or Meta. Shift alone does not count, so shifted characters still reach plain-key
// handling.
bool has_command_modifier(const Event& e) {
  return e.modifiers.ctrl || e.modifiers.alt || e.modifiers.meta;
}

// Returns a pointer to the first element whose rectangle, from rect_of, contains p, or nullptr.
// Where rectangles overlap, the earlier entry wins.
template <typename List, typename Pred>
auto first_containing(const List& list, Point p, Pred rect_of) -> decltype(&*list.begin()) {
  for (const auto& item : list) {
    if (rect_of(item).contains(p)) return &item;
  }
  return nullptr;
}

}  // namespace

// Maps the focus to its text input. SignInRemember and None give nullptr, which callers use to
// tell that no text field has the keys.
shell::TextInput* GitClientApp::focused_input() {
  switch (state_.focus) {
    case Focus::Commit:
      return &state_.commit_input;
    case Focus::Branch:
      return &state_.branch_input;
    case Focus::Path:
      return &state_.path_input;
    case Focus::IdentityName:
      return &state_.identity_name_input;
    case Focus::IdentityEmail:
      return &state_.identity_email_input;
    case Focus::StashMessage:
      return &state_.stash_input;
    case Focus::TagName:
      return &state_.tag_name_input;
    case Focus::TagMessage:
      return &state_.tag_message_input;
    case Focus::CloneUrl:
      return &state_.clone_url_input;
    case Focus::CloneDestination:
      return &state_.clone_destination_input;
    case Focus::NewRepositoryFolder:
      return &state_.new_repository_folder_input;
    case Focus::NewRepositoryBranch:
      return &state_.new_repository_branch_input;
    case Focus::RemoteName:
      return &state_.remote_name_input;
    case Focus::RemoteUrl:
      return &state_.remote_url_input;
    // Window prompts: the bands' fields (the Remember box takes no text).
    case Focus::SignInUser:
      return &state_.sign_in_user_input;
    case Focus::SignInPassword:
      return &state_.sign_in_password_input;
    case Focus::Passphrase:
      return &state_.passphrase_input;
    case Focus::HistorySearch:  // Finding things
      return &state_.history_search_input;
    case Focus::SignInRemember:
    case Focus::None:
      break;
  }
  return nullptr;
}

// The const_cast only reaches focused_input, which picks a pointer by a switch and changes
// nothing.
std::optional<shell::Rect> GitClientApp::input_method_cursor() const {
  if (const shell::TextInput* input = const_cast<GitClientApp*>(this)->focused_input()) {
    return input->caret_rect();
  }
  return std::nullopt;
}

// Sends one window event to its handler. Positions are divided by the context scale, or by 1 when
// the scale is not positive, so every hit test works in logical units; for example, scale 2 turns
// (300, 100) into (150, 50).
bool GitClientApp::handle_event(const Event& event, shell::EventContext& ctx) {
  const double scale = ctx.scale > 0 ? ctx.scale : 1.0;
  const Point at{event.position.x / scale, event.position.y / scale};
  switch (event.kind) {
    case EventKind::KeyPress:
      return handle_key(event, ctx);
    case EventKind::PointerMove:
      return handle_pointer_move(event, ctx, at);
    case EventKind::Wheel:
      // The commit message scrolls itself.
      if (state_.screen == Screen::Changes && !state_.no_repository &&
          state_.commit_input.rect().contains(at) && state_.commit_input.handle_event(event, ctx)) {
        return true;
      }
      return handle_wheel(event, scale, at);
    case EventKind::PointerPress:
      // Context menus: a secondary press opens the row's menu; while one is
      // open a primary press is the menu's.
      state_.tooltip.reset();
      if (event.button == shell::MouseButton::Secondary) {
        const bool was_open = state_.context_menu.has_value();
        // Counts as used whenever a menu was open before, even when context_click finds no row.
        return context_click(at) || was_open;
      }
      if (event.button != shell::MouseButton::Primary) return false;
      state_.keyboard_focus.clear();  // Keyboard focus: the pointer takes over
      // An open context menu gets the primary press before anything under it.
      if (click_context_menu(at)) return true;
      return handle_press(event, ctx, at);
    case EventKind::PointerRelease:
      // A release only ends a drag inside the focused input.
      if (event.button != shell::MouseButton::Primary) return false;
      // The rebase plan's and the line pick's drags end on any primary release, before the focused
      // input sees it.
      if (state_.rebase_plan) state_.rebase_plan->dragging.reset();  // Rebasing
      if (state_.line_pick) state_.line_pick->dragging = false;      // Staging lines
      if (shell::TextInput* input = focused_input()) return input->handle_event(event, ctx);
      return false;
    case EventKind::ImePreedit:
    case EventKind::ImeCommit:
      if (shell::TextInput* input = focused_input()) return input->handle_event(event, ctx);
      return false;
    case EventKind::FocusOut:
      // The input drops its drag and composition; focus stays ours.
      if (shell::TextInput* input = focused_input()) input->handle_event(event, ctx);
      return false;
    case EventKind::FocusIn:
      // Back from an editor or a terminal: show what changed on disk meanwhile.
      return refresh();
    case EventKind::KeyRelease:
      return false;
  }
  return false;
}

// ------------------------------------------------------------------- keys

bool GitClientApp::handle_repository_key(const Event& event) {
  // Ctrl without Alt or Meta; Shift is allowed and picks the switcher.
  const bool command = event.modifiers.ctrl && !event.modifiers.alt && !event.modifiers.meta;
  if (command && event.key == Key::None && (event.text == "o" || event.text == "O")) {
    if (event.modifiers.shift) {
      if (state_.overlay == Overlay::Switcher) {
        close_overlay();
      } else if (state_.overlay == Overlay::None) {
        show_switcher();
      }
    } else if (state_.overlay != Overlay::Clone || !state_.clone.running) {
      state_.overlay = Overlay::None;
      open_with_dialog();
    }
    return true;
  }
  if (state_.overlay == Overlay::Clone || state_.overlay == Overlay::NewRepository) {
    const bool cloning = state_.overlay == Overlay::Clone;
    switch (event.key) {
      case Key::Escape:
        if (cloning && state_.clone.running) {
          cancel_clone();
        } else {
          close_overlay();
        }
        return true;
      case Key::Tab: {
        // Between the dialog's two inputs.
        const Focus first = cloning ? Focus::CloneUrl : Focus::NewRepositoryFolder;
        const Focus second = cloning ? Focus::CloneDestination : Focus::NewRepositoryBranch;
        // Focus stays put while a clone runs, so its inputs cannot be edited.
        if (!state_.clone.running) set_focus(state_.focus == first ? second : first);
        return true;
      }
      case Key::Enter:
        if (cloning) {
          if (!state_.clone.running) clone_from_inputs();
        } else {
          // Enter creates the new repository directly; in the clone dialog it starts a clone only
          // when none runs.
          create_repository_from_inputs();
        }
        return true;
      default:
        // The dialog is modal: keys reach its inputs and nothing under it.
        return focused_input() == nullptr;
    }
  }
  // The switcher takes keys only while no text field has focus.
  if (state_.overlay == Overlay::Switcher && focused_input() == nullptr) {
    switch (event.key) {
      case Key::Escape:
        close_overlay();
        return true;
      case Key::ArrowDown:
        move_switcher_row(1);
        return true;
      case Key::ArrowUp:
        move_switcher_row(-1);
        return true;
      case Key::Enter:
        activate_switcher_row(state_.switcher_row);
        return true;
      case Key::None:
        return true;  // the list holds the keyboard while it is open
      default:
        return false;
    }
  }
  return false;
}

// Tries handlers in a fixed order and the first that takes the key wins: repository dialogs, view
// menu, context menu, shortcuts, F5, commit cancel, prompts, host key band, transfer cancel, find,
// focus keys, the focused field, then the screen's keys. Reordering these changes which one a key
// reaches.
bool GitClientApp::handle_key(const Event& event, shell::EventContext& ctx) {
  if (handle_repository_key(event)) return true;
  if (handle_view_menu_key(event)) return true;  // Reading the diff
  // Context menus and shortcuts.
  if (handle_context_menu_key(event)) return true;
  if (handle_shortcut(event)) return true;
  // F5 reloads from disk wherever the focus is; typed text stays.
  if (event.key == Key::F5 && !state_.no_repository) {
    refresh();
    return true;
  }
  // Escape stops a commit running from the window (its hooks), wherever
  // the focus is; the message and its selection stay.
  if (event.key == Key::Escape && commit_running()) {
    cancel_commit();
    return true;
  }
  // Window prompts: the sign-in and passphrase bands take their keys.
  if (handle_prompt_key(event, ctx)) return true;
  // Window prompts: the unknown host key band takes Enter (trust) and
  // Escape (cancel) while no text input has the focus.
  if (state_.host_key_prompt && focused_input() == nullptr) {
    if (event.key == Key::Enter) {
      trust_offered_host_key();
      return true;
    }
    if (event.key == Key::Escape) {
      dismiss_host_key();
      return true;
    }
  }
  // Progress of transfers: Escape stops a running fetch, pull or push.
  if (event.key == Key::Escape && state_.transfer.running) {
    cancel_transfer();
    return true;
  }
  // Finding things: Ctrl+F, the search box's keys, the narrowed list's
  // keys, Ctrl+Shift+H and the commit file's Ctrl+B.
  if (handle_history_find_key(event)) return true;
  if (handle_focus_key(event)) return true;  // Keyboard focus: Tab, Space, Enter
  // With a field focused, Enter and Escape act on the field and every other key goes into it;
  // nothing below sees keys until focus is cleared.
  if (shell::TextInput* input = focused_input()) {
    switch (event.key) {
      case Key::Enter:
        switch (state_.focus) {
          case Focus::Commit:
            // The message holds line breaks: Enter types one, Ctrl+Enter commits.
            if (!event.modifiers.ctrl && !event.modifiers.meta) {
              return input->handle_event(event, ctx);
            }
            commit_from_input();
            break;
          case Focus::Branch:
            create_branch_from_input();
            break;
          case Focus::Path:
            open_repository_from_input();
            break;
          case Focus::IdentityName:
            set_focus(Focus::IdentityEmail);
            break;
          case Focus::IdentityEmail:
            save_identity_from_inputs();
            break;
          case Focus::StashMessage:
            save_stash_from_input();
            break;
          case Focus::TagName:
          case Focus::TagMessage:
            create_tag_from_input();
            break;
          // The remotes card: Enter in the name goes on to the URL; in the
          // URL it adds the remote.
          case Focus::RemoteName:
            set_focus(Focus::RemoteUrl);
            break;
          case Focus::RemoteUrl:
            add_remote_from_inputs();
            break;
          // Focus kinds without a case here still consume Enter.
          case Focus::None:
          default:
            break;
        }
        return true;
      case Key::Escape:
        // Escape only drops focus; the typed text stays.
        set_focus(Focus::None);
        return true;
      default:
        return input->handle_event(event, ctx);
    }
  }
  // Without a repository, the screen keys below have nothing to act on.
  if (state_.no_repository) return false;

  const bool narrow = state_.narrow();
  const bool shown = side_panel_shown(state_);
  // overlaid means a narrow window whose side panel lies over the screen; the list handlers below
  // then stay out, because their panes are covered.
  const bool overlaid = narrow && shown;
  // On Branches, arrows, pages, Home and End scroll a card, so the pane scrolling below skips that
  // screen.
  if (state_.screen == Screen::Branches && scroll_card_by_key(event.key)) return true;
  // Rebasing: the interactive rebase list takes the keys while it is open.
  if (state_.screen == Screen::History && state_.rebase_plan && !overlaid &&
      handle_rebase_plan_key(event))
    return true;
  if (!overlaid && handle_history_key(event)) return true;  // The whole history.
  // Staging lines: the keys of the lines picked in the diff.
  if (state_.screen == Screen::Changes && !overlaid && handle_line_key(event)) return true;
  if (state_.screen != Screen::Branches && scroll_pane_by_key(event)) return true;
  // Ctrl+B: blame the selected change's file.
  if (state_.screen == Screen::Changes && event.key == Key::None && event.modifiers.ctrl &&
      !event.modifiers.alt && !event.modifiers.meta && (event.text == "b" || event.text == "B")) {
    blame_selected_change();
    return true;
  }
  switch (event.key) {
    case Key::Escape:
      // Escape closes the innermost thing first: a stash view, then blame, then the overlaid
      // panel. Otherwise it is left unhandled.
      if (state_.screen == Screen::Branches && state_.stash_view) {
        state_.stash_view.reset();
        return true;
      }
      if (state_.screen == Screen::Changes && state_.blame_view && !overlaid) {
        close_blame();
        return true;
      }
      if (!overlaid) return false;
      state_.flap.set_explicit_open(false);
      return true;
    case Key::ArrowDown:
    case Key::ArrowUp: {
      const int step = event.key == Key::ArrowDown ? 1 : -1;
      if (state_.screen == Screen::Changes) {
        // A discard armed for one file must not carry over to another.
        state_.pending = PendingConfirmation::none();
        move_change_selection(step);
        state_.reveal_selection = true;
        return true;
      }
      if (state_.screen == Screen::History) {
        // The list may need rebuilding before its size is trusted.
        sync_history_seed();
        const std::size_t count = state_.history.size();
        // Arrows on an empty history are still consumed.
        if (count == 0) return true;
        const std::size_t current = state_.selected_commit;
        // Moves one row and stops at either end. min also pulls a selection past the end back to
        // the last row: selected 12 with 10 rows gives row 9 either way.
        select_commit(step > 0 ? std::min(current + 1, count - 1)
                               : std::min(current == 0 ? 0 : current - 1, count - 1));
        state_.reveal_selection = true;
        return true;
      }
      return false;
    }
    // A character key carries no named key; it goes on to the text checks below.
    case Key::None:
      break;
    default:
      return false;
  }
  // Character keys: swallowed while the flap lies over the screen.
  if (overlaid) return true;
  if (has_command_modifier(event)) return false;
  // Plain 1, 2 and 3 switch screens and d flips the diff layout; a capital D does not match.
  if (event.text == "1") {
    set_screen(Screen::Changes);
  } else if (event.text == "2") {
    set_screen(Screen::History);
  } else if (event.text == "3") {
    set_screen(Screen::Branches);
  } else if (event.text == "d") {
    flip_diff_layout();
  } else {
    return false;
  }
  return true;
}

// ------------------------------------------------------------------- pointer

bool GitClientApp::handle_pointer_move(const Event& event, shell::EventContext& ctx, Point at) {
  // Stored even when a later handler takes the move; scroll_card_by_key reads it to pick a card.
  state_.pointer = at;
  // Context menus and tooltips: the entry under the pointer, and the
  // control it rests on.
  if (hover_context_menu(at)) return true;
  // The tooltip follows every move, drag or not; its result only joins the return value.
  const bool tip_changed = follow_tooltip(at, ctx.now);
  // A drag in progress takes the move, and hover state is left as it was.
  if (drag_rebase_plan(at)) return true;  // Rebasing
  if (drag_diff_line(at)) return true;    // Staging lines
  bool used = false;
  if (shell::TextInput* input = focused_input()) used = input->handle_event(event, ctx);

  const WindowFrame& f = frame();
  std::optional<std::size_t> hunk;
  // Hunk buttons hover only on the Changes screen and not under the overlaid flap.
  if (state_.screen == Screen::Changes && !f.overlaid) {
    if (const HunkButton* b =
            first_containing(f.hunk_buttons, at, [](const HunkButton& h) { return h.rect; })) {
      hunk = b->hunk;
    }
  }
  std::optional<std::size_t> blame_group;
  if (state_.screen == Screen::Changes && !f.overlaid && state_.blame_view) {
    if (const BlameGroupHit* g =
            first_containing(f.blame_groups, at, [](const BlameGroupHit& h) { return h.rect; })) {
      blame_group = g->group;
    }
  }
  bool blame_changed = false;
  // Only a change of group counts, so moving within one group reports nothing.
  if (state_.blame_view && state_.blame_view->hovered_group != blame_group) {
    state_.blame_view->hovered_group = blame_group;
    blame_changed = true;
  }
  // NO_HEADER_BUTTON when no remote button lies under the pointer; otherwise the button's kind as
  // a byte.
  uint8_t header = NO_HEADER_BUTTON;
  if (state_.screen == Screen::Branches) {
    for (const BranchesHit& hit : f.branches_hits) {
      const auto* button = std::get_if<BranchesHit::RemoteButton>(&hit.target);
      if (button != nullptr && hit.rect.contains(at)) {
        header = static_cast<uint8_t>(button->kind);
        break;
      }
    }
  }
  const bool changed = hunk != state_.hovered_hunk || header != state_.hovered_header_button;
  state_.hovered_hunk = hunk;
  state_.hovered_header_button = header;
  return used || changed || blame_changed || tip_changed;
}

// Wheel input. The diff may scroll sideways first; then history find, the stash view, and the pane
// or card under the pointer scroll vertically. A positive delta lowers the scroll offset, so each
// scroll call gets it negated.
bool GitClientApp::handle_wheel(const Event& event, double scale, Point at) {
  if (state_.no_repository) return false;
  // Reading the diff: a sideways wheel, or Shift with the wheel, over the
  // diff moves its code text sideways.
  if (state_.screen == Screen::Changes && frame().diff_body.contains(at) &&
      !(state_.narrow() && side_panel_shown(state_))) {
    // Line deltas become kWheelLine units per line; pixel deltas are divided by the scale.
    const double dx =
        event.has_pixel_delta ? event.pixel_delta.x / scale : event.line_delta.x * kWheelLine;
    const double dy =
        event.has_pixel_delta ? event.pixel_delta.y / scale : event.line_delta.y * kWheelLine;
    // Shift with a purely vertical wheel turns dy into the sideways amount: Shift with 3 lines
    // down and dx 0 gives 3 * kWheelLine sideways.
    const double sideways = event.modifiers.shift && dx == 0 ? dy : dx;
    // Without Shift only a mostly horizontal gesture scrolls sideways; one with the larger dy
    // falls through to vertical scrolling.
    if (sideways != 0 && (event.modifiers.shift || std::abs(dx) > std::abs(dy))) {
      return scroll_diff_sideways(-sideways);
    }
  }
  // Pixel deltas arrive in device pixels like positions.
  const double delta =
      event.has_pixel_delta ? event.pixel_delta.y / scale : event.line_delta.y * kWheelLine;
  // A purely horizontal wheel outside the diff does nothing.
  if (delta == 0) return false;
  if (wheel_history_find(delta, at)) return true;  // Finding things
  const WindowFrame& f = frame();
  const bool shown = side_panel_shown(state_);
  const double left = state_.bounds.left;
  if (state_.screen == Screen::Branches && state_.stash_view) {
    // The stash view's offset is clamped at zero only here.
    state_.stash_view->scroll = std::max(0.0, state_.stash_view->scroll - delta);
    return true;
  }
  switch (state_.screen) {
    case Screen::Changes:
      // Like the diff, the list stops at its end: scrolled further, it
      // would show nothing and take as many turns to come back.
      return scroll_pane(
          shown && at.x < left + FLAP_WIDTH ? ScrollPane::ChangesList : ScrollPane::Diff, -delta);
    case Screen::History:
      // The list's share is 56% of the width but at least 420 units: a 1000-wide window splits at
      // 560, a 600-wide one at 420.
      return scroll_pane(shown && at.x < left + std::max(0.56 * state_.bounds.width(), 420.0)
                             ? ScrollPane::HistoryList
                             : ScrollPane::CommitDetail,
                         -delta);
    case Screen::Branches:
      // Only the card whose viewport holds the pointer scrolls; between cards the wheel does
      // nothing.
      for (std::size_t card = 0; card < BRANCH_CARD_COUNT; ++card) {
        if (f.branch_cards.viewport[card].contains(at)) return scroll_card(card, -delta);
      }
      return false;
  }
  return false;
}

// Clamps the card's offset to the range from 0 to its max_scroll and records which card scrolled
// and when. It reports the event as used even when the clamp leaves the offset unchanged.
bool GitClientApp::scroll_card(std::size_t card, double by) {
  const BranchCards& cards = frame().branch_cards;
  const double limit = cards.max_scroll(card);
  state_.card_scroll[card] = std::clamp(state_.card_scroll[card] + by, 0.0, limit);
  state_.scrolled_card = card;
  state_.scrolled_at = now_;
  return true;
}

bool GitClientApp::scroll_card_by_key(shell::Key key) {
  const BranchCards& cards = frame().branch_cards;
  // The card under the pointer, else the branches card.
  std::size_t card = static_cast<std::size_t>(BranchCard::Branches);
  // No break: if viewports overlap, the later card wins.
  for (std::size_t i = 0; i < BRANCH_CARD_COUNT; ++i) {
    if (cards.viewport[i].contains(state_.pointer)) card = i;
  }
  // A page is the viewport height less one line, never under one line, so one line stays in view
  // across pages.
  const double page = std::max(cards.viewport[card].height() - kWheelLine, kWheelLine);
  switch (key) {
    case Key::ArrowDown:
      return scroll_card(card, kWheelLine);
    case Key::ArrowUp:
      return scroll_card(card, -kWheelLine);
    case Key::PageDown:
      return scroll_card(card, page);
    case Key::PageUp:
      return scroll_card(card, -page);
    case Key::Home:
      // Home moves by minus the current offset and lands exactly at zero.
      return scroll_card(card, -state_.card_scroll[card]);
    case Key::End:
      // End adds the full maximum; the clamp in scroll_card stops it at the limit.
      return scroll_card(card, cards.max_scroll(card));
    default:
      return false;
  }
}

// Routes a primary press: modal dialogs, the switcher, the no-repository page, then text fields in
// a fixed order, a diff line, and finally click. Every path returns true, so a press that reaches
// here is always consumed.
bool GitClientApp::handle_press(const Event& event, shell::EventContext& ctx, Point at) {
  if (state_.overlay == Overlay::Clone || state_.overlay == Overlay::NewRepository) {
    const bool cloning = state_.overlay == Overlay::Clone;
    shell::TextInput* inputs[2] = {
        cloning ? &state_.clone_url_input : &state_.new_repository_folder_input,
        cloning ? &state_.clone_destination_input : &state_.new_repository_branch_input};
    const Focus focus[2] = {cloning ? Focus::CloneUrl : Focus::NewRepositoryFolder,
                            cloning ? Focus::CloneDestination : Focus::NewRepositoryBranch};
    // While a clone runs, neither input takes focus and the press goes to click, where Cancel
    // still works.
    for (int i = 0; i < 2; ++i) {
      if (!state_.clone.running && inputs[i]->rect().contains(at)) {
        set_focus(focus[i]);
        inputs[i]->handle_event(event, ctx);
        return true;
      }
    }
    click(at);
    return true;
  }
  if (state_.overlay == Overlay::Switcher && !state_.no_repository) {
    // Focus is cleared because the switcher takes keys only while no field has focus.
    set_focus(Focus::None);
    click(at);
    return true;
  }
  // With no repository, the recent entries are tried first, then the Open button and the path
  // field; a press elsewhere only drops focus.
  if (state_.no_repository) {
    for (const SwitcherHit& hit : frame().overlay.hits) {
      if (hit.rect.contains(at)) {
        set_focus(Focus::None);
        click(at);
        return true;
      }
    }
    const WindowFrame& f = frame();
    if (f.open_button.contains(at)) {
      open_repository_from_input();
    } else if (state_.path_input.rect().contains(at)) {
      set_focus(Focus::Path);
      state_.path_input.handle_event(event, ctx);
    } else {
      set_focus(Focus::None);
    }
    return true;
  }
  // Window prompts: the sign-in and passphrase fields.
  for (auto [input, focus] : {std::pair{&state_.sign_in_user_input, Focus::SignInUser},
                              std::pair{&state_.sign_in_password_input, Focus::SignInPassword},
                              std::pair{&state_.passphrase_input, Focus::Passphrase}}) {
    if (!input->rect().contains(at)) continue;
    set_focus(focus);
    input->handle_event(event, ctx);
    return true;
  }
  for (auto [input, focus] : {std::pair{&state_.identity_name_input, Focus::IdentityName},
                              std::pair{&state_.identity_email_input, Focus::IdentityEmail}}) {
    // The identity fields take presses only on the Changes screen.
    if (state_.screen == Screen::Changes && input->rect().contains(at)) {
      set_focus(focus);
      input->handle_event(event, ctx);
      return true;
    }
  }
  // Finding things: the history's search box.
  if (state_.screen == Screen::History && state_.history_search_input.rect().contains(at)) {
    set_focus(Focus::HistorySearch);
    state_.history_search_input.handle_event(event, ctx);
    return true;
  }
  if (state_.screen == Screen::Changes && state_.commit_input.rect().contains(at)) {
    set_focus(Focus::Commit);
    state_.commit_input.handle_event(event, ctx);
    return true;
  }
  if (state_.screen == Screen::Branches && state_.branch_input.rect().contains(at)) {
    set_focus(Focus::Branch);
    state_.branch_input.handle_event(event, ctx);
    return true;
  }
  if (state_.screen == Screen::Branches) {
    const std::pair<shell::TextInput*, Focus> card_inputs[] = {
        {&state_.stash_input, Focus::StashMessage},
        {&state_.tag_name_input, Focus::TagName},
        {&state_.tag_message_input, Focus::TagMessage},
        {&state_.remote_name_input, Focus::RemoteName},
        {&state_.remote_url_input, Focus::RemoteUrl}};
    for (const auto& [input, focus] : card_inputs) {
      if (!input->rect().contains(at)) continue;
      set_focus(focus);
      input->handle_event(event, ctx);
      return true;
    }
  }
  // Staging lines: a press on a line of the diff picks it.
  if (press_diff_line(at, event.modifiers.shift)) {
    // Focus is dropped so later keys reach the line handlers instead of a field.
    set_focus(Focus::None);
    return true;
  }
  // Focus is cleared before the click, so the target's keys are not eaten by a field.
  set_focus(Focus::None);
  click(at);
  return true;
}

// ------------------------------------------------------------------- clicks

bool GitClientApp::click_repository_overlay(Point p) {
  const WindowFrame& f = frame();
  const OverlayFrame& o = f.overlay;
  if (state_.overlay == Overlay::Clone || state_.overlay == Overlay::NewRepository) {
    if (o.cancel_button.contains(p)) {
      if (state_.clone.running) {
        cancel_clone();
      } else {
        close_overlay();
      }
    } else if (o.primary_button.contains(p)) {
      if (state_.overlay == Overlay::Clone) {
        if (!state_.clone.running) clone_from_inputs();
      } else {
        create_repository_from_inputs();
      }
    }
    return true;  // the dialog is modal
  }
  const bool listed = state_.overlay == Overlay::Switcher || state_.no_repository;
  if (!listed) return false;
  // A Remove control lies inside its entry's row: tried first.
  for (const SwitcherHit& hit : o.hits) {
    if (hit.kind != SwitcherHit::Kind::Remove || !hit.rect.contains(p)) continue;
    remove_recent(state_.recent[hit.index].path);
    return true;
  }
  for (const SwitcherHit& hit : o.hits) {
    if (!hit.rect.contains(p)) continue;
    state_.switcher_row = hit.row;
    activate_switcher_row(hit.row);
    return true;
  }
  // The no-repository list does not close on a miss; false lets click go on to the Open button.
  if (state_.overlay == Overlay::Switcher) {
    // A click beside the popup closes it; on the name's button too.
    close_overlay();
    return true;
  }
  return false;
}

// Tries the window's targets in a fixed order: overlays, view menu, bar buttons, the bands, tabs
// and toggles, then the current screen's content. The first match ends the click.
void GitClientApp::click(Point p) {
  const WindowFrame& f = frame();
  if (click_repository_overlay(p)) return;
  if (click_view_menu(p)) return;  // Reading the diff
  if (state_.no_repository) {
    if (f.open_button.contains(p)) open_repository_from_input();
    return;
  }
  if (f.switcher_button.contains(p)) {
    show_switcher();
    return;
  }
  if (f.navigation_toggle.contains(p)) {
    state_.flap.toggle();
    return;
  }
  // Narrow window with the panel over the screen: clicks on the bar are ignored, clicks right of
  // the panel close it, and clicks in the panel go to the screen's handler, which exists only for
  // Changes and History.
  if (state_.narrow() && side_panel_shown(state_)) {
    if (p.y < state_.bounds.top + f.bar_height) return;
    if (p.x > state_.bounds.left + FLAP_WIDTH) {
      state_.flap.set_explicit_open(false);
      return;
    }
    if (state_.screen == Screen::Changes) click_changes(p);
    if (state_.screen == Screen::History) click_history(p);
    return;
  }
  if (f.abort_button.contains(p)) {
    abort_operation();
    return;
  }
  // Bringing work together: the pull choice band.
  if (f.pull_choice.merge_button.contains(p) || f.pull_choice.rebase_button.contains(p)) {
    // Either button calls choose_pull; true picks rebase, false merge.
    choose_pull(f.pull_choice.rebase_button.contains(p));
    return;
  }
  // Window prompts: the unknown host key band.
  if (f.host_key.trust_button.contains(p)) return trust_offered_host_key();
  if (f.host_key.cancel_button.contains(p)) return dismiss_host_key();
  // Window prompts: the sign-in and passphrase bands.
  if (f.sign_in.submit_button.contains(p)) return submit_sign_in();
  if (f.sign_in.cancel_button.contains(p)) return cancel_sign_in();
  if (f.sign_in.remember.contains(p)) {
    // The Remember box cannot change while a remote runs.
    if (!state_.remote_active) state_.sign_in_remember = !state_.sign_in_remember;
    return;
  }
  if (f.passphrase.submit_button.contains(p)) return submit_passphrase();
  if (f.passphrase.cancel_button.contains(p)) return cancel_passphrase();
  // Progress of transfers: the band's Cancel.
  if (f.transfer.cancel_button.contains(p)) {
    cancel_transfer();
    return;
  }
  // Rebasing: the operation bar's buttons while a rebase is in progress.
  if (f.rebase_buttons.continue_button.contains(p)) return continue_rebase_now();
  if (f.rebase_buttons.skip_button.contains(p)) return skip_rebase_commit_now();
  if (f.rebase_buttons.abort_button.contains(p)) return abort_rebase_now();
  for (const ScreenTab& tab : f.tabs) {
    if (tab.rect.contains(p)) {
      set_screen(tab.screen);
      return;
    }
  }
  if (f.diff_layout_switch.contains(p)) {
    flip_diff_layout();
    return;
  }
  if (f.syntax_toggle.contains(p)) {
    flip_syntax_highlight();
    return;
  }
  if (f.refresh_button.contains(p)) {
    refresh();
    return;
  }
  switch (state_.screen) {
    case Screen::Changes:
      click_changes(p);
      break;
    case Screen::History:
      click_history(p);
      break;
    case Screen::Branches:
      click_branches(p);
      break;
  }
}

// Clicks on the Changes screen, in order: find, blame, conflict buttons, discard file, line and
// hunk buttons, then the list's rows and the commit area. The diff's buttons are skipped while the
// flap is overlaid, because they lie under it.
void GitClientApp::click_changes(Point p) {
  note_key_pane(p);
  const WindowFrame& f = frame();
  if (!f.overlaid && click_history_find(p)) return;  // Finding things
  // Blame, in place of the diff: Close, or a group's commit.
  if (!f.overlaid && state_.blame_view) {
    if (f.blame_close_button.contains(p)) return close_blame();
    if (const BlameGroupHit* g =
            first_containing(f.blame_groups, p, [](const BlameGroupHit& h) { return h.rect; })) {
      return open_blame_group(g->group);
    }
  }
  // The diff's buttons lie under the flap while it is overlaid.
  if (!f.overlaid && state_.selected_conflict_entry() != nullptr) {
    const std::size_t conflict = *state_.selected_conflict;
    if (f.take_ours_button.contains(p)) return take_conflict_side(conflict, true);
    if (f.take_theirs_button.contains(p)) return take_conflict_side(conflict, false);
    if (f.mark_resolved_button.contains(p)) return mark_conflict_resolved(conflict);
  }
  if (!f.overlaid) {
    // Discard file takes two clicks: the first arms pending, the second discards the selected
    // change and disarms.
    if (f.discard_file_button.contains(p)) {
      if (state_.pending.is_discard_file()) {
        if (state_.selected_change() != nullptr) {
          discard_change(*state_.selected_area, state_.selected_index);
        }
        state_.pending = PendingConfirmation::none();
      } else {
        state_.pending = PendingConfirmation::discard_file();
      }
      return;
    }
    if (click_line_button(p)) return;  // Staging lines
    if (const HunkButton* b =
            first_containing(f.hunk_buttons, p, [](const HunkButton& h) { return h.rect; })) {
      const std::size_t hunk = b->hunk;
      // A stage button disarms any pending discard. A discard needs a second click on the same
      // hunk; the first only arms it.
      if (!b->is_discard) {
        state_.pending = PendingConfirmation::none();
        toggle_hunk(hunk);
      } else if (state_.pending.is_discard_hunk(hunk)) {
        discard_hunk_of_selection(hunk);
      } else {
        state_.pending = PendingConfirmation::discard_hunk(hunk);
      }
      return;
    }
  }
  const ChangesHit* hit =
      first_containing(f.changes_hits, p, [](const ChangesHit& h) { return h.rect; });
  // An armed amend holds only for the very next click, on the commit button.
  const PendingConfirmation armed = std::exchange(state_.pending, PendingConfirmation::none());
  if (hit == nullptr) return;
  // A copy, so the handlers below do not read through a pointer into the frame's hit list.
  const ChangesHit h = *hit;
  switch (h.kind) {
    case ChangesHitKind::SelectRow:
      select_change(h.area, h.index);
      break;
    case ChangesHitKind::RowButton:
      toggle_change(h.area, h.index);
      break;
    case ChangesHitKind::StageAllLink:
      // The section's own changes: tracked ones above, untracked files below.
      stage_section(h.area);
      break;
    case ChangesHitKind::UnstageAllLink:
      unstage_everything();
      break;
    case ChangesHitKind::CommitButton:
      // Every click that gets here clears pending; only the commit button restores an armed amend.
      if (armed.is_amend_published()) state_.pending = armed;
      commit_from_input();
      break;
    case ChangesHitKind::AmendToggle:
      set_amend(!state_.amend);
      break;
    case ChangesHitKind::SkipHooksToggle:
      // These toggles do not change while a commit is busy.
      if (!commit_busy()) state_.skip_hooks = !state_.skip_hooks;
      break;
    case ChangesHitKind::SignToggle:
      if (!commit_busy()) state_.sign = !state_.sign;
      break;
    case ChangesHitKind::SaveIdentity:
      save_identity_from_inputs();
      break;
    case ChangesHitKind::UndoCommitLink:
      undo_commit();
      break;
    case ChangesHitKind::MessageInput:
      set_focus(Focus::Commit);
      break;
    case ChangesHitKind::ConflictRow:
      select_conflict(h.index);
      break;
    case ChangesHitKind::CancelCommit:
      cancel_commit();
      break;
  }
}

void GitClientApp::click_history(Point p) {
  if (click_rebase_plan(p)) return;   // Rebasing
  if (click_history_find(p)) return;  // Finding things
  note_key_pane(p);
  const WindowFrame& f = frame();
  // Bringing work together: the commit detail's actions; an armed hard
  // reset holds only for the very next click.
  const PendingConfirmation armed = std::exchange(state_.pending, PendingConfirmation::none());
  for (const CommitActionHit& hit : f.commit_action_hits) {
    // The commit is looked up for each hit, and a hit is skipped when no commit is selected.
    const CommitInfo* commit = state_.selected_commit_info();
    if (!hit.rect.contains(p) || commit == nullptr) continue;
    const std::string id = commit->id;
    switch (hit.action) {
      case CommitAction::CherryPick:
      case CommitAction::CherryPickNote:
        cherry_pick_commit(id, hit.action == CommitAction::CherryPickNote);
        break;
      case CommitAction::Revert:
        revert_commit_id(id);
        break;
      case CommitAction::ResetSoft:
        // Soft and mixed resets pass true; hard passes true only when the previous click armed it
        // for this same commit.
        reset_branch_to(id, ResetMode::Soft, true);
        break;
      case CommitAction::ResetMixed:
        reset_branch_to(id, ResetMode::Mixed, true);
        break;
      case CommitAction::ResetHard:
        reset_branch_to(id, ResetMode::Hard, armed.is_reset_hard(id));
        break;
    }
    return;
  }
  // Rows scrolled out of the list are recorded too; only the visible part
  // of a row takes clicks.
  // The whole history: the commit's files and a merge's other parent.
  if (f.parent_toggle && f.parent_toggle->contains(p)) {
    // Flips between parents 0 and 1; no other parent is reached from here.
    show_commit_parent(state_.commit_contents.parent == 0 ? 1 : 0);
    return;
  }
  for (std::size_t i = 0; i < f.commit_file_rows.size(); ++i) {
    if (f.commit_file_rows[i].contains(p) && f.commit_detail.contains(p)) {
      select_commit_file(i);
      return;
    }
  }
  if (!f.history_list_drawn || !f.history_list.contains(p)) return;
  for (std::size_t row = 0; row < f.history_rows.size(); ++row) {
    if (f.history_rows[row].contains(p)) {
      // history_rows begins at history_first_row, so the index is offset to the list's row.
      select_commit(f.history_first_row + row);
      return;
    }
  }
}

void GitClientApp::click_branches(Point p) {
  const WindowFrame& f = frame();
  // An armed delete holds only for the very next click on the same control.
  const PendingConfirmation armed = std::exchange(state_.pending, PendingConfirmation::none());
  if (f.branch_button.contains(p)) {
    create_branch_from_input();
    return;
  }
  const BranchesHit* hit =
      first_containing(f.branches_hits, p, [](const BranchesHit& h) { return h.rect; });
  if (hit == nullptr) return;
  // A copy of the target, so actions that change the frame do not read through hit.
  const BranchesHit::Target target = hit->target;
  if (const auto* b = std::get_if<BranchesHit::RemoteButton>(&target)) {
    press_remote_button(static_cast<RemoteKind>(b->kind));
  } else if (const auto* rebase = std::get_if<BranchesHit::RebaseOntoLink>(&target)) {
    rebase_onto_branch(rebase->name);  // Rebasing
  } else if (const auto* row = std::get_if<BranchesHit::CheckoutRow>(&target)) {
    checkout(row->name);
  } else if (const auto* glyph = std::get_if<BranchesHit::DeleteGlyph>(&target)) {
    // Delete, drop, remove and force push get the armed confirmation back, so press_* can tell a
    // second click from a first.
    state_.pending = armed;
    press_delete_branch(glyph->name);
  } else if (const auto* link = std::get_if<BranchesHit::ApplyLink>(&target)) {
    apply_stash_at(link->index);
  } else if (const auto* pop = std::get_if<BranchesHit::PopLink>(&target)) {
    pop_stash_at(pop->index);
  } else if (const auto* drop = std::get_if<BranchesHit::DropLink>(&target)) {
    state_.pending = armed;
    press_drop_stash(drop->index);
  } else if (std::holds_alternative<BranchesHit::UntrackedToggle>(target)) {
    state_.stash_include_untracked = !state_.stash_include_untracked;
  } else if (std::holds_alternative<BranchesHit::SaveStashButton>(target)) {
    save_stash_from_input();
  } else if (std::holds_alternative<BranchesHit::TagTargetToggle>(target)) {
    // Turns on only while a commit is selected; with none it is always left false.
    state_.tag_on_selected = !state_.tag_on_selected && state_.selected_commit_info() != nullptr;
  } else if (std::holds_alternative<BranchesHit::CreateTagButton>(target)) {
    create_tag_from_input();
  } else if (const auto* tag = std::get_if<BranchesHit::DeleteTagGlyph>(&target)) {
    state_.pending = armed;
    press_delete_tag(tag->name);
  } else if (const auto* view = std::get_if<BranchesHit::ViewStashLink>(&target)) {
    open_stash(view->index);
  } else if (const auto* file = std::get_if<BranchesHit::StashFileRow>(&target)) {
    if (state_.stash_view) {
      state_.stash_view->selected = file->index;
      state_.stash_view->scroll = 0;
    }
  } else if (std::holds_alternative<BranchesHit::AddRemoteButton>(target)) {
    add_remote_from_inputs();
  } else if (const auto* link = std::get_if<BranchesHit::RemoteLink>(&target)) {
    using Kind = BranchesHit::RemoteLinkKind;
    // A click elsewhere disarms; Remove and Force push arm on a first click.
    switch (link->kind) {
      case Kind::Rename:
        rename_remote_from_input(link->remote);
        break;
      case Kind::SetUrl:
        set_remote_url_from_input(link->remote);
        break;
      case Kind::Remove:
        state_.pending = armed;
        press_remove_remote(link->remote);
        break;
      case Kind::ForcePush:
        state_.pending = armed;
        press_force_push();
        break;
      case Kind::PruneToggle:
        state_.fetch_prune = !state_.fetch_prune;
        break;
      case Kind::FetchAll:
        // FetchAll needs a repository; a refusal message from start_remote goes to the status
        // line.
        if (!state_.root) break;
        if (auto refused = start_remote(RemoteKind::FetchAll, std::nullopt, std::nullopt,
                                        state_.fetch_prune)) {
          state_.status_error = std::move(*refused);
        }
        break;
      case Kind::Fetch:
      case Kind::FetchPrune:
      case Kind::PushSetUpstream:
      case Kind::PushTags: {
        // Fetch and FetchPrune both map to RemoteKind::Fetch; prune tells them apart. FetchPrune
        // always prunes, Fetch only while the prune option is set.
        const RemoteKind kind = link->kind == Kind::PushSetUpstream ? RemoteKind::PushSetUpstream
                                : link->kind == Kind::PushTags      ? RemoteKind::PushTags
                                                                    : RemoteKind::Fetch;
        if (!state_.root) break;
        const bool prune =
            link->kind == Kind::FetchPrune || (link->kind == Kind::Fetch && state_.fetch_prune);
        if (auto refused = start_remote(kind, link->remote, std::nullopt, prune)) {
          state_.status_error = std::move(*refused);
        }
        break;
      }
    }
  } else if (std::holds_alternative<BranchesHit::CloseStashView>(target)) {
    state_.stash_view.reset();
  } else if (const auto* merge = std::get_if<BranchesHit::MergeLink>(&target)) {
    merge_branch_named(merge->name);
  }
}

// Without a root, Pull zeroes the current branch's behind count and Push its ahead count in the
// snapshot; other kinds change nothing.
void GitClientApp::press_remote_button(RemoteKind kind) {
  if (!state_.root) {
    // Without a repository the buttons only pretend.
    for (BranchInfo& b : state_.snapshot.branches) {
      if (!b.is_current) continue;
      if (kind == RemoteKind::Pull) b.behind = 0;
      if (kind == RemoteKind::Push) b.ahead = 0;
      break;
    }
    return;
  }
  // The header's Fetch prunes too while the option is set.
  if (auto refused = start_remote(kind, std::nullopt, std::nullopt,
                                  kind == RemoteKind::Fetch && state_.fetch_prune)) {
    state_.status_error = std::move(*refused);
  }
}

// ------------------------------------------------------------------- actions

bool GitClientApp::select_commit_by_id(std::string_view id) {
  sync_history_seed();
  const std::optional<std::size_t> found = history_row_of(state_.history, id);
  if (found) {
    const std::size_t row = *found;
    select_commit(row);
    // Bring the row into the list's view.
    const WindowFrame& f = frame();
    if (f.history_list_drawn) {
      const double pitch = f.history_metrics.row_height + f.history_metrics.row_gap;
      // The row's top on screen: list top 100, scroll 240 and row 20 at pitch 24 give 100 - 240 +
      // 480 = 340.
      const double top =
          f.history_list.top - state_.history_scroll + static_cast<double>(row) * pitch;
      const Rect r{f.history_list.left, top, f.history_list.right,
                   top + f.history_metrics.row_height};
      double scroll = state_.history_scroll;
      // A row above the view lowers the offset by the overshoot; a row below raises it by the
      // overshoot; then the offset is clamped to the content.
      if (r.top < f.history_list.top) scroll -= f.history_list.top - r.top;
      if (r.bottom > f.history_list.bottom) scroll += r.bottom - f.history_list.bottom;
      const double content = history_content_height(state_.history.size(), f.history_metrics);
      const double limit = std::max(0.0, content - f.history_list.height());
      state_.history_scroll = std::clamp(scroll, 0.0, limit);
    }
    return true;
  }
  return false;
}

// Handles a semantic action addressed by control id. Text fields take focus and perform the
// request; other controls act only on Activate, mostly through a click at the control's centre.
bool GitClientApp::perform_action(std::string_view target_id, const shell::ActionRequest& request) {
  if (target_id == ID_OPEN_PATH) {
    set_focus(Focus::Path);
    return state_.path_input.perform(request);
  }
  if (target_id == ID_COMMIT_MESSAGE) {
    set_focus(Focus::Commit);
    return state_.commit_input.perform(request);
  }
  if (target_id == ID_IDENTITY_NAME) {
    set_focus(Focus::IdentityName);
    return state_.identity_name_input.perform(request);
  }
  if (target_id == ID_IDENTITY_EMAIL) {
    set_focus(Focus::IdentityEmail);
    return state_.identity_email_input.perform(request);
  }
  if (target_id == ID_NEW_BRANCH_NAME) {
    set_focus(Focus::Branch);
    return state_.branch_input.perform(request);
  }
  if (target_id == ID_STASH_MESSAGE) {
    set_focus(Focus::StashMessage);
    return state_.stash_input.perform(request);
  }
  if (target_id == ID_HISTORY_SEARCH) {  // Finding things
    // The search field acts only on the History screen with a repository.
    if (state_.screen != Screen::History || !state_.root) return false;
    set_focus(Focus::HistorySearch);
    return state_.history_search_input.perform(request);
  }
  if (target_id == ID_TAG_NAME) {
    set_focus(Focus::TagName);
    return state_.tag_name_input.perform(request);
  }
  if (target_id == ID_TAG_MESSAGE) {
    set_focus(Focus::TagMessage);
    return state_.tag_message_input.perform(request);
  }
  if (target_id == ID_REMOTE_NAME) {
    set_focus(Focus::RemoteName);
    return state_.remote_name_input.perform(request);
  }
  if (target_id == ID_REMOTE_URL) {
    set_focus(Focus::RemoteUrl);
    return state_.remote_url_input.perform(request);
  }
  // Window prompts: the bands' fields, while a band shows them.
  const std::pair<std::string_view, Focus> prompt_inputs[] = {
      {ID_SIGN_IN_USER, Focus::SignInUser},
      {ID_SIGN_IN_PASSWORD, Focus::SignInPassword},
      {ID_PASSPHRASE_INPUT, Focus::Passphrase}};
  for (const auto& [id, focus] : prompt_inputs) {
    // Prompt and dialog fields act only while the current frame lists their control, so a hidden
    // band's field cannot be focused.
    if (target_id != id || find_control(frame().controls, id) == nullptr) continue;
    set_focus(focus);
    return focused_input()->perform(request);
  }
  const std::pair<std::string_view, Focus> dialog_inputs[] = {
      {ID_CLONE_URL, Focus::CloneUrl},
      {ID_CLONE_DESTINATION, Focus::CloneDestination},
      {ID_NEW_REPOSITORY_FOLDER, Focus::NewRepositoryFolder},
      {ID_NEW_REPOSITORY_BRANCH, Focus::NewRepositoryBranch}};
  for (const auto& [id, focus] : dialog_inputs) {
    if (target_id != id || find_control(frame().controls, id) == nullptr) continue;
    set_focus(focus);
    return focused_input()->perform(request);
  }
  // Past the text fields, only Activate is handled.
  if (request.action != shell::SemanticAction::Activate) return false;
  // Reading the diff: the view menu's entries act also while it is closed.
  if (!state_.no_repository &&
      (target_id == ID_VIEW_WRAP_LINES || target_id == ID_VIEW_SHOW_WHITESPACE)) {
    toggle_view_menu_item(target_id == ID_VIEW_WRAP_LINES ? 0 : 1);
    return true;
  }
  // The colour theme: the View menu's theme entries act also while it is closed.
  if (!state_.no_repository) {
    const std::string_view themes[] = {ID_VIEW_THEME_SYSTEM, ID_VIEW_THEME_LIGHT,
                                       ID_VIEW_THEME_DARK, ID_VIEW_THEME_HIGH_CONTRAST};
    // The array's order must match ThemeChoice's values; the index is cast to the choice.
    for (std::size_t i = 0; i < std::size(themes); ++i) {
      if (target_id != themes[i]) continue;
      choose_theme(static_cast<ThemeChoice>(i));
      return true;
    }
  }
  if (target_id == ID_OPEN_REPOSITORY) {
    // This control only acts on the no-repository page.
    if (!state_.no_repository) return false;
    open_repository_from_input();
    return true;
  }
  const shell::AccessNode* control = find_control(frame().controls, target_id);
  if (control == nullptr) return false;
  // A commit row scrolled out of view is selected directly (and scrolled to);
  // a click at its centre would land outside the list.
  if (target_id.starts_with(COMMIT_ID_PREFIX)) {
    return select_commit_by_id(target_id.substr(COMMIT_ID_PREFIX.size()));
  }
  set_focus(Focus::None);
  // Any other control is activated by a click at its centre through click, so text fields are not
  // reached this way.
  click(control->bounds.center());
  return true;
}

}  // namespace gitclient
