// Blame in place of the diff: worked out on a worker for the window (the
// panel says so meanwhile) or on the spot for a script, closed with its
// button or Escape; a group of lines opens its commit in the history.
#include <algorithm>
#include <chrono>
#include <utility>

#include "app/git_client_app.h"

namespace gitclient {
namespace {

// After a group's author, date and summary in its accessible name.
constexpr std::string_view MSG_BLAME_ONE_LINE = "git-blame-one-line";
constexpr std::string_view MSG_BLAME_LINES = "git-blame-lines";

int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void GitClientApp::open_blame_view(const std::string& path, const std::string& revision) {
  blame_return_history_ = false;  // set again by a blame from the history
  BlameViewState view;
  view.path = path;
  view.revision = revision.empty() ? "HEAD" : revision;
  view.texts.loading = catalogue_.format(MSG_BLAME_LOADING, {{"path", path}});
  view.texts.close = message(MSG_BLAME_CLOSE);
  view.texts.one_line = message(MSG_BLAME_ONE_LINE);
  view.texts.lines = message(MSG_BLAME_LINES);
  view.now_seconds = seconds_now();
  view.date_format = date_format_;
  state_.blame_view = std::move(view);
  state_.diff_scroll = 0;
  set_screen(Screen::Changes);
}

void GitClientApp::start_blame(const std::string& path, const std::string& revision) {
  if (!state_.root) return;
  open_blame_view(path, revision);
  const std::string root = *state_.root;
  const std::string rev = state_.blame_view->revision;
  auto task = BackgroundTask<BlameResult>::start(
      [root, path, rev](const std::atomic<bool>& cancel) {
        return blame_file(root, path, rev, &cancel);
      },
      task_wake_);
  if (!task) {
    state_.blame_view.reset();
    state_.status_error = task.error().text();
    return;
  }
  blame_task_ = std::move(*task);
}

namespace {

void show_blame(BlameViewState& view, BlameResult result, const shell::I18nManager& catalogue,
                std::string_view title_key) {
  auto blame = std::make_shared<const BlameResult>(std::move(result));
  view.texts.title =
      catalogue.format(title_key, {{"path", view.path}, {"commit", blame->commit_id.substr(0, 7)}});
  view.lines = split_lines(blame->content);
  view.blame = std::move(blame);
}

}  // namespace

void GitClientApp::poll_blame() {
  if (!blame_task_) return;
  std::optional<Result<BlameResult>> outcome = blame_task_->take_outcome();
  if (!outcome) return;
  blame_task_.reset();
  if (!state_.blame_view) return;  // closed meanwhile
  if (!outcome->ok()) {
    state_.blame_view.reset();
    state_.status_error = outcome->error().text();
    return;
  }
  show_blame(*state_.blame_view, std::move(*outcome).value(), catalogue_, MSG_BLAME_TITLE);
}

std::optional<std::string> GitClientApp::blame_now(const std::string& path,
                                                   const std::string& revision) {
  blame_task_.reset();
  open_blame_view(path, revision);
  auto result = blame_file(*state_.root, path, state_.blame_view->revision);
  if (!result.ok()) {
    state_.blame_view.reset();
    return result.error().text();
  }
  show_blame(*state_.blame_view, std::move(result).value(), catalogue_, MSG_BLAME_TITLE);
  return std::nullopt;
}

void GitClientApp::close_blame() {
  blame_task_.reset();
  state_.blame_view.reset();
  state_.diff_scroll = 0;
  if (std::exchange(blame_return_history_, false)) set_screen(Screen::History);
}

void GitClientApp::open_blame_group(std::size_t group) {
  if (!state_.blame_view || !state_.blame_view->blame) return;
  const BlameResult& blame = *state_.blame_view->blame;
  if (group >= blame.groups.size()) return;
  const std::string& id = blame.groups[group].commit_id;
  const auto& commits = state_.snapshot.commits;
  const auto it =
      std::find_if(commits.begin(), commits.end(), [&](const CommitInfo& c) { return c.id == id; });
  // Rows of the history's later pages are opened as well.
  const std::optional<std::size_t> row = it != commits.end()
                                             ? std::optional<std::size_t>(it - commits.begin())
                                             : history_row_of(state_.history, id);
  if (!row) {
    state_.status_error = catalogue_.format(MSG_BLAME_NOT_LISTED, {{"commit", id.substr(0, 7)}});
    return;
  }
  set_screen(Screen::History);
  select_commit(*row);
  state_.reveal_selection = true;
}

// The selected change's file as it is in HEAD; nothing for a file HEAD
// does not have (new, untracked) or a submodule.
void GitClientApp::blame_selected_change() {
  const ChangeEntry* entry = state_.selected_change();
  if (entry == nullptr || !entry->submodule.empty() || entry->kind == ChangeKind::Added ||
      entry->kind == ChangeKind::Untracked) {
    return;
  }
  start_blame(entry->old_path.value_or(entry->path), "HEAD");
}

}  // namespace gitclient
