// Window prompts: the sign-in band (an HTTP server's user name and password
// or token) and the SSH key passphrase band. Each shows after a remote
// operation stopped for want of it; submitting runs the operation again with
// what was entered, Cancel ends it with a message. The secrets leave the
// fields at once (which wipe their buffers) and travel only in the next
// run's job, which wipes them when it ends.
#include "app/git_client_app.h"
#include "draw/window.h"

namespace gitclient {

namespace {

// The status lines of the window prompts ({origin}, {path}).
constexpr std::string_view MSG_USER_NAME_NEEDED = "git-status-sign-in-user-name-needed";
constexpr std::string_view MSG_PASSPHRASE_NEEDED = "git-status-passphrase-needed";
constexpr std::string_view MSG_SIGN_IN_CANCELLED = "git-status-sign-in-cancelled";
constexpr std::string_view MSG_PASSPHRASE_NOT_GIVEN = "git-status-passphrase-not-given";

}  // namespace

// Drops both bands, the saved credential request and the fields' text. Focus moves to None only
// when it sits on one of the band's fields, so focus elsewhere stays.
void GitClientApp::hide_prompts() {
  state_.sign_in_prompt.reset();
  state_.passphrase_prompt.reset();
  sign_in_request_.reset();
  state_.sign_in_user_input.clear();
  state_.sign_in_password_input.clear();
  state_.passphrase_input.clear();
  state_.sign_in_remember = false;
  if (state_.focus == Focus::SignInUser || state_.focus == Focus::SignInPassword ||
      state_.focus == Focus::SignInRemember || state_.focus == Focus::Passphrase) {
    set_focus(Focus::None);
  }
}

void GitClientApp::show_prompt(const ReceiveResult& received) {
  // Hiding first means at most one band shows, and a stale request never survives into a new
  // prompt.
  hide_prompts();
  // Only a held remote operation that ended in failure shows a band.
  if (!remote_ || remote_->outcome != RemoteOperation::Outcome::Failure) return;
  // The kind, remote name and prune flag are kept so that submitting can run the very same
  // operation again.
  prompt_kind_ = remote_->kind;
  prompt_remote_ = remote_->remote_name;
  prompt_prune_ = remote_->prune;
  // When both credentials and a passphrase were asked for, the sign-in band wins.
  if (received.credentials) {
    const CredentialRequest& request = *received.credentials;
    sign_in_request_ = request;
    state_.sign_in_prompt = SignInPrompt{credential_request_origin(request), request.refused};
    state_.sign_in_user_input.set_text(request.username);
    // With a user name already filled in from the request, the cursor goes straight to the
    // password field.
    set_focus(request.username.empty() ? Focus::SignInUser : Focus::SignInPassword);
  } else if (received.passphrase) {
    state_.passphrase_prompt =
        PassphrasePrompt{received.passphrase->key_path, received.passphrase->refused};
    set_focus(Focus::Passphrase);
  }
}

void GitClientApp::submit_sign_in() {
  // Does nothing unless a sign-in band and its request are held and remote_ is empty.
  if (!state_.sign_in_prompt || !sign_in_request_ || remote_) return;
  // Only the user name is required; an empty password or token is sent as entered.
  if (state_.sign_in_user_input.text().empty()) {
    state_.status_error = message(MSG_USER_NAME_NEEDED);
    set_focus(Focus::SignInUser);
    return;
  }
  EnteredCredentials entered;
  entered.protocol = sign_in_request_->protocol;
  entered.host = sign_in_request_->host;
  entered.path = sign_in_request_->path;
  entered.username = SecretString(state_.sign_in_user_input.text());
  entered.password = SecretString(state_.sign_in_password_input.text());
  entered.remember = state_.sign_in_remember;
  // The credentials are parked in next_credentials_ before start_remote so that the new run picks
  // them up.
  next_credentials_ = std::move(entered);
  // start_remote hides the band and wipes its fields.
  if (auto refused = start_remote(prompt_kind_, prompt_remote_, std::nullopt, prompt_prune_)) {
    // When start_remote refuses, the parked credentials are dropped at once so they can't reach a
    // later, unrelated run.
    next_credentials_.reset();
    state_.status_error = std::move(*refused);
  }
}

void GitClientApp::cancel_sign_in() {
  if (!state_.sign_in_prompt) return;
  // The origin is copied before hide_prompts resets the prompt it lives in.
  const std::string origin = state_.sign_in_prompt->origin;
  hide_prompts();
  // The notice is cleared so that the cancel message is the only status shown.
  state_.status_notice.reset();
  state_.status_error = catalogue_.format(MSG_SIGN_IN_CANCELLED, {{"origin", origin}});
}

void GitClientApp::submit_passphrase() {
  if (!state_.passphrase_prompt || remote_) return;
  if (state_.passphrase_input.text().empty()) {
    state_.status_error = message(MSG_PASSPHRASE_NEEDED);
    set_focus(Focus::Passphrase);
    return;
  }
  // The passphrase is paired with the key path it was asked for.
  next_passphrase_ = EnteredPassphrase{state_.passphrase_prompt->key_path,
                                       SecretString(state_.passphrase_input.text())};
  if (auto refused = start_remote(prompt_kind_, prompt_remote_, std::nullopt, prompt_prune_)) {
    next_passphrase_.reset();
    state_.status_error = std::move(*refused);
  }
}

void GitClientApp::cancel_passphrase() {
  if (!state_.passphrase_prompt) return;
  // Copied before hide_prompts resets the prompt that holds it.
  const std::string key = state_.passphrase_prompt->key_path;
  hide_prompts();
  state_.status_notice.reset();
  state_.status_error = catalogue_.format(MSG_PASSPHRASE_NOT_GIVEN, {{"path", key}});
}

bool GitClientApp::handle_prompt_key(const shell::Event& event, shell::EventContext& ctx) {
  using shell::Key;
  const Focus focus = state_.focus;
  // The sign-in band is checked first. A key is handled only when focus is on one of the band's
  // fields or no text input has focus.
  if (state_.sign_in_prompt) {
    const bool ours = focus == Focus::SignInUser || focus == Focus::SignInPassword ||
                      focus == Focus::SignInRemember || focused_input() == nullptr;
    if (!ours) return false;
    switch (event.key) {
      case Key::Enter:
        submit_sign_in();
        return true;
      case Key::Escape:
        cancel_sign_in();
        return true;
      case Key::Tab: {
        // User name, password or token, Remember, round (Shift: backwards).
        const Focus order[] = {Focus::SignInUser, Focus::SignInPassword, Focus::SignInRemember};
        std::size_t at = 0;
        for (std::size_t i = 0; i < 3; ++i) {
          // Stepping is mod 3. From the password field, Shift gives 3 % 3 = 0, the user name; from
          // Remember, forward gives 3 % 3 = 0, also the user name.
          if (order[i] == focus) at = event.modifiers.shift ? i + 2 : i + 1;
        }
        if (focus != order[0] && focus != order[1] && focus != order[2])
          at = event.modifiers.shift ? 2 : 0;
        set_focus(order[at % 3]);
        return true;
      }
      case Key::None:
        if (focus == Focus::SignInRemember) {
          // Space toggles Remember, except while a remote operation is active. Any other text is
          // swallowed.
          if (event.text == " " && !state_.remote_active)
            state_.sign_in_remember = !state_.sign_in_remember;
          return true;  // the box takes no text
        }
        return false;
      default:
        // Other keys are swallowed while Remember has focus and passed on otherwise.
        return focus == Focus::SignInRemember;
    }
  }
  if (state_.passphrase_prompt) {
    const bool ours = focus == Focus::Passphrase || focused_input() == nullptr;
    if (!ours) return false;
    switch (event.key) {
      case Key::Enter:
        submit_passphrase();
        return true;
      case Key::Escape:
        cancel_passphrase();
        return true;
      case Key::Tab:
        // The passphrase band has one field, so Tab keeps focus on it.
        set_focus(Focus::Passphrase);
        return true;
      default:
        return false;
    }
  }
  static_cast<void>(ctx);
  return false;
}

}  // namespace gitclient
