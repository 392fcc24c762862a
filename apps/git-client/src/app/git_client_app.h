// The application object the shell drives: owns the state, turns operations,
// clicks and keys into engine calls, and follows remote operations.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/date_texts.h"
#include "app/vocabulary.h"
#include "draw/app_state.h"
#include "engine/background_task.h"
#include "engine/blame_ops.h"
#include "engine/change_counts.h"
#include "engine/change_refresh.h"
#include "engine/commit_files.h"
#include "engine/commit_job.h"
#include "engine/history_find.h"
#include "engine/history_walk.h"
#include "engine/remote_job.h"
#include "engine/repository_watcher.h"
#include "engine/reset_ops.h"
#include "engine/snapshot.h"
#include "shell/app.h"
#include "shell/catalogue.h"
#include "shell/file_dialog.h"
#include "support/wake_signal.h"

namespace gitclient {

struct WindowFrame;   // per-frame geometry and hit lists (draw/window.h)
struct MergeOutcome;  // what a merge, cherry-pick or revert did (engine/merge_ops.h)

// The catalogue keys of the three messages.
inline constexpr std::string_view MSG_REMOTE_RUNNING = "git-remote-running";
inline constexpr std::string_view MSG_REMOTE_BUSY = "git-remote-busy";
inline constexpr std::string_view MSG_WORKER_STOPPED = "git-remote-worker-stopped";
// The catalogue keys of a commit running on its worker: what the commit area
// shows (hooks run, or none), the cancel control's label and accessible
// name, the refusal of other work meanwhile, and the cancelled commit.
inline constexpr std::string_view MSG_COMMIT_RUNNING = "git-commit-running";
inline constexpr std::string_view MSG_COMMIT_WORKING = "git-commit-working";
inline constexpr std::string_view MSG_COMMIT_CANCEL = "git-commit-cancel";
inline constexpr std::string_view MSG_COMMIT_CANCEL_NAME = "git-commit-cancel-name";
inline constexpr std::string_view MSG_COMMIT_BUSY = "git-commit-busy";
inline constexpr std::string_view MSG_COMMIT_CANCELLED = "git-commit-cancelled";
// Blame: the panel's title ({path}, {commit}), its loading text ({path}),
// its Close button, and what a group whose commit is not in the history
// window says.
inline constexpr std::string_view MSG_BLAME_TITLE = "git-blame-title";
inline constexpr std::string_view MSG_BLAME_LOADING = "git-blame-loading";
inline constexpr std::string_view MSG_BLAME_CLOSE = "git-blame-close";
inline constexpr std::string_view MSG_BLAME_NOT_LISTED = "git-blame-not-listed";
// Reading the diff: the view menu's label and its entries.
inline constexpr std::string_view MSG_VIEW_MENU = "git-view-menu";
inline constexpr std::string_view MSG_VIEW_WRAP_LINES = "git-view-wrap-lines";
inline constexpr std::string_view MSG_VIEW_SHOW_WHITESPACE = "git-view-show-whitespace";
// Context menus, shortcuts and tooltips: the menu's accessible name
// ({item}), an armed entry ({action}); the keys' names as tooltips and menus
// show them; the tooltips' texts ("{label} ({key})" joins a label and its key).
inline constexpr std::string_view MSG_MENU_NAME = "git-menu-name";
inline constexpr std::string_view MSG_MENU_CONFIRM = "git-menu-confirm";
inline constexpr std::string_view MSG_MENU_HUNK_NAME = "git-menu-hunk-name";
inline constexpr std::string_view MSG_KEY_STAGE = "git-key-stage";
inline constexpr std::string_view MSG_KEY_UNSTAGE = "git-key-unstage";
inline constexpr std::string_view MSG_KEY_STAGE_ALL = "git-key-stage-all";
inline constexpr std::string_view MSG_KEY_DISCARD = "git-key-discard";
inline constexpr std::string_view MSG_KEY_REFRESH = "git-key-refresh";
inline constexpr std::string_view MSG_KEY_COMMIT = "git-key-commit";
inline constexpr std::string_view MSG_KEY_SWITCHER = "git-key-switcher";
inline constexpr std::string_view MSG_KEY_SCREEN_CHANGES = "git-key-screen-changes";
inline constexpr std::string_view MSG_KEY_SCREEN_HISTORY = "git-key-screen-history";
inline constexpr std::string_view MSG_KEY_SCREEN_BRANCHES = "git-key-screen-branches";
inline constexpr std::string_view MSG_TIP_WITH_KEY = "git-tip-with-key";
inline constexpr std::string_view MSG_TIP_NAVIGATION = "git-tip-navigation";
inline constexpr std::string_view MSG_TIP_REFRESH = "git-tip-refresh";
inline constexpr std::string_view MSG_TIP_COMMIT = "git-tip-commit";
inline constexpr std::string_view MSG_TIP_DISCARD = "git-tip-discard";
inline constexpr std::string_view MSG_TIP_SWITCHER = "git-tip-switcher";
inline constexpr std::string_view MSG_TIP_STAGE = "git-tip-stage";
inline constexpr std::string_view MSG_TIP_UNSTAGE = "git-tip-unstage";
inline constexpr std::string_view MSG_TIP_STAGE_ALL = "git-tip-stage-all";
inline constexpr std::string_view MSG_TIP_SCREEN_CHANGES = "git-tip-screen-changes";
inline constexpr std::string_view MSG_TIP_SCREEN_HISTORY = "git-tip-screen-history";
inline constexpr std::string_view MSG_TIP_SCREEN_BRANCHES = "git-tip-screen-branches";
inline constexpr std::string_view MSG_TIP_DELETE_BRANCH = "git-tip-delete-branch";
inline constexpr std::string_view MSG_TIP_DELETE_TAG = "git-tip-delete-tag";
inline constexpr std::string_view MSG_TIP_REMOVE_RECENT = "git-tip-remove-recent";

// Why a click could not act, shown on the status line.
inline constexpr std::string_view TEXT_NOTHING_STAGED = "there are no staged changes to commit";
inline constexpr std::string_view TEXT_EMPTY_TAG_NAME = "tag name is empty";
// Remote management.
inline constexpr std::string_view TEXT_EMPTY_REMOTE_NAME = "remote name is empty";
inline constexpr std::string_view TEXT_EMPTY_REMOTE_URL = "remote URL is empty";
inline constexpr std::string_view TEXT_RENAME_NEEDS_NAME =
    "type the remote's new name in the name field, then click Rename";
inline constexpr std::string_view TEXT_SET_URL_NEEDS_URL =
    "type the remote's new URL in the URL field, then click Set URL";
inline constexpr std::string_view TEXT_EMPTY_COMMIT_MESSAGE = "commit message cannot be empty";
inline constexpr std::string_view TEXT_EMPTY_BRANCH_NAME = "branch name cannot be empty";
inline constexpr std::string_view TEXT_EMPTY_REPOSITORY_PATH = "repository path cannot be empty";
// Said once when the system's limit on watched folders is reached.
inline constexpr std::string_view TEXT_WATCH_LIMIT =
    "Too many folders to watch for changes: the window refreshes when it gets the focus and "
    "with F5";

// How long the window waits after the last change it sees before it
// refreshes: a burst of writes (a checkout, a build) ends in one refresh.
inline constexpr std::chrono::milliseconds REFRESH_DELAY{250};
// A window that asked for the watcher before its first frame and drew none
// within this time gets a frame then, and the watcher with it.
inline constexpr std::chrono::milliseconds WATCH_START_FALLBACK{500};

// A remote operation: running until its outcome arrives; with an invocation
// id it stays (finished) until the lifecycle poll collects it.
struct RemoteOperation {
  enum class Outcome : uint8_t { Pending = 0, Success = 1, Failure = 2 };
  OutcomeReceiver receiver;
  Outcome outcome = Outcome::Pending;
  std::string failure;
  std::optional<shell::InvocationId> invocation;
  bool running_reported = false;
  // A clone: where it goes and what it has received so far.
  std::optional<std::string> clone_destination{};
  std::shared_ptr<CloneProgress> clone_progress{};
  // Progress of transfers: when it started (the window's clock), for the
  // rate. A fetch, pull or push reports through clone_progress too.
  shell::Clock::time_point started{};
  // Push options: what was started, to offer a force push after a push
  // that an amend or a rebase made fail.
  RemoteKind kind = RemoteKind::Fetch;
  std::optional<std::string> remote_name{};
  // Window prompts: what to run again once the user trusts a host key.
  bool prune = false;
};

// Starts the worker of a remote job; replaceable in tests.
using RemoteSpawner = std::function<Status(RemoteJob)>;

class GitClientApp : public shell::App {
 public:
  // Builds the state from a snapshot and its diffs (the state builder): the
  // environment chooses the first screen, the diff layout and the flap.
  GitClientApp(LoadedSnapshot loaded, shell::I18nManager catalogue,
               const shell::EnvLookup& env = shell::process_env);
  ~GitClientApp() override;

  // shell::App
  void update(shell::UpdateContext& ctx) override;
  void layout(const shell::Rect& bounds) override;
  void draw(shell::Canvas& canvas, const shell::TextRenderer& text,
            const shell::Theme& theme) override;
  bool handle_event(const shell::Event& event, shell::EventContext& ctx) override;
  std::vector<std::string> operation_types() const override;
  std::string type_name() const override { return "GitClientApp"; }
  shell::Rect bounds() const override { return state_.bounds; }
  shell::AccessNode accessibility() const override;
  std::optional<shell::Rect> control_bounds(std::size_t index) const override;
  bool perform_action(std::string_view target_id, const shell::ActionRequest& request) override;
  std::optional<shell::Resource> resources() const override;
  std::optional<shell::RecordedAction> take_pending_invocation() override;
  shell::DispatchOutcome dispatch_operation(std::optional<shell::ActionClass> action_class,
                                            std::string_view type_name,
                                            std::string_view payload_json) override;
  shell::DispatchOutcome dispatch_with_lifecycle(std::optional<shell::ActionClass> action_class,
                                                 std::string_view type_name,
                                                 std::string_view payload_json,
                                                 const shell::InvocationId& invocation) override;
  std::optional<shell::LifecycleEvent> poll_lifecycle(
      const shell::InvocationId& invocation) override;
  bool animating() const override;
  std::optional<shell::Rect> input_method_cursor() const override;
  // Following changes made elsewhere (watching.cpp): the watcher starts
  // when a window asks for the descriptor once a first frame is drawn. The
  // descriptor also wakes the window when work on a thread of its own ends
  // (the first read, the counts, blame, a search), so that its outcome is
  // drawn at once.
  int wake_fd() override;
  // A screenshot's one frame: the fonts of the changes screen load while
  // the repository is read, then the read is waited for.
  void before_single_frame(const shell::TextRenderer& text) override;
  std::optional<shell::Clock::time_point> next_wake() const override;
  // Ctrl+Q asked to close the window.
  bool quit_requested() const override { return state_.quit_requested; }

  // State access (the window layout, input handling and tests).
  AppState& state() { return state_; }
  const AppState& state() const { return state_; }
  const shell::I18nManager& catalogue() const { return catalogue_; }
  std::string message(std::string_view key) const { return catalogue_.lookup(key); }

  // Setting the root and the empty state (the factories).
  void set_root(std::optional<std::string> root) { state_.root = std::move(root); }
  void set_no_repository(bool on) { state_.no_repository = on; }

  // --- Internal operations ---
  void set_screen(Screen screen);
  void set_focus(Focus focus);
  // True while a remote operation is held; then also sets the status error to
  // the busy message.
  bool remote_busy();
  // Failure: the status error becomes its text; success: cleared, then reload.
  void finish(const Status& result);
  // Reloads the snapshot from the root (nothing changes when that fails).
  void reload();
  // Reloads the snapshot to pick up changes made outside the program, keeping
  // the selected change and commit where they still exist. Nothing happens
  // without a root, while a remote operation is held, or when nothing changed.
  // Returns whether the snapshot changed.
  bool refresh();
  // Replaces snapshot and diffs, recomputes the graph, applies the selection
  // invariant and resets the diff scroll.
  void install_snapshot(LoadedSnapshot loaded);
  // Selects the change at `change` (area and path) again where it is still
  // listed, with the diff scrolled as given.
  void reselect_change(const std::pair<ChangeArea, std::string>& change, double diff_scroll,
                       double diff_hscroll);
  // Reading again what changed (paths_refresh.cpp). Before a step that
  // reads only its paths again: the watcher's waiting events are taken, so
  // that what another program changed before it is not mistaken for the
  // step's own writes.
  void drain_before_own_step();
  // As finish(), reading only the entries of `paths` again where that gives
  // the right lists (the selection then follows the invariant, as after a
  // reload).
  void finish_paths(const Status& result, const std::vector<std::string>& paths);
  // The lists' entries of `paths` read again, with the diffs of those
  // paths; the selected change and the diff's scroll stay where they are
  // when `keep_view`. False (nothing changed) when only a full read gives
  // the right lists.
  bool read_paths_again(const std::vector<std::string>& paths, bool keep_view);
  // Whether the diffs of the paths read again in `again` are the ones held.
  bool same_diffs(const ListsReadAgain& again) const;
  // The watcher's refresh: the files it saw and the index entries another
  // program changed read again, else a full refresh.
  void refresh_watched();
  void apply_selection_invariant();
  // The selection invariant applied after the lists were read again, the
  // diff scrolled to its top, an armed discard and picked lines dropped.
  void reset_change_view();

  // --- Operations of the window and the dispatcher ---
  void toggle_change(ChangeArea area, std::size_t index);
  void stage_everything();
  // Stages one section: the tracked changes (Unstaged) or the untracked
  // files (Untracked).
  void stage_section(ChangeArea area);
  void unstage_everything();
  void discard_change(ChangeArea area, std::size_t index);
  // Hunk buttons of the selected change.
  void toggle_hunk(std::size_t hunk);
  void discard_hunk_of_selection(std::size_t hunk);
  void commit_from_input();
  // Commits `message` exactly as given (the input holds one line; a
  // dispatched message keeps its line breaks).
  void commit_message(const std::string& message);
  // The "Amend last commit" switch: on, the input takes HEAD's message (its
  // earlier text comes back when it is turned off) and, when HEAD's commit
  // is already on its upstream, the status line warns.
  void set_amend(bool on);
  // Replaces HEAD's commit with the index and `message` (blank: HEAD's).
  // From the window (`confirmed` false) a commit already on its upstream
  // needs a second click: the first one arms the commit button.
  void amend_with(const std::string& message, bool confirmed);
  // Moves the branch back to HEAD's first parent, changes kept staged.
  void undo_commit();
  // Writes the identity inputs to the repository's configuration.
  void save_identity_from_inputs();
  void create_branch_from_input();
  void checkout(const std::string& name);
  void delete_branch_named(const std::string& name);
  void force_delete_branch_named(const std::string& name);
  // The branch row's delete control: deletes a merged branch at once; an
  // unmerged one needs a second click (the first arms the control).
  void press_delete_branch(const std::string& name);
  void apply_stash_at(std::size_t index);
  // Stash save, pop and drop, tag creation and deletion; each says what it
  // did in the status line or why it failed.
  void save_stash_from(const std::string& message, bool include_untracked);
  void pop_stash_at(std::size_t index);
  void drop_stash_at(std::size_t index);
  // `target` is a commit id, HEAD when empty; an empty message makes a
  // lightweight tag.
  void create_tag_on(const std::string& name, const std::string& target,
                     const std::string& message);
  void delete_tag_named(const std::string& name);
  // The window's stash and tag controls: from their inputs, and the armed
  // second clicks of drop and delete.
  void save_stash_from_input();
  void create_tag_from_input();
  void press_drop_stash(std::size_t index);
  void press_delete_tag(const std::string& name);
  // Shows the changes of stash `index` on the branches screen; a failure
  // goes to the status line.
  void open_stash(std::size_t index);

  // --- Remote management (remote_config_actions.cpp) ---
  // Each says what it did in the status line or why it failed.
  void add_remote_named(const std::string& name, const std::string& url);
  void remove_remote_named(const std::string& name);
  void rename_remote_named(const std::string& name, const std::string& new_name);
  void set_remote_url_named(const std::string& name, const std::string& url);
  // The remotes card: "Add remote" from both inputs, a row's "Rename" from
  // the name input, "Set URL" from the URL input, "Remove" armed by a first
  // click; the force push offered after a rejected push, armed likewise.
  void add_remote_from_inputs();
  void rename_remote_from_input(const std::string& name);
  void set_remote_url_from_input(const std::string& name);
  void press_remove_remote(const std::string& name);
  void press_force_push();
  void open_repository_from_input();

  // --- Repositories (repository_actions.cpp) ---
  // Opens the repository at or above `path` as the window's; on success it
  // goes first in the recent list. Returns whether it opened; a failure is
  // the status error (and the dialog's, when one is shown).
  bool open_repository_at(const std::string& path);
  // The switcher: shown and hidden; the keyboard row moved; a row activated.
  void show_switcher();
  void close_overlay();
  void move_switcher_row(int step);
  void activate_switcher_row(std::size_t row);
  // Asks for a folder with the folder dialog and opens it.
  void open_with_dialog();
  void show_clone_dialog();
  void show_new_repository_dialog();
  // The dialogs' primary buttons: starts the clone, creates the repository.
  void clone_from_inputs();
  void create_repository_from_inputs();
  // Starts cloning `url` into `destination` (empty: the default folder), or
  // returns the refusal's text.
  std::optional<std::string> start_clone(const std::string& url, std::string destination,
                                         std::optional<shell::InvocationId> invocation);
  // Asks the running clone to stop; it removes what it made.
  void cancel_clone();
  // Creates and opens a repository; the refusal's text when it fails.
  std::optional<std::string> create_repository(const std::string& path, std::string branch);
  void remove_recent(const std::string& path);
  // The folder a clone of `url` goes to by default.
  std::string default_clone_destination(const std::string& url) const;
  void set_folder_chooser(shell::FolderChooser chooser) { folder_chooser_ = std::move(chooser); }
  // The recent list as stored (loaded from the document on the first update).
  const std::vector<std::string>& recent_paths() const { return recent_paths_; }
  void select_change(ChangeArea area, std::size_t index);
  // Conflicts (conflict_actions.cpp): `index` is the position in the
  // snapshot's conflicts.
  void select_conflict(std::size_t index);
  void take_conflict_side(std::size_t index, bool ours);
  void take_ours_at(std::size_t index) { take_conflict_side(index, true); }
  void take_theirs_at(std::size_t index) { take_conflict_side(index, false); }
  void mark_conflict_resolved(std::size_t index);
  // Aborts the merge, cherry-pick or revert in progress.
  void abort_operation();
  // Rebasing (rebase_actions.cpp): the current branch onto branch `name`;
  // the rebase in progress continued, its stopped commit skipped, aborted;
  // the commits above `base` replayed as `todo` (git's todo format) says.
  // A stop on conflicts or for an edit is said on the status line.
  void rebase_onto_branch(const std::string& name);
  void continue_rebase_now();
  void skip_rebase_commit_now();
  void abort_rebase_now();
  void run_interactive_rebase(const std::string& base, const std::string& todo);
  // The interactive rebase list of the history screen: opened for the
  // selected commit, rows selected, moved and given actions, run, closed.
  void open_rebase_plan();
  void close_rebase_plan();
  void select_plan_row(std::size_t row);
  void move_plan_row(std::size_t row, int step);
  void set_plan_action(std::size_t row, PlanAction action);
  void cycle_plan_action(std::size_t row);
  void run_rebase_plan();
  // A click on the list or the history's "Interactive rebase"; false when
  // it is not theirs. Keys while the list is open.
  bool click_rebase_plan(shell::Point p);
  // While a row is held: the pointer at `p` moves it over the row there.
  bool drag_rebase_plan(shell::Point p);
  bool handle_rebase_plan_key(const shell::Event& event);
  void select_commit(std::size_t row);
  void move_change_selection(int step);
  // The two window-side setting switches: flip at once and record the action.
  void flip_diff_layout();
  void flip_syntax_highlight();

  // --- Reading the diff (view_menu_actions.cpp) ---
  // The view menu's settings: flip at once and record the action.
  void flip_wrap_lines();
  void flip_show_whitespace();
  void toggle_view_menu_item(std::size_t item);
  void open_view_menu(bool open);
  // A click on the menu's button or list (or beside the open list, which
  // closes it); false when it is not theirs.
  bool click_view_menu(shell::Point p);
  // "v" opens the menu; while open, the arrows move, Enter flips, Escape closes.
  bool handle_view_menu_key(const shell::Event& event);
  // Moves the diff's code text sideways (clamped; not while lines wrap).
  bool scroll_diff_sideways(double by);

  // --- Context menus (context_menu_actions.cpp) ---
  // Opens the menu of the resource `resource_id` with its panel at `at`;
  // false when the item has no action the menu offers.
  bool open_context_menu(const std::string& resource_id, shell::Point at);
  void close_context_menu();
  // The resource of the change, commit, branch, tag, stash or remote row at
  // `p` (selecting a change or commit row, as a click would).
  std::optional<std::string> resource_at(shell::Point p);
  // A secondary press at `p`: the menu of the row there. The Menu key and
  // Shift+F10: the menu of the selected row (on the branches screen, the
  // row under the pointer).
  bool context_click(shell::Point p);
  bool open_context_menu_for_selection();
  // The hunk of the selected change's diff at `p` (its header, a line or
  // its buttons), and its menu: the change's line actions given its lines.
  std::optional<std::size_t> hunk_at(shell::Point p) const;
  bool open_hunk_menu(std::size_t hunk, shell::Point at);
  // Runs entry `index` through dispatch (a destructive one on its second
  // activation; the first arms it).
  void activate_context_entry(std::size_t index);
  // A primary press while the menu is open: an entry runs, elsewhere closes.
  bool click_context_menu(shell::Point p);
  bool hover_context_menu(shell::Point p);
  // Opens the menu (Menu, Shift+F10); while open: arrows, Home, End, Enter,
  // Space, Escape and first letters.
  bool handle_context_menu_key(const shell::Event& event);
  // The key shown beside a resource action, if it has one.
  std::string shortcut_of(std::string_view kind, std::string_view action) const;

  // --- Shortcuts (shortcuts.cpp) ---
  bool handle_shortcut(const shell::Event& event);
  static bool has_modifier(const shell::Event& event);

  // --- Tooltips (tooltips.cpp) ---
  // The tooltip of `control` (empty: it has none).
  std::string tooltip_text(const shell::AccessNode& control) const;
  std::string with_key(std::string_view label_key, std::string_view key_key) const;
  // The pointer at `p` at `now`: the control it rests on; whether a shown
  // tooltip has to go.
  bool follow_tooltip(shell::Point p, shell::Clock::time_point now);
  // When the tooltip the pointer waits for is due.
  std::optional<shell::Clock::time_point> tooltip_wake() const;
  // The context menu and the tooltip, drawn over the frame, and their nodes.
  void draw_popups(shell::Canvas& canvas, const shell::TextRenderer& text,
                   const shell::Theme& theme, shell::Clock::time_point now);

  // --- Bringing work together (merge_actions.cpp) ---
  // Each says what it did on the status line or why it failed; a stop on
  // conflicts fills the commit message with git's and shows the changes.
  void merge_branch_named(const std::string& name);
  void cherry_pick_commit(const std::string& id, bool note);
  void revert_commit_id(const std::string& id);
  // What the three above share once the engine has answered.
  void finish_merge_step(Result<MergeOutcome> outcome);
  // From the window (`confirmed` false) a hard reset needs a second click:
  // the first arms the control.
  void reset_branch_to(const std::string& id, ResetMode mode, bool confirmed);
  // The pull choice band's buttons: pull again, merging or rebasing.
  void choose_pull(bool rebase);

  // --- Input ---
  // The click router: a primary press at `point` (logical window
  // coordinates) that no text input took. Also reached by perform_action.
  void click(shell::Point point);

  // --- Remote operations ---
  // Starts a remote operation, or returns the refusal's text.
  std::optional<std::string> start_remote(RemoteKind kind, std::optional<std::string> remote,
                                          std::optional<shell::InvocationId> invocation,
                                          bool prune = false);
  void poll_remote();
  // Window prompts: the unknown host key band. Trust records the offered key
  // in its known_hosts file and runs the refused operation again; dismiss
  // forgets the offer.
  void trust_offered_host_key();
  void dismiss_host_key();
  // Window prompts (sign_in_actions.cpp): the sign-in band runs the
  // operation again with the user name and password or token entered (the
  // password field is wiped at once); the passphrase band with the SSH key's
  // passphrase. Cancel ends the prompt with a message on the status line.
  void submit_sign_in();
  void cancel_sign_in();
  void submit_passphrase();
  void cancel_passphrase();
  // The keys of the two bands (Enter, Escape, Tab, Space on Remember);
  // false when no band is shown or the key is not theirs.
  bool handle_prompt_key(const shell::Event& event, shell::EventContext& ctx);
  // After a remote operation's outcome: shows what it asks for, if anything.
  void show_prompt(const ReceiveResult& received);
  // Hides both bands and wipes their fields.
  void hide_prompts();
  const std::optional<RemoteOperation>& remote() const { return remote_; }
  void set_remote_spawner(RemoteSpawner spawner) { spawner_ = std::move(spawner); }

  // --- Following changes made elsewhere (watching.cpp) ---
  // Starts watching the repository of the root, and any later root.
  void start_watching(WatchOptions options = {});
  const RepositoryWatcher* watcher() const { return watcher_.get(); }
  // Reads the watcher's events at `now`: a change that matters sets the
  // refresh REFRESH_DELAY later; the refresh runs once that time is reached.
  void follow_changes(shell::Clock::time_point now);

  // --- Commits from the window on the "git-commit" worker (commit_lifecycle.cpp) ---
  bool commit_running() const { return commit_task_ != nullptr; }
  // Stops the running commit's hook or signer; the commit is not made and
  // the message stays in the input.
  void cancel_commit();
  // Collects the running commit's outcome once it has ended.
  void poll_commit();
  // Finding things: blame shown in place of the diff. `start_blame` works
  // it out on a worker (the window's way), `blame_now` on the spot (a
  // script's), returning the failure if any.
  void start_blame(const std::string& path, const std::string& revision);
  std::optional<std::string> blame_now(const std::string& path, const std::string& revision);
  void poll_blame();
  void close_blame();
  void open_blame_group(std::size_t group);
  void blame_selected_change();
  void open_blame_view(const std::string& path, const std::string& revision);

  // --- Progress of transfers (transfer_actions.cpp) ---
  // Copies the running remote operation's progress into the clone dialog
  // or the transfer band, with its rate at the window's clock.
  void show_transfer_progress();
  // Asks the running fetch, pull or push to stop: nothing it received is
  // kept, no reference moves.
  void cancel_transfer();

  // Replaceable clock for commit times in the sample repository.
  void set_wall_clock(WallClock clock) { wall_clock_ = std::move(clock); }

  // --- Staging lines (line_actions.cpp) ---
  // The picked lines of the selected change staged or unstaged (by its
  // side), or discarded; the window arms the discard with a first click.
  void act_on_picked_lines(LineButtonKind kind);
  // The line operations as dispatched; nothing for any other operation.
  std::optional<shell::DispatchOutcome> run_line_operation(const GitClientOperation& operation);
  // A press on a line of the diff picks it (`extend`: moves the pick's end
  // there); while held, the pointer at `p` moves the end; false when the
  // press or move is not theirs.
  bool press_diff_line(shell::Point p, bool extend);
  bool drag_diff_line(shell::Point p);
  // Shift+Up/Down, Enter, Delete and Escape on the pick.
  bool handle_line_key(const shell::Event& event);
  // A click on a line button; false when it is not on one.
  bool click_line_button(shell::Point p);

  // Per-frame geometry owned by the window layout.
  // The whole history: seeding the list from the snapshot's rows, the
  // pages the worker hands over, End loading every commit, and the
  // selected commit's files and file diff.
  void reset_history();
  // Starts again from the snapshot's rows when they are not those the list began with.
  void sync_history_seed();
  void poll_history();
  void load_whole_history();
  bool history_busy() const;
  void poll_commit_contents();
  // The selected commit's files read on the spot, for a frame that is
  // rendered once (a screenshot) rather than drawn until they arrive.
  void load_commit_contents_now();
  void select_commit_file(std::size_t index);
  void show_commit_parent(std::size_t parent);
  std::optional<std::string> open_commit_file_now(const std::string& id, const std::string& path,
                                                  std::size_t parent);
  bool handle_history_key(const shell::Event& event);
  // The files of commit `id` against its first parent, for the resources.
  const std::vector<ChangeEntry>* known_commit_files(const std::string& id) const;

  // --- Finding things (history_find_actions.cpp) ---
  // The search box's texts and the buttons' labels from the catalogue.
  void init_history_find();
  // Each frame: a changed search text starts a search (the running one is
  // cancelled), a worker's answer is shown, a found commit not yet loaded
  // in the history is waited for, a found file's diff is opened.
  void poll_history_find();
  // The history narrowed to a search's matches, or to the commits that
  // changed `path` from `revision` ("" HEAD). The window's way works them
  // out on a worker; `*_now` on the spot (a script's), returning the failure.
  void start_history_search(const std::string& query);
  std::optional<std::string> search_history_now(const std::string& query);
  void start_file_history(const std::string& path, const std::string& revision);
  std::optional<std::string> file_history_now(const std::string& path, const std::string& revision);
  // Close on a file's history (back where it was opened), or the search cleared.
  void close_history_filter();
  // Selects row `row` of the narrowed list: its commit in the history (once
  // loaded) and, in a file's history, the file's diff in that commit.
  void select_found(std::size_t row);
  bool handle_history_find_key(const shell::Event& event);
  bool click_history_find(shell::Point p);
  bool wheel_history_find(double delta, shell::Point at);
  // "History of this file" of the selected change or the commit's file
  // shown; "Blame" of the commit's file shown.
  void file_history_of_selection();
  void blame_selected_commit_file();

  WindowFrame& frame() { return *frame_; }
  const WindowFrame& frame() const { return *frame_; }

  // --- Keyboard focus (keyboard_focus.cpp) ---
  // The ids of the controls Tab walks, in reading order, as the last frame
  // published them (shown, enabled buttons, tabs, list rows and inputs).
  std::vector<std::string> focus_order() const;
  // The control with the keyboard focus: the focused text input, else the
  // one Tab moved to while it is still shown; empty when none.
  std::string focused_control() const;
  // Tab / Shift+Tab move the focus; Space and Enter press the focused control.
  bool handle_focus_key(const shell::Event& event);
  // Marks the focused control in the frame's controls and rings it.
  void draw_keyboard_focus(shell::Canvas& canvas, const shell::Theme& theme);

 private:
  shell::DispatchOutcome run_operation(const GitClientOperation& operation);
  // Runs `action` on the conflict of `path`; the refusal when there is none.
  std::optional<shell::DispatchOutcome> run_conflict_operation(
      const std::string& path, void (GitClientApp::*action)(std::size_t));
  void record_user_action(const GitClientAction& action);
  void sync_settings(shell::Document& document);
  // Loads the recent list on the first update, then writes every change.
  void sync_recent(shell::Document& document);
  void refresh_recent_entries();
  void note_recent(bool opened, const std::string& path);
  // After a clone: opens it, or shows why it failed in the dialog.
  void finish_clone(bool succeeded, const std::string& failure, const std::string& destination);
  // Input handling (input.cpp).
  shell::TextInput* focused_input();
  bool handle_key(const shell::Event& event, shell::EventContext& ctx);
  // Ctrl+O, Ctrl+Shift+O and the keys of the switcher and the dialogs.
  bool handle_repository_key(const shell::Event& event);
  // A click on the switcher or a dialog; false when it is not theirs.
  bool click_repository_overlay(shell::Point p);
  bool handle_press(const shell::Event& event, shell::EventContext& ctx, shell::Point at);
  bool handle_pointer_move(const shell::Event& event, shell::EventContext& ctx, shell::Point at);
  bool handle_wheel(const shell::Event& event, double scale, shell::Point at);
  // Scrolls card `card` of the branches screen by `by` (clamped to its rows).
  bool scroll_card(std::size_t card, double by);
  // Arrow keys, Page Up/Down, Home and End on the branches screen.
  bool scroll_card_by_key(shell::Key key);
  // The panes of the changes and history screens (scrolling.cpp).
  // Scrolls `pane` by `by` (clamped to its content) and shows its bar.
  bool scroll_pane(ScrollPane pane, double by);
  // Page Up/Down, Home and End scroll the pane last clicked (else the list
  // when shown, else the diff or the commit detail); the arrows scroll the
  // diff or the commit detail once it was clicked, else they are the list's.
  bool scroll_pane_by_key(const shell::Event& event);
  // A click at `p` inside a pane makes it the one the keys scroll.
  void note_key_pane(shell::Point p);
  void click_changes(shell::Point point);
  void click_history(shell::Point point);
  void click_branches(shell::Point point);
  void press_remote_button(RemoteKind kind);
  void delete_branch_with(const std::string& name, bool force);
  // After row `index` of `area` was staged, unstaged or discarded: the row
  // now in its place (or the section's new last row) when it was selected,
  // otherwise the change `kept` that was selected before.
  void follow_selection(ChangeArea area, std::size_t index, bool acted_on_selection,
                        const std::optional<std::pair<ChangeArea, std::string>>& kept);
  bool select_commit_by_id(std::string_view id);
  // Committing: the checks of the commit button and of the dispatched
  // Commit and AmendCommit; `in_background` (the window) runs the commit on
  // its worker, otherwise it is made before returning.
  void commit_staged(const std::string& message, bool in_background);
  void amend_head(const std::string& message, bool confirmed, bool in_background);
  void start_commit_task(const std::string& commit_text, CommitOptions options, bool amend);
  // What follows a commit (`amend`: an amend) that succeeded or failed.
  void conclude_commit(Result<std::string> result, bool amend);
  // True while a commit runs; then also sets the status error to the busy message.
  bool commit_busy();

  AppState state_;
  shell::I18nManager catalogue_;
  std::optional<RemoteOperation> remote_;
  // Window prompts: the host key offered after a refused remote operation,
  // and that operation.
  std::optional<HostKeyOffer> host_key_offer_;
  RemoteKind host_key_kind_ = RemoteKind::Fetch;
  std::optional<std::string> host_key_remote_;
  bool host_key_prune_ = false;
  // Window prompts: the operation a sign-in or passphrase band reruns, the
  // server or key it asks for, and what the next run takes with it (moved
  // into that run's job at once).
  RemoteKind prompt_kind_ = RemoteKind::Fetch;
  std::optional<std::string> prompt_remote_;
  bool prompt_prune_ = false;
  std::optional<CredentialRequest> sign_in_request_;
  std::optional<EnteredCredentials> next_credentials_;
  std::optional<EnteredPassphrase> next_passphrase_;
  std::optional<shell::RecordedAction> pending_invocation_;
  RemoteSpawner spawner_;
  WallClock wall_clock_;
  std::unique_ptr<WindowFrame> frame_;
  shell::FolderChooser folder_chooser_;
  std::vector<std::string> recent_paths_;
  // Opened (true) or removed (false) before the list was loaded.
  std::vector<std::pair<bool, std::string>> recent_changes_;
  bool recent_loaded_ = false;
  bool recent_dirty_ = false;
  std::string clone_parent_;
  bool clone_parent_changed_ = false;
  shell::Clock::time_point now_{};
  bool laid_out_ = false;
  bool watching_ = false;
  WatchOptions watch_options_;
  std::unique_ptr<RepositoryWatcher> watcher_;
  // Raised by the background tasks; watched with the watcher's descriptor.
  std::shared_ptr<WakeSignal> task_wake_ = WakeSignal::make();
  std::unique_ptr<WakeSet> wake_set_;
  int wake_set_fd(int watched);
  std::optional<std::string> watched_root_;
  std::optional<shell::Clock::time_point> refresh_due_;
  bool watch_limit_told_ = false;
  // The commit running on its worker, and whether it amends.
  std::unique_ptr<CommitTask> commit_task_;
  std::unique_ptr<BackgroundTask<BlameResult>> blame_task_;
  // The whole history: the worker walking later pages (started on the first
  // poll), the builder it goes on from until then, and the worker computing
  // commits' files; the file lists the resources read, by commit id.
  std::unique_ptr<HistoryPager> history_pager_;
  std::vector<std::unique_ptr<HistoryPager>> retired_pagers_;  // stopped, not yet ended
  std::optional<HistoryBuilder> history_builder_;
  std::vector<CommitInfo> history_seed_;  // the snapshot's rows the list starts from
  bool history_seeded_ = false;
  std::unique_ptr<CommitContentsJob> contents_job_;
  mutable std::unordered_map<std::string, std::vector<ChangeEntry>> commit_files_cache_;
  bool commit_task_amend_ = false;
  // The watcher's start waits for the first frame: whether one was drawn,
  // and when a window first asked for the watcher before it.
  bool frame_drawn_ = false;
  std::optional<shell::Clock::time_point> watch_asked_at_;
  // Finding things: the search or file history on its worker, those
  // cancelled and not yet ended, the text last searched, and a found row's
  // commit (and file) waiting for the history's pages or the commit's files.
  std::unique_ptr<BackgroundTask<FoundHistory>> find_task_;
  std::vector<std::unique_ptr<BackgroundTask<FoundHistory>>> retired_find_tasks_;
  std::string searched_text_;
  std::optional<std::string> found_pending_id_;
  std::optional<std::pair<std::string, std::string>> found_pending_file_;
  // A commit's file blamed from the history: Close goes back there.
  bool blame_return_history_ = false;
  // Opening large repositories (startup_loading.cpp): the file named by
  // GIT_CLIENT_FRAME_LOG receives "loading", "content" and "settled" at the
  // first frame of each kind (the start-up benchmark reads it).
  void note_frame();
  std::optional<std::string> frame_log_;
  bool logged_loading_ = false;
  bool logged_content_ = false;
  bool logged_settled_ = false;
  // Texts of the program's own status lines, errors, dates and help: the
  // relative dates' words in the user's language (nothing in the default
  // locale), and the time the snapshot's dates are measured to.
  RelativeDateFormatPtr date_format_ = relative_date_format(catalogue_);
  void localize_snapshot_dates(const LoadedSnapshot& loaded);

 public:
  // Opening large repositories: shows the repository at `path` (working
  // directory `root`) in its loading state and reads it on a worker; the
  // first update after that fills the window (the first shown change with
  // its diff), then another worker computes the other diffs and counts.
  void start_loading(const std::string& path, const std::string& root);
  // Waits for the repository being read, then shows it (the automation
  // answers and operations need all of it).
  void finish_loading();
  // After a snapshot loaded with SnapshotDiffs::Selected was given to the
  // constructor: the other diffs are computed once a frame is drawn.
  void continue_loading();
  // Computes the selected change's diff when it is not known yet.
  void ensure_selected_diff();
  // Reading the repository again after a change: with the window drawn,
  // the lists with only the first shown change's diff (the counts the lists
  // had are kept until the worker has counted again); else everything.
  std::optional<LoadedSnapshot> read_again();
  // How many times the whole repository was read again since the start.
  std::size_t full_reads() const { return full_reads_; }
  // Whether the selected change's diff in `loaded` (computed now when not
  // there) is the one shown.
  bool shown_diff_unchanged(LoadedSnapshot& loaded);
  // Whether something is still read in the background.
  bool loading_busy() const {
    return loading_task_ != nullptr || diffs_task_ != nullptr ||
           (diffs_partial_ && diffs_generation_ != snapshot_generation_);
  }
  // Whether the window must keep drawing for the loading to go on. A read
  // or the counts ending on their thread wake the window through its
  // descriptor, which runs the frame that takes them in: no frame is needed
  // meanwhile (the loading screen does not move), unless there is no
  // descriptor. The counts start in the update after the first content
  // frame, so that one frame is asked for.
  bool loading_needs_frames() const {
    if (task_wake_ == nullptr || wake_set_ == nullptr) return loading_busy();
    return diffs_partial_ && diffs_task_ == nullptr && diffs_generation_ != snapshot_generation_;
  }

 private:
  void poll_loading();
  void start_diff_loading();
  // Loads the changes screen's fonts once, while the repository is read.
  void prepare_fonts_while_loading(const shell::TextRenderer& text);
  std::unique_ptr<BackgroundTask<LoadedSnapshot>> loading_task_;
  std::unique_ptr<BackgroundTask<LoadedSnapshot>> loading_done_;  // freeing what it read
  bool fonts_prepared_ = false;  // those of the changes screen, while loading
  std::unique_ptr<BackgroundTask<ChangeCounts>> diffs_task_;
  // Counts installed snapshots: a diff result of an older one is dropped.
  uint64_t snapshot_generation_ = 0;
  uint64_t diffs_generation_ = 0;
  // The diff map holds only the diffs computed so far; the keys computed on
  // demand that have no diff.
  bool diffs_partial_ = false;
  std::vector<FileDiffKey> diffs_absent_;
  // The index the shown lists were read from (paths_refresh.cpp).
  std::optional<IndexPrint> index_print_;
  std::size_t full_reads_ = 0;

  // --- The colour theme (theme_actions.cpp) ---
 public:
  // The theme chosen in the View menu: shown from the next frame on (unless
  // --theme fixed it) and recorded as the "theme" setting.
  void choose_theme(ThemeChoice choice);
  // --theme was given: the window keeps the theme it was started with.
  void fix_theme() { theme_fixed_ = true; }

 private:
  bool theme_fixed_ = false;
};

// Registers the "git_client.action" type in the action registry.
void register_actions(shell::ActionRegistry& registry);

// The resource tree of the repository, its labels in `catalogue`'s language,
// with each commit's files from `files_of` (null: the commit's own).
using CommitFilesLookup = std::function<const std::vector<ChangeEntry>*(const CommitInfo&)>;
std::optional<shell::Resource> build_resources(const AppState& state,
                                               const shell::I18nManager& catalogue,
                                               const CommitFilesLookup& files_of = {});

}  // namespace gitclient
