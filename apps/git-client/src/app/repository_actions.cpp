// Repositories as a whole: opening one (from the switcher, the folder
// dialog, a path), cloning one on the remote worker, creating one, and the
// list of recent repositories kept in the persisted document.
#include <filesystem>
#include <system_error>

#include "app/error_texts.h"
#include "app/git_client_app.h"
#include "app/recent_repositories.h"
#include "app/status_texts.h"
#include "draw/window.h"
#include "engine/clone_ops.h"
#include "engine/repository.h"
#include "engine/repository_init.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;

// Trailing slashes are dropped first because a path ending in '/' has an empty filename; a lone
// "/" is kept. When no filename remains, the trimmed path itself is the name. Example:
// "/home/me/project/" gives "project", and "/" gives "/".
std::string folder_name(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string name = fs::path(trimmed).filename().string();
  return name.empty() ? trimmed : name;
}

}  // namespace

// --- Recent list ---

void GitClientApp::sync_recent(shell::Document& document) {
  // The persisted list and clone parent are read only once, on the first sync. Opens and removals
  // recorded before that are replayed in order on top of it, so a later change to the same path
  // wins over an earlier one.
  if (!recent_loaded_) {
    recent_paths_ = read_recent(document);
    if (auto parent = read_clone_parent(document)) clone_parent_ = *parent;
    recent_loaded_ = true;
    // The repository the window started with counts as opened.
    if (state_.root && !state_.no_repository) {
      // Put at the front so that opens or removals made later in the session are applied after the
      // starting repository, not before it.
      recent_changes_.insert(recent_changes_.begin(), {true, *state_.root});
    }
    for (const auto& [opened, path] : recent_changes_) {
      recent_paths_ = opened ? with_opened(std::move(recent_paths_), path)
                             : without(std::move(recent_paths_), path);
    }
    // The document is written back only when queued changes were merged in; a plain first read
    // leaves it as it was.
    recent_dirty_ = !recent_changes_.empty();
    recent_changes_.clear();
    refresh_recent_entries();
  }
  // Each sync writes any pending change at once and clears the flag, so repeated syncs with
  // nothing new write nothing.
  if (recent_dirty_) {
    write_recent(document, recent_paths_);
    recent_dirty_ = false;
  }
  if (clone_parent_changed_) {
    write_clone_parent(document, clone_parent_);
    clone_parent_changed_ = false;
  }
}

// Until the document has been read, changes are queued in recent_changes_ for sync_recent to
// replay; after that they go straight into recent_paths_ and mark the list for writing.
void GitClientApp::note_recent(bool opened, const std::string& path) {
  if (recent_loaded_) {
    recent_paths_ = opened ? with_opened(std::move(recent_paths_), path)
                           : without(std::move(recent_paths_), path);
    recent_dirty_ = true;
  } else {
    recent_changes_.push_back({opened, path});
  }
  refresh_recent_entries();
}

// Builds a working copy rather than changing recent_paths_, so the queued changes are still there
// for sync_recent to apply and persist.
void GitClientApp::refresh_recent_entries() {
  // Before the document is read, the list shows what this session opened.
  std::vector<std::string> paths = recent_paths_;
  for (const auto& [opened, path] : recent_changes_) {
    paths = opened ? with_opened(std::move(paths), path) : without(std::move(paths), path);
  }
  state_.recent.clear();
  for (const std::string& p : paths) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path show as not present instead of
    // throwing.
    state_.recent.push_back(RecentRepository{p, folder_name(p), fs::is_directory(p, ec)});
  }
  // The selected row goes back to 0 when the list has shrunk below it.
  if (state_.switcher_row >= switcher_rows(state_)) state_.switcher_row = 0;
}

void GitClientApp::remove_recent(const std::string& path) {
  note_recent(false, path);
}

// --- Opening ---

bool GitClientApp::open_repository_at(const std::string& raw_path) {
  const std::string path(trim_whitespace(raw_path));
  if (path.empty()) {
    state_.status_error = message(MSG_TEXT_REPOSITORY_PATH_CANNOT_BE_EMPTY);
    return false;
  }
  // On failure the message also goes to dialog_error while the Clone or New repository dialog is
  // open, so that dialog can show it.
  auto loaded = load_snapshot(path);
  if (!loaded) {
    state_.status_error = "No git repository at " + path;
    if (state_.overlay == Overlay::Clone || state_.overlay == Overlay::NewRepository) {
      state_.dialog_error = state_.status_error;
    }
    return false;
  }
  auto workdir = workdir_of(path);
  install_snapshot(std::move(*loaded));
  // The root is the working directory found for the path when there is one, else the trimmed path
  // as given; the recent list records this root.
  state_.root = workdir ? workdir->string() : path;
  state_.no_repository = false;
  state_.status_error.reset();
  state_.status_notice.reset();
  state_.dialog_error.reset();
  state_.overlay = Overlay::None;
  set_focus(Focus::None);
  state_.screen = Screen::Changes;
  // Positions from the previous repository are reset, since its indexes mean nothing in the new
  // one.
  state_.selected_commit = 0;
  state_.history_scroll = 0;
  state_.list_scroll = 0;
  state_.detail_scroll = 0;
  state_.pending = PendingConfirmation::none();
  // The flap is told the layout only once a layout has happened.
  if (laid_out_) state_.flap.tell_layout(state_.narrow());
  note_recent(true, *state_.root);
  return true;
}

// --- Switcher ---

void GitClientApp::show_switcher() {
  refresh_recent_entries();
  state_.overlay = Overlay::Switcher;
  state_.switcher_row = 0;
  set_focus(Focus::None);
}

void GitClientApp::close_overlay() {
  // While a clone runs the dialog stays open; only cancel_clone can stop the clone.
  if (state_.overlay == Overlay::Clone && state_.clone.running) return;  // Cancel stops it first
  state_.overlay = Overlay::None;
  state_.dialog_error.reset();
  set_focus(Focus::None);
}

void GitClientApp::move_switcher_row(int step) {
  const long long rows = static_cast<long long>(switcher_rows(state_));
  long long row = static_cast<long long>(state_.switcher_row) + step;
  // Wraps in both directions. Example: with 5 rows, row 0 and step -1 give -1, then (-1 % 5 + 5) %
  // 5 = 4, the last row.
  row = ((row % rows) + rows) % rows;
  state_.switcher_row = static_cast<std::size_t>(row);
}

// Rows are the recent entries 0..n-1, then open-with-dialog at n, clone at n+1, new at n+2, and at
// n+3 closing and refreshing, which does something only when a repository is open. Example: with n
// = 2, row 4 opens the new-repository dialog.
void GitClientApp::activate_switcher_row(std::size_t row) {
  const std::size_t n = state_.recent.size();
  if (row < n) {
    if (remote_busy()) return;
    // Copied, not referenced: open_repository_at rebuilds state_.recent through note_recent, which
    // would leave a reference dangling.
    const RecentRepository entry = state_.recent[row];
    if (!entry.present) {
      state_.status_error = "The folder " + entry.path + " no longer exists";
      return;
    }
    open_repository_at(entry.path);
  } else if (row == n) {
    open_with_dialog();
  } else if (row == n + 1) {
    show_clone_dialog();
  } else if (row == n + 2) {
    show_new_repository_dialog();
  } else if (row == n + 3 && !state_.no_repository) {
    close_overlay();
    refresh();
  }
}

void GitClientApp::open_with_dialog() {
  if (remote_busy()) return;
  // The chooser starts in the parent of the open repository, or else where clones last went.
  const std::string start =
      state_.root ? fs::path(*state_.root).parent_path().string() : clone_parent_;
  // The switcher is closed before the chooser opens. With no chooser, or when the user cancels it,
  // nothing else happens.
  state_.overlay = Overlay::None;
  if (!folder_chooser_) return;
  const std::optional<std::string> chosen = folder_chooser_("Open repository", start);
  if (!chosen) return;
  open_repository_at(*chosen);
}

void GitClientApp::show_clone_dialog() {
  state_.overlay = Overlay::Clone;
  state_.dialog_error.reset();
  if (!state_.clone.running) {
    state_.clone_url_input.set_text("");
    state_.clone_destination_input.set_text("");
  }
  set_focus(Focus::CloneUrl);
}

void GitClientApp::show_new_repository_dialog() {
  state_.overlay = Overlay::NewRepository;
  state_.dialog_error.reset();
  state_.new_repository_folder_input.set_text("");
  state_.new_repository_branch_input.set_text(default_initial_branch());
  set_focus(Focus::NewRepositoryFolder);
}

// --- Clone ---

std::string GitClientApp::default_clone_destination(const std::string& url) const {
  // The folder name comes from the URL and sits under the last clone parent. The process's current
  // directory is used when no clone parent is known.
  const std::string name = clone_folder_name(url);
  const fs::path parent = clone_parent_.empty() ? fs::current_path() : fs::path(clone_parent_);
  return (parent / name).lexically_normal().string();
}

void GitClientApp::clone_from_inputs() {
  const std::string url(trim_whitespace(state_.clone_url_input.text()));
  const std::string destination(trim_whitespace(state_.clone_destination_input.text()));
  if (auto refused = start_clone(url, destination, std::nullopt)) state_.dialog_error = *refused;
}

std::optional<std::string> GitClientApp::start_clone(
    const std::string& url, std::string destination,
    std::optional<shell::InvocationId> invocation) {
  // Refusals are returned as text for the dialog. Only the busy cases and a failed spawn also set
  // status_error.
  if (commit_busy()) return state_.status_error;
  if (remote_) {
    std::string busy = message(MSG_REMOTE_BUSY);
    state_.status_error = busy;
    return busy;
  }
  if (url.empty()) return message("git-error-clone-url-empty");
  if (destination.empty()) {
    // A URL with no folder name to derive is refused when no destination was given.
    if (clone_folder_name(url).empty()) {
      return message("git-error-clone-no-folder-name");
    }
    destination = default_clone_destination(url);
  } else if (fs::path(destination).is_relative()) {
    // A window has no meaningful working directory: relative to where
    // clones last went.
    const fs::path parent = clone_parent_.empty() ? fs::current_path() : fs::path(clone_parent_);
    // Example: with clone parent "/home/me/src", the destination "proj/../x" becomes
    // "/home/me/src/x".
    destination = (parent / destination).lexically_normal().string();
  }
  // The sender goes with the job to the worker. The receiver stays in remote_, where poll_remote
  // collects the outcome.
  OutcomeChannel channel = make_outcome_channel();
  // Shared by the job and the window, so cancel_clone can raise the cancel flag that the worker
  // holds too.
  auto progress = std::make_shared<CloneProgress>();
  RemoteJob job;
  job.kind = RemoteKind::Clone;
  job.sender = std::move(channel.sender);
  job.url = url;
  job.destination = destination;
  job.clone_progress = progress;
  // When spawning fails, remote_ stays empty and the error is returned.
  const Status spawned = spawner_(std::move(job));
  if (!spawned.ok()) {
    state_.status_error = spawned.error().text();
    return spawned.error().text();
  }
  state_.status_error.reset();
  state_.status_notice.reset();
  state_.dialog_error.reset();
  RemoteOperation operation;
  operation.receiver = std::move(channel.receiver);
  operation.invocation = invocation;
  // A set clone_destination is what makes poll_remote call finish_clone instead of reload.
  operation.clone_destination = destination;
  operation.clone_progress = progress;
  operation.started = now_;
  remote_ = std::move(operation);
  state_.remote_active = true;
  state_.clone = CloneDisplay{};
  state_.clone.running = true;
  state_.overlay = Overlay::Clone;
  state_.clone_url_input.set_text(url);
  // The input shows the resolved absolute destination rather than what was typed.
  state_.clone_destination_input.set_text(destination);
  set_focus(Focus::None);
  return std::nullopt;
}

void GitClientApp::cancel_clone() {
  // Only raises the flag; the worker's outcome still arrives through poll_remote and finish_clone.
  if (remote_ && remote_->clone_progress) remote_->clone_progress->cancel = true;
}

void GitClientApp::finish_clone(bool succeeded, const std::string& failure,
                                const std::string& destination) {
  state_.clone = CloneDisplay{};
  if (!succeeded) {
    // status_error, already set by poll_remote with its own text, takes precedence; the failure
    // text is used only when it is empty.
    state_.dialog_error = state_.status_error.value_or(failure);
    return;
  }
  // The new repository's parent becomes the base for later default destinations; sync_recent
  // persists it.
  clone_parent_ = fs::path(destination).parent_path().string();
  clone_parent_changed_ = true;
  // The overlay is closed first, so a failed open reports through status_error only, not
  // dialog_error.
  state_.overlay = Overlay::None;
  open_repository_at(destination);
}

// --- New repository ---

void GitClientApp::create_repository_from_inputs() {
  const std::string folder(trim_whitespace(state_.new_repository_folder_input.text()));
  const std::string branch(trim_whitespace(state_.new_repository_branch_input.text()));
  if (auto refused = create_repository(folder, branch)) state_.dialog_error = *refused;
}

std::optional<std::string> GitClientApp::create_repository(const std::string& raw_path,
                                                           std::string branch) {
  // While a remote operation runs, the current status error is the refusal.
  if (remote_busy()) return state_.status_error;
  if (raw_path.empty()) return std::string("repository folder cannot be empty");
  fs::path path(raw_path);
  if (path.is_relative()) {
    // A relative folder is resolved against the last clone parent, or the current directory, just
    // as clone destinations are.
    path = (clone_parent_.empty() ? fs::current_path() : fs::path(clone_parent_)) / path;
  }
  if (branch.empty()) branch = default_initial_branch();
  auto made = init_repository(path.lexically_normal().string(), branch);
  if (!made) {
    state_.status_error = error_reason(catalogue_, made.error());
    return state_.status_error;
  }
  clone_parent_ = fs::path(*made).parent_path().string();
  clone_parent_changed_ = true;
  state_.overlay = Overlay::None;
  // A repository that was created but could not be opened still returns the status error.
  if (!open_repository_at(*made)) return state_.status_error;
  return std::nullopt;
}

}  // namespace gitclient
