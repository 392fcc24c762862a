/*
 * Decides a pull's step after its fetch: return nothing so the caller fast-forwards, refuse,
 * rebase, or merge. It reads pull.rebase (or the branch's own setting), pull.ff and merge.ff from
 * one configuration snapshot, and an explicit choice from the window overrides them. A rebase goes
 * through rebase_onto, and the result says whether it stopped on conflicts. A merge builds git's
 * "Merge branch" title from the branch's merge, remote and remote URL settings, then hands the
 * upstream id to merge_into_head. The URL helpers strip credentials, trailing slashes and ".git"
 * for that title.
 */
#include "engine/pull_reconcile.h"

#include "engine/merge_ops.h"
#include "engine/rebase_ops.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

// A configuration value, or nothing when unset or unreadable.
std::optional<std::string> config_string(git_config* config, const std::string& key) {
  git_config_entry* entry = nullptr;
  // Both an unset key and a read failure end here, and the libgit2 error is cleared so it does not
  // linger.
  if (git_config_get_entry(&entry, config, key.c_str()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  // A null value becomes an empty string rather than nothing.
  std::string value = entry->value != nullptr ? entry->value : "";
  git_config_entry_free(entry);
  return value;
}

// branch.<name>.rebase, else pull.rebase: true for any value that rebases
// ("true", "merges", "interactive"), false for false; nothing when unset.
std::optional<bool> configured_rebase(git_config* config, const std::string& branch) {
  // The branch's own setting is looked up first, so it shadows pull.rebase even when it says
  // false.
  std::optional<std::string> value = config_string(config, "branch." + branch + ".rebase");
  if (!value) value = config_string(config, "pull.rebase");
  if (!value) return std::nullopt;
  // These rebase modes are not booleans to git_config_parse_bool, so they are matched first; all
  // of them count as rebasing here.
  if (*value == "merges" || *value == "m" || *value == "interactive" || *value == "i") return true;
  int on = 0;
  // A value that is neither a mode nor a boolean is treated as unset, not as an error.
  if (git_config_parse_bool(&on, value->c_str()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return on != 0;
}

}  // namespace

Status rebase_for_pull(const std::string& repo_path, const std::string& upstream_ref) {
  // Whatever rebase_onto does, including stopping on a conflict with the rebase left in progress,
  // is what a pull's rebase does.
  return rebase_onto(repo_path, upstream_ref);
}

std::string merge_message_url(std::string_view url) {
  // Credentials are removed first, so the trimming below works on the URL without them.
  std::string out = anonymized_url(url);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  // The length test keeps a bare ".git" intact. For example, a path ending in "/repo.git/" first
  // loses the slash, then ".git", leaving ".../repo".
  if (out.size() > 4 && out.ends_with(".git")) out.resize(out.size() - 4);
  return out;
}

std::string anonymized_url(std::string_view url) {
  // A URL without "://", such as an scp-style address, is returned unchanged.
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t host = scheme + 3;
  const std::size_t slash = url.find('/', host);
  const std::size_t at = url.rfind('@', slash == std::string_view::npos ? url.size() : slash);
  // No '@' at all, or one only before the host starts, means there are no credentials to drop.
  if (at == std::string_view::npos || at < host) return std::string(url);
  return std::string(url.substr(0, host)) + std::string(url.substr(at + 1));
}

std::optional<Result<PullReconciled>> reconcile_pull(const std::string& repo_path,
                                                     git_repository* repo,
                                                     const std::string& branch,
                                                     const std::string& upstream_ref,
                                                     const git_oid& upstream, bool can_fast_forward,
                                                     PullChoice choice) {
  git_config* raw = nullptr;
  // A snapshot gives one consistent view of every key read below.
  if (const int rc = git_repository_config_snapshot(&raw, repo); rc != 0)
    return Result<PullReconciled>(libgit2_error(rc, "read configuration"));
  ConfigPtr config(raw);
  std::optional<std::string> pull_ff = config_string(config.get(), "pull.ff");
  std::optional<bool> rebase = configured_rebase(config.get(), branch);
  if (choice != PullChoice::Configured) {
    // As on git's command line: the choice wins over pull.rebase, and over
    // pull.ff=only.
    rebase = choice == PullChoice::Rebase;
    // Without pull.ff=only, ff falls back to merge.ff below and ff_only is false, so an explicit
    // choice can still merge or rebase diverged branches.
    if (pull_ff == "only") pull_ff.reset();
  }
  // pull.ff, when set, replaces merge.ff entirely.
  const FastForward ff = pull_ff ? configured_fast_forward(config.get(), "pull.ff")
                                 : configured_fast_forward(config.get(), "merge.ff");
  // merge.ff=only never makes the pull refuse here; only pull.ff=only does.
  const bool ff_only = pull_ff ? ff == FastForward::Only : false;
  const std::string diverged = "non-fast-forward: " + branch + " has diverged from its upstream";

  if (ff_only) {
    // Nothing tells the caller to do the fast-forward itself.
    if (can_fast_forward) return std::nullopt;
    return Result<PullReconciled>(
        Error::wrap(diverged, Error("not possible to fast-forward, aborting")
                                  .with_words("git-error-pull-not-fast-forward"))
            .with_words("git-error-pull-branch-diverged", {{"branch", branch}}));
  }
  if (rebase.value_or(false)) {
    if (can_fast_forward) return std::nullopt;  // rebasing nothing moves the branch forward
    // A failure to start or run the rebase is returned as the pull's error.
    const Status rebased = rebase_for_pull(repo_path, upstream_ref);
    if (!rebased.ok()) return Result<PullReconciled>(rebased.error());
    // A stop (a conflict) leaves the rebase in progress for the user.
    if (rebase_in_progress(repo_path))
      return Result<PullReconciled>(
          PullReconciled{branch + " stopped rebasing onto its upstream; resolve the conflicts, "
                                  "then continue the rebase",
                         {"git-status-pull-rebase-stopped", {{"branch", branch}}}});
    return Result<PullReconciled>(PullReconciled{
        branch + " rebased onto its upstream", {"git-status-pull-rebased", {{"branch", branch}}}});
  }
  // A possible fast-forward is left to the caller unless fast-forwards are forbidden; with Never,
  // a merge commit is made even then.
  if (can_fast_forward && ff != FastForward::Never) return std::nullopt;
  // Refusal needs all four conditions: the branches diverged, no rebase setting exists (an
  // explicit pull.rebase=false counts as choosing merge), pull.ff is unset, and no choice came
  // from the window.
  if (!can_fast_forward && !rebase && !pull_ff && choice == PullChoice::Configured) {
    return Result<PullReconciled>(
        Error::wrap(diverged,
                    Error(std::string(PULL_DIVERGED_ADVICE)).with_words("git-error-pull-diverged"))
            .with_words("git-error-pull-branch-diverged", {{"branch", branch}}));
  }

  // Merge, as git pull does after its fetch: "Merge branch 'x' of URL".
  std::string merged_branch =
      config_string(config.get(), "branch." + branch + ".merge").value_or(upstream_ref);
  // Strips the 11 characters of "refs/heads/", so "refs/heads/main" gives "main". Without a merge
  // setting, upstream_ref is used and keeps any other prefix.
  if (merged_branch.starts_with("refs/heads/")) merged_branch = merged_branch.substr(11);
  const std::optional<std::string> remote =
      config_string(config.get(), "branch." + branch + ".remote");
  std::string title = "Merge branch '" + merged_branch + "'";
  // A remote of "." is the local repository, whose merges are titled without a URL.
  if (remote && *remote != ".") {
    if (auto url = config_string(config.get(), "remote." + *remote + ".url"))
      title += " of " + merge_message_url(*url);
  }
  char hex[GIT_OID_HEXSZ + 1] = {};
  // The upstream's full hex id becomes the merge's label.
  git_oid_tostr(hex, sizeof hex, &upstream);
  MergeRequest request;
  request.theirs = upstream;
  request.title = title;
  request.label = hex;
  request.action = "pull";
  // Every setting other than Never, including Only, reaches the merge as Allowed.
  request.fast_forward = ff == FastForward::Never ? FastForward::Never : FastForward::Allowed;
  auto outcome = merge_into_head(repo, request);
  if (!outcome) return Result<PullReconciled>(std::move(outcome).error());
  std::string upstream_name = upstream_ref;
  // Strips the 13 characters of "refs/remotes/", so "refs/remotes/origin/main" gives "origin/main"
  // for the messages.
  if (upstream_name.starts_with("refs/remotes/")) upstream_name = upstream_name.substr(13);
  switch (outcome->result) {
    case MergeResult::Conflicts:
      return Result<PullReconciled>(
          PullReconciled{"merging " + upstream_name + " into " + branch + " stopped on " +
                             std::to_string(outcome->conflicts) + " conflicted file" +
                             (outcome->conflicts == 1 ? "" : "s") +
                             ": resolve them and commit, or abort the merge",
                         {"git-status-pull-merge-stopped",
                          {{"upstream", upstream_name},
                           {"branch", branch},
                           {"count", std::to_string(outcome->conflicts)}}}});
    case MergeResult::Merged:
      return Result<PullReconciled>(PullReconciled{
          "merged " + upstream_name + " into " + branch + " (" + outcome->commit + ")",
          {"git-status-pull-merged",
           {{"upstream", upstream_name}, {"branch", branch}, {"commit", outcome->commit}}}});
    // Other results carry the merge's own summary and no message key.
    default:
      return Result<PullReconciled>(PullReconciled{outcome->summary, {}});
  }
}

}  // namespace gitclient
