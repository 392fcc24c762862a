// Tooltips and the popups drawn over the window: which controls have a
// tooltip and its text (an icon's meaning, a shortened text's whole text,
// the key that does the same), the pointer resting on one, and the context
// menu and tooltip drawn last with their automation nodes.
#include "app/git_client_app.h"
#include "draw/window.h"
#include "draw/window_controls.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// The innermost control at `p` among `controls`.
const shell::AccessNode* control_at(const std::vector<shell::AccessNode>& controls,
                                    shell::Point p) {
  // Later siblings override earlier ones, so where controls overlap, the last one listed that
  // holds p wins. Children are searched even when their parent does not contain p, so a child
  // outside its parent's bounds can still be found.
  const shell::AccessNode* found = nullptr;
  for (const shell::AccessNode& n : controls) {
    if (!n.bounds.contains(p)) {
      if (const shell::AccessNode* inner = control_at(n.children, p)) found = inner;
      continue;
    }
    const shell::AccessNode* inner = control_at(n.children, p);
    // A child holding p is preferred over this node, which yields the innermost control.
    found = inner != nullptr ? inner : &n;
  }
  return found;
}

// Callers check starts_with(prefix) first; the result is what follows the prefix, so
// "git.tag.delete:v1" gives "v1".
std::string rest_after(std::string_view id, std::string_view prefix) {
  return std::string(id.substr(prefix.size()));
}

}  // namespace

// Fills the label's text and the key's text, both looked up in the catalogue, into
// MSG_TIP_WITH_KEY.
std::string GitClientApp::with_key(std::string_view label_key, std::string_view key_key) const {
  return catalogue_.format(MSG_TIP_WITH_KEY,
                           {{"label", message(label_key)}, {"key", message(key_key)}});
}

// An empty result means the control has no tooltip, and follow_tooltip and draw_popups both rely
// on that. Fixed ids are tested first, then the prefixes that carry a name or path after the
// colon.
std::string GitClientApp::tooltip_text(const shell::AccessNode& control) const {
  const std::string_view id = control.id;
  const WindowFrame& f = frame();
  if (id == ID_NAVIGATION_TOGGLE) return message(MSG_TIP_NAVIGATION);
  if (id == ID_REFRESH) return with_key(MSG_TIP_REFRESH, MSG_KEY_REFRESH);
  if (id == ID_COMMIT) return with_key(MSG_TIP_COMMIT, MSG_KEY_COMMIT);
  if (id == ID_DISCARD_FILE) return with_key(MSG_TIP_DISCARD, MSG_KEY_DISCARD);
  if (id == ID_REPOSITORY_SWITCHER) return with_key(MSG_TIP_SWITCHER, MSG_KEY_SWITCHER);
  const std::pair<Screen, std::pair<std::string_view, std::string_view>> tabs[] = {
      {Screen::Changes, {MSG_TIP_SCREEN_CHANGES, MSG_KEY_SCREEN_CHANGES}},
      {Screen::History, {MSG_TIP_SCREEN_HISTORY, MSG_KEY_SCREEN_HISTORY}},
      {Screen::Branches, {MSG_TIP_SCREEN_BRANCHES, MSG_KEY_SCREEN_BRANCHES}}};
  for (const auto& [screen, keys] : tabs) {
    if (id == screen_id(screen)) return with_key(keys.first, keys.second);
  }
  if (id.starts_with("git.change.Stage:")) return with_key(MSG_TIP_STAGE, MSG_KEY_STAGE);
  if (id.starts_with("git.change.Unstage:")) return with_key(MSG_TIP_UNSTAGE, MSG_KEY_UNSTAGE);
  if (id == "git.changes.stage-all:unstaged") {
    return with_key(MSG_TIP_STAGE_ALL, MSG_KEY_STAGE_ALL);
  }
  if (id.starts_with("git.branch.delete:")) {
    return catalogue_.format(MSG_TIP_DELETE_BRANCH,
                             {{"name", rest_after(id, "git.branch.delete:")}});
  }
  if (id.starts_with("git.tag.delete:")) {
    return catalogue_.format(MSG_TIP_DELETE_TAG, {{"name", rest_after(id, "git.tag.delete:")}});
  }
  if (id.starts_with(RECENT_REMOVE_PREFIX)) {
    return catalogue_.format(MSG_TIP_REMOVE_RECENT,
                             {{"path", rest_after(id, RECENT_REMOVE_PREFIX)}});
  }
  // Shortened texts: the whole path of a change, the whole name of a branch.
  if (id.starts_with("git.change.open:")) {
    for (const ChangesHit& h : f.changes_hits) {
      // Only a shortened row gets its whole path as a tooltip. The row is found by its rectangle
      // equalling the control's bounds; a row shown in full has none.
      if (h.kind != ChangesHitKind::SelectRow || !h.elided || h.rect != control.bounds) continue;
      const auto& list = state_.list(h.area);
      // A hit whose index is past the end of the list gives no tooltip.
      if (h.index >= list.size()) return {};
      const ChangeEntry& e = list[h.index];
      // A rename reads "old → new", as its row does.
      return e.old_path
                 ? escape_invalid_utf8(*e.old_path) + " \u2192 " + escape_invalid_utf8(e.path)
                 : escape_invalid_utf8(e.path);
    }
    return {};
  }
  if (id.starts_with("git.branch.checkout:")) {
    for (const BranchesHit& h : f.branches_hits) {
      // As with changes, only a shortened branch name gets a tooltip; otherwise the search falls
      // through to the empty result.
      const auto* row = std::get_if<BranchesHit::CheckoutRow>(&h.target);
      if (row != nullptr && row->elided && h.rect == control.bounds) return row->name;
    }
  }
  return {};
}

// Returns whether the window must be redrawn. Leaving every control returns whether a tooltip was
// on screen, and so does moving onto a new control, which also restarts the delay at now. Staying
// on the same control returns false.
bool GitClientApp::follow_tooltip(shell::Point p, shell::Clock::time_point now) {
  const shell::AccessNode* control = control_at(frame().controls, p);
  std::optional<std::string> id;
  // The tooltip's own node is skipped, so the pointer resting on the tooltip does not make the
  // tooltip its target.
  if (control != nullptr && control->id != ID_TOOLTIP && !tooltip_text(*control).empty()) {
    id = control->id;
  }
  const bool shown = !frame().tooltip.panel.is_empty();
  if (!id) {
    state_.tooltip.reset();
    return shown;
  }
  if (state_.tooltip && state_.tooltip->control_id == *id) return false;
  state_.tooltip = TooltipState{*id, now, false};
  return shown;
}

// Gives since + TOOLTIP_DELAY while that is still after now_. It gives nothing when there is no
// tooltip, when the tooltip belongs to the keyboard, or once it is already due.
std::optional<shell::Clock::time_point> GitClientApp::tooltip_wake() const {
  if (!state_.tooltip || state_.tooltip->keyboard) return std::nullopt;
  const shell::Clock::time_point due = state_.tooltip->since + TOOLTIP_DELAY;
  if (due <= now_) return std::nullopt;
  return due;
}

void GitClientApp::draw_popups(shell::Canvas& canvas, const shell::TextRenderer& text,
                               const shell::Theme& theme, shell::Clock::time_point now) {
  WindowFrame& f = *frame_;
  // The controls with a tooltip describe themselves with it where it says
  // more than their name.
  std::vector<shell::AccessNode*> pending;
  // Walks every control depth first with an explicit stack. Children are pushed before the
  // text-input check, so controls inside a text input are still visited.
  for (shell::AccessNode& n : f.controls) pending.push_back(&n);
  const shell::AccessNode* focused = nullptr;
  while (!pending.empty()) {
    shell::AccessNode* n = pending.back();
    pending.pop_back();
    for (shell::AccessNode& c : n->children) pending.push_back(&c);
    if (n->role == shell::Role::TextInput) continue;
    const std::string tip = tooltip_text(*n);
    if (tip.empty()) continue;
    // An existing description is kept, and a tip equal to the name adds nothing.
    if (n->description.empty() && tip != n->name) n->description = tip;
    // Only a focused control that has a tooltip counts; among several, the last one visited is
    // kept.
    if (n->focused) focused = n;
  }
  draw_context_menu(canvas, text, theme, state_.bounds, state_.context_menu, f.context_menu);
  add_context_menu_controls(f.controls, state_.context_menu, f.context_menu);
  // Reset on every call, so a tooltip drawn earlier does not stay when none is due now.
  f.tooltip = TooltipFrame{};
  if (state_.context_menu) return;  // the menu covers what a tooltip would explain
  const shell::AccessNode* target = nullptr;
  if (state_.tooltip && tooltip_due(*state_.tooltip, now)) {
    // The hovered control is found again by id in this frame, since the stored id may name a
    // control that is no longer present.
    target = find_control(f.controls, state_.tooltip->control_id);
  }
  if (target == nullptr) target = focused;  // the keyboard's control, at once
  if (target == nullptr) return;
  // The text is computed again from the current control, so it reflects this frame's state.
  draw_tooltip_view(canvas, text, theme, state_.bounds, target->id, tooltip_text(*target),
                    target->bounds, f.tooltip);
  add_tooltip_control(f.controls, f.tooltip);
}

}  // namespace gitclient
