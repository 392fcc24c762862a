/*
 * A window application over one repository snapshot, or over a built-in sample when there is no
 * root. The constructor builds the text inputs, localizes dates, lays out the commit graph and
 * reads environment options. Each update polls the background tasks, then syncs settings and
 * recent repositories with the document, and draw renders the window and clamps the scroll and
 * focus it depends on. Handlers run an engine step on state_.root and pass the result to finish(),
 * which either records the error or reloads. install_snapshot resets the selection through
 * apply_selection_invariant, and refresh restores it by path and id. Destructive presses are armed
 * in state_.pending and carried out only on a second press.
 */
#include "app/git_client_app.h"
#include "app/error_texts.h"
#include "app/status_texts.h"

#include <algorithm>

#include "app/settings.h"
#include "app/ui_texts.h"
#include "draw/changes_panel.h"
#include "draw/loading_view.h"
#include "draw/window.h"
#include "engine/branch_ops.h"
#include "engine/commit_ops.h"
#include "engine/conflict_ops.h"
#include "engine/index_ops.h"
#include "engine/repository.h"
#include "engine/sample_repository.h"
#include "engine/stash_ops.h"
#include "engine/tag_ops.h"
#include "shell/dispatch.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// A variable counts only when present and valid Unicode.
std::optional<std::string> env_text(const shell::EnvLookup& env, const char* name) {
  // A variable that is missing or not valid UTF-8 is treated as unset, so every caller handles a
  // single std::nullopt case.
  auto value = env(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool is_blank(std::string_view text) {
  return trim_whitespace(text).empty();
}

// The patch text a hunk button was drawn from: the engine refuses the
// action when the file's diff is no longer this text.
std::optional<std::string> shown_patch(const FileDiff* shown) {
  // With no shown diff, or a diff without text, no patch is passed, and the engine has no text to
  // compare against.
  if (shown == nullptr || shown->text == nullptr) return std::nullopt;
  return *shown->text;
}

}  // namespace

// The order matters: every input is built before label_inputs, so the catalogue's labels and
// placeholders from ui_texts are applied to inputs that already exist. The snapshot is installed,
// the graph laid out and the selection fixed before sync_history_seed reads them.
GitClientApp::GitClientApp(LoadedSnapshot loaded, shell::I18nManager catalogue,
                           const shell::EnvLookup& env)
    : catalogue_(std::move(catalogue)),
      spawner_(spawn_remote_worker),
      wall_clock_(system_seconds),
      frame_(std::make_unique<WindowFrame>()) {
  // Reading the diff: the view menu's catalogue labels.
  state_.view_menu_labels = ViewMenuLabels{message(MSG_VIEW_MENU), message(MSG_VIEW_WRAP_LINES),
                                           message(MSG_VIEW_SHOW_WHITESPACE)};
  // The colour theme's entries of the view menu.
  state_.view_menu_labels.theme_system = message("git-view-theme-system");
  state_.view_menu_labels.theme_light = message("git-view-theme-light");
  state_.view_menu_labels.theme_dark = message("git-view-theme-dark");
  state_.view_menu_labels.theme_high_contrast = message("git-view-theme-high-contrast");
  state_.commit_input = shell::TextInput::local()
                            .with_id("git.commit-message")
                            .with_label("Commit message")
                            .with_placeholder("Summary of changes…")
                            .with_multiline()
                            .with_guides(SUMMARY_SOFT_LIMIT, BODY_LINE_GUIDE);
  state_.branch_input = shell::TextInput::local()
                            .with_id("git.branch-name")
                            .with_kind(shell::InputKind::Identifier)
                            .with_label("New branch name")
                            .with_placeholder("new branch name…");
  state_.stash_input = shell::TextInput::local()
                           .with_id("git.stash-message")
                           .with_label("Stash message")
                           .with_placeholder("stash message (optional)…")
                           .with_radius(6);
  state_.tag_name_input = shell::TextInput::local()
                              .with_id("git.tag-name")
                              .with_kind(shell::InputKind::Identifier)
                              .with_label("Tag name")
                              .with_placeholder("tag name…")
                              .with_radius(6);
  state_.tag_message_input = shell::TextInput::local()
                                 .with_id("git.tag-message")
                                 .with_label("Tag message")
                                 .with_placeholder("message (annotated)…")
                                 .with_radius(6);
  state_.path_input = shell::TextInput::local()
                          .with_id("git.repository-path")
                          .with_kind(shell::InputKind::Path)
                          .with_label("Repository path")
                          .with_placeholder("/path/to/repository");
  state_.identity_name_input = shell::TextInput::local()
                                   .with_id("git.identity-name")
                                   .with_label("Your name (user.name)")
                                   .with_placeholder("Name");
  state_.identity_email_input = shell::TextInput::local()
                                    .with_id("git.identity-email")
                                    .with_label("Your email (user.email)")
                                    .with_placeholder("Email");
  state_.clone_url_input = shell::TextInput::local()
                               .with_id("git.clone-url")
                               .with_label("Repository URL")
                               .with_placeholder("https://host/group/project.git");
  state_.clone_destination_input = shell::TextInput::local()
                                       .with_id("git.clone-destination")
                                       .with_kind(shell::InputKind::Path)
                                       .with_label("Destination folder")
                                       .with_placeholder("a folder named after the repository");
  state_.new_repository_folder_input = shell::TextInput::local()
                                           .with_id("git.new-repository-folder")
                                           .with_kind(shell::InputKind::Path)
                                           .with_label("Folder")
                                           .with_placeholder("/path/to/new/repository");
  state_.new_repository_branch_input = shell::TextInput::local()
                                           .with_id("git.new-repository-branch")
                                           .with_kind(shell::InputKind::Identifier)
                                           .with_label("Initial branch")
                                           .with_placeholder("main");
  // The remotes card's inputs.
  state_.remote_name_input = shell::TextInput::local()
                                 .with_id("git.remote-name")
                                 .with_kind(shell::InputKind::Identifier)
                                 .with_label("Remote name")
                                 .with_placeholder("remote name…")
                                 .with_radius(6);
  state_.remote_url_input = shell::TextInput::local()
                                .with_id("git.remote-url")
                                .with_label("Remote URL")
                                .with_placeholder("https://host/group/project.git")
                                .with_radius(6);
  // Window prompts: the sign-in and passphrase bands' fields.
  state_.sign_in_user_input = shell::TextInput::local()
                                  .with_id("git.credentials.user")
                                  .with_kind(shell::InputKind::Identifier)
                                  .with_radius(6);
  state_.sign_in_password_input =
      shell::TextInput::local().with_id("git.credentials.password").with_radius(6).with_masked();
  state_.passphrase_input =
      shell::TextInput::local().with_id("git.passphrase.input").with_radius(6).with_masked();
  init_history_find();  // Finding things
  // The views' texts, and the inputs' labels and placeholders among them.
  state_.ui_texts = ui_texts_from(catalogue_);
  label_inputs(state_);
  folder_chooser_ = shell::choose_folder;
  if (auto home = env_text(env, "HOME")) clone_parent_ = *home;
  state_.snapshot = std::move(loaded.snapshot);
  index_print_ = std::move(loaded.index_print);
  localize_snapshot_dates(loaded);
  state_.diffs = std::move(loaded.diffs);
  state_.graph = layout_graph(state_.snapshot.commits);
  // The graph width is overwritten only when there are commits or the snapshot already had a
  // width, so an empty snapshot with zero width stays zero. install_snapshot overwrites it always.
  if (!state_.snapshot.commits.empty() || state_.snapshot.graph_width != 0) {
    state_.snapshot.graph_width = state_.graph.width;
  }
  apply_selection_invariant();
  sync_history_seed();  // The whole history.
  state_.start_instant = shell::Clock::now();

  frame_log_ = env_text(env, "GIT_CLIENT_FRAME_LOG");  // Opening large repositories
  // Only "history" and "panels" change the start screen. Any other value leaves the default.
  if (auto screen = env_text(env, "GIT_CLIENT_SCREEN")) {
    if (*screen == "history") state_.screen = Screen::History;
    if (*screen == "panels") state_.screen = Screen::Branches;
  }
  // Any valid value turns split on. settings_fixed_at_start keeps the first sync_settings from
  // replacing it with the stored setting.
  if (env_text(env, "GIT_CLIENT_SPLIT")) {
    state_.view.split = true;
    state_.settings_fixed_at_start = true;
  }
  // The flap is opened for any value except empty or "0".
  if (auto flap = env_text(env, "GIT_CLIENT_FLAP_OPEN"); flap && *flap != "" && *flap != "0") {
    state_.flap.set_explicit(shell::FlapChoice::Open);
  }
}

// The workers that only read are all asked to stop before any is waited
// for, so closing waits for the slowest of them rather than for the sum; a
// commit or a remote operation still runs to its end as before.
GitClientApp::~GitClientApp() {
  if (diffs_task_) diffs_task_->cancel();
  if (loading_task_) loading_task_->cancel();
  if (history_pager_) history_pager_->stop();
  for (auto& pager : retired_pagers_) pager->stop();
  if (find_task_) find_task_->cancel();
  for (auto& task : retired_find_tasks_) task->cancel();
  if (blame_task_) blame_task_->cancel();
}

std::vector<std::string> GitClientApp::operation_types() const {
  // Exactly one operation type is served. dispatch_operation and dispatch_with_lifecycle answer
  // not_handled for any other type name.
  return {std::string(OPERATION_TYPE)};
}

// --- Frame ---

void GitClientApp::update(shell::UpdateContext& ctx) {
  // now_ is stored first so every poll and the flap use this frame's time. ensure_selected_diff
  // runs after the polls, so a snapshot installed by one of them gets its diff in the same frame.
  now_ = ctx.now;
  if (task_wake_) task_wake_->drain();  // the tasks that ended are polled below
  show_transfer_progress();
  poll_remote();
  poll_commit();
  // The whole history.
  poll_history();
  poll_commit_contents();
  poll_blame();
  poll_history_find();  // Finding things
  follow_changes(ctx.now);
  poll_loading();  // Opening large repositories
  ensure_selected_diff();
  sync_settings(ctx.document);
  sync_recent(ctx.document);
}

// On the first call the document's stored settings are loaded, unless fixed at start, and the view
// is written back, so document and state agree. On later calls the document is read every update,
// so a change to it reaches state_.view on the next frame.
void GitClientApp::sync_settings(shell::Document& document) {
  if (state_.settings_loaded) {
    state_.view = load_settings(document);
    return;
  }
  if (!state_.settings_fixed_at_start) state_.view = load_settings(document);
  write_settings(document, state_.view);
  state_.settings_loaded = true;
}

void GitClientApp::layout(const shell::Rect& bounds) {
  state_.bounds = bounds;
  laid_out_ = true;
  state_.flap.tell_layout(state_.narrow());
  // Before the first update now_ is still the zero time point, so the real clock is used instead.
  state_.flap.advance_to(now_ == shell::Clock::time_point{} ? shell::Clock::now() : now_);
}

void GitClientApp::draw(shell::Canvas& canvas, const shell::TextRenderer& text,
                        const shell::Theme& host_theme) {
  // The colour theme chosen in the View menu, unless --theme fixed one.
  const shell::Theme theme = shown_theme(host_theme, state_.view.theme, theme_fixed_);
  // Set on each draw from remote_, the state draw_window reads to show the remote operation.
  state_.remote_active = remote_.has_value();
  const shell::Clock::time_point now =
      now_ == shell::Clock::time_point{} ? shell::Clock::now() : now_;
  draw_window(canvas, text, theme, state_.bounds, state_, *frame_, message(MSG_REMOTE_RUNNING),
              now);
  draw_popups(canvas, text, theme, now);  // Context menus and tooltips
  // Opening large repositories: the frame after the first loading one
  // loads the fonts of the changes screen while the repository is read.
  if (frame_drawn_) prepare_fonts_while_loading(text);
  frame_drawn_ = true;
  note_frame();  // Opening large repositories
  // Reading the diff: a narrower diff (or another width) shortens the
  // sideways range.
  state_.diff_hscroll = std::min(state_.diff_hscroll, frame_->diff_hscroll_limit);
  // An input that is no longer shown (the flap closed, another screen) keeps
  // no focus: keys would otherwise edit text nobody sees.
  if (const shell::TextInput* input = focused_input(); input && input->rect().is_empty()) {
    set_focus(Focus::None);
  }
  draw_keyboard_focus(canvas, theme);  // Keyboard focus
}

bool GitClientApp::animating() const {
  // Any pending background work keeps frames coming, because update() is where its results are
  // polled. Otherwise only an animating input asks for more frames.
  if (state_.flap.animating()) return true;
  if (remote_ && remote_->outcome == RemoteOperation::Outcome::Pending) return true;
  if (commit_task_ || blame_task_) return true;
  if (find_task_ || found_pending_id_ || found_pending_file_) return true;  // Finding things
  if (history_busy()) return true;                                          // The whole history.
  if (loading_needs_frames()) return true;              // Opening large repositories
  if (state_.loading && !fonts_prepared_) return true;  // one more frame: it loads the fonts
  return state_.commit_input.animating() || state_.branch_input.animating() ||
         state_.path_input.animating() || state_.identity_name_input.animating() ||
         state_.identity_email_input.animating() || state_.stash_input.animating() ||
         state_.tag_name_input.animating() || state_.tag_message_input.animating() ||
         state_.clone_url_input.animating() || state_.clone_destination_input.animating() ||
         state_.new_repository_folder_input.animating() ||
         state_.new_repository_branch_input.animating() || state_.remote_name_input.animating() ||
         state_.remote_url_input.animating() || state_.sign_in_user_input.animating() ||
         state_.sign_in_password_input.animating() || state_.passphrase_input.animating() ||
         state_.history_search_input.animating();
}

shell::AccessNode GitClientApp::accessibility() const {
  shell::AccessNode root;
  root.id = "git.window";
  root.role = shell::Role::Window;
  root.name = message(MSG_TEXT_GIT_CLIENT);
  // The description follows a fixed priority: remote operation, then commit, then no repository,
  // then loading, then the plain window description.
  if (remote_) {
    root.description = message(MSG_REMOTE_RUNNING);
  } else if (commit_task_) {
    root.description = state_.commit_run.text;
  } else if (state_.no_repository) {
    root.description = message(MSG_TEXT_OPEN_A_REPOSITORY);
  } else if (state_.loading) {
    root.description = std::string(LOADING_REPOSITORY_TEXT);  // Opening large repositories
  } else {
    root.description = message(MSG_TEXT_REPOSITORY_CHANGES_HISTORY_BRANCHES_AND_REMOTES);
  }
  root.bounds = state_.bounds;
  root.children = frame_->controls;
  return root;
}

std::optional<shell::Rect> GitClientApp::control_bounds(std::size_t index) const {
  // An index past the controls of the last drawn frame gives std::nullopt.
  if (index >= frame_->controls.size()) return std::nullopt;
  return frame_->controls[index].bounds;
}

std::optional<shell::RecordedAction> GitClientApp::take_pending_invocation() {
  // Moving from an optional leaves it engaged, so the reset is needed for a second call to return
  // std::nullopt.
  auto out = std::move(pending_invocation_);
  pending_invocation_.reset();
  return out;
}

void GitClientApp::record_user_action(const GitClientAction& action) {
  // Replaces any invocation not yet taken, so only the most recent user action is kept between
  // takes.
  pending_invocation_ = shell::RecordedAction{
      std::string(RECORDED_APP_ID), std::string(RECORDED_DISPLAY_NAME),
      shell::humanize_identifier(variant_name(action)), std::string(ACTION_TYPE), to_json(action)};
}

// --- Internal operations ---

void GitClientApp::set_screen(Screen screen) {
  // Focus and any armed confirmation are cleared, so a pending discard or delete never survives a
  // change of screen.
  state_.screen = screen;
  set_focus(Focus::None);
  state_.pending = PendingConfirmation::none();
  // Before the first layout the window's width is unknown; the first layout
  // tells the flap instead.
  if (laid_out_) state_.flap.tell_layout(state_.narrow());
}

void GitClientApp::set_focus(Focus focus) {
  // Each input's focused flag follows `focus`, so at most one input is focused, and Focus::None
  // unfocuses them all.
  state_.focus = focus;
  state_.commit_input.set_focused(focus == Focus::Commit);
  state_.branch_input.set_focused(focus == Focus::Branch);
  state_.path_input.set_focused(focus == Focus::Path);
  state_.identity_name_input.set_focused(focus == Focus::IdentityName);
  state_.identity_email_input.set_focused(focus == Focus::IdentityEmail);
  state_.stash_input.set_focused(focus == Focus::StashMessage);
  state_.tag_name_input.set_focused(focus == Focus::TagName);
  state_.tag_message_input.set_focused(focus == Focus::TagMessage);
  state_.clone_url_input.set_focused(focus == Focus::CloneUrl);
  state_.clone_destination_input.set_focused(focus == Focus::CloneDestination);
  state_.new_repository_folder_input.set_focused(focus == Focus::NewRepositoryFolder);
  state_.new_repository_branch_input.set_focused(focus == Focus::NewRepositoryBranch);
  state_.remote_name_input.set_focused(focus == Focus::RemoteName);
  state_.remote_url_input.set_focused(focus == Focus::RemoteUrl);
  state_.sign_in_user_input.set_focused(focus == Focus::SignInUser);
  state_.sign_in_password_input.set_focused(focus == Focus::SignInPassword);
  state_.passphrase_input.set_focused(focus == Focus::Passphrase);
  state_.history_search_input.set_focused(focus == Focus::HistorySearch);  // Finding things
}

// A running commit makes the repository busy without touching status_error. A running remote
// operation also writes the busy message into status_error, which callers such as
// dispatch_operation report.
bool GitClientApp::remote_busy() {
  if (commit_busy()) return true;
  if (!remote_) return false;
  state_.status_error = message(MSG_REMOTE_BUSY);
  return true;
}

// The notice is always cleared. On failure only the error is recorded and the old snapshot stays
// shown. On success the error is cleared and the repository read again.
void GitClientApp::finish(const Status& result) {
  state_.status_notice.reset();
  if (!result.ok()) {
    // The step and why it failed; libgit2's class and code stay out.
    state_.status_error = error_reason(catalogue_, result.error());
    return;
  }
  state_.status_error.reset();
  // The index as this step left it is shown by the reload.
  if (watcher_) watcher_->own_index_written();
  reload();
}

void GitClientApp::reload() {
  // With no root (the sample) there is nothing to read again. A failed read_again also leaves the
  // current snapshot in place.
  if (!state_.root) return;
  auto loaded = read_again();  // Opening large repositories
  if (!loaded) return;
  install_snapshot(std::move(*loaded));
  if (frame_drawn_) continue_loading();
}

bool GitClientApp::refresh() {
  // Returns true only when a new snapshot was installed. It refuses while a remote operation, a
  // commit or the loading itself is in progress, because those will install their own snapshot.
  if (!state_.root || remote_ || commit_task_) return false;
  if (state_.loading) return false;  // Opening large repositories: it is being read now
  auto loaded = read_again();
  if (!loaded) return false;
  // Equal lists and an unchanged shown diff install nothing, so selection and scroll stay exactly
  // as they were.
  if (loaded->snapshot == state_.snapshot && shown_diff_unchanged(*loaded)) {
    // The same lists: only the counts of files changed again may differ.
    if (frame_drawn_) continue_loading();
    return false;
  }
  // Remember what the user was looking at.
  std::optional<std::pair<ChangeArea, std::string>> change;
  // install_snapshot resets the selection, so what was selected is kept by path or id and found
  // again afterwards.
  if (const ChangeEntry* entry = state_.selected_change())
    change = {*state_.selected_area, entry->path};
  std::optional<std::string> commit_id;
  if (const CommitInfo* c = state_.selected_commit_info()) commit_id = c->id;
  std::optional<std::string> conflict;
  if (const ConflictEntry* entry = state_.selected_conflict_entry()) conflict = entry->path;
  const double diff_scroll = state_.diff_scroll;
  const double diff_hscroll = state_.diff_hscroll;

  install_snapshot(std::move(*loaded));
  if (frame_drawn_) continue_loading();  // Opening large repositories

  if (change) reselect_change(*change, diff_scroll, diff_hscroll);
  // A conflict found by path takes over the selection from any change selected just before. Only
  // the vertical scroll is restored for it.
  for (std::size_t i = 0; conflict && i < state_.snapshot.conflicts.size(); ++i) {
    if (state_.snapshot.conflicts[i].path != *conflict) continue;
    select_conflict(i);
    state_.diff_scroll = diff_scroll;
    break;
  }
  // The commit is searched by id. If it is gone, selected_commit stays where
  // apply_selection_invariant left it: kept if still in range, 0 otherwise.
  if (commit_id) {
    const auto& commits = state_.snapshot.commits;
    for (std::size_t i = 0; i < commits.size(); ++i) {
      if (commits[i].id == *commit_id) state_.selected_commit = i;
    }
  }
  ensure_selected_diff();  // Opening large repositories
  return true;
}

// If the path is no longer in that area, nothing changes, and the selection
// apply_selection_invariant chose stays.
void GitClientApp::reselect_change(const std::pair<ChangeArea, std::string>& change,
                                   double diff_scroll, double diff_hscroll) {
  const auto& list = state_.list(change.first);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].path != change.second) continue;
    state_.selected_conflict.reset();
    state_.selected_area = change.first;
    state_.selected_index = i;
    state_.diff_scroll = diff_scroll;
    state_.diff_hscroll = diff_hscroll;
    return;
  }
}

void GitClientApp::install_snapshot(LoadedSnapshot loaded) {
  // A shown stash whose list changed may now be another one.
  if (state_.stash_view && loaded.snapshot.stashes != state_.snapshot.stashes) {
    state_.stash_view.reset();
  }
  state_.snapshot = std::move(loaded.snapshot);
  index_print_ = std::move(loaded.index_print);
  localize_snapshot_dates(loaded);
  state_.diffs = std::move(loaded.diffs);
  // Opening large repositories: a complete snapshot replaces a partial one.
  ++snapshot_generation_;
  // Diffs now come from this snapshot, so the running diffs task and the partial and absent
  // bookkeeping are dropped.
  diffs_task_.reset();
  diffs_partial_ = false;
  diffs_absent_.clear();
  state_.graph = layout_graph(state_.snapshot.commits);
  state_.snapshot.graph_width = state_.graph.width;
  // The selection is reset here, so callers that want to keep it, like refresh, must save it
  // first.
  reset_change_view();
  sync_history_seed();  // The whole history.
}

void GitClientApp::reset_change_view() {
  apply_selection_invariant();
  state_.diff_scroll = 0;
  state_.diff_hscroll = 0;
  // The selection moved: an armed discard must not apply to another file or hunk.
  state_.pending = PendingConfirmation::none();
  state_.line_pick.reset();  // Staging lines: picked lines may be other lines now
}

// Chooses the first non-empty list in the order conflicts, staged, unstaged, untracked, always at
// index 0. With nothing changed no area is selected. selected_commit is kept when still in range
// and set to 0 otherwise.
void GitClientApp::apply_selection_invariant() {
  const RepoSnapshot& s = state_.snapshot;
  // Conflicts come first: they block committing until resolved.
  state_.selected_conflict.reset();
  if (!s.conflicts.empty()) {
    state_.selected_conflict = 0;
    state_.selected_area.reset();
  } else if (!s.staged.empty()) {
    state_.selected_area = ChangeArea::Staged;
  } else if (!s.unstaged.empty()) {
    state_.selected_area = ChangeArea::Unstaged;
  } else if (!s.untracked.empty()) {
    state_.selected_area = ChangeArea::Untracked;
  } else {
    state_.selected_area.reset();
  }
  state_.selected_index = 0;
  if (state_.selected_commit >= s.commits.size()) state_.selected_commit = 0;
}

// --- Operations ---

void GitClientApp::follow_selection(ChangeArea area, std::size_t index, bool acted_on_selection,
                                    const std::optional<std::pair<ChangeArea, std::string>>& kept) {
  if (!acted_on_selection && kept) {
    const auto& list = state_.list(kept->first);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].path == kept->second) {
        select_change(kept->first, i);
        return;
      }
    }
  }
  const auto& list = state_.list(area);
  if (!list.empty()) select_change(area, std::min(index, list.size() - 1));
}

namespace {

// The selected change by area and path, to find it again after a reload.
std::optional<std::pair<ChangeArea, std::string>> selected_path(const AppState& state) {
  const ChangeEntry* entry = state.selected_change();
  if (entry == nullptr) return std::nullopt;
  return std::pair{*state.selected_area, entry->path};
}

// Compares area and index, not path, so it has to be called before the lists change.
bool is_selected(const AppState& state, ChangeArea area, std::size_t index) {
  return state.selected_change() != nullptr && *state.selected_area == area &&
         state.selected_index == index;
}

}  // namespace

void GitClientApp::toggle_change(ChangeArea area, std::size_t index) {
  if (remote_busy()) return;
  // Both values are taken before the step, because the reload inside finish_paths replaces the
  // lists they describe.
  const bool acted_on_selection = is_selected(state_, area, index);
  const auto kept = selected_path(state_);
  if (!state_.root) {
    // In the sample a false return means nothing changed, so the selection is left alone.
    if (!sample_toggle(state_.snapshot, area, index)) return;
    apply_selection_invariant();
    follow_selection(area, index, acted_on_selection, kept);
    return;
  }
  const auto& list = state_.list(area);
  if (index >= list.size()) return;
  // The path is copied because `list` belongs to the snapshot the reload replaces.
  const std::string path = list[index].path;
  drain_before_own_step();
  finish_paths(area == ChangeArea::Staged ? unstage_file(*state_.root, path)
                                          : stage_file(*state_.root, path),
               {path});
  // The selection follows only a step that succeeded. After a failure the reload did not happen
  // and the rows are unchanged.
  if (!state_.status_error) follow_selection(area, index, acted_on_selection, kept);
}

void GitClientApp::stage_section(ChangeArea area) {
  if (remote_busy()) return;
  // Staged changes are already staged, so nothing is done for them.
  if (area == ChangeArea::Staged) return;
  if (state_.root) {
    finish(area == ChangeArea::Unstaged ? stage_tracked(*state_.root)
                                        : stage_untracked(*state_.root));
    return;
  }
  sample_stage_section(state_.snapshot, area);
  apply_selection_invariant();
}

void GitClientApp::stage_everything() {
  if (remote_busy()) return;
  if (state_.root) {
    finish(stage_all(*state_.root));
    return;
  }
  sample_stage_all(state_.snapshot);
  apply_selection_invariant();
}

void GitClientApp::unstage_everything() {
  if (remote_busy()) return;
  if (state_.root) {
    finish(unstage_all(*state_.root));
    return;
  }
  sample_unstage_all(state_.snapshot);
  apply_selection_invariant();
}

void GitClientApp::discard_change(ChangeArea area, std::size_t index) {
  if (remote_busy()) return;
  // The armed confirmation is cleared even when no discard follows, including in the sample, which
  // has no discard.
  state_.pending = PendingConfirmation::none();
  if (!state_.root) return;
  const auto& list = state_.list(area);
  if (index >= list.size()) return;
  const bool acted_on_selection = is_selected(state_, area, index);
  const auto kept = selected_path(state_);
  const std::string path = list[index].path;
  drain_before_own_step();
  finish_paths(discard_file(*state_.root, path), {path});
  if (!state_.status_error) follow_selection(area, index, acted_on_selection, kept);
}

void GitClientApp::toggle_hunk(std::size_t hunk) {
  if (remote_busy()) return;
  const ChangeEntry* entry = state_.selected_change();
  if (entry == nullptr) return;
  const ChangeArea area = *state_.selected_area;
  // The sample has no hunks, so a hunk press there toggles the whole file.
  if (!state_.root) {
    toggle_change(area, state_.selected_index);
    return;
  }
  const std::string path = entry->path;
  ensure_selected_diff();  // Opening large repositories
  // The patch the buttons were drawn from is passed on, so the engine can refuse if the file
  // changed since.
  const std::optional<std::string> seen = shown_patch(state_.selected_diff());
  drain_before_own_step();
  finish_paths(area == ChangeArea::Staged ? unstage_hunk(*state_.root, path, hunk, seen)
                                          : stage_hunk(*state_.root, path, hunk, false, seen),
               {path});
}

void GitClientApp::discard_hunk_of_selection(std::size_t hunk) {
  if (remote_busy()) return;
  state_.pending = PendingConfirmation::none();
  const ChangeEntry* entry = state_.selected_change();
  if (entry == nullptr || !state_.root) return;
  ensure_selected_diff();  // Opening large repositories
  const std::string path = entry->path;
  drain_before_own_step();
  finish_paths(discard_hunk(*state_.root, path, hunk, shown_patch(state_.selected_diff())), {path});
}

void GitClientApp::commit_from_input() {
  // From the window the commit runs on its worker: hooks and signer may
  // take their time, and Cancel or Escape stops them.
  if (state_.amend) {
    // The warning's second press passes is_amend_published() as the confirmation, so the first
    // press only arms it.
    amend_head(state_.commit_input.text(), state_.pending.is_amend_published(), true);
    return;
  }
  commit_staged(state_.commit_input.text(), true);
}

void GitClientApp::commit_message(const std::string& message_text) {
  // Runs in the foreground, so the result is known before the caller returns; dispatch relies on
  // that.
  commit_staged(message_text, false);
}

void GitClientApp::amend_with(const std::string& message_text, bool confirmed) {
  amend_head(message_text, confirmed, false);
}

namespace {

// The warning with what confirms the amend ({warning}, {button}).
constexpr std::string_view MSG_STATUS_AMEND_CONFIRM = "git-status-amend-confirm";

std::string amend_warning(const shell::I18nManager& catalogue, const std::string& upstream) {
  return catalogue.format(MSG_STATUS_AMEND_PUBLISHED, {{"upstream", upstream}});
}

}  // namespace

void GitClientApp::set_amend(bool on) {
  // Amend mode cannot be switched while a commit is running, and switching always disarms any
  // pending confirmation.
  if (commit_busy()) return;
  state_.pending = PendingConfirmation::none();
  if (on == state_.amend) return;
  // Turning amend off brings back the text typed before amend was turned on.
  if (!on) {
    state_.amend = false;
    state_.amend_published_on.reset();
    state_.commit_input.set_text(state_.text_before_amend);
    state_.text_before_amend.clear();
    state_.status_notice.reset();
    return;
  }
  if (!state_.root) return;
  // When HEAD's message cannot be read, amend stays off and only the error is shown.
  auto message_text = head_message(*state_.root);
  if (!message_text) {
    state_.status_error = error_reason(catalogue_, message_text.error());
    return;
  }
  auto published = published_upstream(*state_.root);
  state_.amend = true;
  state_.text_before_amend = state_.commit_input.text();
  // The whole message, summary and body, without its closing line breaks
  // (an amend with a blank message keeps HEAD's message as it is).
  std::string shown = *message_text;
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  state_.commit_input.set_text(shown);
  // `published` is a Result holding an optional upstream. A failed lookup and no upstream both
  // mean no warning.
  state_.amend_published_on =
      published && published->has_value() ? std::optional<std::string>(**published) : std::nullopt;
  state_.status_error.reset();
  if (state_.amend_published_on)
    state_.status_notice = amend_warning(catalogue_, *state_.amend_published_on);
}

void GitClientApp::amend_head(const std::string& message_text, bool confirmed, bool in_background) {
  if (remote_busy()) return;
  if (!state_.root) return;
  if (!state_.snapshot.conflicts.empty()) {
    state_.status_error =
        resolve_first_message(catalogue_, state_.snapshot.conflicts.size(), "amending");
    return;
  }
  // Unconfirmed, with HEAD on a published upstream, the amend is only armed: the notice names the
  // button that confirms it. If the upstream lookup fails, the amend goes ahead without asking.
  if (!confirmed) {
    auto published = published_upstream(*state_.root);
    if (published && published->has_value()) {
      state_.pending = PendingConfirmation::amend_published();
      state_.status_error.reset();
      state_.status_notice = catalogue_.format(MSG_STATUS_AMEND_CONFIRM,
                                               {{"warning", amend_warning(catalogue_, **published)},
                                                {"button", state_.ui_texts.amend_armed}});
      return;
    }
  }
  state_.pending = PendingConfirmation::none();
  // The input shows HEAD's summary only: unchanged, HEAD's whole message stays.
  std::string message_to_use = message_text;
  // In amend mode, an input equal to HEAD's first line sends an empty message. For example, HEAD
  // "Fix x\n\nbody" and input "Fix x" leave message_to_use empty.
  if (auto current = head_message(*state_.root);
      state_.amend && current && message_text == current->substr(0, current->find('\n')))
    message_to_use.clear();
  CommitOptions options;
  options.amend = true;
  options.skip_hooks = state_.skip_hooks;
  options.sign = state_.sign;
  if (in_background) {
    start_commit_task(message_to_use, options, true);
    return;
  }
  // Run in the foreground, then concluded just as the background task would be.
  conclude_commit(commit(*state_.root, message_to_use, options), true);
}

void GitClientApp::conclude_commit(Result<std::string> result, bool amend) {
  // On failure only the error is recorded, and amend mode and the input stay as they were for
  // another try.
  if (!result) {
    finish(std::move(result).error());
    return;
  }
  finish(Status{});
  if (amend) {
    state_.amend = false;
    state_.amend_published_on.reset();
    state_.commit_input.set_text(state_.text_before_amend);
    state_.text_before_amend.clear();
    state_.status_notice = catalogue_.format(MSG_STATUS_AMENDED, {{"id", *result}});
  } else {
    state_.commit_input.set_text("");
  }
  set_focus(Focus::None);
  // After a commit the History screen opens scrolled to the top with row 0 selected.
  set_screen(Screen::History);
  state_.selected_commit = 0;
  state_.history_scroll = 0;
}

void GitClientApp::save_identity_from_inputs() {
  if (remote_busy()) return;
  if (!state_.root) return;
  // A field left empty keeps the value the configuration already has.
  std::string name = state_.identity_name_input.text();
  std::string email = state_.identity_email_input.text();
  // A blank field falls back to the snapshot's value, so saving one field leaves the other
  // unchanged.
  if (is_blank(name)) name = state_.snapshot.user_name;
  if (is_blank(email)) email = state_.snapshot.user_email;
  const Status saved = set_repository_identity(*state_.root, name, email);
  finish(saved);
  // The inputs are cleared only after a successful save, so a failure keeps what was typed.
  if (!saved.ok()) return;
  state_.identity_name_input.set_text("");
  state_.identity_email_input.set_text("");
  set_focus(Focus::None);
  state_.status_notice = message(MSG_TEXT_SAVED_USER_NAME_AND_USER_EMAIL);
}

void GitClientApp::undo_commit() {
  if (remote_busy()) return;
  state_.pending = PendingConfirmation::none();
  if (!state_.root) return;
  auto result = undo_last_commit(*state_.root);
  if (!result) {
    finish(std::move(result).error());
    return;
  }
  finish(Status{});
  // The notice carries the id the engine returned for the undone commit.
  state_.status_notice = catalogue_.format(MSG_STATUS_UNDID_COMMIT, {{"id", *result}});
}

void GitClientApp::commit_staged(const std::string& message_text, bool in_background) {
  if (remote_busy()) return;
  // Concluding a merge needs no staged change (the merge itself is the commit).
  const bool merging = state_.snapshot.in_progress.kind == OperationKind::Merge;
  // A click that cannot commit says why on the status line.
  if (state_.snapshot.staged.empty() && !merging) {
    state_.status_error = message(MSG_TEXT_THERE_ARE_NO_STAGED_CHANGES_TO);
    return;
  }
  if (is_blank(message_text)) {
    state_.status_error = message(MSG_TEXT_COMMIT_MESSAGE_CANNOT_BE_EMPTY);
    return;
  }
  if (!state_.root) {
    // In the sample the commit is made in memory at the wall clock time. The graph is replaced
    // only when sample_commit returns one.
    if (auto graph = sample_commit(state_.snapshot, message_text, wall_clock_())) {
      state_.graph = std::move(*graph);
    }
    state_.commit_input.set_text("");
    set_focus(Focus::None);
    apply_selection_invariant();
    return;
  }
  CommitOptions options;
  options.skip_hooks = state_.skip_hooks;
  options.sign = state_.sign;
  if (in_background) {
    start_commit_task(message_text, options, false);
    return;
  }
  conclude_commit(commit(*state_.root, message_text, options), false);
}

void GitClientApp::create_branch_from_input() {
  if (remote_busy()) return;
  // The name is trimmed first, so "  topic " creates "topic" and whitespace alone counts as empty.
  const std::string name(trim_whitespace(state_.branch_input.text()));
  if (!state_.root) return;
  if (name.empty()) {
    state_.status_error = message(MSG_TEXT_BRANCH_NAME_CANNOT_BE_EMPTY);
    return;
  }
  const Status result = create_branch(*state_.root, name, std::nullopt, true);
  finish(result);
  // The input is cleared only after success, so a rejected name stays for editing.
  if (result.ok()) {
    state_.branch_input.set_text("");
    set_focus(Focus::None);
  }
}

void GitClientApp::checkout(const std::string& name) {
  if (remote_busy() || !state_.root) return;
  finish(checkout_branch(*state_.root, name));
}

void GitClientApp::delete_branch_with(const std::string& name, bool force) {
  state_.pending = PendingConfirmation::none();
  if (remote_busy() || !state_.root) return;
  auto deleted =
      force ? force_delete_branch(*state_.root, name) : delete_branch(*state_.root, name);
  if (!deleted) {
    finish(std::move(deleted).error());
    return;
  }
  finish(Status{});
  // Like git branch -d: name the tip, so that it can be found again.
  state_.status_notice =
      catalogue_.format(MSG_STATUS_DELETED_BRANCH, {{"name", name}, {"id", short_id(*deleted)}});
}

void GitClientApp::delete_branch_named(const std::string& name) {
  delete_branch_with(name, false);
}

void GitClientApp::force_delete_branch_named(const std::string& name) {
  delete_branch_with(name, true);
}

// Whether the branch is merged is asked lazily and cached in the snapshot's entry. A merged
// branch, an unknown answer or a name not found is deleted at once, and the engine reports any
// refusal. An unmerged branch needs two presses: the first arms the confirmation, the second
// force-deletes.
void GitClientApp::press_delete_branch(const std::string& name) {
  auto& branches = state_.snapshot.branches;
  const auto it = std::find_if(branches.begin(), branches.end(),
                               [&](const BranchInfo& b) { return !b.is_remote && b.name == name; });
  if (it != branches.end() && !it->merge_known && state_.root) {
    // Not read with the branches: asked now, as git branch -d asks it (a
    // failure leaves it to the delete, which reports it).
    const Result<bool> merged = branch_merged(*state_.root, name);
    if (merged.ok()) {
      it->unmerged = !*merged;
      it->merge_known = true;
    }
  }
  if (it == branches.end() || !it->unmerged) {
    delete_branch_named(name);
  } else if (state_.pending.is_delete_branch(name)) {
    force_delete_branch_named(name);
  } else {
    state_.pending = PendingConfirmation::delete_branch(name);
  }
}

void GitClientApp::apply_stash_at(std::size_t index) {
  if (remote_busy() || !state_.root) return;
  finish(apply_stash(*state_.root, index));
}

void GitClientApp::save_stash_from_input() {
  // Conflicts block stashing. The check comes before save_stash_from, so the input is never
  // cleared for a refused stash.
  if (!state_.snapshot.conflicts.empty()) {
    state_.status_error =
        resolve_first_message(catalogue_, state_.snapshot.conflicts.size(), "stashing");
    return;
  }
  save_stash_from(state_.stash_input.text(), state_.stash_include_untracked);
  if (!state_.status_error) {
    state_.stash_input.set_text("");
    set_focus(Focus::None);
  }
}

void GitClientApp::create_tag_from_input() {
  const std::string name(trim_whitespace(state_.tag_name_input.text()));
  if (name.empty()) {
    state_.status_error = message(MSG_TEXT_TAG_NAME_IS_EMPTY);
    return;
  }
  const CommitInfo* selected = state_.selected_commit_info();
  // Without tag_on_selected, or with no commit selected, the target is empty, and create_tag_on
  // passes std::nullopt.
  const std::string target = state_.tag_on_selected && selected ? selected->id : std::string();
  create_tag_on(name, target, state_.tag_message_input.text());
  if (!state_.status_error) {
    state_.tag_name_input.set_text("");
    state_.tag_message_input.set_text("");
    set_focus(Focus::None);
  }
}

void GitClientApp::open_stash(std::size_t index) {
  if (!state_.root) return;
  auto files = stash_diffs(*state_.root, index);
  if (!files) {
    state_.status_error = error_reason(catalogue_, files.error());
    return;
  }
  AppState::StashViewState view;
  view.index = index;
  // The stash is matched by its index field, not by its position in the list.
  for (const StashInfo& s : state_.snapshot.stashes) {
    if (s.index == index) view.message = s.message;
  }
  view.files = std::move(*files);
  state_.stash_view = std::move(view);
  set_screen(Screen::Branches);
}

void GitClientApp::press_drop_stash(std::size_t index) {
  // Dropping takes two presses on the same index. A press on another index arms that one instead.
  if (state_.pending.is_drop_stash(index)) {
    state_.pending = PendingConfirmation::none();
    drop_stash_at(index);
  } else {
    state_.pending = PendingConfirmation::drop_stash(index);
  }
}

void GitClientApp::press_delete_tag(const std::string& name) {
  if (state_.pending.is_delete_tag(name)) {
    state_.pending = PendingConfirmation::none();
    delete_tag_named(name);
  } else {
    state_.pending = PendingConfirmation::delete_tag(name);
  }
}

void GitClientApp::save_stash_from(const std::string& message, bool include_untracked) {
  if (remote_busy() || !state_.root) return;
  auto saved = save_stash(*state_.root, message, include_untracked);
  // On failure only the error is recorded, and no notice replaces it.
  if (!saved) return finish(std::move(saved).error());
  finish(Status{});
  state_.status_notice = catalogue_.format(MSG_STATUS_SAVED_STASH, {{"name", *saved}});
}

void GitClientApp::pop_stash_at(std::size_t index) {
  if (remote_busy() || !state_.root) return;
  auto popped = pop_stash(*state_.root, index);
  if (!popped) return finish(std::move(popped).error());
  finish(Status{});
  state_.status_notice = catalogue_.format(
      MSG_STATUS_DROPPED_STASH, {{"index", std::to_string(index)}, {"id", popped->substr(0, 7)}});
}

void GitClientApp::drop_stash_at(std::size_t index) {
  if (remote_busy() || !state_.root) return;
  auto dropped = drop_stash(*state_.root, index);
  if (!dropped) return finish(std::move(dropped).error());
  finish(Status{});
  state_.status_notice = catalogue_.format(
      MSG_STATUS_DROPPED_STASH, {{"index", std::to_string(index)}, {"id", dropped->substr(0, 7)}});
}

void GitClientApp::create_tag_on(const std::string& name, const std::string& target,
                                 const std::string& message) {
  if (remote_busy() || !state_.root) return;
  // The trimmed message decides only whether the tag is annotated. The message is passed as typed.
  const std::string trimmed(trim_whitespace(message));
  auto created =
      create_tag(*state_.root, name, target.empty() ? std::nullopt : std::optional(target),
                 trimmed.empty() ? std::nullopt : std::optional(message));
  if (!created) return finish(std::move(created).error());
  finish(Status{});
  state_.status_notice =
      catalogue_.format(MSG_STATUS_TAGGED, {{"id", created->substr(0, 7)}, {"name", name}});
}

void GitClientApp::delete_tag_named(const std::string& name) {
  if (remote_busy() || !state_.root) return;
  auto deleted = delete_tag(*state_.root, name);
  if (!deleted) return finish(std::move(deleted).error());
  finish(Status{});
  state_.status_notice =
      catalogue_.format(MSG_STATUS_DELETED_TAG, {{"name", name}, {"id", deleted->substr(0, 7)}});
}

void GitClientApp::open_repository_from_input() {
  if (remote_busy()) return;
  open_repository_at(state_.path_input.text());
}

// Starts a fresh view of the chosen change: scroll at the top, no picked lines, and its diff
// requested.
void GitClientApp::select_change(ChangeArea area, std::size_t index) {
  // Another change shows its diff, not the blame of the last one.
  if (state_.blame_view) close_blame();
  state_.selected_conflict.reset();
  state_.selected_area = area;
  state_.selected_index = index;
  state_.diff_scroll = 0;
  state_.diff_hscroll = 0;
  state_.line_pick.reset();  // Staging lines
  ensure_selected_diff();    // Opening large repositories
}

void GitClientApp::select_commit(std::size_t row) {
  state_.selected_commit = row;
  state_.detail_scroll = 0;
}

// Walks one flat order of conflicts, staged, unstaged, untracked, clamped at both ends. For
// example, with 1 conflict, 2 staged and 3 unstaged, unstaged index 1 is position 2+1+1 = 4. A
// step of +1 gives position 5, which is unstaged index 2. With nothing selected, the walk starts
// from position 0.
void GitClientApp::move_change_selection(int step) {
  const RepoSnapshot& s = state_.snapshot;
  // Conflicts lead the order, as they lead the panel.
  const std::size_t conflicts = s.conflicts.size();
  const std::size_t total = conflicts + s.staged.size() + s.unstaged.size() + s.untracked.size();
  if (total == 0) return;
  std::size_t current = 0;
  if (state_.selected_conflict_entry() != nullptr) {
    current = *state_.selected_conflict;
  } else if (state_.selected_area) {
    switch (*state_.selected_area) {
      case ChangeArea::Staged:
        current = state_.selected_index;
        break;
      case ChangeArea::Unstaged:
        current = s.staged.size() + state_.selected_index;
        break;
      case ChangeArea::Untracked:
        current = s.staged.size() + s.unstaged.size() + state_.selected_index;
        break;
    }
  }
  // A selected change is placed after all the conflicts. A selected conflict's index is already
  // its position.
  if (state_.selected_conflict_entry() == nullptr && state_.selected_area) current += conflicts;
  const long long moved = std::clamp<long long>(static_cast<long long>(current) + step, 0,
                                                static_cast<long long>(total) - 1);
  std::size_t pos = static_cast<std::size_t>(moved);
  if (pos < conflicts) {
    select_conflict(pos);
    return;
  }
  pos -= conflicts;
  if (pos < s.staged.size()) {
    select_change(ChangeArea::Staged, pos);
  } else if (pos < s.staged.size() + s.unstaged.size()) {
    select_change(ChangeArea::Unstaged, pos - s.staged.size());
  } else {
    select_change(ChangeArea::Untracked, pos - s.staged.size() - s.unstaged.size());
  }
}

void GitClientApp::flip_diff_layout() {
  state_.view.split = !state_.view.split;
  state_.diff_scroll = 0;
  // Recorded as a user action, so taking it through take_pending_invocation replays the same
  // layout.
  record_user_action(act::SetDiffLayout{state_.view.split ? "split" : "unified"});
}

void GitClientApp::flip_syntax_highlight() {
  state_.view.syntax_highlight = !state_.view.syntax_highlight;
  record_user_action(act::SetSyntaxHighlight{state_.view.syntax_highlight});
}

// --- Actions ---

void register_actions(shell::ActionRegistry& registry) {
  (void)registry.register_type<GitClientAction>(
      std::string(ACTION_TYPE),
      [](std::string_view json) -> std::variant<GitClientAction, std::string> {
        // A parse failure is returned as its error text, the string alternative of the variant.
        auto parsed = parse_action(json);
        if (!parsed) return parsed.error().text();
        return std::move(*parsed);
      },
      [](shell::Document& document, const GitClientAction& action) {
        apply_action(document, action);
      });
}

}  // namespace gitclient
