// Context menus: right-click, the Menu key or Shift+F10 on a change,
// commit, branch, tag, stash or remote opens the item's actions as the
// resource tree lists them (the one list --list-resources shows), labelled
// from the catalogue, and runs the chosen one through dispatch as --invoke
// does. Actions that take a text (a commit's tag or todo list, a change's
// lines, a remote's new name or URL) are left out: their controls in the
// window ask for the text, except on a hunk: its menu offers the change's
// line actions with the hunk's lines as their text. A destructive entry runs
// on its second activation; the first arms it.
#include <algorithm>
#include <cctype>

#include "app/git_client_app.h"
#include "diff/line_selection.h"
#include "draw/window.h"
#include "shell/dispatch.h"
#include "support/hex.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

using shell::Key;
using shell::Point;
using shell::Rect;

// Any area other than Staged and Unstaged gives "untracked". The word becomes the middle field of
// a change's resource id.
const char* area_word(ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged:
      return "staged";
    case ChangeArea::Unstaged:
      return "unstaged";
    default:
      return "untracked";
  }
}

// Builds a change's resource id, for example "git_client.diff:staged:" followed by the hex of the
// path. The path is hex-encoded, so colons or other bytes in it cannot be mistaken for the id's
// separators.
std::string change_resource(ChangeArea area, const std::string& path) {
  return std::string("git_client.diff:") + area_word(area) + ":" + hex_encode(path);
}

// Searches the tree depth first, checking a node before its children. It returns the first node
// whose id matches, or nullptr when none does.
const shell::Resource* find_resource(const shell::Resource& r, std::string_view id) {
  if (r.id == id) return &r;
  for (const shell::Resource& c : r.children) {
    if (const shell::Resource* found = find_resource(c, id)) return found;
  }
  return nullptr;
}

// The catalogue's word for a resource kind ("git_client.diff" -> "change").
std::string_view kind_word(std::string_view kind) {
  // Change items are the one kind whose word differs from their suffix. "git_client.commit" gives
  // "commit", and a kind without the prefix comes back unchanged.
  if (kind == "git_client.diff") return "change";
  constexpr std::string_view prefix = "git_client.";
  return kind.starts_with(prefix) ? kind.substr(prefix.size()) : kind;
}

// The first character of a label, lower-cased when it is ASCII.
char first_letter(const std::string& label) {
  // 0 stands for "no letter". The type-ahead at the end of this file skips a 0, so an empty key
  // text or label never matches.
  if (label.empty()) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(label.front())));
}

// Remote operations from the window: started like the window's own links
// (no invocation to report to). Nothing for any other operation.
std::optional<std::pair<RemoteKind, std::pair<std::string, bool>>> remote_start(
    const GitClientOperation& operation) {
  using Start = std::pair<RemoteKind, std::pair<std::string, bool>>;
  if (const auto* o = std::get_if<op::Fetch>(&operation)) {
    return Start{RemoteKind::Fetch, {o->remote, false}};
  }
  if (const auto* o = std::get_if<op::Pull>(&operation)) {
    return Start{RemoteKind::Pull, {o->remote, false}};
  }
  if (const auto* o = std::get_if<op::Push>(&operation)) {
    return Start{RemoteKind::Push, {o->remote, false}};
  }
  if (const auto* o = std::get_if<op::PullMerge>(&operation)) {
    return Start{RemoteKind::PullMerge, {o->remote, false}};
  }
  if (const auto* o = std::get_if<op::PullRebase>(&operation)) {
    return Start{RemoteKind::PullRebase, {o->remote, false}};
  }
  if (const auto* o = std::get_if<op::FetchRemotes>(&operation)) {
    // Only FetchRemotes carries a prune flag. With an empty remote it fetches all remotes; every
    // other case passes false for prune.
    return Start{o->remote.empty() ? RemoteKind::FetchAll : RemoteKind::Fetch,
                 {o->remote, o->prune}};
  }
  if (const auto* o = std::get_if<op::PushSetUpstream>(&operation)) {
    return Start{RemoteKind::PushSetUpstream, {o->remote, false}};
  }
  if (const auto* o = std::get_if<op::PushTags>(&operation)) {
    return Start{RemoteKind::PushTags, {o->remote, false}};
  }
  if (const auto* o = std::get_if<op::ForcePush>(&operation)) {
    return Start{RemoteKind::ForcePush, {o->remote, false}};
  }
  return std::nullopt;
}

}  // namespace

// Only change items have shortcuts: stage, unstage and discard, with texts from the catalogue. An
// empty string means the entry shows no shortcut.
std::string GitClientApp::shortcut_of(std::string_view kind, std::string_view action) const {
  if (kind != "git_client.diff") return {};
  if (action == "stage") return message(MSG_KEY_STAGE);
  if (action == "unstage") return message(MSG_KEY_UNSTAGE);
  if (action == "discard") return message(MSG_KEY_DISCARD);
  return {};
}

// Looks the id up in the resource tree as it is now. Returns false, and opens nothing, when there
// is no tree, the id is not in it, or every one of its actions takes a text.
bool GitClientApp::open_context_menu(const std::string& resource_id, Point at) {
  const std::optional<shell::Resource> tree = resources();
  if (!tree) return false;
  const shell::Resource* item = find_resource(*tree, resource_id);
  if (item == nullptr) return false;
  ContextMenuState menu;
  menu.resource_id = resource_id;
  menu.name = catalogue_.format(MSG_MENU_NAME, {{"item", item->label}});
  menu.at = at;
  for (const shell::ActionSpec& spec : item->actions) {
    if (spec.parameter) continue;  // asks for a text: its control in the window does
    // The catalogue key joins kind and action. Kind "git_client.commit" with action "revert" gives
    // "git-menu-commit-revert".
    const std::string key = "git-menu-" + std::string(kind_word(item->kind)) + "-" + spec.name;
    std::string label = message(key);
    if (label == key) label = spec.label;  // no catalogue text: the tree's label
    ContextMenuEntry entry;
    entry.action = spec.name;
    // The armed label is built from the label before the next line moves it away. Swapping the two
    // lines would format an empty label.
    entry.armed_label = catalogue_.format(MSG_MENU_CONFIRM, {{"action", label}});
    entry.label = std::move(label);
    entry.shortcut = shortcut_of(item->kind, spec.name);
    entry.destructive = spec.is_destructive;
    menu.entries.push_back(std::move(entry));
  }
  if (menu.entries.empty()) return false;
  // Closes the view menu and the tooltip, so the context menu is the only popup showing.
  state_.view_menu.open = false;
  state_.tooltip.reset();
  state_.context_menu = std::move(menu);
  return true;
}

void GitClientApp::close_context_menu() {
  state_.context_menu.reset();
}

// Has a side effect: a hit on a change or commit row selects that row, so the menu's actions work
// on what the user sees selected.
std::optional<std::string> GitClientApp::resource_at(Point p) {
  const WindowFrame& f = frame();
  // No repository, or an overlay such as a dialog, means there is nothing to open a menu on.
  if (state_.no_repository || state_.overlay != Overlay::None) return std::nullopt;
  switch (state_.screen) {
    case Screen::Changes:
      for (const ChangesHit& h : f.changes_hits) {
        if (!h.rect.contains(p)) continue;
        if (h.kind != ChangesHitKind::SelectRow && h.kind != ChangesHitKind::RowButton) continue;
        const auto& list = state_.list(h.area);
        // An index past the end of the list ends the search with nothing instead of trying the
        // next hit.
        if (h.index >= list.size()) return std::nullopt;
        select_change(h.area, h.index);  // the menu acts on the row it opens on
        return change_resource(h.area, list[h.index].path);
      }
      return std::nullopt;
    case Screen::History:
      if (!f.history_list_drawn || !f.history_list.contains(p)) return std::nullopt;
      for (std::size_t row = 0; row < f.history_rows.size(); ++row) {
        if (!f.history_rows[row].contains(p)) continue;
        // The drawn rows start at history_first_row. With a first row of 20, the fourth drawn row
        // (row 3) selects commit 23.
        select_commit(f.history_first_row + row);
        const CommitInfo* c = state_.selected_commit_info();
        if (c == nullptr) return std::nullopt;
        return "git_client.commit:" + c->id;
      }
      return std::nullopt;
    case Screen::Branches:
      for (const BranchesHit& hit : f.branches_hits) {
        if (!hit.rect.contains(p)) continue;
        const BranchesHit::Target& t = hit.target;
        // The checkout row, the delete glyph, and the merge and rebase-onto links of a branch all
        // name the same branch resource.
        if (const auto* b = std::get_if<BranchesHit::CheckoutRow>(&t)) {
          return "git_client.branch:" + hex_encode(b->name);
        }
        if (const auto* b = std::get_if<BranchesHit::DeleteGlyph>(&t)) {
          return "git_client.branch:" + hex_encode(b->name);
        }
        if (const auto* b = std::get_if<BranchesHit::MergeLink>(&t)) {
          return "git_client.branch:" + hex_encode(b->name);
        }
        if (const auto* b = std::get_if<BranchesHit::RebaseOntoLink>(&t)) {
          return "git_client.branch:" + hex_encode(b->name);
        }
        if (const auto* tag = std::get_if<BranchesHit::DeleteTagGlyph>(&t)) {
          return "git_client.tag:" + hex_encode(tag->name);
        }
        std::optional<std::size_t> stash;
        if (const auto* s = std::get_if<BranchesHit::ApplyLink>(&t)) stash = s->index;
        if (const auto* s = std::get_if<BranchesHit::PopLink>(&t)) stash = s->index;
        if (const auto* s = std::get_if<BranchesHit::DropLink>(&t)) stash = s->index;
        if (const auto* s = std::get_if<BranchesHit::ViewStashLink>(&t)) stash = s->index;
        if (stash) return "git_client.stash:" + std::to_string(*stash);
        // A remote link with an empty name gives no id, and the loop goes on to the next hit.
        if (const auto* link = std::get_if<BranchesHit::RemoteLink>(&t);
            link != nullptr && !link->remote.empty()) {
          return "git_client.remote:" + hex_encode(link->remote);
        }
      }
      return std::nullopt;
  }
  // Any other screen has no item that opens a menu.
  return std::nullopt;
}

// Hunk buttons are checked before diff rows. Nothing is returned while the blame view covers the
// diff, while a frame is overlaid, or outside the Changes screen.
std::optional<std::size_t> GitClientApp::hunk_at(Point p) const {
  const WindowFrame& f = frame();
  if (state_.screen != Screen::Changes || f.overlaid || state_.blame_view) return std::nullopt;
  for (const HunkButton& b : f.hunk_buttons) {
    if (b.rect.contains(p)) return b.hunk;
  }
  const FileDiff* diff = state_.selected_diff();
  if (diff == nullptr || !f.diff_body.contains(p)) return std::nullopt;
  for (const DiffRowHit& row : f.diff_rows) {
    // Skips drawn rows whose line index lies past the diff's lines.
    if (!row.rect.contains(p) || row.line >= diff->lines.size()) continue;
    const DiffLine& line = diff->lines[row.line];
    // Meta lines belong to no hunk, so a click on one opens no hunk menu.
    if (line.kind == DiffLineKind::Meta) return std::nullopt;
    return line.hunk;
  }
  return std::nullopt;
}

bool GitClientApp::open_hunk_menu(std::size_t hunk, Point at) {
  const ChangeEntry* change = state_.selected_change();
  const FileDiff* diff = state_.selected_diff();
  if (change == nullptr || diff == nullptr) return false;
  // The hunk's changed lines, as the line actions name them.
  std::vector<uint32_t> added;
  std::vector<uint32_t> removed;
  for (const DiffLine& line : diff->lines) {
    if (line.hunk != hunk) continue;
    // Added lines are named by their new-side number and removed lines by their old-side number. A
    // line without that side's number is left out.
    if (line.kind == DiffLineKind::Added && line.has_new) added.push_back(line.new_number);
    if (line.kind == DiffLineKind::Removed && line.has_old) removed.push_back(line.old_number);
  }
  if (added.empty() && removed.empty()) return false;
  // An empty side gives an empty string to the join. A hunk with only additions therefore yields
  // just the added selection.
  const std::string lines =
      join_line_selections(added.empty() ? "" : line_selection_text(LineSide::Added, added),
                           removed.empty() ? "" : line_selection_text(LineSide::Removed, removed));
  // The menu is tied to the change's resource, so its actions are the change's own line actions.
  const std::string resource_id = change_resource(*state_.selected_area, change->path);
  const std::optional<shell::Resource> tree = resources();
  const shell::Resource* item = tree ? find_resource(*tree, resource_id) : nullptr;
  if (item == nullptr) return false;
  ContextMenuState menu;
  menu.resource_id = resource_id;
  // Hunks are counted from 0 but named from 1: hunk 0 is shown as "1".
  menu.name = catalogue_.format(MSG_MENU_HUNK_NAME, {{"number", std::to_string(hunk + 1)},
                                                     {"path", escape_invalid_utf8(change->path)}});
  menu.at = at;
  for (const shell::ActionSpec& spec : item->actions) {
    // The reverse of the filter in open_context_menu. Only actions that take a text and end in
    // "-lines" are kept, and each gets the hunk's lines as its text.
    if (!spec.parameter || !spec.name.ends_with("-lines")) continue;
    ContextMenuEntry entry;
    entry.action = spec.name;
    // Unlike a plain menu, there is no fallback to the tree's label here.
    entry.label = message("git-menu-hunk-" + spec.name);
    entry.armed_label = catalogue_.format(MSG_MENU_CONFIRM, {{"action", entry.label}});
    entry.argument = lines;
    entry.destructive = spec.is_destructive;
    menu.entries.push_back(std::move(entry));
  }
  if (menu.entries.empty()) return false;
  state_.view_menu.open = false;
  state_.tooltip.reset();
  state_.context_menu = std::move(menu);
  return true;
}

// A menu that is already open closes first. Over the diff, a hunk menu is tried before any row
// menu.
bool GitClientApp::context_click(Point p) {
  if (state_.context_menu) close_context_menu();
  if (const std::optional<std::size_t> hunk = hunk_at(p)) {
    set_focus(Focus::None);
    return open_hunk_menu(*hunk, p);
  }
  const std::optional<std::string> id = resource_at(p);
  if (!id) return false;
  set_focus(Focus::None);
  return open_context_menu(*id, p);
}

// Positions the menu under the selected row when that row is drawn, and otherwise near the top
// left of the screen area.
bool GitClientApp::open_context_menu_for_selection() {
  const WindowFrame& f = frame();
  std::optional<std::string> id;
  std::optional<Rect> row;
  if (state_.screen == Screen::Changes) {
    if (const ChangeEntry* e = state_.selected_change()) {
      id = change_resource(*state_.selected_area, e->path);
      for (const ChangesHit& h : f.changes_hits) {
        if (h.kind == ChangesHitKind::SelectRow && h.area == *state_.selected_area &&
            h.index == state_.selected_index) {
          row = h.rect;
        }
      }
    }
  } else if (state_.screen == Screen::History) {
    if (const CommitInfo* c = state_.selected_commit_info()) {
      id = "git_client.commit:" + c->id;
      // The subtraction is unsigned and can wrap. The check below it rejects that case through the
      // >= test, so an unwrapped k is used only when the selection is at or below the first drawn
      // row.
      const std::size_t k = state_.selected_commit - f.history_first_row;
      if (state_.selected_commit >= f.history_first_row && k < f.history_rows.size()) {
        row = f.history_rows[k];
      }
    }
  } else {
    // The branches screen has no selection: the row under the pointer.
    const Point p = state_.pointer;
    id = resource_at(p);
    // A zero-height rectangle ending at the pointer. The next placement step adds back the 24, so
    // the menu opens right at the pointer.
    row = Rect{p.x - 24, p.y, p.x, p.y};
  }
  if (!id) return false;
  const Rect area = f.screen_area;
  const Point at = row ? Point{row->left + 24, row->bottom} : Point{area.left + 40, area.top + 40};
  return open_context_menu(*id, at);
}

// A destructive entry needs two activations: the first arms it, and the second, on the same entry,
// runs it. Arming another entry moves the arm to that entry.
void GitClientApp::activate_context_entry(std::size_t index) {
  if (!state_.context_menu || index >= state_.context_menu->entries.size()) return;
  ContextMenuState& menu = *state_.context_menu;
  menu.row = index;
  const ContextMenuEntry& entry = menu.entries[index];
  if (entry.destructive && menu.armed != index) {
    menu.armed = index;  // the next activation runs it
    return;
  }
  // Copied out because closing the menu destroys the entry these would refer to.
  const std::string resource_id = menu.resource_id;
  const std::string action = entry.action;
  const std::string argument = entry.argument;
  close_context_menu();
  // The action as the tree lists it now, run as --invoke runs it.
  const std::optional<shell::Resource> tree = resources();
  const shell::Resource* item = tree ? find_resource(*tree, resource_id) : nullptr;
  if (item == nullptr) return;
  const auto spec = std::find_if(item->actions.begin(), item->actions.end(),
                                 [&](const shell::ActionSpec& a) { return a.name == action; });
  if (spec == item->actions.end()) return;
  if (spec->parameter) {
    // A hunk's lines given to the change's line action.
    auto payload = shell::build_payload(*spec, shell::ActionArgs{argument});
    const std::string* json = std::get_if<std::string>(&payload);
    if (json == nullptr) return;
    const shell::DispatchOutcome outcome =
        dispatch_operation(spec->action_class, spec->type_name, *json);
    if (outcome.kind == shell::DispatchOutcome::Kind::Failed) {
      state_.status_error = outcome.error.message;
    }
    return;
  }
  // Remote operations go through start_remote, as the window's links start them. A refusal text
  // from it becomes the status error.
  if (auto parsed = parse_operation(spec->payload_json)) {
    if (auto start = remote_start(*parsed)) {
      if (!state_.root) return;
      if (auto refused =
              start_remote(start->first, start->second.first, std::nullopt, start->second.second)) {
        state_.status_error = std::move(*refused);
      }
      return;
    }
  }
  // Every other action is dispatched with the fixed payload the tree lists for it.
  const shell::DispatchOutcome outcome =
      dispatch_operation(spec->action_class, spec->type_name, spec->payload_json);
  if (outcome.kind == shell::DispatchOutcome::Kind::Failed) {
    state_.status_error = outcome.error.message;
  }
}

// While a menu is open, every click is consumed. A click on an entry activates it, a click outside
// the panel closes the menu, and a click on the panel between entries does nothing.
bool GitClientApp::click_context_menu(Point p) {
  if (!state_.context_menu) return false;
  const ContextMenuFrame& m = frame().context_menu;
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    if (m.items[i].contains(p)) {
      activate_context_entry(i);
      return true;
    }
  }
  // Beside the menu: it closes, and the click does nothing else.
  if (!m.panel.contains(p)) close_context_menu();
  return true;
}

// Returns true only when the hover moves the highlight to a different entry.
bool GitClientApp::hover_context_menu(Point p) {
  if (!state_.context_menu) return false;
  const ContextMenuFrame& m = frame().context_menu;
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    if (m.items[i].contains(p) && state_.context_menu->row != i) {
      state_.context_menu->row = i;
      return true;
    }
  }
  return false;
}

bool GitClientApp::handle_context_menu_key(const shell::Event& event) {
  // Opens on the Menu key, or on Shift+F10 with no other modifier.
  const bool opens = event.key == Key::Menu ||
                     (event.key == Key::F10 && event.modifiers.shift && !event.modifiers.ctrl &&
                      !event.modifiers.alt && !event.modifiers.meta);
  if (!state_.context_menu) {
    if (!opens || state_.no_repository || state_.overlay != Overlay::None) return false;
    if (focused_input() != nullptr) return false;  // the input's own keys
    // The key is consumed even when no menu can be opened for the selection.
    open_context_menu_for_selection();
    return true;
  }
  ContextMenuState& menu = *state_.context_menu;
  const std::size_t count = menu.entries.size();
  switch (event.key) {
    case Key::Escape:
      close_context_menu();
      return true;
    case Key::ArrowDown:
      // Wraps around: with 4 entries, row 3 goes to 0. count is never 0 here, because a menu opens
      // only with at least one entry.
      menu.row = (menu.row + 1) % count;
      return true;
    case Key::ArrowUp:
      // Adding count before subtracting avoids unsigned underflow: row 0 of 4 becomes (0+4-1)%4 =
      // 3.
      menu.row = (menu.row + count - 1) % count;
      return true;
    case Key::Home:
      menu.row = 0;
      return true;
    case Key::End:
      menu.row = count - 1;
      return true;
    case Key::Enter:
      activate_context_entry(menu.row);
      return true;
    // The keys that open a menu close it again, as Tab does.
    case Key::Menu:
    case Key::F10:
    case Key::Tab:
      close_context_menu();
      return true;
    case Key::None: {
      if (event.text == " ") {
        activate_context_entry(menu.row);
        return true;
      }
      // Modified keys are swallowed, so they neither run an entry nor reach the rest of the
      // window.
      if (event.modifiers.ctrl || event.modifiers.alt || event.modifiers.meta) return true;
      // A letter moves to the next entry it begins; the only one, it runs.
      const char letter = first_letter(event.text);
      std::vector<std::size_t> matches;
      // The search starts at the entry after the current row, and k == count checks the current
      // row last. With "Stage", "Stash", "Discard" on row 0, "s" matches rows 1 and 0 and moves to
      // 1. "d" matches only row 2, so it runs.
      for (std::size_t k = 1; k <= count; ++k) {
        const std::size_t i = (menu.row + k) % count;
        if (letter != 0 && first_letter(menu.entries[i].label) == letter) matches.push_back(i);
      }
      if (matches.size() == 1) {
        activate_context_entry(matches.front());
      } else if (!matches.empty()) {
        menu.row = matches.front();
      }
      return true;  // the open menu holds the keyboard
    }
    default:
      // Any other key is swallowed while the menu is open.
      return true;
  }
}

}  // namespace gitclient
