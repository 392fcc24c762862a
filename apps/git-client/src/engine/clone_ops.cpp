/*
 * Clones a repository through libgit2, wiring its fetch and checkout callbacks to a shared
 * progress object so another thread can watch and cancel, and turns a failure into an error in the
 * clone step's words with the server's sideband lines added. clone_repository checks the URL and
 * destination, opens the default configuration for credentials, runs git_clone inside a network
 * context guard, and on failure or cancel removes what the clone wrote before returning.
 * clone_folder_name derives the default folder name from a URL.
 */
#include "engine/clone_ops.h"

#include <git2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/remote_failure_words.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "transport/credentials.h"
#include "transport/http_url.h"
#include "transport/server_messages.h"
#include "transport/transport.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;

// Payload of the fetch callbacks; progress is set before the clone starts, since on_sideband and
// on_transfer read it on every call.
struct CloneCallbackState {
  CredentialCallbackState credentials;
  // Held by shared_ptr because the same collector is also handed to the NetworkContextGuard around
  // git_clone.
  std::shared_ptr<ServerMessages> messages = std::make_shared<ServerMessages>();
  CloneProgress* progress = nullptr;
};

int on_credentials(git_credential** out, const char* url, const char* username_from_url,
                   unsigned int allowed_types, void* payload) {
  return credentials_callback(out, url, username_from_url, allowed_types,
                              &static_cast<CloneCallbackState*>(payload)->credentials);
}

int on_sideband(const char* text, int len, void* payload) {
  auto* state = static_cast<CloneCallbackState*>(payload);
  if (text != nullptr && len > 0) {
    state->messages->add_sideband(std::string_view(text, static_cast<std::size_t>(len)));
  }
  // Returning GIT_EUSER makes libgit2 stop the clone, so a cancel set by another thread takes
  // effect at the next server message.
  return state->progress->cancel.load() ? GIT_EUSER : 0;
}

int on_transfer(const git_indexer_progress* stats, void* payload) {
  CloneProgress& progress = *static_cast<CloneCallbackState*>(payload)->progress;
  // Without stats only the cancel flag decides; otherwise record_indexer_progress both records the
  // counts and gives the result.
  if (stats == nullptr) return progress.cancel.load() ? GIT_EUSER : 0;
  return record_indexer_progress(progress, *stats);
}

int on_checkout_notify(git_checkout_notify_t, const char*, const git_diff_file*,
                       const git_diff_file*, const git_diff_file*, void* payload) {
  // Notifications are asked for on every file, which gives checkout a point per file where a
  // cancel can stop it.
  return static_cast<CloneProgress*>(payload)->cancel.load() ? GIT_EUSER : 0;
}

bool is_empty_directory(const fs::path& path) {
  std::error_code ec;
  // A path whose status cannot be read counts as not an empty directory, so the clone is refused
  // rather than writing into it.
  return fs::is_directory(path, ec) && fs::is_empty(path, ec) && !ec;
}

// Takes back what a failed clone left: the folder when the clone made it,
// otherwise only what is inside it.
void remove_leftovers(const fs::path& destination, bool existed) {
  std::error_code ec;
  // A folder the clone created is removed whole; one that existed, and was empty, loses only its
  // contents, and a failed entry does not stop removal of the rest.
  if (!existed) {
    fs::remove_all(destination, ec);
    return;
  }
  for (const auto& entry : fs::directory_iterator(destination, ec)) {
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace

// Trailing separators go first, then "/.git", then ".git", then everything up to the last "/", ":"
// or "\": "git@h:team/b.git/" gives "b", "h:/repo/.git" gives "repo".
std::string clone_folder_name(const std::string& url) {
  std::string_view s = url;
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  if (s.size() >= 5 && s.substr(s.size() - 5) == "/.git") s.remove_suffix(5);
  if (s.size() >= 4 && s.substr(s.size() - 4) == ".git") s.remove_suffix(4);
  const std::size_t cut = s.find_last_of("/:\\");
  if (cut != std::string_view::npos) s.remove_prefix(cut + 1);
  // "." or ".." would name the current or parent folder, so no name is given.
  if (s == "." || s == "..") return {};
  return std::string(s);
}

Result<std::string> clone_repository(const std::string& url, const std::string& destination,
                                     CloneProgress& progress) {
  ensure_libgit2();
  // Only this password-free form of the URL goes into the step's text and words.
  const std::string shown_url = text_without_url_passwords(url);
  const std::string step = "git clone " + shown_url;
  // `cause` in the context of the clone, with its words.
  const auto in_step = [&](Error cause) {
    return Error::wrap(step, std::move(cause)).with_words("git-step-clone", {{"url", shown_url}});
  };
  if (url.empty())
    return Error("repository URL cannot be empty").with_words("git-error-clone-url-empty");
  if (destination.empty())
    return Error("destination folder cannot be empty")
        .with_words("git-error-clone-destination-empty");
  // Made absolute and normalized so the checks, the clone and cleanup all use one path;
  // symlink_status makes a dangling link count as existing.
  const fs::path dest = fs::absolute(fs::path(destination)).lexically_normal();
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(dest, ec));
  if (existed && !is_empty_directory(dest)) {
    return Error("destination path '" + destination +
                 "' already exists and is not an empty directory")
        .with_words("git-error-clone-destination-exists", {{"path", destination}});
  }
  if (auto registered = ensure_transports_registered(); !registered.ok()) {
    return in_step(Error(registered.error().text()));
  }
  git_config* raw_config = nullptr;
  if (const int rc = git_config_open_default(&raw_config); rc < 0) {
    return in_step(libgit2_error(rc));
  }
  ConfigPtr config(raw_config);

  CloneCallbackState state;
  state.progress = &progress;
  state.credentials.config = config.get();
  git_clone_options options = GIT_CLONE_OPTIONS_INIT;
  options.fetch_opts.callbacks.credentials = on_credentials;
  options.fetch_opts.callbacks.sideband_progress = on_sideband;
  options.fetch_opts.callbacks.transfer_progress = on_transfer;
  options.fetch_opts.callbacks.payload = &state;
  options.checkout_opts.notify_flags = GIT_CHECKOUT_NOTIFY_ALL;
  options.checkout_opts.notify_cb = on_checkout_notify;
  options.checkout_opts.notify_payload = &progress;

  git_repository* raw_repo = nullptr;
  int rc = 0;
  {
    // A second configuration is opened because the guard takes ownership of it, while `config`
    // stays with the credentials state; the guard's scope ends right after git_clone.
    git_config* context_config = nullptr;
    if (const int open = git_config_open_default(&context_config); open < 0) {
      return in_step(libgit2_error(open));
    }
    NetworkContextGuard guard(ConfigPtr(context_config), HttpLimits{}, state.messages);
    rc = git_clone(&raw_repo, url.c_str(), dest.c_str(), &options);
  }
  RepositoryPtr repo(raw_repo);
  // Cancel is checked even when git_clone returned 0, so a cancel after the last callback still
  // discards the finished clone; the repository handle is released before its files are removed.
  if (rc < 0 || progress.cancel.load()) {
    repo.reset();
    const bool cancelled = progress.cancel.load();
    Error failure =
        cancelled ? Error(std::string(TEXT_CLONE_CANCELLED)).with_words("git-error-clone-cancelled")
                  : libgit2_error(rc);
    remove_leftovers(dest, existed);
    // A cancel returns its own message, without the server's lines or the step wrapper.
    if (cancelled) return failure;
    // The cause, then the server's lines; a cause of the program's own in
    // its words, the lines after them as they are.
    const std::string lines = with_server_lines(std::string(), state.messages->lines());
    // Words are looked up only for an error with no wrapped cause; when found, their tail carries
    // the server lines so the worded form ends with the same lines as the plain text.
    std::optional<Error::Words> words =
        failure.cause() == nullptr ? remote_cause_words(failure.plain()) : std::nullopt;
    Error cause(text_without_url_passwords(failure.chain() + lines), failure.code(),
                failure.klass());
    if (words) {
      words->tail = text_without_url_passwords(lines);
      cause = std::move(cause).with_words(std::move(*words));
    }
    return in_step(std::move(cause));
  }
  const char* workdir = git_repository_workdir(repo.get());
  // Trailing slashes are trimmed, so "/x/repo/" is returned as "/x/repo".
  std::string out = workdir != nullptr ? std::string(workdir) : dest.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace gitclient
