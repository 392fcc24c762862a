// Remote management from the window and from scripts: add, remove, rename
// and re-point remotes; the force push offered after a rejected push.
#include "app/git_client_app.h"
#include "app/status_texts.h"
#include "engine/remote_config_ops.h"
#include "support/utf8.h"

namespace gitclient {

// The four *_named operations share one pattern: they are silently skipped while a remote
// operation runs or no repository is open, finish() reports the result, and only a success sets a
// notice naming the remote.
void GitClientApp::add_remote_named(const std::string& name, const std::string& url) {
  if (remote_busy() || !state_.root) return;
  const Status added = add_remote(*state_.root, name, url);
  finish(added);
  if (added.ok())
    state_.status_notice = catalogue_.format(MSG_STATUS_ADDED_REMOTE, {{"name", name}});
}

void GitClientApp::remove_remote_named(const std::string& name) {
  if (remote_busy() || !state_.root) return;
  const Status removed = remove_remote(*state_.root, name);
  finish(removed);
  if (removed.ok())
    state_.status_notice = catalogue_.format(MSG_STATUS_REMOVED_REMOTE, {{"name", name}});
}

void GitClientApp::rename_remote_named(const std::string& name, const std::string& new_name) {
  if (remote_busy() || !state_.root) return;
  const Status renamed = rename_remote(*state_.root, name, new_name);
  finish(renamed);
  if (renamed.ok())
    state_.status_notice =
        catalogue_.format(MSG_STATUS_RENAMED_REMOTE, {{"name", name}, {"new_name", new_name}});
}

void GitClientApp::set_remote_url_named(const std::string& name, const std::string& url) {
  if (remote_busy() || !state_.root) return;
  const Status set = set_remote_url(*state_.root, name, url);
  finish(set);
  if (set.ok())
    state_.status_notice = catalogue_.format(MSG_STATUS_CHANGED_REMOTE_URL, {{"name", name}});
}

// Trimmed inputs are checked before anything runs. The inputs are cleared and focus dropped only
// when no error is on the status line after the call.
void GitClientApp::add_remote_from_inputs() {
  const std::string name(trim_whitespace(state_.remote_name_input.text()));
  const std::string url(trim_whitespace(state_.remote_url_input.text()));
  if (name.empty()) {
    state_.status_error = message(MSG_TEXT_REMOTE_NAME_IS_EMPTY);
    return;
  }
  if (url.empty()) {
    state_.status_error = message(MSG_TEXT_REMOTE_URL_IS_EMPTY);
    return;
  }
  add_remote_named(name, url);
  if (!state_.status_error) {
    state_.remote_name_input.set_text("");
    state_.remote_url_input.set_text("");
    set_focus(Focus::None);
  }
}

// Takes the new name from the remote-name input, which add_remote_from_inputs also uses.
void GitClientApp::rename_remote_from_input(const std::string& name) {
  const std::string new_name(trim_whitespace(state_.remote_name_input.text()));
  if (new_name.empty()) {
    state_.status_error = message(MSG_TEXT_TYPE_THE_REMOTE_NEW_NAME_IN);
    return;
  }
  rename_remote_named(name, new_name);
  if (!state_.status_error) {
    state_.remote_name_input.set_text("");
    set_focus(Focus::None);
  }
}

void GitClientApp::set_remote_url_from_input(const std::string& name) {
  const std::string url(trim_whitespace(state_.remote_url_input.text()));
  if (url.empty()) {
    state_.status_error = message(MSG_TEXT_TYPE_THE_REMOTE_NEW_URL_IN);
    return;
  }
  set_remote_url_named(name, url);
  if (!state_.status_error) {
    state_.remote_url_input.set_text("");
    set_focus(Focus::None);
  }
}

// Needs two presses. The first press arms the confirmation for this remote; a second press on the
// same remote removes it. A press on a different remote re-arms for that one instead.
void GitClientApp::press_remove_remote(const std::string& name) {
  if (state_.pending.is_remove_remote(name)) {
    state_.pending = PendingConfirmation::none();
    remove_remote_named(name);
  } else {
    state_.pending = PendingConfirmation::remove_remote(name);
  }
}

// Acts only while a force push is offered, and needs two presses: the first arms, the second
// starts. A refusal text returned by start_remote is shown as the status error.
void GitClientApp::press_force_push() {
  if (!state_.force_push_offered) return;
  if (!state_.pending.is_force_push()) {
    state_.pending = PendingConfirmation::force_push(*state_.force_push_offered);
    return;
  }
  state_.pending = PendingConfirmation::none();
  const std::string remote = *state_.force_push_offered;
  if (auto refused = start_remote(RemoteKind::ForcePush, remote, std::nullopt)) {
    state_.status_error = std::move(*refused);
  }
}

}  // namespace gitclient
