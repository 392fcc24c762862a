// The scrolling of the changes list, the diff, the history list and the
// commit detail: by the wheel (input.cpp routes it here) and by the keys,
// with the thin bar shown while a pane moves.
#include <algorithm>

#include "app/git_client_app.h"
#include "draw/window.h"

namespace gitclient {
namespace {

struct PaneGeometry {
  shell::Rect viewport;
  double limit = 0;  // the largest offset
};

PaneGeometry geometry_of(const WindowFrame& f, const AppState& state, ScrollPane pane) {
  auto of = [](const shell::Rect& viewport, double content) {
    return PaneGeometry{viewport, std::max(0.0, content - viewport.height())};
  };
  switch (pane) {
    case ScrollPane::ChangesList:
      return of(f.changes_list, f.changes_list_content_height);
    case ScrollPane::Diff:
      return of(f.diff_body, f.diff_content_height);
    case ScrollPane::HistoryList: {
      const double content = history_content_height(state.history.size(), f.history_metrics);
      if (f.history_list_drawn) return of(f.history_list, content);
      // Not drawn (the flap closed): as high as the screen below the bar.
      const double height = state.bounds.height() - f.bar_height;
      return PaneGeometry{shell::Rect{}, std::max(0.0, content - height)};
    }
    case ScrollPane::CommitDetail:
      return of(f.commit_detail, f.detail_content_height);
  }
  return {};
}

double& offset_of(AppState& state, ScrollPane pane) {
  switch (pane) {
    case ScrollPane::ChangesList:
      return state.list_scroll;
    case ScrollPane::Diff:
      return state.diff_scroll;
    case ScrollPane::HistoryList:
      return state.history_scroll;
    case ScrollPane::CommitDetail:
      break;
  }
  return state.detail_scroll;
}

}  // namespace

bool GitClientApp::scroll_pane(ScrollPane pane, double by) {
  const PaneGeometry g = geometry_of(frame(), state_, pane);
  double& offset = offset_of(state_, pane);
  offset = std::clamp(offset + by, 0.0, g.limit);
  state_.scrolled_pane = pane;
  state_.pane_scrolled_at = now_;
  return true;
}

bool GitClientApp::scroll_pane_by_key(const shell::Event& event) {
  if (event.modifiers.ctrl || event.modifiers.alt || event.modifiers.meta) return false;
  const bool changes = state_.screen == Screen::Changes;
  if (!changes && state_.screen != Screen::History) return false;
  const ScrollPane list = changes ? ScrollPane::ChangesList : ScrollPane::HistoryList;
  const ScrollPane main = changes ? ScrollPane::Diff : ScrollPane::CommitDetail;
  const bool list_shown = side_panel_shown(state_);
  // The list lying over the main pane (narrow layout) takes the keys.
  const bool main_clicked = state_.key_pane == main && !(state_.narrow() && list_shown);
  const ScrollPane pane = main_clicked || !list_shown ? main : list;
  const PaneGeometry g = geometry_of(frame(), state_, pane);
  const double page = std::max(g.viewport.height() - SCROLL_LINE, SCROLL_LINE);
  switch (event.key) {
    case shell::Key::ArrowDown:
    case shell::Key::ArrowUp:
      // In a list the arrows move the selection (input.cpp).
      if (!main_clicked) return false;
      return scroll_pane(main, event.key == shell::Key::ArrowDown ? SCROLL_LINE : -SCROLL_LINE);
    case shell::Key::ArrowLeft:
    case shell::Key::ArrowRight:
      // Reading the diff: sideways, once the diff was clicked.
      if (!main_clicked || main != ScrollPane::Diff) return false;
      return scroll_diff_sideways(event.key == shell::Key::ArrowRight ? SCROLL_LINE : -SCROLL_LINE);
    case shell::Key::PageDown:
      return scroll_pane(pane, page);
    case shell::Key::PageUp:
      return scroll_pane(pane, -page);
    case shell::Key::Home:
      return scroll_pane(pane, -offset_of(state_, pane));
    case shell::Key::End:
      return scroll_pane(pane, g.limit);
    default:
      return false;
  }
}

void GitClientApp::note_key_pane(shell::Point p) {
  const WindowFrame& f = frame();
  if (state_.screen == Screen::Changes) {
    if (f.changes_list.contains(p)) {
      state_.key_pane = ScrollPane::ChangesList;
    } else if (f.diff_body.contains(p)) {
      state_.key_pane = ScrollPane::Diff;
    }
  } else if (state_.screen == Screen::History) {
    if (f.history_list_drawn && f.history_list.contains(p)) {
      state_.key_pane = ScrollPane::HistoryList;
    } else if (f.commit_detail.contains(p)) {
      state_.key_pane = ScrollPane::CommitDetail;
    }
  }
}

}  // namespace gitclient
