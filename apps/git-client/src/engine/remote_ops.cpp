/*
 * Runs fetch, pull and push, with their variants, against a repository's remotes through libgit2
 * or the engine's own transports, and turns each outcome into a RemoteReport or an Error. Each
 * public entry opens the repository, picks a remote with choose_remote, looks it up and reads the
 * configuration. It then builds a CallbackState whose callbacks collect credentials, the server's
 * sideband lines, moved references and progress. The network call runs inside with_network_context
 * or an own-transport path. Failures pass through network_failure to gain the step, the server's
 * lines and password-free URLs, and successes build an English summary plus catalogue words
 * through set_summary.
 */
#include "engine/remote_ops.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "engine/checked_out.h"
#include "engine/index_lock.h"
#include "engine/op_helpers.h"
#include "engine/pull_reconcile.h"
#include "engine/ref_locks.h"
#include "engine/remote_failure_words.h"
#include "engine/repository.h"
#include "engine/send_pack.h"
#include "engine/shallow_fetch.h"
#include "engine/shallow_history.h"
#include "engine/transfer_progress.h"
#include "engine/tree_switch.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"
#include "transport/credentials.h"
#include "transport/http_url.h"
#include "transport/server_messages.h"
#include "transport/transport.h"

namespace gitclient {

namespace {

// The returned RemotePtr owns the handle; a negative libgit2 code becomes an Error through
// libgit2_error and no handle is produced.
Result<RemotePtr> lookup_remote(git_repository* repo, const std::string& name) {
  git_remote* raw = nullptr;
  if (const int rc = git_remote_lookup(&raw, repo, name.c_str()); rc < 0) return libgit2_error(rc);
  return RemotePtr(raw);
}

// Same pattern as lookup_remote: the ConfigPtr owns the configuration object, and a negative code
// becomes an Error.
Result<ConfigPtr> repository_config(git_repository* repo) {
  git_config* raw = nullptr;
  if (const int rc = git_repository_config(&raw, repo); rc < 0) return libgit2_error(rc);
  return ConfigPtr(raw);
}

// One reference a fetch moved.
struct TipUpdate {
  std::string name;
  // A zero `from` means the reference is new, and a zero `to` means it was deleted; fetch_summary
  // reads both cases.
  git_oid from;
  git_oid to;
};

// What the callbacks of one network call share: the credential state, where
// the server's own lines go, and the references a fetch moved.
struct CallbackState {
  // Its config pointer is filled in by remote_callbacks, so that configuration has to stay alive
  // for the whole network call.
  CredentialCallbackState credentials;
  // Each CallbackState starts with its own empty collector. It is shared because
  // with_network_context, fetch_into_shallow and send_pack each take the shared pointer.
  std::shared_ptr<ServerMessages> messages = std::make_shared<ServerMessages>();
  std::vector<TipUpdate> updates;
  // Where the transfer's progress goes and its cancel comes from; none
  // when nobody watches.
  TransferProgress* progress = nullptr;
};

// libgit2 passes back the payload that remote_callbacks set, which is the CallbackState. Only its
// credential part reaches credentials_callback.
int on_credentials(git_credential** out, const char* url, const char* username_from_url,
                   unsigned int allowed_types, void* payload) {
  return credentials_callback(out, url, username_from_url, allowed_types,
                              &static_cast<CallbackState*>(payload)->credentials);
}

// The sideband's progress band: the server's programs and hooks speaking.
int on_sideband(const char* text, int len, void* payload) {
  // Null or empty chunks are dropped. The callback always returns 0, so server text never stops a
  // transfer.
  if (text != nullptr && len > 0) {
    static_cast<CallbackState*>(payload)->messages->add_sideband(
        std::string_view(text, static_cast<std::size_t>(len)));
  }
  return 0;
}

// With no watcher or no stats the transfer just continues (0). Otherwise record_indexer_progress
// decides, and a nonzero result makes libgit2 stop the transfer, which is how a cancel takes
// effect.
int on_transfer(const git_indexer_progress* stats, void* payload) {
  TransferProgress* progress = static_cast<CallbackState*>(payload)->progress;
  if (progress == nullptr || stats == nullptr) return 0;
  return record_indexer_progress(*progress, *stats);
}

// The push counterpart of on_transfer: the byte and object counts go to the progress, whose result
// can stop the push.
int on_push_transfer(unsigned int current, unsigned int total, std::size_t bytes, void* payload) {
  TransferProgress* progress = static_cast<CallbackState*>(payload)->progress;
  if (progress == nullptr) return 0;
  return record_push_transfer(*progress, current, total, bytes);
}

// Pack-building stages are reported the same way, so a cancel can also land while the pack is
// still being built.
int on_pack_building(int stage, std::uint32_t current, std::uint32_t total, void* payload) {
  TransferProgress* progress = static_cast<CallbackState*>(payload)->progress;
  if (progress == nullptr) return 0;
  return record_pack_building(*progress, stage, current, total);
}

// Only a complete triple is recorded, in the order libgit2 reports them. fetch_summary later reads
// this list, and a deletion arrives with a zero `to`.
int on_update_tips(const char* refname, const git_oid* from, const git_oid* to, void* payload) {
  if (refname != nullptr && from != nullptr && to != nullptr) {
    static_cast<CallbackState*>(payload)->updates.push_back(TipUpdate{refname, *from, *to});
  }
  return 0;
}

// The payload is the address of `state`, so `state` and `config` must outlive every libgit2 call
// that uses these callbacks. push callers add push_update_reference on top of the result.
git_remote_callbacks remote_callbacks(CallbackState& state, git_config* config) {
  git_remote_callbacks callbacks = GIT_REMOTE_CALLBACKS_INIT;
  state.credentials.config = config;
  callbacks.credentials = on_credentials;
  callbacks.sideband_progress = on_sideband;
  callbacks.update_tips = on_update_tips;
  callbacks.transfer_progress = on_transfer;
  callbacks.push_transfer_progress = on_push_transfer;
  callbacks.pack_progress = on_pack_building;
  callbacks.payload = &state;
  return callbacks;
}

// A step of a remote operation as failures name it ("git fetch origin"),
// with its words.
struct Step {
  std::string text;
  Error::Words words;
};

// For example, remote "origin" gives the text "git fetch origin" and the key git-step-fetch with
// remote=origin.
Step fetch_step(const std::string& remote) {
  return {"git fetch " + remote, {"git-step-fetch", {{"remote", remote}}}};
}

// For example, "git push origin main", with both names as arguments of git-step-push.
Step push_step(const std::string& remote, const std::string& branch) {
  return {"git push " + remote + " " + branch,
          {"git-step-push", {{"remote", remote}, {"branch", branch}}}};
}

// `cause` in the context of `step`.
Error in_step(Error cause, const Step& step) {
  // The step becomes the outer layer of the chain ("git fetch origin: <cause>"), and the step's
  // words are attached to that outer layer.
  return Error::wrap(step.text, std::move(cause)).with_words(step.words);
}

// The transfer stopped through its progress.
Error cancelled_in(const Step& step) {
  // Used both when a cancelled network call failed (network_failure) and when a pull is cancelled
  // after its fetch succeeded.
  return in_step(
      Error(std::string(TEXT_TRANSFER_CANCELLED)).with_words("git-error-transfer-cancelled"), step);
}

// The failure of a network step as the user reads it: the step, the cause,
// then the server's lines; every URL in it shown without its password. A
// cause of the program's own keeps its words, the server's lines after them.
Error network_failure(Error error, const Step& step, const ServerMessages& messages,
                      const TransferProgress* progress = nullptr) {
  // A cancel is checked first. Whatever error the aborted call produced is discarded and libgit2's
  // thread error is cleared, so a stopped transfer always reads as cancelled.
  if (progress != nullptr && progress->cancel.load()) {
    git_error_clear();
    return cancelled_in(step);
  }
  // Words are only carried for an error with no cause chain. It keeps its own words if it has
  // them; otherwise remote_cause_words derives them from the plain text. A wrapped error keeps
  // only its text.
  std::optional<Error::Words> words;
  if (error.cause() == nullptr) {
    if (error.words() != nullptr) {
      words = *error.words();
    } else {
      words = remote_cause_words(error.plain());
    }
  }
  // The server's collected lines, formatted by with_server_lines starting from an empty text, are
  // appended to the whole chain and also kept separately as the words' tail.
  const std::string lines = with_server_lines(std::string(), messages.lines());
  // The rebuilt error keeps the original code and class, but its text is the chain plus the server
  // lines with URL passwords removed.
  Error cause(text_without_url_passwords(error.chain() + lines), error.code(), error.klass());
  if (words) {
    // Every argument value is scrubbed as well, since an argument can carry a URL.
    for (auto& arg : words->args) arg.second = text_without_url_passwords(arg.second);
    // The server's lines follow the words as they are.
    words->tail = text_without_url_passwords(lines);
    cause = std::move(cause).with_words(std::move(*words));
  }
  return in_step(std::move(cause), step);
}

// Makes the one libgit2 call that talks to the network: with the transports
// registered and the repository's configuration installed as this thread's
// network context for exactly the span of the call.
template <typename Call>
Status with_network_context(git_repository* repo, const std::shared_ptr<ServerMessages>& messages,
                            Call&& call) {
  // A fresh configuration is read for the context because the guard takes ownership of it.
  auto config = repository_config(repo);
  if (!config.ok()) return std::move(config).error();
  // A registration failure keeps only its text, not its code or words.
  if (auto registered = ensure_transports_registered(); !registered.ok()) {
    return Error(registered.error().text());
  }
  // The guard installs the context for this thread; leaving the function destroys it, so the
  // context covers exactly the one call.
  NetworkContextGuard guard(std::move(config.value()), HttpLimits{}, messages);
  const int rc = call();
  // Only a negative return is a failure; the message is read from libgit2's thread error.
  if (rc < 0) return libgit2_error(rc);
  return {};
}

// The commits reachable from `to` and not from `from` (all of `to`'s history
// when `from` is zero); nothing when the walk fails.
std::optional<std::size_t> count_new_commits(git_repository* repo, const git_oid& from,
                                             const git_oid& to) {
  // The walk starts at `to` and hides `from`. If `from` is A and `to` is three commits on top of
  // A, the walk yields 3. Any failure, including an iteration that ends with something other than
  // GIT_ITEROVER, gives nullopt instead of a partial count.
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo) != 0) return std::nullopt;
  GitOwner<git_revwalk, git_revwalk_free> walk(raw);
  if (git_revwalk_push(walk.get(), &to) != 0) return std::nullopt;
  if (!git_oid_is_zero(&from) && git_revwalk_hide(walk.get(), &from) != 0) return std::nullopt;
  std::size_t count = 0;
  git_oid oid;
  int rc = 0;
  while ((rc = git_revwalk_next(&oid, walk.get())) == 0) ++count;
  if (rc != GIT_ITEROVER) return std::nullopt;
  return count;
}

// The same in a shallow clone, walked with its `boundary` as roots.
std::optional<std::size_t> count_new_commits(git_repository* repo, const git_oid& from,
                                             const git_oid& to,
                                             const std::set<std::string>& boundary) {
  // An empty boundary means the repository is not shallow, so the plain walk is used.
  if (boundary.empty()) return count_new_commits(repo, from, to);
  return shallow_count_new(repo, from, to, boundary);
}

// The end of a success line when a server redirected the operation.
std::string redirect_note(const std::optional<std::string>& redirected_to) {
  // The redirect target is shown without its password; with no redirect the note is empty.
  return redirected_to ? " (redirected to " + text_without_url_passwords(*redirected_to) + ")"
                       : std::string();
}

// A success line in both forms: its English text and its words, the
// redirect's note after both.
void set_summary(RemoteReport& report, std::string text, Error::Words words) {
  // The redirect note goes onto the English text, and the same URL becomes a git-status-redirected
  // note in the words, so both forms always agree.
  report.summary = std::move(text) + redirect_note(report.redirected_to);
  if (report.redirected_to) {
    words.notes.push_back(
        {"git-status-redirected", {{"url", text_without_url_passwords(*report.redirected_to)}}});
  }
  report.summary_words = std::move(words);
}

// 1 gives "1 new commit"; 0 and 3 give "0 new commits" and "3 new commits".
std::string commits_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " new commit" : " new commits");
}

// What a fetch moved, as text and as words.
struct FetchSummary {
  std::string text;
  Error::Words words;
};

// "Fetched origin: 3 new commits on main, new branch topic, new tag v1.0"
// for the references a fetch of `remote` moved; "Fetched origin: no new
// commits" when none moved.
FetchSummary fetch_summary(git_repository* repo, const std::string& remote,
                           const std::vector<TipUpdate>& updates) {
  // A shallow clone's history is walked with its boundary as roots.
  const std::set<std::string> boundary = shallow_boundary(repo);
  // For remote "origin" this is "refs/remotes/origin/", the prefix of its remote-tracking
  // references.
  const std::string tracking = "refs/remotes/" + remote + "/";
  std::vector<std::string> parts;
  std::vector<Error::Words> words;
  std::size_t pruned = 0;
  for (const TipUpdate& u : updates) {
    // A deletion counts as pruned only under this remote's tracking prefix; any other deleted
    // reference is left out of the summary.
    if (git_oid_is_zero(&u.to)) {
      if (u.name.starts_with(tracking)) ++pruned;
      continue;
    }
    std::string name = u.name;
    // Only new tags are reported; a tag that moved is skipped. substr(10) drops the 10 characters
    // of "refs/tags/", so "refs/tags/v1.0" becomes "v1.0".
    if (name.starts_with("refs/tags/")) {
      if (git_oid_is_zero(&u.from)) {
        parts.push_back("new tag " + name.substr(10));
        words.push_back({"git-fetch-new-tag", {{"tag", name.substr(10)}}});
      }
      continue;
    }
    // Shortening examples: "refs/remotes/origin/main" becomes "main", and any other reference only
    // loses "refs/", so "refs/heads/x" becomes "heads/x".
    if (name.starts_with(tracking)) {
      name = name.substr(tracking.size());
    } else if (name.starts_with("refs/")) {
      name = name.substr(5);
    }
    if (git_oid_is_zero(&u.from)) {
      parts.push_back("new branch " + name);
      words.push_back({"git-fetch-new-branch", {{"branch", name}}});
      continue;
    }
    // When the count fails the reference is left out of the summary entirely rather than reported
    // without a number.
    const auto n = count_new_commits(repo, u.from, u.to, boundary);
    if (!n) continue;
    std::string part = commits_text(*n) + " on " + name;
    // git_graph_descendant_of answers 1 only when `to` descends from `from`; a 0 or an error both
    // mark the update as forced.
    const bool descends = boundary.empty() ? git_graph_descendant_of(repo, &u.to, &u.from) == 1
                                           : shallow_descends_from(repo, u.to, u.from, boundary);
    if (!descends) part += " (forced update)";
    parts.push_back(std::move(part));
    words.push_back({descends ? "git-fetch-new-commits" : "git-fetch-forced-update",
                     {{"branch", name}, {"count", std::to_string(*n)}}});
  }
  // Pruned references are summed into one part placed after all the others, for example "pruned 2
  // deleted branches".
  if (pruned > 0) {
    parts.push_back("pruned " + std::to_string(pruned) +
                    (pruned == 1 ? " deleted branch" : " deleted branches"));
    words.push_back({"git-fetch-pruned", {{"count", std::to_string(pruned)}}});
  }
  // Nothing to report covers more than no movement: only moved tags, other deletions or failed
  // counts also produce "no new commits".
  if (parts.empty())
    return {"Fetched " + remote + ": no new commits",
            {"git-status-fetched-nothing", {{"remote", remote}}}};
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  // The words keep one entry per text part, in the same order, under a top key that carries the
  // remote.
  Error::Words line{"git-status-fetched", {{"remote", remote}}};
  line.parts = std::move(words);
  return {"Fetched " + remote + ": " + out, std::move(line)};
}

// The reference-update callback of push: every reference the remote reports
// with a status message was rejected.
int on_push_update_reference(const char* refname, const char* status, void*) {
  // A null status means the reference was accepted. Otherwise the message goes into libgit2's
  // error and -1 fails the push with it, for example "remote rejected refs/heads/main: hook
  // declined".
  if (status == nullptr) return 0;
  const std::string message =
      std::string("remote rejected ") + (refname != nullptr ? refname : "") + ": " + status;
  git_error_set_str(GIT_ERROR_NONE, message.c_str());
  return -1;
}

// The fast-forward analysis of `target` against branch `b` in a shallow clone.
Status shallow_merge_analysis(git_repository* repo, const std::string& b, const git_oid& target,
                              const std::set<std::string>& boundary,
                              git_merge_analysis_t& analysis) {
  // The local branch tip comes from its full reference; a missing branch fails with libgit2's
  // code.
  git_oid local{};
  if (const int rc = git_reference_name_to_id(&local, repo, ("refs/heads/" + b).c_str()); rc < 0)
    return libgit2_error(rc);
  // Local descending from the target gives up to date. The target descending from local gives a
  // fast-forward, with the NORMAL bit set alongside. Anything else is NORMAL alone, which means
  // diverged.
  if (shallow_descends_from(repo, local, target, boundary)) {
    analysis = GIT_MERGE_ANALYSIS_UP_TO_DATE;
  } else if (shallow_descends_from(repo, target, local, boundary)) {
    analysis = static_cast<git_merge_analysis_t>(GIT_MERGE_ANALYSIS_NORMAL |
                                                 GIT_MERGE_ANALYSIS_FASTFORWARD);
  } else {
    analysis = GIT_MERGE_ANALYSIS_NORMAL;
  }
  return {};
}

// The repository stays open with the branch name, so the caller keeps working on the same handle
// that read HEAD.
struct CurrentBranch {
  RepositoryPtr repo;
  std::string name;
};

// The branch HEAD is on; refused with `no_head` when there is no HEAD, with
// `detached` when HEAD is detached (each a text and its key).
Result<CurrentBranch> current_branch(const std::string& repo_path,
                                     const std::pair<const char*, const char*>& no_head,
                                     const std::pair<const char*, const char*>& detached) {
  // The two pairs let pull and push give their own text and key for the two refusals.
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_reference* raw = nullptr;
  if (const int rc = git_repository_head(&raw, repo->get()); rc < 0)
    return Error::wrap(no_head.first, libgit2_error(rc)).with_words(no_head.second);
  ReferencePtr head(raw);
  if (!git_reference_is_branch(head.get()))
    return Error(detached.first).with_words(detached.second);
  CurrentBranch out;
  // A shorthand that is not valid UTF-8 yields an empty branch name rather than an error.
  out.name = utf8_strict(git_reference_shorthand(head.get())).value_or("");
  out.repo = std::move(repo.value());
  return out;
}

// What pull and push say without a branch to work on.
constexpr std::pair<const char*, const char*> kNoHeadToPull{"no HEAD to pull into",
                                                            "git-error-no-head-to-pull"};
// Each pair is a refusal's English text and its catalogue key, passed together to current_branch.
constexpr std::pair<const char*, const char*> kPullDetached{
    "not on a branch \xE2\x80\x94 cannot pull", "git-error-pull-detached"};
constexpr std::pair<const char*, const char*> kNoHeadToPush{"no HEAD to push",
                                                            "git-error-no-head-to-push"};
constexpr std::pair<const char*, const char*> kPushDetached{
    "not on a branch \xE2\x80\x94 cannot push", "git-error-push-detached"};

}  // namespace

// Names that are not valid UTF-8 are dropped. A requested name must be among the rest, even when
// no remotes exist. Without a request, "origin" wins, then the first listed name, and an empty
// list is an error.
Result<std::string> choose_remote(git_repository* repo,
                                  const std::optional<std::string>& requested) {
  GitStrArray list;
  if (const int rc = git_remote_list(list.get(), repo); rc < 0) return libgit2_error(rc);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.arr.count; ++i) {
    if (auto name = utf8_strict(list.arr.strings[i])) names.push_back(std::move(*name));
  }
  const auto has = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  if (requested) {
    if (has(*requested)) return *requested;
    return Error("no remote named " + *requested)
        .with_words("git-error-no-remote-named", {{"name", *requested}});
  }
  if (has("origin")) return std::string("origin");
  if (names.empty()) return Error("no remotes configured").with_words("git-error-no-remotes");
  return names.front();
}

Result<RemoteReport> fetch_report(const std::string& repo_path,
                                  const std::optional<std::string>& remote) {
  // The short form fetches without pruning.
  return fetch_report(repo_path, remote, false);
}

Result<RemoteReport> fetch_report(const std::string& repo_path,
                                  const std::optional<std::string>& remote, bool prune,
                                  TransferProgress* progress) {
  // The order matters: the repository is opened, the remote chosen and looked up, and a shallow
  // clone is checked before any callback or network state is built.
  ensure_libgit2();
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  auto name = choose_remote(repo->get(), remote);
  if (!name.ok()) return std::move(name).error();
  auto handle = lookup_remote(repo->get(), *name);
  if (!handle.ok()) return std::move(handle).error();
  // libgit2's negotiation walks the whole local history and cannot tell the
  // server where a shallow clone ends: a shallow clone is fetched by the
  // system's own negotiation over its own transports (a local path or
  // file:// through git upload-pack). A remote they do not serve (git://) is
  // refused before anything happens.
  const bool shallow = git_repository_is_shallow(repo->get()) == 1;
  // Only a URL that one of the own transports serves can be fetched shallow; a null URL or a URL
  // of any other kind fails here, inside the fetch step.
  if (shallow) {
    const char* url = git_remote_url(handle->get());
    if (url == nullptr || own_transport_of(url) == OwnTransport::None)
      return in_step(Error(std::string(MSG_SHALLOW_FETCH)).with_words("git-error-shallow-fetch"),
                     fetch_step(*name));
  }

  // This configuration feeds the credential callback and lives until the function returns, which
  // covers every callback of the fetch.
  auto callback_config = repository_config(repo->get());
  if (!callback_config.ok()) return std::move(callback_config).error();
  CallbackState state;
  state.progress = progress;
  git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
  options.callbacks = remote_callbacks(state, callback_config->get());
  // Without `prune` the option keeps libgit2's default.
  if (prune) options.prune = GIT_FETCH_PRUNE;

  GitStrArray configured;
  if (const int rc = git_remote_get_fetch_refspecs(configured.get(), handle->get()); rc < 0) {
    return libgit2_error(rc);
  }
  // Configured refspecs that are not valid UTF-8 are skipped. The pointers borrow `configured`'s
  // strings, which must stay alive through the fetch.
  std::vector<char*> refspecs;
  for (std::size_t i = 0; i < configured.arr.count; ++i) {
    if (is_valid_utf8(configured.arr.strings[i])) refspecs.push_back(configured.arr.strings[i]);
  }
  // `specs` borrows the vector's buffer; neither the vector nor `configured` may change before the
  // fetch.
  git_strarray specs{refspecs.data(), refspecs.size()};
  // A refspec writing into a checked-out branch would move it behind its
  // working tree and index; git refuses that in any non-bare repository.
  if (auto refused = refuse_fetch_into_checked_out(
          repo->get(), handle->get(), std::vector<std::string>(refspecs.begin(), refspecs.end()));
      !refused.ok())
    return in_step(std::move(refused).error(), fetch_step(*name));

  Status fetched;
  // The shallow path's tips are copied into the same update list, so fetch_summary reports both
  // paths alike.
  if (shallow) {
    auto tips = fetch_into_shallow(repo->get(), handle->get(), *name,
                                   std::vector<std::string>(refspecs.begin(), refspecs.end()),
                                   state.messages, progress);
    if (tips.ok()) {
      for (const FetchedTip& tip : *tips) state.updates.push_back({tip.name, tip.from, tip.to});
    } else {
      fetched = std::move(tips).error();
    }
  } else {
    // The configured refspecs, minus skipped ones, are passed explicitly; the last argument leaves
    // the reflog message to libgit2.
    fetched = with_network_context(repo->get(), state.messages, [&] {
      return git_remote_fetch(handle->get(), &specs, &options, nullptr);
    });
  }
  if (!fetched.ok()) {
    // A stopped transfer keeps nothing of its pack (its references were
    // never updated).
    if (progress != nullptr && progress->cancel.load())
      remove_partial_packs(std::string(git_repository_commondir(repo->get())) + "objects/pack");
    return network_failure(std::move(fetched).error(), fetch_step(*name), *state.messages,
                           progress);
  }
  // The summary is built only after a successful fetch, from the updates the callbacks or the
  // shallow path gathered.
  RemoteReport report;
  report.redirected_to = state.messages->redirect();
  FetchSummary fetched_summary = fetch_summary(repo->get(), *name, state.updates);
  set_summary(report, std::move(fetched_summary.text), std::move(fetched_summary.words));
  // The name is moved only now because the summary above still reads it.
  report.remote = std::move(name.value());
  return report;
}

// Returns the name of the remote that was fetched, which is the chosen one when none was given.
Result<std::string> fetch(const std::string& repo_path, const std::optional<std::string>& remote) {
  auto report = fetch_report(repo_path, remote);
  if (!report.ok()) return std::move(report).error();
  return std::move(report->remote);
}

// Runs pull_report with its default choice and keeps only success or failure.
Status pull(const std::string& repo_path, const std::optional<std::string>& remote) {
  auto report = pull_report(repo_path, remote);
  if (!report.ok()) return std::move(report).error();
  return {};
}

Result<RemoteReport> pull_report(const std::string& repo_path,
                                 const std::optional<std::string>& remote, PullChoice choice,
                                 TransferProgress* progress) {
  // The fetch never prunes here and shares the same progress, so a cancel during the transfer
  // already fails inside it.
  auto fetched = fetch_report(repo_path, remote, false, progress);
  if (!fetched.ok()) return std::move(fetched).error();
  // Cancelled once everything was received: the branch stays where it is.
  if (progress != nullptr && progress->cancel.load())
    return cancelled_in(
        {"git pull " + fetched->remote, {"git-step-pull", {{"remote", fetched->remote}}}});
  // The report starts from the fetch's remote and redirect; set_summary later puts the redirect
  // note on the final line.
  RemoteReport report;
  report.remote = fetched->remote;
  report.redirected_to = fetched->redirected_to;

  // The repository is reopened after the fetch, so the upstream read below already reflects the
  // references the fetch moved.
  auto branch = current_branch(repo_path, kNoHeadToPull, kPullDetached);
  if (!branch.ok()) return std::move(branch).error();
  git_repository* repo = branch->repo.get();
  const std::string& b = branch->name;

  git_reference* raw = nullptr;
  if (const int rc = git_branch_lookup(&raw, repo, b.c_str(), GIT_BRANCH_LOCAL); rc < 0)
    return libgit2_error(rc);
  ReferencePtr local(raw);
  // The upstream comes from branch.<name> configuration; its absence is a worded error naming the
  // branch.
  if (const int rc = git_branch_upstream(&raw, local.get()); rc < 0) {
    return Error::wrap("branch " + b + " has no upstream", libgit2_error(rc))
        .with_words("git-error-no-upstream", {{"branch", b}});
  }
  ReferencePtr upstream(raw);
  const git_oid* target = git_reference_target(upstream.get());
  if (target == nullptr) return Error("upstream has no target");

  git_merge_analysis_t analysis = GIT_MERGE_ANALYSIS_NONE;
  // libgit2's merge base walks past a shallow clone's boundary and fails:
  // there the history is walked with the boundary as its roots.
  const std::set<std::string> boundary = shallow_boundary(repo);
  // A non-empty boundary marks a shallow clone, which uses the walk from shallow_merge_analysis
  // instead of libgit2's merge analysis.
  if (!boundary.empty()) {
    GC_TRY(shallow_merge_analysis(repo, b, *target, boundary, analysis));
  } else {
    git_annotated_commit* annotated_raw = nullptr;
    if (const int rc = git_annotated_commit_lookup(&annotated_raw, repo, target); rc < 0)
      return libgit2_error(rc);
    AnnotatedCommitPtr annotated(annotated_raw);
    git_merge_preference_t preference = GIT_MERGE_PREFERENCE_NONE;
    const git_annotated_commit* heads[] = {annotated.get()};
    if (const int rc = git_merge_analysis(&analysis, &preference, repo, heads, 1); rc < 0)
      return libgit2_error(rc);
  }

  // Up to date needs no reconciling and no checkout; the report says the branch already matches.
  if ((analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) != 0) {
    set_summary(report, "Pulled " + report.remote + ": " + b + " already up to date",
                {"git-status-pull-up-to-date", {{"branch", b}}});
    return report;
  }
  // Diverged branches, and pull.ff / pull.rebase, are reconciled there;
  // nothing back means the plain fast-forward below.
  if (auto reconciled =
          reconcile_pull(repo_path, repo, b, git_reference_name(upstream.get()), *target,
                         (analysis & GIT_MERGE_ANALYSIS_FASTFORWARD) != 0, choice)) {
    // reconcile_pull gives an empty optional for a plain fast-forward, and otherwise a result
    // whose text and words become the summary.
    if (!reconciled->ok()) return std::move(*reconciled).error();
    set_summary(report, "Pulled " + report.remote + ": " + (*reconciled)->text,
                std::move((*reconciled)->words));
    return report;
  }

  // The branch reference is looked up again by its full name, because it is the one set_target
  // moves.
  if (const int rc = git_reference_lookup(&raw, repo, ("refs/heads/" + b).c_str()); rc < 0)
    return libgit2_error(rc);
  ReferencePtr branch_ref(raw);
  const git_oid* before = git_reference_target(branch_ref.get());
  // The count is taken before the branch moves, from the old tip to the target; it stays empty
  // when the old tip or the walk is missing.
  const auto moved_by = before != nullptr ? count_new_commits(repo, *before, *target, boundary)
                                          : std::optional<std::size_t>();
  git_object* object_raw = nullptr;
  if (const int rc = git_object_lookup(&object_raw, repo, target, GIT_OBJECT_ANY); rc < 0)
    return libgit2_error(rc);
  ObjectPtr object(object_raw);
  // libgit2 writes the files before the index, and its safe checkout does
  // not look at staged changes: refuse both cases before anything moves.
  git_object* tree_raw = nullptr;
  // The target commit is peeled to its tree so that plan_tree_switch can compare it with the
  // index.
  if (const int rc = git_object_peel(&tree_raw, object.get(), GIT_OBJECT_TREE); rc < 0)
    return libgit2_error(rc);
  ObjectPtr tree(tree_raw);
  const std::string context = "cannot pull over local changes";
  // The index lock is held through the checkout and its commit; locked branch references refuse
  // the pull before anything is written.
  auto lock = IndexLock::acquire(repo, context);
  if (!lock.ok()) return std::move(lock).error();
  GC_TRY(refuse_if_refs_locked(repo, {"refs/heads/" + b}, context));
  // Only the paths the fast-forward changes are looked at.
  auto change = plan_tree_switch(repo, lock->index(), reinterpret_cast<git_tree*>(tree.get()),
                                 context, "merge", "git pull");
  // The plan lists only the paths that differ; checkout_switched_paths touches no others.
  if (!change.ok()) return std::move(change).error();
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  // SAFE makes the checkout refuse to overwrite modified files instead of discarding them.
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE;
  // Refuses before writing anything when local changes are in the way.
  if (const int rc = checkout_switched_paths(repo, *lock, object.get(), *change, checkout);
      rc < 0) {
    return libgit2_error(rc, context);
  }
  // The order is fixed: the working tree and the index are updated first, then the branch
  // reference moves with a reflog message.
  GC_TRY(lock->commit(context));
  if (const int rc = git_reference_set_target(&raw, branch_ref.get(), target, "pull: fast-forward");
      rc < 0) {
    return libgit2_error(rc);
  }
  ReferencePtr moved(raw);
  std::string done = b + " fast-forwarded";
  Error::Words done_words{"git-status-pull-fast-forwarded", {{"branch", b}}};
  // With a count the line reads, for example, "3 new commits on main"; without one it reads "main
  // fast-forwarded".
  if (moved_by.has_value()) {
    const std::size_t count = moved_by.value();
    done = commits_text(count) + " on " + b;
    done_words = {"git-status-pull-new-commits", {{"branch", b}, {"count", std::to_string(count)}}};
  }
  set_summary(report, "Pulled " + report.remote + ": " + done, std::move(done_words));
  return report;
}

// Runs push_report and keeps only success or failure.
Status push(const std::string& repo_path, const std::optional<std::string>& remote) {
  auto report = push_report(repo_path, remote);
  if (!report.ok()) return std::move(report).error();
  return {};
}

Result<RemoteReport> push_report(const std::string& repo_path,
                                 const std::optional<std::string>& remote,
                                 TransferProgress* progress) {
  // Pushing requires a current branch, so a missing HEAD or a detached one is refused before any
  // remote is chosen.
  ensure_libgit2();
  auto branch = current_branch(repo_path, kNoHeadToPush, kPushDetached);
  if (!branch.ok()) return std::move(branch).error();
  git_repository* repo = branch->repo.get();
  const std::string& b = branch->name;

  auto name = choose_remote(repo, remote);
  if (!name.ok()) return std::move(name).error();
  auto handle = lookup_remote(repo, *name);
  if (!handle.ok()) return std::move(handle).error();

  auto callback_config = repository_config(repo);
  if (!callback_config.ok()) return std::move(callback_config).error();
  CallbackState state;
  state.progress = progress;
  git_push_options options = GIT_PUSH_OPTIONS_INIT;
  options.callbacks = remote_callbacks(state, callback_config->get());
  // Added after remote_callbacks so that a reference the server refuses fails the push with its
  // status text.
  options.callbacks.push_update_reference = on_push_update_reference;
  // Where libgit2 builds the pack (local remotes), its delta search uses
  // every core.
  options.pb_parallelism = 0;

  // What the remote had as far as this repository knows, to tell what went.
  git_oid known{};
  // What the tracking reference says the remote holds. If it is missing, `known` is reset to zero,
  // which later makes the summary say "new branch", and libgit2's error is cleared.
  if (git_reference_name_to_id(&known, repo, ("refs/remotes/" + *name + "/" + b).c_str()) != 0) {
    git_error_clear();
    known = git_oid{};
  }
  git_oid local{};
  // The local tip is read before the push; if it cannot be read, no count is attempted.
  const bool has_local = git_reference_name_to_id(&local, repo, ("refs/heads/" + b).c_str()) == 0;

  // The branch is pushed to the same name, for example "refs/heads/main:refs/heads/main".
  // refspec_ptr borrows the string's buffer, which lives until the function returns.
  std::string refspec = "refs/heads/" + b + ":refs/heads/" + b;
  char* refspec_ptr = refspec.data();
  git_strarray specs{&refspec_ptr, 1};

  Status pushed;
  // When the remote is served by the own send_pack, the same refspec goes there with no lease;
  // otherwise libgit2 pushes.
  if (send_pack_serves(handle->get())) {
    auto sent = send_pack(repo, handle->get(), {refspec}, std::nullopt, state.messages, progress);
    if (!sent.ok()) pushed = std::move(sent).error();
  } else {
    pushed = with_network_context(repo, state.messages,
                                  [&] { return git_remote_push(handle->get(), &specs, &options); });
  }
  // The push step names the chosen remote and the branch, as in "git push origin main".
  if (!pushed.ok()) {
    return network_failure(std::move(pushed).error(), push_step(*name, b), *state.messages,
                           progress);
  }
  RemoteReport report;
  report.remote = *name;
  std::string what = "new branch";
  Error::Words words{"git-status-pushed-new-branch", {{"branch", b}, {"remote", *name}}};
  // A count is only tried when both tips are known. A failed walk reads "done", zero reads
  // "everything up to date", and two reads "2 new commits", with the count added to the words only
  // when it is above zero.
  if (has_local && !git_oid_is_zero(&known)) {
    const auto n = count_new_commits(repo, known, local);
    what = !n        ? std::string("done")
           : *n == 0 ? std::string("everything up to date")
                     : commits_text(*n);
    words.key = !n        ? "git-status-pushed-done"
                : *n == 0 ? "git-status-pushed-up-to-date"
                          : "git-status-pushed-new-commits";
    if (n && *n > 0) words.args.emplace_back("count", std::to_string(*n));
  }
  // The redirect is read after the push, from the messages the network call filled.
  report.redirected_to = state.messages->redirect();
  set_summary(report, "Pushed " + b + " to " + *name + ": " + what, std::move(words));
  return report;
}

// --- Push and fetch options ---------------------------------------------------

namespace {

// The current branch and the remote to push it to, with the callbacks of
// the push prepared.
struct PushSetup {
  // Without need_branch only the repository is filled in, and the branch name stays empty.
  CurrentBranch branch;
  std::string remote;
  RemotePtr handle;
  ConfigPtr config;
};

// The setup owns the repository, the remote handle and the configuration, so push_specs can use
// their raw pointers for as long as the setup lives.
Result<PushSetup> prepare_push(const std::string& repo_path,
                               const std::optional<std::string>& remote, bool need_branch) {
  ensure_libgit2();
  PushSetup setup;
  if (need_branch) {
    auto branch = current_branch(repo_path, kNoHeadToPush, kPushDetached);
    if (!branch.ok()) return std::move(branch).error();
    setup.branch = std::move(branch.value());
  } else {
    auto repo = open_repository(repo_path);
    if (!repo.ok()) return std::move(repo).error();
    setup.branch.repo = std::move(repo.value());
  }
  git_repository* repo = setup.branch.repo.get();
  auto name = choose_remote(repo, remote);
  if (!name.ok()) return std::move(name).error();
  setup.remote = std::move(name.value());
  auto handle = lookup_remote(repo, setup.remote);
  if (!handle.ok()) return std::move(handle).error();
  setup.handle = std::move(handle.value());
  auto config = repository_config(repo);
  if (!config.ok()) return std::move(config).error();
  setup.config = std::move(config.value());
  return setup;
}

// Pushes `refspecs` over one connection; with `lease` (a branch's full
// reference name and the id the remote is expected to hold there) the push
// is refused when the remote's advertised value differs, and the update
// carries that value as its old id, so a server that moved meanwhile
// refuses it too.
Status push_specs(PushSetup& setup, std::vector<std::string> refspecs, CallbackState& state,
                  const std::optional<std::pair<std::string, git_oid>>& lease, const Step& step) {
  // A failure over the own transport and a failure over libgit2 both come back through
  // network_failure under the given step.
  git_repository* repo = setup.branch.repo.get();
  git_push_options options = GIT_PUSH_OPTIONS_INIT;
  options.callbacks = remote_callbacks(state, setup.config.get());
  options.callbacks.push_update_reference = on_push_update_reference;
  options.pb_parallelism = 0;  // every core for libgit2's delta search
  std::vector<char*> pointers;
  // The pointers borrow the strings of `refspecs`, which this call owns by value, so they stay
  // valid until it returns.
  for (std::string& spec : refspecs) pointers.push_back(spec.data());
  git_strarray specs{pointers.data(), pointers.size()};
  // `stale` is only set inside the libgit2 lease check; it is empty when the lease held or when
  // there was no lease.
  std::string stale;
  const auto stale_text = [&] {
    // The text follows git's wording, for example "! [rejected] main -> main (stale info)".
    return "! [rejected] " + setup.branch.name + " -> " + setup.branch.name + " (stale info)";
  };
  const auto stale_error = [&](std::string text) {
    return in_step(
        Error(std::move(text)).with_words("git-error-push-stale", {{"branch", setup.branch.name}}),
        step);
  };
  // Over the network the own push sends the pack as the repository stores it.
  if (send_pack_serves(setup.handle.get())) {
    // The own push gets the same lease and reports a mismatch as `stale` instead of failing.
    std::optional<PushLease> own_lease;
    if (lease) own_lease = PushLease{lease->first, lease->second};
    auto sent =
        send_pack(repo, setup.handle.get(), refspecs, own_lease, state.messages, state.progress);
    if (!sent.ok())
      return network_failure(std::move(sent).error(), step, *state.messages, state.progress);
    if (sent->stale) return stale_error(stale_text());
    return {};
  }
  auto pushed = with_network_context(repo, state.messages, [&]() -> int {
    // Without a lease libgit2 does the whole push in one call. With a lease the steps are done one
    // by one: connect, list, compare, upload, update tips. The comparison then uses the
    // advertisement of the same connection that uploads.
    if (!lease) return git_remote_push(setup.handle.get(), &specs, &options);
    if (const int rc = git_remote_connect(setup.handle.get(), GIT_DIRECTION_PUSH,
                                          &options.callbacks, nullptr, nullptr);
        rc < 0)
      return rc;
    const git_remote_head** heads = nullptr;
    std::size_t count = 0;
    if (const int rc = git_remote_ls(&heads, &count, setup.handle.get()); rc < 0) return rc;
    git_oid there{};
    // `there` stays zero when the remote does not advertise the reference; the last advertised
    // entry with that name wins.
    for (std::size_t i = 0; i < count; ++i) {
      if (heads[i]->name != nullptr && lease->first == heads[i]->name) there = heads[i]->oid;
    }
    // On a mismatch the connection is closed before anything is uploaded, and GIT_EUSER marks the
    // refusal for the check after the call.
    if (!git_oid_equal(&there, &lease->second)) {
      stale = stale_text();
      git_remote_disconnect(setup.handle.get());
      return GIT_EUSER;
    }
    if (const int rc = git_remote_upload(setup.handle.get(), &specs, &options); rc < 0) return rc;
    // The remote-tracking references are updated with the same callbacks, so on_update_tips
    // records them in `state`.
    const int rc = git_remote_update_tips(setup.handle.get(), &options.callbacks, 0,
                                          GIT_REMOTE_DOWNLOAD_TAGS_UNSPECIFIED, nullptr);
    git_remote_disconnect(setup.handle.get());
    return rc;
  });
  // The stale case is checked before the general failure. Otherwise GIT_EUSER would surface as a
  // network failure, and libgit2's error has to be cleared for the refusal to stand alone.
  if (!stale.empty()) {
    git_error_clear();
    return stale_error(stale);
  }
  if (!pushed.ok())
    return network_failure(std::move(pushed).error(), step, *state.messages, state.progress);
  return {};
}

}  // namespace

Result<RemoteReport> fetch_all_report(const std::string& repo_path, bool prune,
                                      TransferProgress* progress) {
  ensure_libgit2();
  std::vector<std::string> names;
  {
    auto repo = open_repository(repo_path);
    if (!repo.ok()) return std::move(repo).error();
    GitStrArray list;
    if (const int rc = git_remote_list(list.get(), repo->get()); rc < 0) return libgit2_error(rc);
    auto config = repository_config(repo->get());
    if (!config.ok()) return std::move(config).error();
    for (std::size_t i = 0; i < list.arr.count; ++i) {
      auto name = utf8_strict(list.arr.strings[i]);
      if (!name) continue;
      // git fetch --all leaves out the remotes marked remote.<name>.skipFetchAll.
      int skip = 0;
      const std::string key = "remote." + *name + ".skipfetchall";
      if (git_config_get_bool(&skip, config->get(), key.c_str()) == 0 && skip != 0) continue;
      git_error_clear();
      names.push_back(std::move(*name));
    }
  }
  // The check is made after filtering, so all remotes being skipped counts the same as having
  // none.
  if (names.empty()) return Error("no remotes configured").with_words("git-error-no-remotes");
  RemoteReport report;
  // Remotes are fetched one after another. The first failure returns at once, and the remotes
  // fetched before it keep what they received.
  for (const std::string& name : names) {
    auto fetched = fetch_report(repo_path, name, prune, progress);
    if (!fetched.ok()) return std::move(fetched).error();
    // The first remote's words become the top line; each later one is wrapped in a
    // git-status-fetched-next note. The text joins the lines with "; ", as in "Fetched a: ...;
    // Fetched b: ...".
    if (report.summary.empty()) {
      report.summary_words = std::move(fetched->summary_words);
    } else {
      report.summary += "; ";
      // Each further remote's line follows the first one's.
      Error::Words next{"git-status-fetched-next", {}};
      next.parts.push_back(std::move(fetched->summary_words));
      report.summary_words.notes.push_back(std::move(next));
    }
    report.summary += fetched->summary;
    // Each fetch's line already carries its own redirect note; the report keeps the last redirect
    // seen.
    if (fetched->redirected_to) report.redirected_to = fetched->redirected_to;
  }
  // The remote is named only when exactly one was fetched; otherwise it stays empty.
  report.remote = names.size() == 1 ? names.front() : std::string();
  return report;
}

Result<RemoteReport> push_set_upstream_report(const std::string& repo_path,
                                              const std::optional<std::string>& remote,
                                              TransferProgress* progress) {
  auto setup = prepare_push(repo_path, remote, true);
  if (!setup.ok()) return std::move(setup).error();
  const std::string& b = setup->branch.name;
  const std::string ref = "refs/heads/" + b;
  CallbackState state;
  state.progress = progress;
  // The branch is pushed to its own name with no lease; any failure returns before the
  // configuration is touched.
  GC_TRY(push_specs(*setup, {ref + ":" + ref}, state, std::nullopt,
                    Step{"git push -u " + setup->remote + " " + b,
                         {"git-step-push-upstream", {{"remote", setup->remote}, {"branch", b}}}}));
  // As git push -u: the branch now tracks the branch of the same name there.
  git_config* config = setup->config.get();
  // Setting branch.<b>.remote and branch.<b>.merge to the pushed reference makes the branch track
  // it, for example origin and refs/heads/main. A failure of either is reported as "set upstream
  // of <b>".
  if (const int rc =
          git_config_set_string(config, ("branch." + b + ".remote").c_str(), setup->remote.c_str());
      rc < 0)
    return libgit2_error(rc, "set upstream of " + b);
  if (const int rc = git_config_set_string(config, ("branch." + b + ".merge").c_str(), ref.c_str());
      rc < 0)
    return libgit2_error(rc, "set upstream of " + b);
  RemoteReport report;
  report.remote = setup->remote;
  report.redirected_to = state.messages->redirect();
  set_summary(report,
              "Pushed " + b + " to " + setup->remote + ": branch '" + b + "' set up to track '" +
                  setup->remote + "/" + b + "'",
              {"git-status-pushed-upstream", {{"branch", b}, {"remote", setup->remote}}});
  return report;
}

Result<RemoteReport> push_tags_report(const std::string& repo_path,
                                      const std::optional<std::string>& remote,
                                      TransferProgress* progress) {
  // No current branch is needed, so a detached HEAD can still push tags.
  auto setup = prepare_push(repo_path, remote, false);
  if (!setup.ok()) return std::move(setup).error();
  GitStrArray tags;
  if (const int rc = git_tag_list(tags.get(), setup->branch.repo.get()); rc < 0)
    return libgit2_error(rc);
  std::vector<std::string> specs;
  // Tags whose names are not valid UTF-8 are skipped. Each tag is pushed to its own name, for
  // example "refs/tags/v1.0:refs/tags/v1.0".
  for (std::size_t i = 0; i < tags.arr.count; ++i) {
    if (!is_valid_utf8(tags.arr.strings[i])) continue;
    const std::string ref = std::string("refs/tags/") + tags.arr.strings[i];
    specs.push_back(ref + ":" + ref);
  }
  RemoteReport report;
  report.remote = setup->remote;
  // With no tags the push succeeds at once, without opening a connection.
  if (specs.empty()) {
    set_summary(report, "Pushed tags to " + setup->remote + ": no tags to push",
                {"git-status-pushed-no-tags", {{"remote", setup->remote}}});
    return report;
  }
  CallbackState state;
  state.progress = progress;
  // The count is read before the list is moved into push_specs.
  const std::size_t count = specs.size();
  GC_TRY(push_specs(*setup, std::move(specs), state, std::nullopt,
                    Step{"git push --tags " + setup->remote,
                         {"git-step-push-tags", {{"remote", setup->remote}}}}));
  report.redirected_to = state.messages->redirect();
  set_summary(
      report,
      "Pushed tags to " + setup->remote + ": " + std::to_string(count) +
          (count == 1 ? " tag" : " tags"),
      {"git-status-pushed-tags", {{"remote", setup->remote}, {"count", std::to_string(count)}}});
  return report;
}

Result<RemoteReport> force_push_report(const std::string& repo_path,
                                       const std::optional<std::string>& remote,
                                       TransferProgress* progress) {
  auto setup = prepare_push(repo_path, remote, true);
  if (!setup.ok()) return std::move(setup).error();
  const std::string& b = setup->branch.name;
  const std::string ref = "refs/heads/" + b;
  const Step step{"git push --force-with-lease " + setup->remote + " " + b,
                  {"git-step-force-push", {{"remote", setup->remote}, {"branch", b}}}};
  // The lease: what the remote-tracking reference says the remote holds.
  git_oid expected{};
  // The expected value is the tracking reference's target. If there is none, the force push is
  // refused inside its step before any connection is made.
  if (const int rc = git_reference_name_to_id(&expected, setup->branch.repo.get(),
                                              ("refs/remotes/" + setup->remote + "/" + b).c_str());
      rc < 0) {
    return in_step(Error::wrap("no remote-tracking branch " + setup->remote + "/" + b +
                                   " to take the lease from",
                               libgit2_error(rc))
                       .with_words("git-error-no-lease", {{"tracking", setup->remote + "/" + b}}),
                   step);
  }
  CallbackState state;
  state.progress = progress;
  // "+" forces the update, while the lease on the full branch reference still refuses it when the
  // remote's value differs from `expected`.
  GC_TRY(push_specs(*setup, {"+" + ref + ":" + ref}, state, std::make_pair(ref, expected), step));
  RemoteReport report;
  report.remote = setup->remote;
  report.redirected_to = state.messages->redirect();
  set_summary(report, "Force-pushed " + b + " to " + setup->remote + " (with lease)",
              {"git-status-force-pushed", {{"branch", b}, {"remote", setup->remote}}});
  return report;
}

Result<std::optional<std::string>> force_push_warranted(const std::string& repo_path,
                                                        const std::optional<std::string>& remote) {
  ensure_libgit2();
  // The refusal texts are placeholders with empty keys, because any branch failure is turned into
  // "no warning" just below.
  auto branch = current_branch(repo_path, {"no HEAD", ""}, {"detached HEAD", ""});
  // A missing HEAD or a detached HEAD returns an empty answer rather than an error. Only
  // choose_remote's failure is returned as one.
  if (!branch.ok()) return std::optional<std::string>();
  git_repository* repo = branch->repo.get();
  auto name = choose_remote(repo, remote);
  if (!name.ok()) return std::move(name).error();
  git_oid local{};
  git_oid there{};
  // Either tip being missing, local or remote-tracking, also means no force is called for.
  if (git_reference_name_to_id(&local, repo, ("refs/heads/" + branch->name).c_str()) != 0 ||
      git_reference_name_to_id(&there, repo,
                               ("refs/remotes/" + *name + "/" + branch->name).c_str()) != 0) {
    git_error_clear();
    return std::optional<std::string>();
  }
  // Equal tips, or either tip descending from the other, need no force. Only tips that have
  // diverged return the chosen remote's name.
  if (git_oid_equal(&local, &there) || git_graph_descendant_of(repo, &local, &there) == 1 ||
      git_graph_descendant_of(repo, &there, &local) == 1) {
    git_error_clear();
    return std::optional<std::string>();
  }
  git_error_clear();
  return std::optional<std::string>(std::move(name.value()));
}

}  // namespace gitclient
