// The whole history in the window: the list starts from the snapshot's
// rows and grows by pages the "git-history" worker walks as the user
// scrolls near its end (End walks to the first commit, with a count); the
// selected commit's files and a file's diff come from the
// "git-commit-files" worker. The window's thread only collects results.
#include <algorithm>
#include <limits>

#include "app/git_client_app.h"
#include "draw/window.h"

namespace gitclient {
namespace {

// Catalogue key for the loading text while End walks the whole history; poll_history passes it to
// plural with the number of rows loaded so far.
constexpr std::string_view kHistoryLoading = "git-history-loading";

}  // namespace

// Lays the history list out again from the snapshot's commits and keeps those commits as the seed,
// so sync_history_seed can tell when they change. The builder from that layout is kept only when
// more pages may follow, for poll_history to hand to a new pager.
void GitClientApp::reset_history() {
  // A walk still running is stopped and left to end on its own: the window
  // never waits for it.
  if (history_pager_) {
    history_pager_->stop();
    // Moved to retired_pagers_ so the object lives until it reports ended; poll_history drops it
    // then.
    retired_pagers_.push_back(std::move(history_pager_));
  }
  HistoryBuilder builder;
  // An injected wall_clock_, when set, replaces system_seconds as the time history_from_commits
  // lays the rows out against.
  const int64_t now = wall_clock_ ? wall_clock_() : system_seconds();
  state_.history = history_from_commits(state_.snapshot.commits, now, builder);
  state_.history.date_format = date_format_;
  history_seed_ = state_.snapshot.commits;
  history_seeded_ = true;
  // The expanded commit and the load-all flag belong to the old list, so both are cleared.
  state_.expanded_commit.reset();
  state_.history_loading_all = false;
  // Fewer rows than a full window: the snapshot's walk has ended.
  state_.history.complete = state_.snapshot.commits.size() < HISTORY_WINDOW;
  // Reset first, so a complete list leaves no builder behind and poll_history starts no pager for
  // it.
  history_builder_.reset();
  if (!state_.history.complete) history_builder_ = std::move(builder);
}

void GitClientApp::sync_history_seed() {
  // Compares the whole commit vector, so any change in the snapshot's rows, or a first call before
  // any layout, rebuilds the list.
  if (!history_seeded_ || state_.snapshot.commits != history_seed_) reset_history();
}

bool GitClientApp::history_busy() const {
  return (history_pager_ && history_pager_->busy()) || (contents_job_ && contents_job_->busy());
}

// Only sets the flag. poll_history then asks the pager for every remaining page and clears the
// flag once the list is complete.
void GitClientApp::load_whole_history() {
  if (state_.history.complete) return;
  state_.history_loading_all = true;
  poll_history();
}

void GitClientApp::poll_history() {
  HistoryList& list = state_.history;
  // The snapshot's rows changed (a commit, a new reference, a refresh) or
  // were never laid out: start again from them.
  sync_history_seed();
  // Retired pagers are kept until they report ended, so a stopped walk is not destroyed while it
  // still runs.
  std::erase_if(retired_pagers_, [](const auto& pager) { return pager->ended(); });
  // A complete list has nothing left to load; without a repository root there is nothing to walk.
  if (list.complete || !state_.root) return;
  // The pager starts lazily from the builder reset_history kept. The builder is consumed either
  // way, so a failed start is not retried before the next reset.
  if (!history_pager_ && history_builder_) {
    auto pager = HistoryPager::start(*state_.root, std::move(*history_builder_));
    history_builder_.reset();
    if (!pager.ok()) return;
    history_pager_ = std::move(*pager);
  }
  if (!history_pager_) return;
  // Pages finished since the last poll are appended in order; the completeness checks below see
  // the list after these pages.
  for (HistoryPage& page : history_pager_->take_pages()) append_page(list, std::move(page));
  if (state_.history_loading_all) {
    // The largest size_t asks for every remaining commit.
    history_pager_->want(std::numeric_limits<std::size_t>::max());
    state_.history_loading_text = catalogue().plural(kHistoryLoading, list.size());
    if (list.complete) {
      state_.history_loading_all = false;
      // End first selected the last row loaded at that time; once all rows are in, the selection
      // moves to the true last commit.
      select_commit(list.size() - 1);
      state_.reveal_selection = true;
    }
    return;
  }
  // Near the end of what is loaded (in view or selected): the next page.
  const WindowFrame& f = frame();
  // reach counts rows up to the lower of the last row in view and the selection. For example, 200
  // loaded, view ending at 180 and selection 10 give reach 180; if HISTORY_PAGE were 100, 180 + 50
  // > 200, so the pager is asked for 300 rows.
  const std::size_t reach =
      std::max(f.history_list_drawn ? f.history_visible_end : 0, state_.selected_commit + 1);
  if (state_.screen == Screen::History && reach + HISTORY_PAGE / 2 > list.size())
    history_pager_->want(list.size() + HISTORY_PAGE);
  // Outside load-all no loading text shows.
  state_.history_loading_text.clear();
}

// Keeps state_.commit_contents in step with the selected commit. It resets the contents when the
// selection changes, asks the worker once for the file list, and takes the answers that arrived,
// dropping any for another commit or parent.
void GitClientApp::poll_commit_contents() {
  auto& contents = state_.commit_contents;
  const CommitInfo* commit = state_.root ? state_.selected_commit_info() : nullptr;
  if (commit == nullptr) {
    contents = AppState::CommitContentsState{};
    return;
  }
  // Only the history screen shows a commit's files: no worker reads them
  // (and none is waited for at exit) before it is opened.
  if (!contents_job_ && state_.screen != Screen::History) return;
  if (!contents_job_) {
    auto job = CommitContentsJob::start(*state_.root);
    if (!job.ok()) {
      contents.error = job.error().text();
      return;
    }
    contents_job_ = std::move(*job);
  }
  // A new selection clears everything, parent included, so the first parent is shown again.
  if (contents.commit_id != commit->id) {
    contents = AppState::CommitContentsState{};
    contents.commit_id = commit->id;
  }
  // One request per commit and parent: a loaded list, a pending request or an error each stop
  // further requests.
  if (!contents.files && !contents.loading && !contents.error) {
    contents.loading = true;
    // An empty path asks for the file list rather than one file's diff.
    contents_job_->ask(CommitContentsRequest{contents.commit_id, contents.parent, {}});
  }
  for (CommitContentsAnswer& answer : contents_job_->take_answers()) {
    const CommitContentsRequest& r = answer.request;
    // Answers for a commit or parent no longer shown are stale and skipped.
    if (r.commit_id != contents.commit_id || r.parent != contents.parent) continue;
    if (!answer.diff) {
      contents.loading = false;
      if (answer.files.ok()) {
        contents.files = *answer.files;
        // Only first-parent lists are cached, the same kind known_commit_files reads with parent
        // 0.
        if (r.parent == 0) commit_files_cache_[r.commit_id] = *answer.files;
      } else {
        contents.error = answer.files.error().text();
      }
    } else if (contents.selected_file && contents.files &&
               *contents.selected_file < contents.files->size() &&
               (*contents.files)[*contents.selected_file].path == r.path) {
      contents.diff_loading = false;
      // Only one file's diff is held at a time.
      contents.diff.clear();
      if (answer.diff->ok()) {
        contents.diff.emplace(FileDiffKey{r.path, true}, std::move(**answer.diff));
      } else {
        // A diff failure goes to the status line, not contents.error, so the file list stays
        // shown.
        state_.status_error = answer.diff->error().text();
      }
    }
  }
}

// Reads the first parent's file list on the calling thread and replaces the contents; no worker is
// involved.
void GitClientApp::load_commit_contents_now() {
  const CommitInfo* commit = state_.root ? state_.selected_commit_info() : nullptr;
  if (commit == nullptr) return;
  auto& contents = state_.commit_contents;
  contents = AppState::CommitContentsState{};
  contents.commit_id = commit->id;
  auto files = commit_files(*state_.root, commit->id, 0);
  if (files.ok()) {
    contents.files = std::move(*files);
  } else {
    contents.error = files.error().text();
  }
}

void GitClientApp::select_commit_file(std::size_t index) {
  auto& contents = state_.commit_contents;
  // Needs a loaded list, an index inside it and a running worker. The old diff is cleared and
  // diff_loading stays set until poll_commit_contents takes the answer.
  if (!contents.files || index >= contents.files->size() || !contents_job_) return;
  contents.selected_file = index;
  contents.diff.clear();
  contents.diff_scroll = 0;
  contents.diff_loading = true;
  contents_job_->ask(
      CommitContentsRequest{contents.commit_id, contents.parent, (*contents.files)[index].path});
}

void GitClientApp::show_commit_parent(std::size_t parent) {
  auto& contents = state_.commit_contents;
  // Switching parent drops the old parent's files and diff but keeps the commit id, so the poll
  // right after sends a request for the new pair.
  if (contents.parent == parent) return;
  const std::string id = contents.commit_id;
  contents = AppState::CommitContentsState{};
  contents.commit_id = id;
  contents.parent = parent;
  poll_commit_contents();
}

// Opens one file's diff in a commit at once, on the calling thread; returns nullopt on success or
// a message saying why not. Every lookup and read runs before the screen, selection or contents
// change, so a failure leaves the window as it was.
std::optional<std::string> GitClientApp::open_commit_file_now(const std::string& id,
                                                              const std::string& path,
                                                              std::size_t parent) {
  if (!state_.root) return "opening a commit's file requires a real repository";
  std::optional<std::size_t> row;
  // The snapshot's rows are tried first, then the loaded history; a commit in neither cannot be
  // selected.
  for (std::size_t i = 0; i < state_.snapshot.commits.size() && !row; ++i) {
    if (state_.snapshot.commits[i].id == id) row = i;
  }
  if (!row) row = history_row_of(state_.history, id);
  if (!row) return "commit is outside the current history window";
  auto files = commit_files(*state_.root, id, parent);
  if (!files.ok()) return files.error().text();
  const auto entry = std::find_if(files->begin(), files->end(),
                                  [&](const ChangeEntry& e) { return e.path == path; });
  if (entry == files->end()) return "the commit does not change " + path;
  auto diff = commit_file_diff(*state_.root, id, parent, path);
  if (!diff.ok()) return diff.error().text();
  set_screen(Screen::History);
  select_commit(*row);
  auto& contents = state_.commit_contents;
  contents = AppState::CommitContentsState{};
  contents.commit_id = id;
  contents.parent = parent;
  // The index is taken before files is moved from.
  contents.selected_file = static_cast<std::size_t>(entry - files->begin());
  contents.files = std::move(*files);
  // The same key form poll_commit_contents uses for the worker's answers.
  contents.diff.emplace(FileDiffKey{path, true}, std::move(*diff));
  return std::nullopt;
}

// Page, Home and End move the history selection. It returns false, so later handlers try the key,
// off the history screen, while the commit detail pane has the keys, with a command modifier, or
// on an empty list.
bool GitClientApp::handle_history_key(const shell::Event& event) {
  if (state_.screen != Screen::History || state_.key_pane == ScrollPane::CommitDetail) return false;
  sync_history_seed();
  if (event.modifiers.ctrl || event.modifiers.alt || event.modifiers.meta) return false;
  const std::size_t count = state_.history.size();
  if (count == 0) return false;
  const WindowFrame& f = frame();
  const double pitch = f.history_metrics.row_height + f.history_metrics.row_gap;
  // A page is as many rows as fit the drawn list, at least one. For example, a 400-unit list with
  // pitch 24 (20 high, 4 gap) gives 16 rows; before the list is drawn a page is one row.
  const std::size_t page =
      f.history_list_drawn && pitch > 0
          ? std::max<std::size_t>(static_cast<std::size_t>(f.history_list.height() / pitch), 1)
          : 1;
  // A selection past the end, left from a longer list, is clamped to the last row.
  const std::size_t current = std::min(state_.selected_commit, count - 1);
  switch (event.key) {
    case shell::Key::PageDown:
      select_commit(std::min(current + page, count - 1));
      break;
    case shell::Key::PageUp:
      // Compared first, so the unsigned subtraction never wraps.
      select_commit(current > page ? current - page : 0);
      break;
    case shell::Key::Home:
      select_commit(0);
      break;
    case shell::Key::End:
      select_commit(count - 1);
      // End selects the last loaded row, then starts loading the rest; poll_history moves the
      // selection to the final commit when done.
      load_whole_history();
      break;
    default:
      return false;
  }
  // The selected row comes into the list's view now (the next frame keeps it).
  if (f.history_list_drawn && pitch > 0) {
    // Scrolls just enough: a row above the view goes to its top, a row below to its bottom, then
    // the offset is clamped to the content. For example, pitch 24 and row 30 give top 720; with a
    // 400-unit view at scroll 200, 740 > 600, so scroll becomes 340.
    const double top = static_cast<double>(state_.selected_commit) * pitch;
    double scroll = state_.history_scroll;
    if (top < scroll) scroll = top;
    if (top + f.history_metrics.row_height > scroll + f.history_list.height())
      scroll = top + f.history_metrics.row_height - f.history_list.height();
    const double content = history_content_height(count, f.history_metrics);
    state_.history_scroll =
        std::clamp(scroll, 0.0, std::max(0.0, content - f.history_list.height()));
  }
  state_.reveal_selection = true;
  state_.scrolled_pane = ScrollPane::HistoryList;
  state_.pane_scrolled_at = now_;
  return true;
}

// Returns a pointer into commit_files_cache_, filling the entry with a first-parent read on a
// miss. Returns nullptr without a root or when the read fails.
const std::vector<ChangeEntry>* GitClientApp::known_commit_files(const std::string& id) const {
  if (!state_.root) return nullptr;
  if (const auto it = commit_files_cache_.find(id); it != commit_files_cache_.end())
    return &it->second;
  auto files = commit_files(*state_.root, id, 0, false);
  if (!files.ok()) return nullptr;
  return &commit_files_cache_.emplace(id, std::move(*files)).first->second;
}

}  // namespace gitclient
