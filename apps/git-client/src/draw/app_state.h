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
#include <vector>

#include "draw/blame_view.h"
#include "draw/context_menu.h"
#include "draw/history_search_view.h"
#include "draw/host_key_view.h"
#include "draw/line_selection_view.h"
#include "draw/rebase_plan.h"
#include "draw/scroll_bar.h"
#include "draw/sign_in_view.h"
#include "draw/tooltip_view.h"
#include "draw/ui_texts.h"
#include "draw/view_menu.h"
#include "draw/view_types.h"
#include "engine/graph_layout.h"
#include "engine/history_list.h"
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
  int tab_width = 4;  // columns between tab stops in the diff view
  // The colour theme chosen in the View menu.
  ThemeChoice theme = ThemeChoice::System;
  bool operator==(const ViewSettings&) const = default;
};

// The text input holding the keyboard focus.
enum class Focus : uint8_t {
  Commit = 0,
  Branch = 1,
  Path = 2,
  IdentityName = 3,
  IdentityEmail = 4,
  StashMessage = 5,
  TagName = 6,
  TagMessage = 7,
  CloneUrl = 8,
  CloneDestination = 9,
  NewRepositoryFolder = 10,
  NewRepositoryBranch = 11,
  // The remotes card's name and URL.
  RemoteName = 12,
  RemoteUrl = 13,
  // Window prompts: the sign-in band's user name, password or token and
  // Remember box, and the passphrase band's field.
  SignInUser = 14,
  SignInPassword = 15,
  SignInRemember = 16,
  Passphrase = 17,
  // Finding things: the history's search box.
  HistorySearch = 18,
  None = 255
};

// What is shown over the window: the repository switcher's list, or the
// clone or new-repository dialog.
enum class Overlay : uint8_t { None = 0, Switcher = 1, Clone = 2, NewRepository = 3 };

// One entry of the recent repositories; `present` false when its folder is gone.
struct RecentRepository {
  std::string path;
  std::string name;
  bool present = true;
};

// A clone in progress as the dialog shows it.
// Also a fetch, pull or push in progress as its band shows it: `phase` is
// what it is doing ("Writing objects"; empty reads as receiving), the
// objects and bytes are those sent by a push, and the rate is averaged
// since the start (0: not known yet).
struct CloneDisplay {
  bool running = false;
  std::uint64_t received_objects = 0;
  std::uint64_t total_objects = 0;
  std::uint64_t received_bytes = 0;
  std::string phase{};
  std::uint64_t bytes_per_second = 0;
};

// A commit from the window running on its worker, as the commit area shows
// it: what it is doing and the control that stops it (catalogue texts).
struct CommitRunDisplay {
  bool running = false;
  std::string text;          // "Running hooks…"
  std::string cancel_label;  // "Cancel"
  std::string cancel_name;   // the cancel control's accessible name
};

inline constexpr uint8_t NO_HEADER_BUTTON = 255;

struct AppState {
  shell::TextInput commit_input;
  shell::TextInput branch_input;
  shell::TextInput path_input;
  // Shown while user.name or user.email is missing: the identity to write
  // to the repository's configuration.
  shell::TextInput identity_name_input;
  shell::TextInput identity_email_input;
  // The stashes card's message and the tags card's name and message.
  shell::TextInput stash_input;
  shell::TextInput tag_name_input;
  shell::TextInput tag_message_input;
  bool stash_include_untracked = false;
  // The tags card tags the commit selected in the history instead of HEAD.
  bool tag_on_selected = false;
  // The stash whose changes the branches screen shows (read-only), its files
  // and the one selected.
  struct StashViewState {
    std::size_t index = 0;
    std::string message;
    std::vector<FileDiff> files;
    std::size_t selected = 0;
    double scroll = 0;
  };
  std::optional<StashViewState> stash_view;
  // Blame: shown in place of the selected change's diff while set.
  std::optional<BlameViewState> blame_view;
  shell::TextInput clone_url_input;
  shell::TextInput clone_destination_input;
  shell::TextInput new_repository_folder_input;
  shell::TextInput new_repository_branch_input;
  // The remotes card's name and URL: a new remote's, or the new name or URL
  // of a remote whose "Rename" or "Set URL" is clicked.
  shell::TextInput remote_name_input;
  shell::TextInput remote_url_input;
  // Push options: after a push rejected as non-fast-forward over a branch
  // that is not an ancestor or descendant of its upstream (amended or
  // rebased), the remote the branch may be force-pushed to with lease.
  std::optional<std::string> force_push_offered;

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

  // The commit area's switches: amend HEAD (git commit --amend), leave out
  // the pre-commit and commit-msg hooks (--no-verify), sign (-S).
  bool amend = false;
  bool skip_hooks = false;
  bool sign = false;
  // While amending: the upstream that already holds HEAD's commit, and the
  // message input's text from before amend filled in HEAD's message.
  std::optional<std::string> amend_published_on;
  std::string text_before_amend;

  // The selected change: area (none when nothing is selected) and position.
  std::optional<ChangeArea> selected_area;
  std::size_t selected_index = 0;
  // The selected conflict (its position in snapshot.conflicts); while set,
  // no change is selected.
  std::optional<std::size_t> selected_conflict;
  // Rebasing: the interactive rebase list open on the history screen.
  std::optional<RebasePlan> rebase_plan;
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
  // Reading the diff: the sideways offset of its code text (0 while lines
  // wrap), and the top bar's view menu with its catalogue labels.
  double diff_hscroll = 0;
  ViewMenuState view_menu;
  ViewMenuLabels view_menu_labels;
  // Context menus and tooltips: the open menu, the control the pointer
  // rests on, and Ctrl+Q's request to close the window.
  std::optional<ContextMenuState> context_menu;
  std::optional<TooltipState> tooltip;
  bool quit_requested = false;
  bool settings_loaded = false;
  bool settings_fixed_at_start = false;

  bool no_repository = false;
  // Opening large repositories: the window is shown before the repository
  // is read; only its name (and branch) are known until the load ends.
  bool loading = false;

  // Repositories: the recent list (newest first), the overlay shown, the
  // switcher row the keyboard is on (entries, then the three commands), the
  // failure shown in a dialog, and the clone running.
  std::vector<RecentRepository> recent;
  Overlay overlay = Overlay::None;
  std::size_t switcher_row = 0;
  std::optional<std::string> dialog_error;
  CloneDisplay clone;
  Screen screen = Screen::Changes;
  Focus focus = Focus::None;
  // Keyboard focus: the automation id of the control Tab last moved to
  // (empty after a pointer press); its ring is drawn while it is shown.
  std::string keyboard_focus;
  uint8_t hovered_header_button = NO_HEADER_BUTTON;
  std::optional<std::size_t> hovered_hunk;
  shell::FlapState flap;
  shell::Clock::time_point start_instant{};

  // While a remote operation is held (running, or finished and not yet
  // collected): the status line shows the running message.
  bool remote_active = false;
  // While a commit from the window runs on its worker.
  CommitRunDisplay commit_run;

  // After a pull refused because the branch has diverged: the branch's
  // name, for the band that offers to merge or rebase.
  std::optional<std::string> pull_choice;

  // Window prompts: after a remote operation refused an SSH host key that
  // known_hosts does not list, the key offered for trust.
  std::optional<HostKeyPrompt> host_key_prompt;
  // Progress of transfers: a fetch, pull or push running, for its band.
  CloneDisplay transfer;

  // Window prompts: after a remote operation stopped for want of a sign-in
  // or of an SSH key's passphrase, what the band asks and its fields (the
  // password and the passphrase masked, wiped when the band goes).
  std::optional<SignInPrompt> sign_in_prompt;
  shell::TextInput sign_in_user_input;
  shell::TextInput sign_in_password_input;
  bool sign_in_remember = false;
  std::optional<PassphrasePrompt> passphrase_prompt;
  shell::TextInput passphrase_input;

  // The window bounds of the last layout.
  shell::Rect bounds;
  shell::Point pointer;

  // The changes list, the diff, the history list and the commit detail:
  // the pane scrolled last and when (its scroll bar stays a moment), and
  // the pane last clicked, which the keys scroll (none: the screen's list).
  std::optional<ScrollPane> scrolled_pane;
  shell::Clock::time_point pane_scrolled_at{};
  std::optional<ScrollPane> key_pane;
  // A key moved the selection of a list: the next frame scrolls the
  // selected row into the list's view.
  bool reveal_selection = false;

  // The whole history: the rows loaded so far (the snapshot's first page,
  // then pages from the walk), and whether End asked for all of them.
  HistoryList history;
  bool history_loading_all = false;
  // Shown under the last row while End loads every commit.
  std::string history_loading_text;
  // What the selected commit changed: its files against the parent shown
  // (a merge may be shown against parent 2), the file selected and its
  // diff, read-only. `loading` while the worker computes them.
  struct CommitContentsState {
    std::string commit_id;
    std::size_t parent = 0;
    bool loading = false;
    std::optional<std::vector<ChangeEntry>> files;
    std::optional<std::string> error;
    std::optional<std::size_t> selected_file;
    bool diff_loading = false;
    FileDiffMap diff;  // the selected file's diff, keyed as a staged change
    double diff_scroll = 0;
  };
  CommitContentsState commit_contents;
  // The selected row past the snapshot's rows, as the views read a commit.
  mutable std::optional<std::pair<std::size_t, CommitInfo>> expanded_commit;
  // Staging lines: the lines picked in the selected change's diff.
  std::optional<LinePick> line_pick;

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

  // Fetch options: the fetches started from the window (the header's Fetch,
  // a remote's Fetch, "Fetch all") prune as git fetch --prune while set.
  bool fetch_prune = false;

  // Finding things: the history's search box, the history list narrowed to
  // a search's matches or to one file's commits, and their texts.
  shell::TextInput history_search_input;
  std::optional<HistoryFilterView> history_filter;
  HistoryFindTexts find_texts;
  // The texts the views draw, in the user's language.
  UiTexts ui_texts;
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
  if (selected_commit < snapshot.commits.size()) return &snapshot.commits[selected_commit];
  // Rows loaded in later pages.
  if (selected_commit >= history.size()) return nullptr;
  if (!expanded_commit || expanded_commit->first != selected_commit ||
      expanded_commit->second.id != object_id_hex(history.rows[selected_commit].id)) {
    expanded_commit.emplace(selected_commit, history_commit(history, selected_commit));
  }
  return &expanded_commit->second;
}

inline bool AppState::narrow() const {
  return bounds.width() < NARROW_BELOW && screen != Screen::Branches;
}

}  // namespace gitclient
