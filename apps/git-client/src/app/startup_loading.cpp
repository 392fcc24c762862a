// Opening large repositories: the window shows the repository's name and a
// loading state at once, reads the repository on a worker, shows the first
// change with its diff, and computes the other diffs (and the line counts of
// the list) after that, while the window stays responsive. A change selected
// before its diff is known gets it computed on the spot.
#include <algorithm>
#include <fstream>
#include <unordered_map>

#include "app/error_texts.h"
#include "app/git_client_app.h"
#include "diff/diff_model.h"
#include "draw/loading_view.h"
#include "support/freed_memory.h"

namespace gitclient {
namespace {

// The last component of a working directory, as the snapshot names it.
std::string name_of(std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  const std::size_t slash = root.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? root : root.substr(slash + 1);
  return last.empty() ? std::string("repository") : std::string(last);
}

std::vector<ChangeEntry>& list_of(RepoSnapshot& snapshot, ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged:
      return snapshot.staged;
    case ChangeArea::Unstaged:
      return snapshot.unstaged;
    default:
      return snapshot.untracked;
  }
}

}  // namespace

void GitClientApp::start_loading(const std::string& path, const std::string& root) {
  state_.root = root;
  state_.snapshot.name = name_of(root);
  state_.loading = true;
  WallClock now = wall_clock_;
  auto task = BackgroundTask<LoadedSnapshot>::start_leaving(
      [path, now](const std::atomic<bool>&, Leftovers& after) -> Result<LoadedSnapshot> {
        auto loaded = load_snapshot(path, now, SnapshotDiffs::Selected, &after);
        if (!loaded) return Error("No git repository at " + path);
        return std::move(*loaded);
      },
      task_wake_);
  if (task) {
    loading_task_ = std::move(*task);
    return;
  }
  // No thread: read it here.
  state_.loading = false;
  if (auto loaded = load_snapshot(path, now, SnapshotDiffs::Selected)) {
    install_snapshot(std::move(*loaded));
    diffs_partial_ = true;
  }
}

void GitClientApp::continue_loading() {
  ++snapshot_generation_;
  diffs_partial_ = true;
}

void GitClientApp::poll_loading() {
  if (loading_task_) {
    std::optional<Result<LoadedSnapshot>> outcome = loading_task_->take_outcome();
    if (!outcome) return;
    // Its thread frees the read's handles now: it is joined once done.
    loading_done_ = std::move(loading_task_);
    state_.loading = false;
    if (!*outcome) {
      // The repository went away while it was read.
      state_.no_repository = true;
      state_.status_error = error_reason(catalogue_, outcome->error());
      return;
    }
    install_snapshot(std::move(**outcome));
    diffs_partial_ = true;
    return;
  }
  if (loading_done_ && loading_done_->finished()) loading_done_.reset();
  // The other diffs once the first screen is drawn (a screenshot ends before).
  if (diffs_partial_ && !diffs_task_ && frame_drawn_ && diffs_generation_ != snapshot_generation_)
    start_diff_loading();
  if (!diffs_task_) return;
  std::optional<Result<ChangeCounts>> outcome = diffs_task_->take_outcome();
  if (!outcome) return;
  diffs_task_.reset();
  if (!*outcome || diffs_generation_ != snapshot_generation_) return;
  // The list's counts; the diffs stay computed as they are shown.
  const ChangeCounts& counts = **outcome;
  for (const ChangeArea area : {ChangeArea::Staged, ChangeArea::Unstaged, ChangeArea::Untracked}) {
    std::vector<ChangeEntry>& list = list_of(state_.snapshot, area);
    const std::vector<LineCounts>& known = area == ChangeArea::Staged     ? counts.staged
                                           : area == ChangeArea::Unstaged ? counts.unstaged
                                                                          : counts.untracked;
    if (!take_counts(list, known)) return;
  }
}

void GitClientApp::start_diff_loading() {
  if (!state_.root) return;
  diffs_generation_ = snapshot_generation_;
  // Only the lists go to the worker, not the whole snapshot.
  ChangeLists lists{state_.snapshot.staged, state_.snapshot.unstaged, state_.snapshot.untracked};
  auto task = BackgroundTask<ChangeCounts>::start(
      [root = *state_.root, lists = std::move(lists)](const std::atomic<bool>& cancel) {
        // What the reading of the repository freed (its handles, indexes,
        // trees and status lists) goes back to the system first: the
        // allocator would keep it, and the counts' own reading would come on
        // top of it (the process's peak on a large repository).
        return_freed_memory();
        Result<ChangeCounts> counts = load_change_counts(root, lists, &cancel);
        return_freed_memory();  // the counts' index and patches
        return counts;
      },
      task_wake_);
  if (task) diffs_task_ = std::move(*task);
}

void GitClientApp::finish_loading() {
  if (!loading_task_) return;
  std::optional<Result<LoadedSnapshot>> outcome = loading_task_->wait_outcome();
  loading_done_ = std::move(loading_task_);  // as in poll_loading
  state_.loading = false;
  if (!outcome || !*outcome) {
    state_.no_repository = true;
    if (outcome) state_.status_error = error_reason(catalogue_, outcome->error());
    return;
  }
  install_snapshot(std::move(**outcome));
  diffs_partial_ = true;
}

void GitClientApp::prepare_fonts_while_loading(const shell::TextRenderer& text) {
  if (!state_.loading || fonts_prepared_) return;
  prepare_text_styles(text, changes_screen_text_styles());
  fonts_prepared_ = true;
}

void GitClientApp::before_single_frame(const shell::TextRenderer& text) {
  prepare_fonts_while_loading(text);
  finish_loading();
}

void GitClientApp::ensure_selected_diff() {
  if (!diffs_partial_ || !state_.root || !state_.selected_area) return;
  const ChangeEntry* entry = state_.selected_change();
  if (entry == nullptr) return;
  const ChangeArea area = *state_.selected_area;
  FileDiffKey key{entry->path, area == ChangeArea::Staged};
  if (state_.diffs.contains(key)) return;
  if (std::find(diffs_absent_.begin(), diffs_absent_.end(), key) != diffs_absent_.end()) return;
  Result<std::optional<FileDiff>> diff = load_file_diff(*state_.root, *entry);
  if (!diff || !*diff) {
    diffs_absent_.push_back(std::move(key));
    return;
  }
  // Its counts are known now too.
  ChangeEntry& listed = list_of(state_.snapshot, area)[state_.selected_index];
  listed.added = added_count(**diff);
  listed.removed = removed_count(**diff);
  state_.diffs.emplace(std::move(key), std::move(**diff));
}

std::optional<LoadedSnapshot> GitClientApp::read_again() {
  if (!state_.root) return std::nullopt;
  ++full_reads_;
  if (!frame_drawn_) return load_snapshot(*state_.root);
  auto loaded = load_snapshot(*state_.root, WallClock(system_seconds), SnapshotDiffs::Selected);
  if (!loaded) return loaded;
  // The counts shown so far stay until the worker has the new ones.
  for (const ChangeArea area : {ChangeArea::Staged, ChangeArea::Unstaged, ChangeArea::Untracked}) {
    std::unordered_map<std::string_view, const ChangeEntry*> before;
    for (const ChangeEntry& e : list_of(state_.snapshot, area)) before.emplace(e.path, &e);
    for (ChangeEntry& e : list_of(loaded->snapshot, area)) {
      if (e.added != 0 || e.removed != 0) continue;
      const auto it = before.find(e.path);
      if (it == before.end() || it->second->kind != e.kind) continue;
      e.added = it->second->added;
      e.removed = it->second->removed;
    }
  }
  return loaded;
}

bool GitClientApp::shown_diff_unchanged(LoadedSnapshot& loaded) {
  const ChangeEntry* entry = state_.selected_change();
  if (entry == nullptr || !state_.root) return true;
  FileDiffKey key{entry->path, *state_.selected_area == ChangeArea::Staged};
  if (!loaded.diffs.contains(key)) {
    Result<std::optional<FileDiff>> diff = load_file_diff(*state_.root, *entry);
    if (diff && *diff) loaded.diffs.emplace(key, std::move(**diff));
  }
  const FileDiff* before = state_.selected_diff();
  const auto now = loaded.diffs.find(key);
  if (before == nullptr || now == loaded.diffs.end())
    return before == nullptr && now == loaded.diffs.end();
  return before->text == now->second.text || *before->text == *now->second.text;
}

void GitClientApp::note_frame() {
  if (!frame_log_ || logged_settled_) return;
  std::ofstream out(*frame_log_, std::ios::app);
  const auto tell = [&](bool& logged, const char* what) {
    if (logged) return;
    logged = true;
    out << what << '\n';
  };
  if (state_.loading) {
    tell(logged_loading_, "loading");
    return;
  }
  tell(logged_content_, "content");
  if (!loading_busy()) tell(logged_settled_, "settled");
}

}  // namespace gitclient
