// The application's state as the window reads it: the repository as last
// loaded, the selection, the screen, the text inputs, the view settings and
// the status error. Plain data plus the shell's input and flap widgets; the
// behaviour lives in the application object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "draw/view_types.h"
#include "engine/graph_layout.h"
#include "engine/snapshot.h"
#include "shell/app.h"
#include "shell/flap.h"
#include "shell/text_input.h"

namespace gitclient {

struct ViewSettings {
  bool split = false;
  bool show_whitespace = false;
  bool syntax_highlight = true;
  bool wrap_lines = false;
  bool operator==(const ViewSettings&) const = default;
};

// The text input holding the keyboard focus.
enum class Focus : uint8_t { Commit = 0, Branch = 1, Path = 2, None = 255 };

inline constexpr uint8_t NO_HEADER_BUTTON = 255;

struct AppState {
  shell::TextInput commit_input;
  shell::TextInput branch_input;
  shell::TextInput path_input;

  RepoSnapshot snapshot;
  GraphLayout graph;
  FileDiffMap diffs;
  // The repository root; absent for the sample repository and the empty state.
  std::optional<std::string> root;
  // The last failure message, shown by the status line.
  std::optional<std::string> status_error;
  // What the last operation did, when worth saying ("Deleted x (was 1a2b3c4)",
  // "Fetched origin: 3 new commits on main"); shown by the status line while
  // there is no error, until the next action.
  std::optional<std::string> status_notice;
  PendingConfirmation pending;

  // The selected change: area (none when nothing is selected) and position.
  std::optional<ChangeArea> selected_area;
  std::size_t selected_index = 0;
  // The selected conflict (its position in snapshot.conflicts); while set,
  // no change is selected.
  std::optional<std::size_t> selected_conflict;
  // The selected row of the history window.
  std::size_t selected_commit = 0;

  double diff_scroll = 0;
  double history_scroll = 0;
  double detail_scroll = 0;
  double list_scroll = 0;
  // The branches screen's cards (BranchCard order): their scroll offsets,
  // and the card scrolled last with the time it was, for its scroll bar.
  std::array<double, 4> card_scroll{};
  std::optional<std::size_t> scrolled_card;
  shell::Clock::time_point scrolled_at{};

  ViewSettings view;
  bool settings_loaded = false;
  bool settings_fixed_at_start = false;

  bool no_repository = false;
  Screen screen = Screen::Changes;
  Focus focus = Focus::None;
  uint8_t hovered_header_button = NO_HEADER_BUTTON;
  std::optional<std::size_t> hovered_hunk;
  shell::FlapState flap;
  shell::Clock::time_point start_instant{};

  // While a remote operation is held (running, or finished and not yet
  // collected): the status line shows the running message.
  bool remote_active = false;

  // The window bounds of the last layout.
  shell::Rect bounds;
  shell::Point pointer;

  // The selected change's entry, or nothing when the selection points nowhere.
  const ChangeEntry* selected_change() const;
  // The FileDiff of the selected change, or nothing.
  const FileDiff* selected_diff() const;
  // The selected conflict's entry, or nothing.
  const ConflictEntry* selected_conflict_entry() const {
    return selected_conflict && *selected_conflict < snapshot.conflicts.size()
               ? &snapshot.conflicts[*selected_conflict]
               : nullptr;
  }
  // The commit of the selected row, or nothing.
  const CommitInfo* selected_commit_info() const;
  // The list of an area.
  const std::vector<ChangeEntry>& list(ChangeArea area) const;
  // Narrow layout: window narrower than 760 on a screen other than Branches.
  bool narrow() const;
};

inline constexpr double NARROW_BELOW = 760;

inline const std::vector<ChangeEntry>& AppState::list(ChangeArea area) const {
  switch (area) {
    case ChangeArea::Staged:
      return snapshot.staged;
    case ChangeArea::Unstaged:
      return snapshot.unstaged;
    default:
      return snapshot.untracked;
  }
}

inline const ChangeEntry* AppState::selected_change() const {
  if (!selected_area) return nullptr;
  const auto& l = list(*selected_area);
  return selected_index < l.size() ? &l[selected_index] : nullptr;
}

inline const FileDiff* AppState::selected_diff() const {
  const ChangeEntry* entry = selected_change();
  if (entry == nullptr) return nullptr;
  auto it = diffs.find(FileDiffKey{entry->path, *selected_area == ChangeArea::Staged});
  return it == diffs.end() ? nullptr : &it->second;
}

inline const CommitInfo* AppState::selected_commit_info() const {
  return selected_commit < snapshot.commits.size() ? &snapshot.commits[selected_commit] : nullptr;
}

inline bool AppState::narrow() const {
  return bounds.width() < NARROW_BELOW && screen != Screen::Branches;
}

}  // namespace gitclient
