// Following changes made by other programs: the repository watcher's events
// set a refresh a short delay after the last of them.
#include "app/git_client_app.h"
#include "app/status_texts.h"
#include "draw/window.h"

namespace gitclient {

int GitClientApp::wake_fd() {
  if (!watching_) {
    // Setting up inotify over a large working tree takes the processor for
    // a while: it waits until the first frame is on screen. The window asks
    // again after every frame.
    if (!frame_drawn_) {
      if (!watch_asked_at_) watch_asked_at_ = shell::Clock::now();
      return wake_set_fd(-1);
    }
    start_watching(watch_options_);
  }
  return wake_set_fd(watcher_ ? watcher_->fd() : -1);
}

int GitClientApp::wake_set_fd(int watched) {
  if (wake_set_ == nullptr) wake_set_ = WakeSet::make(task_wake_);
  if (wake_set_ == nullptr) return watched;  // no descriptor to spare: the watcher's alone
  wake_set_->follow(watched);
  return wake_set_->fd();
}

std::optional<shell::Clock::time_point> GitClientApp::next_wake() const {
  std::optional<shell::Clock::time_point> at = refresh_due_;
  // A window that has not drawn yet (not shown): a frame a little later,
  // after which the watcher starts.
  if (!watching_ && watch_asked_at_) {
    const shell::Clock::time_point fallback = *watch_asked_at_ + WATCH_START_FALLBACK;
    if (!at || fallback < *at) at = fallback;
  }
  // A frame when a scroll bar shown for a scroll step is to go.
  if (state_.scrolled_card) {
    const shell::Clock::time_point hide = state_.scrolled_at + SCROLL_BAR_LINGER;
    if (hide > now_ && (!at || hide < *at)) at = hide;
  }
  if (state_.scrolled_pane) {
    const shell::Clock::time_point hide = state_.pane_scrolled_at + SCROLL_BAR_LINGER;
    if (hide > now_ && (!at || hide < *at)) at = hide;
  }
  // Tooltips: a frame when the one the pointer waits for is due.
  if (const auto due = tooltip_wake(); due && (!at || *due < *at)) at = due;
  return at;
}

void GitClientApp::start_watching(WatchOptions options) {
  watching_ = true;
  watch_options_ = options;
  watcher_.reset();
  watched_root_ = state_.root;
  refresh_due_.reset();
  if (state_.root && !state_.no_repository) {
    watcher_ = RepositoryWatcher::start(*state_.root, watch_options_);
  }
}

void GitClientApp::follow_changes(shell::Clock::time_point now) {
  if (!watching_) return;
  // Another repository was opened: watch that one instead.
  if (state_.root != watched_root_) start_watching(watch_options_);
  if (!watcher_) return;
  if (watcher_->drain()) refresh_due_ = now + REFRESH_DELAY;
  if (watcher_->limit_reached() && !watch_limit_told_) {
    watch_limit_told_ = true;
    state_.status_notice = message(MSG_TEXT_TOO_MANY_FOLDERS_TO_WATCH_FOR);
  }
  if (!refresh_due_ || now < *refresh_due_) return;
  if (remote_ || commit_task_) {
    // A remote operation or a commit holds the repository; it reloads when
    // it ends.
    refresh_due_ = now + REFRESH_DELAY;
    return;
  }
  refresh_due_.reset();
  refresh_watched();
}

}  // namespace gitclient
