/*
 * Carries out `git merge`. merge_branch resolves a local or remote-tracking branch to a commit,
 * reads merge.ff, builds a MergeRequest and hands it to merge_into_head, the part a pull also
 * uses. merge_into_head refuses while another operation is unfinished, then picks one outcome:
 * already up to date, a fast-forward through apply_tree and move_head_to, or a real merge. A real
 * merge is computed in memory and written out by apply_merged_index. It then either leaves
 * MERGE_HEAD, MERGE_MODE and MERGE_MSG behind for conflicts or commits with HEAD and theirs as
 * parents. merge_title adds " into <branch>" unless a merge.suppressdest pattern matches the
 * current branch.
 */
#include "engine/merge_ops.h"

#include <fnmatch.h>

#include <vector>

#include "engine/merge_steps.h"
#include "engine/op_helpers.h"
#include "engine/ref_locks.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

using ConfigIteratorPtr = GitOwner<git_config_iterator, git_config_iterator_free>;

// The branch patterns whose merges leave " into <branch>" out.
std::vector<std::string> suppressed_destinations(git_repository* repo) {
  std::vector<std::string> patterns = {"main", "master"};
  git_config* raw = nullptr;
  // An unreadable configuration keeps the defaults rather than failing the merge.
  if (git_repository_config_snapshot(&raw, repo) != 0) {
    git_error_clear();
    return patterns;
  }
  ConfigPtr config(raw);
  git_config_iterator* iter_raw = nullptr;
  if (git_config_multivar_iterator_new(&iter_raw, config.get(), "merge.suppressdest", nullptr) !=
      0) {
    git_error_clear();
    return patterns;
  }
  ConfigIteratorPtr iter(iter_raw);
  git_config_entry* entry = nullptr;
  bool seen = false;
  // Iteration stops on any non-zero code, normally the end of the entries, which leaves a libgit2
  // error behind that the clear after the loop removes.
  while (git_config_next(&entry, iter.get()) == 0) {
    if (!seen) patterns.clear();
    seen = true;
    const std::string value = entry->value != nullptr ? entry->value : "";
    if (value.empty()) {
      // Later entries still add to the list, so the entries "", "dev" give ["dev"] and "dev", ""
      // give an empty list.
      patterns.clear();  // an empty value clears the list, as in git
    } else {
      patterns.push_back(value);
    }
  }
  git_error_clear();
  return patterns;
}

// For example ("topic", "1a2b3c4") gives "Fast-forwarded to topic (1a2b3c4)".
std::string ff_summary(const std::string& label, const std::string& id) {
  return "Fast-forwarded to " + label + " (" + id + ")";
}

}  // namespace

FastForward configured_fast_forward(git_config* config, const char* key) {
  git_config_entry* entry = nullptr;
  // An unset key and a lookup error both count as Allowed.
  if (git_config_get_entry(&entry, config, key) != 0) {
    git_error_clear();
    return FastForward::Allowed;
  }
  const std::string value = entry->value != nullptr ? entry->value : "";
  // The value is copied before the entry is freed, so `value` stays valid.
  git_config_entry_free(entry);
  // "only" is tested first because the boolean parser would reject it.
  if (value == "only") return FastForward::Only;
  int on = 1;
  // Any value git_config_parse_bool reads as false gives Never; a value it cannot parse falls back
  // to Allowed.
  if (git_config_parse_bool(&on, value.c_str()) != 0) {
    git_error_clear();
    return FastForward::Allowed;
  }
  return on != 0 ? FastForward::Allowed : FastForward::Never;
}

std::string merge_title(git_repository* repo, const std::string& title) {
  // "HEAD" stays when HEAD cannot be read (an unborn branch) or is detached, giving "... into
  // HEAD".
  std::string current = "HEAD";
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repo) == 0) {
    ReferencePtr head(raw);
    if (git_reference_is_branch(head.get())) current = git_reference_shorthand(head.get());
  }
  git_error_clear();
  for (const std::string& pattern : suppressed_destinations(repo)) {
    if (fnmatch(pattern.c_str(), current.c_str(), 0) == 0) return title;
  }
  return title + " into " + current;
}

Result<MergeOutcome> merge_into_head(git_repository* repo, const MergeRequest& request) {
  GC_TRY(refuse_operation_in_progress(repo, "merging"));
  CommitPtr head = head_commit(repo);
  // An unborn branch has no commit to merge into, so the merge is refused.
  if (head == nullptr) return Error("there is no commit on this branch to merge into yet");
  git_commit* theirs_raw = nullptr;
  if (const int rc = git_commit_lookup(&theirs_raw, repo, &request.theirs); rc != 0)
    return libgit2_error(rc, "merge");
  CommitPtr theirs(theirs_raw);
  const git_oid& ours_id = *git_commit_id(head.get());
  MergeOutcome outcome;
  outcome.subject = request.label;

  // git_graph_descendant_of returns 1 only for a true descendant. An error counts as "not a
  // descendant", and its error state is cleared.
  if (git_oid_equal(&ours_id, &request.theirs) ||
      git_graph_descendant_of(repo, &ours_id, &request.theirs) == 1) {
    git_error_clear();
    outcome.result = MergeResult::UpToDate;
    outcome.commit = short_oid(ours_id);
    outcome.summary = "Already up to date.";
    return outcome;
  }
  // Fast-forwarding is possible only when their commit already contains ours.
  const bool can_fast_forward = git_graph_descendant_of(repo, &request.theirs, &ours_id) == 1;
  git_error_clear();

  // Fast-forward: the files and the branch move to their commit.
  if (can_fast_forward && request.fast_forward != FastForward::Never) {
    git_tree* tree_raw = nullptr;
    if (const int rc = git_commit_tree(&tree_raw, theirs.get()); rc != 0)
      return libgit2_error(rc, "merge");
    TreePtr tree(tree_raw);
    // The HEAD lock is checked before apply_tree writes any file, so a locked ref changes nothing.
    GC_TRY(refuse_if_refs_locked(repo, {"HEAD"}, "cannot merge"));
    GC_TRY(apply_tree(repo, tree.get(), "merge"));
    // ORIG_HEAD is written after the working tree is updated and before the branch moves.
    write_orig_head(repo, ours_id);
    // `ours_id` is passed as the expected value, so the move fails if the branch moved while the
    // files were being switched.
    GC_TRY(move_head_to(repo, request.theirs, ours_id, request.action + ": Fast-forward", "merge"));
    outcome.result = MergeResult::FastForward;
    outcome.commit = short_oid(request.theirs);
    outcome.summary = ff_summary(request.label, outcome.commit);
    return outcome;
  }
  // With merge.ff=only a merge that needs a merge commit stops here, before any file is touched.
  if (request.fast_forward == FastForward::Only)
    return Error("not possible to fast-forward, aborting");

  git_oid base;
  // The base itself is not used again. The call only proves the histories share an ancestor, and
  // GIT_ENOTFOUND means they do not.
  if (const int rc = git_merge_base(&base, repo, &ours_id, &request.theirs); rc != 0) {
    git_error_clear();
    if (rc == GIT_ENOTFOUND) return Error("refusing to merge unrelated histories");
    return libgit2_error(rc, "merge");
  }

  // A merge commit needs the index to match HEAD, as git requires.
  git_tree* head_tree_raw = nullptr;
  if (const int rc = git_commit_tree(&head_tree_raw, head.get()); rc != 0)
    return libgit2_error(rc, "merge");
  TreePtr head_tree(head_tree_raw);
  {
    git_index* raw = nullptr;
    if (const int rc = git_repository_index(&raw, repo); rc != 0) return libgit2_error(rc);
    IndexPtr index(raw);
    // A forced reread picks up the on-disk index even if this handle was loaded earlier.
    if (const int rc = git_index_read(index.get(), 1); rc != 0)
      return libgit2_error(rc, "read index");
    // The index is compared inside this block so its handle is released before the lock check and
    // the checkout.
    GC_TRY(refuse_staged_changes(repo, index.get(), head_tree.get(), "merge"));
  }
  GC_TRY(refuse_if_refs_locked(repo, {"HEAD"}, "cannot merge"));

  git_merge_options options = GIT_MERGE_OPTIONS_INIT;
  git_index* merged_raw = nullptr;
  // The merge is computed purely in memory; working files change only in apply_merged_index.
  if (const int rc = git_merge_commits(&merged_raw, repo, head.get(), theirs.get(), &options);
      rc != 0)
    return libgit2_error(rc, "merge");
  IndexPtr merged(merged_raw);
  // Conflict markers read "<<<<<<< HEAD" and ">>>>>>> <label>".
  GC_TRY(apply_merged_index(repo, merged.get(), ConflictLabels{"HEAD", request.label}, "merge"));
  write_orig_head(repo, ours_id);

  const std::string title = merge_title(repo, request.title);
  const std::vector<std::string> conflicts = conflicted_paths(merged.get());
  if (!conflicts.empty()) {
    // The extra byte holds the string's terminating NUL.
    char hex[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(hex, sizeof hex, &request.theirs);
    GC_TRY(write_git_file(repo, "MERGE_HEAD", std::string(hex) + "\n"));
    // MERGE_MODE is written in both cases: "no-ff" under merge.ff=false, otherwise empty.
    GC_TRY(write_git_file(repo, "MERGE_MODE",
                          request.fast_forward == FastForward::Never ? "no-ff" : ""));
    // For conflicts in a.c the message is the title followed by "\n# Conflicts:\n#\ta.c\n".
    GC_TRY(write_git_file(repo, "MERGE_MSG", title + "\n" + conflicts_note(conflicts)));
    outcome.result = MergeResult::Conflicts;
    outcome.commit = short_oid(ours_id);
    outcome.conflicts = conflicts.size();
    outcome.summary = "Merging " + request.label + " stopped on " +
                      std::to_string(conflicts.size()) + " conflicted file" +
                      (conflicts.size() == 1 ? "" : "s") +
                      ": resolve them and commit, or abort the merge";
    return outcome;
  }
  // HEAD comes first in the parent list, as commit_index expects. A null author means the
  // configured identity writes the commit.
  auto id = commit_index(repo, {head.get(), theirs.get()}, nullptr, title + "\n",
                         request.action + ": Merge made by the 'ort' strategy.");
  if (!id) return std::move(id).error();
  outcome.result = MergeResult::Merged;
  outcome.commit = short_oid(*id);
  outcome.summary = "Merged " + request.label + " (" + outcome.commit + ")";
  return outcome;
}

Result<MergeOutcome> merge_branch(const std::string& repo_path, const std::string& branch) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  const std::string context = "merge " + branch;
  git_reference* raw = nullptr;
  bool remote = false;
  // Local branches take precedence, so a local branch named "origin/topic" wins over the
  // remote-tracking one.
  if (git_branch_lookup(&raw, r, branch.c_str(), GIT_BRANCH_LOCAL) != 0) {
    git_error_clear();
    if (const int rc = git_branch_lookup(&raw, r, branch.c_str(), GIT_BRANCH_REMOTE); rc != 0) {
      git_error_clear();
      // Nothing is opened or changed before this refusal.
      return Error::wrap(context, Error(branch + " - not something we can merge"));
    }
    remote = true;
  }
  ReferencePtr ref(raw);
  git_object* peeled = nullptr;
  if (const int rc = git_reference_peel(&peeled, ref.get(), GIT_OBJECT_COMMIT); rc != 0)
    return libgit2_error(rc, context);
  ObjectPtr target(peeled);
  git_config* config_raw = nullptr;
  if (const int rc = git_repository_config_snapshot(&config_raw, r); rc != 0)
    return libgit2_error(rc, context);
  ConfigPtr config(config_raw);

  MergeRequest request;
  request.theirs = *git_object_id(target.get());
  // For example "origin/topic" found as a remote-tracking branch gives "Merge remote-tracking
  // branch 'origin/topic'".
  request.title =
      std::string(remote ? "Merge remote-tracking branch '" : "Merge branch '") + branch + "'";
  request.label = branch;
  request.action = "merge " + branch;
  // merge.ff is read from the same configuration snapshot; an unset key allows fast-forwards.
  request.fast_forward = configured_fast_forward(config.get(), "merge.ff");
  return merge_into_head(r, request);
}

}  // namespace gitclient
