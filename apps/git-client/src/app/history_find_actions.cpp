// Finding things in the history: the search box filters the history list as
// the user types (each text searched on a worker, the previous search
// cancelled), "History of this file" narrows it to the commits that changed
// one file (renames followed) with the file's diff in each, and "Blame"
// reaches a commit's file. Scripts get the same on the spot.
#include <algorithm>
#include <utility>

#include "app/git_client_app.h"
#include "draw/window.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// Catalogue keys; all but the title key are read once by init_history_find, while the title key is
// formatted per file by file_filter with a "path" argument.
constexpr std::string_view MSG_SEARCH_NAME = "git-history-search-name";
constexpr std::string_view MSG_SEARCH_PLACEHOLDER = "git-history-search-placeholder";
constexpr std::string_view MSG_SEARCH_KEY = "git-key-find";
constexpr std::string_view MSG_SEARCHING = "git-history-searching";
constexpr std::string_view MSG_NO_MATCH = "git-history-no-match";
constexpr std::string_view MSG_FILE_HISTORY = "git-file-history";
constexpr std::string_view MSG_FILE_HISTORY_NAME = "git-file-history-name";
constexpr std::string_view MSG_FILE_HISTORY_TITLE = "git-file-history-title";
constexpr std::string_view MSG_FILE_HISTORY_CLOSE = "git-file-history-close";
constexpr std::string_view MSG_BLAME_BUTTON = "git-blame-button";
constexpr std::string_view MSG_BLAME_BUTTON_NAME = "git-blame-button-name";

using shell::Key;

// Shift is deliberately not tested here: callers check it themselves, so Ctrl+F and Ctrl+Shift+H
// can be told apart.
bool is_command(const shell::Event& e) {
  return e.modifiers.ctrl && !e.modifiers.alt && !e.modifiers.meta;
}

bool is_letter(const shell::Event& e, char lower) {
  // `lower` must be an ASCII lowercase letter; for 'f' this gives 'F', so the letter matches with
  // Shift or Caps Lock, and Key::None with one-character text limits it to typed characters rather
  // than named keys.
  const char upper = static_cast<char>(lower - 'a' + 'A');
  return e.key == Key::None && e.text.size() == 1 && (e.text[0] == lower || e.text[0] == upper);
}

// Shows `found` in `filter`, keeping the commit selected in the history
// selected in the narrowed list when it is there.
void show_found(HistoryFilterView& filter, FoundHistory found, const CommitInfo* selected,
                const RelativeDateFormat* dates, int64_t now_seconds) {
  // Dates are localized while the commits are still mutable, before they are moved into the shared
  // const list below.
  localize_commit_dates(found.commits, dates, now_seconds);
  filter.loading = false;
  filter.error.reset();
  filter.scroll = 0;
  // The selection is cleared first, so if the previously selected commit is not among the results
  // nothing is selected; if it is found third, the index becomes 2.
  filter.selected.reset();
  if (selected != nullptr) {
    const auto it = std::find_if(found.commits.begin(), found.commits.end(),
                                 [&](const CommitInfo& c) { return c.id == selected->id; });
    if (it != found.commits.end())
      filter.selected = static_cast<std::size_t>(it - found.commits.begin());
  }
  filter.found = std::make_shared<const FoundHistory>(std::move(found));
}

}  // namespace

void GitClientApp::init_history_find() {
  HistoryFindTexts& t = state_.find_texts;
  // The texts are filled before the search input is built, because its label and placeholder are
  // read from them.
  t.search_name = message(MSG_SEARCH_NAME);
  t.search_placeholder = message(MSG_SEARCH_PLACEHOLDER);
  t.search_key = message(MSG_SEARCH_KEY);
  t.searching = message(MSG_SEARCHING);
  t.no_match = message(MSG_NO_MATCH);
  t.file_history = message(MSG_FILE_HISTORY);
  t.file_history_name = message(MSG_FILE_HISTORY_NAME);
  t.blame = message(MSG_BLAME_BUTTON);
  t.blame_name = message(MSG_BLAME_BUTTON_NAME);
  t.close_file_history = message(MSG_FILE_HISTORY_CLOSE);
  state_.history_search_input = shell::TextInput::local()
                                    .with_id(std::string(ID_HISTORY_SEARCH))
                                    .with_label(t.search_name)
                                    .with_placeholder(t.search_placeholder)
                                    .with_radius(6);
}

namespace {

// A running search or file history is told to stop and kept until it ends:
// the window never waits for it.
void retire(std::unique_ptr<BackgroundTask<FoundHistory>>& task,
            std::vector<std::unique_ptr<BackgroundTask<FoundHistory>>>& retired) {
  // Having no running task is allowed and does nothing.
  if (!task) return;
  task->cancel();
  // Moving the task leaves `task` empty so a new one can start; poll_history_find drops retired
  // tasks once their outcome arrives, and that outcome is discarded.
  retired.push_back(std::move(task));
}

}  // namespace

void GitClientApp::start_history_search(const std::string& query) {
  // The untrimmed query is recorded so poll_history_find compares it with the box text exactly and
  // does not restart every frame; adding a trailing space still starts a new search for the same
  // needle.
  retire(find_task_, retired_find_tasks_);
  searched_text_ = query;
  const std::string needle(trim_whitespace(query));
  auto& filter = state_.history_filter;
  if (needle.empty()) {
    // An empty needle clears only a Search filter; a file's history stays shown.
    if (filter && filter->kind == HistoryFilterKind::Search) filter.reset();
    return;
  }
  // Without a repository nothing starts, but searched_text_ is already updated, so this is not
  // retried each frame.
  if (!state_.root) return;
  // The previous answer stays shown until the new one is in.
  if (!filter || filter->kind != HistoryFilterKind::Search) filter = HistoryFilterView{};
  filter->query = needle;
  filter->loading = true;
  filter->error.reset();
  const std::string root = *state_.root;
  auto task = BackgroundTask<FoundHistory>::start(
      [root, needle](const std::atomic<bool>& cancel) {
        return find_in_history(root, needle, &cancel);
      },
      task_wake_);
  // If the task cannot start, the error is shown in the filter and find_task_ stays empty, so
  // polling has nothing to wait for.
  if (!task) {
    filter->loading = false;
    filter->error = task.error().text();
    return;
  }
  find_task_ = std::move(*task);
}

// Runs the search synchronously on the calling thread; it returns error text, or nullopt on
// success or when the query is empty.
std::optional<std::string> GitClientApp::search_history_now(const std::string& query) {
  if (!state_.root) return "searching the history requires a real repository";
  retire(find_task_, retired_find_tasks_);
  set_screen(Screen::History);
  state_.history_search_input.set_text(query);
  // The text is read back from the input rather than taken from `query`, so the next poll sees no
  // difference and does not start a second, background search.
  searched_text_ = state_.history_search_input.text();
  const std::string needle(trim_whitespace(searched_text_));
  if (needle.empty()) {
    state_.history_filter.reset();
    return std::nullopt;
  }
  auto found = find_in_history(*state_.root, needle);
  if (!found.ok()) return found.error().text();
  HistoryFilterView filter;
  filter.query = needle;
  // The commit currently selected in the history stays selected in the results if they contain it.
  show_found(filter, std::move(*found), state_.selected_commit_info(), date_format_.get(),
             wall_clock_());
  state_.history_filter = std::move(filter);
  return std::nullopt;
}

namespace {

// return_screen records the screen the user came from, so close_history_filter can go back there.
HistoryFilterView file_filter(const std::string& path, const std::string& revision, Screen from,
                              const shell::I18nManager& catalogue) {
  HistoryFilterView filter;
  filter.kind = HistoryFilterKind::File;
  filter.query = path;
  filter.revision = revision;
  filter.return_screen = from;
  filter.title = catalogue.format(MSG_FILE_HISTORY_TITLE, {{"path", path}});
  return filter;
}

}  // namespace

void GitClientApp::start_file_history(const std::string& path, const std::string& revision) {
  if (!state_.root) return;
  retire(find_task_, retired_find_tasks_);
  // Pending ids from an earlier filter are dropped so they do not page or select on behalf of the
  // new file history.
  found_pending_id_.reset();
  found_pending_file_.reset();
  // state_.screen is read here before set_screen below, so the filter records the screen the user
  // came from rather than History.
  state_.history_filter = file_filter(path, revision, state_.screen, catalogue_);
  state_.history_filter->loading = true;
  state_.history_search_input.clear();
  // The box and searched_text_ are cleared together so they stay equal, and polling does not start
  // a search that would replace the file history.
  searched_text_.clear();
  set_screen(Screen::History);
  const std::string root = *state_.root;
  auto task = BackgroundTask<FoundHistory>::start(
      [root, path, revision](const std::atomic<bool>& cancel) {
        return find_file_history(root, path, revision, &cancel);
      },
      task_wake_);
  if (!task) {
    state_.history_filter->loading = false;
    state_.history_filter->error = task.error().text();
    return;
  }
  find_task_ = std::move(*task);
}

std::optional<std::string> GitClientApp::file_history_now(const std::string& path,
                                                          const std::string& revision) {
  if (!state_.root) return "a file's history requires a real repository";
  retire(find_task_, retired_find_tasks_);
  found_pending_id_.reset();
  found_pending_file_.reset();
  auto found = find_file_history(*state_.root, path, revision);
  if (!found.ok()) return found.error().text();
  // The current screen is captured before set_screen switches to History, for the same reason as
  // in start_file_history.
  const Screen from = state_.screen;
  state_.history_search_input.clear();
  searched_text_.clear();
  set_screen(Screen::History);
  HistoryFilterView filter = file_filter(path, revision, from, catalogue_);
  show_found(filter, std::move(*found), nullptr, date_format_.get(), wall_clock_());
  state_.history_filter = std::move(filter);
  // The newest change of the file is shown at once.
  const FoundHistory& shown = *state_.history_filter->found;
  if (!shown.commits.empty()) {
    state_.history_filter->selected = 0;
    // The row is only selected once the commit's file has opened; otherwise row 0 is marked as
    // selected without moving the main history.
    if (open_commit_file_now(shown.commits[0].id, shown.paths[0], 0)) select_found(0);
  }
  return std::nullopt;
}

void GitClientApp::close_history_filter() {
  retire(find_task_, retired_find_tasks_);
  found_pending_id_.reset();
  found_pending_file_.reset();
  if (!state_.history_filter) {
    state_.history_search_input.clear();
    searched_text_.clear();
    return;
  }
  // The kind and return screen are read before reset, because reset destroys the filter.
  const bool file = state_.history_filter->kind == HistoryFilterKind::File;
  const Screen back = state_.history_filter->return_screen;
  state_.history_filter.reset();
  // Only a search clears the box; a file history's box was already emptied when it started.
  if (!file) {
    state_.history_search_input.clear();
    searched_text_.clear();
  }
  // A file history opened from the History screen needs no screen change.
  if (file && back != Screen::History) set_screen(back);
  // The commit selected meanwhile comes into the whole list's view.
  state_.reveal_selection = true;
}

// Keeps the narrowed list and the main history in step; out-of-range rows and a missing filter or
// result are ignored.
void GitClientApp::select_found(std::size_t row) {
  auto& filter = state_.history_filter;
  if (!filter || !filter->found || row >= filter->found->commits.size()) return;
  filter->selected = row;
  const CommitInfo& commit = filter->found->commits[row];
  found_pending_file_.reset();
  sync_history_seed();
  // If the commit is among the loaded rows it is selected now; otherwise its id stays pending and
  // poll_history_find asks for pages until it arrives.
  if (const auto at = history_row_of(state_.history, commit.id)) {
    select_commit(*at);
    found_pending_id_.reset();
  } else {
    found_pending_id_ = commit.id;  // its page is asked for
  }
  // For a file history, the commit and that file's path are remembered so poll_history_find opens
  // the file's diff once the commit's files are loaded.
  if (filter->kind == HistoryFilterKind::File && row < filter->found->paths.size())
    found_pending_file_ = std::make_pair(commit.id, filter->found->paths[row]);
  // The row comes into the narrowed list's view.
  const HistoryFindFrame& f = frame().history_find;
  const double pitch = f.metrics.row_height + f.metrics.row_gap;
  if (f.list_drawn && pitch > 0) {
    // Minimal scroll: with a row height of 20 and a gap of 4 the pitch is 24; row 10 has its top
    // at 240, and a 100-high list at scroll 0 becomes 240+20-100=160, putting the row at the
    // bottom edge.
    const double top = static_cast<double>(row) * pitch;
    if (top < filter->scroll) filter->scroll = top;
    if (top + f.metrics.row_height > filter->scroll + f.list.height())
      filter->scroll = top + f.metrics.row_height - f.list.height();
    filter->scroll = std::max(filter->scroll, 0.0);
  }
}

void GitClientApp::poll_history_find() {
  // An outcome, whether success or error, means the retired task has ended and it is dropped;
  // tasks still running are kept.
  std::erase_if(retired_find_tasks_, [](const auto& task) { return task->take_outcome(); });
  auto& filter = state_.history_filter;
  const bool file = filter && filter->kind == HistoryFilterKind::File;
  // The search box's text changed: search again.
  if (!file && state_.history_search_input.text() != searched_text_)
    start_history_search(state_.history_search_input.text());
  if (find_task_) {
    if (std::optional<Result<FoundHistory>> outcome = find_task_->take_outcome()) {
      // The task is cleared before its result is used, so a new search started from here is not
      // lost.
      find_task_.reset();
      // If the filter was closed meanwhile, the result, or its error, is dropped.
      if (filter && outcome->ok()) {
        show_found(
            *filter, std::move(*outcome).value(),
            filter->kind == HistoryFilterKind::Search ? state_.selected_commit_info() : nullptr,
            date_format_.get(), wall_clock_());
        // A file's history shows its newest change at once.
        if (filter->kind == HistoryFilterKind::File && !filter->found->commits.empty())
          select_found(0);
      } else if (filter) {
        filter->loading = false;
        filter->error = outcome->error().text();
      }
    }
  }
  // A found commit past the rows loaded: pages are asked for until it is in.
  if (found_pending_id_) {
    sync_history_seed();
    // Each poll retries until the commit is loaded, the history is complete, or the repository is
    // gone; when it gives up, the pending file is dropped too because it depends on that commit.
    if (const auto row = history_row_of(state_.history, *found_pending_id_)) {
      select_commit(*row);
      state_.reveal_selection = true;
      found_pending_id_.reset();
    } else if (state_.history.complete || !state_.root) {
      found_pending_id_.reset();
      found_pending_file_.reset();
    } else if (history_pager_) {
      // Asks for one page beyond the rows loaded so far, and this repeats each poll until the
      // commit is found.
      history_pager_->want(state_.history.size() + HISTORY_PAGE);
    }
  }
  // A file's history: that file's diff once the commit's files are in.
  if (found_pending_file_ && !found_pending_id_) {
    const CommitInfo* commit = state_.selected_commit_info();
    const auto& contents = state_.commit_contents;
    // If the selection has moved to another commit, the pending file is abandoned.
    if (commit == nullptr || commit->id != found_pending_file_->first) {
      found_pending_file_.reset();
    } else if (contents.commit_id == commit->id && (contents.files || contents.error)) {
      if (contents.files) {
        const auto& files = *contents.files;
        const auto it = std::find_if(files.begin(), files.end(), [&](const ChangeEntry& e) {
          return e.path == found_pending_file_->second;
        });
        if (it != files.end()) select_commit_file(static_cast<std::size_t>(it - files.begin()));
      }
      found_pending_file_.reset();
    }
  }
}

// Returns true when the key was consumed; nothing is handled without a repository or while an
// overlay is open.
bool GitClientApp::handle_history_find_key(const shell::Event& event) {
  if (state_.no_repository || !state_.root || state_.overlay != Overlay::None) return false;
  const bool command = is_command(event);
  // Ctrl+F: the search box (in place of a file's history).
  if (command && !event.modifiers.shift && is_letter(event, 'f') &&
      state_.screen == Screen::History) {
    // Search and file history share history_filter, so an open file history is closed before
    // focusing the box.
    if (state_.history_filter && state_.history_filter->kind == HistoryFilterKind::File)
      close_history_filter();
    set_focus(Focus::HistorySearch);
    state_.history_search_input.select_all();
    return true;
  }
  // Ctrl+Shift+H: "History of this file".
  if (command && event.modifiers.shift && is_letter(event, 'h') &&
      state_.screen != Screen::Branches && focused_input() == nullptr) {
    file_history_of_selection();
    return true;
  }
  // Ctrl+B on the history screen: blame the commit's file shown.
  if (command && !event.modifiers.shift && is_letter(event, 'b') &&
      state_.screen == Screen::History && focused_input() == nullptr) {
    blame_selected_commit_file();
    return true;
  }
  if (state_.screen != Screen::History) return false;
  auto& filter = state_.history_filter;
  const bool in_box = state_.focus == Focus::HistorySearch;
  // Another text input has focus, so the key belongs to it.
  if (!in_box && focused_input() != nullptr) return false;
  // Escape closes any filter; from the box it also leaves the box, even when nothing was filtered.
  if (event.key == Key::Escape && (in_box || filter)) {
    close_history_filter();
    if (in_box) set_focus(Focus::None);
    return true;
  }
  const FoundHistory* found = filter && filter->found ? filter->found.get() : nullptr;
  const std::size_t count = found != nullptr ? found->commits.size() : 0;
  const HistoryFindFrame& f = frame().history_find;
  if (in_box && event.key == Key::Enter) {
    // Enter in the box commits to the highlighted row, or to the first one if none is highlighted.
    if (count > 0) select_found(filter->selected.value_or(0));
    set_focus(Focus::None);
    return true;
  }
  // Navigation needs drawn results, and keys with modifiers are left to other handlers.
  if (count == 0 || !f.list_drawn || command || event.modifiers.alt || event.modifiers.meta)
    return false;
  // While the commit detail pane holds the keys, the arrows scroll it instead.
  if (!in_box && state_.key_pane == ScrollPane::CommitDetail) return false;
  const double pitch = f.metrics.row_height + f.metrics.row_gap;
  const std::size_t page =
      pitch > 0 ? std::max<std::size_t>(static_cast<std::size_t>(f.list.height() / pitch), 1) : 1;
  // The index is clamped to the last row in case the stored selection exceeds the results.
  const std::size_t current = std::min(filter->selected.value_or(0), count - 1);
  const bool none = !filter->selected;
  switch (event.key) {
    case Key::ArrowDown:
      // With nothing selected, Down picks the first row rather than the second.
      select_found(none ? 0 : std::min(current + 1, count - 1));
      return true;
    case Key::ArrowUp:
      select_found(current > 0 ? current - 1 : 0);
      return true;
    case Key::PageDown:
      // Page, Home and End are left to the text input while it has focus.
      if (in_box) return false;
      select_found(std::min(current + page, count - 1));
      return true;
    case Key::PageUp:
      if (in_box) return false;
      select_found(current > page ? current - page : 0);
      return true;
    case Key::Home:
      if (in_box) return false;
      select_found(0);
      return true;
    case Key::End:
      if (in_box) return false;
      select_found(count - 1);
      return true;
    default:
      return false;
  }
}

bool GitClientApp::click_history_find(shell::Point p) {
  const WindowFrame& f = frame();
  // The file-tool buttons are checked before the screen test, so they work on any screen.
  if (f.file_tools.file_history.contains(p)) {
    start_file_history(f.file_tools.path, f.file_tools.revision);
    return true;
  }
  if (f.file_tools.blame.contains(p)) {
    // An empty revision blames the selected working-tree change; otherwise the commit's file is
    // blamed.
    if (f.file_tools.revision.empty()) {
      blame_selected_change();
    } else {
      blame_selected_commit_file();
    }
    return true;
  }
  if (state_.screen != Screen::History) return false;
  const HistoryFindFrame& h = f.history_find;
  if (h.close_button.contains(p)) {
    close_history_filter();
    return true;
  }
  // A click inside the list that hits no row, such as a gap, is still consumed.
  if (!h.list_drawn || !h.list.contains(p)) return false;
  for (std::size_t i = 0; i < h.rows.size(); ++i) {
    if (h.rows[i].contains(p)) {
      select_found(i);
      break;
    }
  }
  return true;
}

bool GitClientApp::wheel_history_find(double delta, shell::Point at) {
  if (state_.screen != Screen::History || !state_.history_filter) return false;
  const HistoryFindFrame& h = frame().history_find;
  if (!h.list_drawn || !h.list.contains(at)) return false;
  // With content 500 high in a 200-high list the limit is 300; a positive delta moves the scroll
  // toward the top.
  const double limit = std::max(0.0, h.content_height - h.list.height());
  state_.history_filter->scroll = std::clamp(state_.history_filter->scroll - delta, 0.0, limit);
  return true;
}

void GitClientApp::file_history_of_selection() {
  if (state_.screen == Screen::Changes) {
    const ChangeEntry* entry = state_.selected_change();
    // Submodules and files that are added or untracked are skipped; a renamed entry is followed
    // under its old path.
    if (entry == nullptr || !entry->submodule.empty() || entry->kind == ChangeKind::Added ||
        entry->kind == ChangeKind::Untracked) {
      return;
    }
    start_file_history(entry->old_path.value_or(entry->path), "");
    return;
  }
  const auto& contents = state_.commit_contents;
  if (!contents.files || !contents.selected_file ||
      *contents.selected_file >= contents.files->size())
    return;
  // Outside the Changes screen, the history is for the file selected in the shown commit, taken at
  // that commit.
  start_file_history((*contents.files)[*contents.selected_file].path, contents.commit_id);
}

void GitClientApp::blame_selected_commit_file() {
  const auto& contents = state_.commit_contents;
  if (!contents.files || !contents.selected_file ||
      *contents.selected_file >= contents.files->size())
    return;
  const ChangeEntry& file = (*contents.files)[*contents.selected_file];
  // Deleted files and submodules are not blamed.
  if (file.kind == ChangeKind::Deleted || !file.submodule.empty()) return;
  start_blame(file.path, contents.commit_id);
  // Set right after start_blame is called, whatever start_blame did.
  blame_return_history_ = true;
}

}  // namespace gitclient
