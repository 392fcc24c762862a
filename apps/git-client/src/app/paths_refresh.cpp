// Reading again only what a step or another program changed: after staging
// a file or a hunk here, or an editor saving a few files, the entries of
// those paths are read again instead of the whole working tree (which on a
// large repository takes a status walk over every file). Where the engine
// says that only a full read gives the right lists, the full read runs.
#include <algorithm>
#include <optional>
#include <utility>

#include "app/git_client_app.h"
#include "engine/change_refresh.h"

namespace gitclient {
namespace {

// Up to this many paths, both sides' diffs of each are read with the lists
// (beyond, only the selected change's).
constexpr std::size_t kDiffsForEveryPath = 16;

}  // namespace

void GitClientApp::drain_before_own_step() {
  if (watcher_ && watcher_->drain()) refresh_due_ = now_ + REFRESH_DELAY;
}

void GitClientApp::finish_paths(const Status& result, const std::vector<std::string>& paths) {
  if (!result.ok() || !state_.root || !read_paths_again(paths, false)) {
    finish(result);
    return;
  }
  state_.status_notice.reset();
  state_.status_error.reset();
}

bool GitClientApp::read_paths_again(const std::vector<std::string>& paths, bool keep_view) {
  if (!state_.root || state_.loading || !index_print_) return false;
  if (!state_.snapshot.conflicts.empty()) return false;
  if (!keep_view && watcher_) watcher_->own_index_written();
  ReadAgainRequest request;
  request.paths = paths;
  request.index_before = &*index_print_;
  // Every diff is known until a frame is drawn (the automation answers
  // with them): the diffs of every path read again are read then.
  request.every_diff = !diffs_partial_;
  if (paths.size() <= kDiffsForEveryPath) {
    for (const std::string& path : paths) {
      request.shown.push_back({path, true});
      request.shown.push_back({path, false});
    }
  }
  if (const ChangeEntry* entry = state_.selected_change())
    request.shown.push_back({entry->path, *state_.selected_area == ChangeArea::Staged});
  const ChangeLists before{state_.snapshot.staged, state_.snapshot.unstaged,
                           state_.snapshot.untracked};
  std::optional<ListsReadAgain> again = refresh_change_lists(*state_.root, before, request);
  if (!again) return false;
  index_print_ = std::move(again->index_print);
  // Nothing shown changed (a file saved as it was): the view stays as it
  // is, picked lines and an armed discard with it.
  if (keep_view && again->lists.staged == state_.snapshot.staged &&
      again->lists.unstaged == state_.snapshot.unstaged &&
      again->lists.untracked == state_.snapshot.untracked && same_diffs(*again)) {
    for (auto& [key, diff] : again->diffs) state_.diffs.try_emplace(key, std::move(diff));
    return true;
  }

  // What the user was looking at, to find it again.
  std::optional<std::pair<ChangeArea, std::string>> change;
  if (const ChangeEntry* entry = state_.selected_change())
    change = {*state_.selected_area, entry->path};
  const double diff_scroll = state_.diff_scroll;
  const double diff_hscroll = state_.diff_hscroll;

  state_.snapshot.staged = std::move(again->lists.staged);
  state_.snapshot.unstaged = std::move(again->lists.unstaged);
  state_.snapshot.untracked = std::move(again->lists.untracked);
  for (const std::string& path : again->paths) {
    for (const bool staged : {true, false}) {
      const FileDiffKey key{path, staged};
      state_.diffs.erase(key);
      std::erase(diffs_absent_, key);
    }
  }
  for (auto& [key, diff] : again->diffs) state_.diffs.insert_or_assign(key, std::move(diff));
  // Counts still being made for the old lists are made again for these.
  if (diffs_task_ || diffs_generation_ != snapshot_generation_) continue_loading();

  reset_change_view();
  if (keep_view && change) reselect_change(*change, diff_scroll, diff_hscroll);
  ensure_selected_diff();
  return true;
}

bool GitClientApp::same_diffs(const ListsReadAgain& again) const {
  for (const std::string& path : again.paths) {
    for (const bool staged : {true, false}) {
      const FileDiffKey key{path, staged};
      const auto before = state_.diffs.find(key);
      const auto now = again.diffs.find(key);
      if (now == again.diffs.end()) {
        // Not read now: the same only if it was not known either.
        if (before != state_.diffs.end()) return false;
        continue;
      }
      // One not held before is not shown either.
      if (before != state_.diffs.end() && *before->second.text != *now->second.text) return false;
    }
  }
  return true;
}

void GitClientApp::refresh_watched() {
  if (!watcher_) {
    refresh();
    return;
  }
  const WatchedChanges changes = watcher_->take_changes();
  if (!changes.other && (!changes.files.empty() || changes.index) && !remote_ && !commit_task_ &&
      read_paths_again(changes.files, true))
    return;
  refresh();
}

}  // namespace gitclient
