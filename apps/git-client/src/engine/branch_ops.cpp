/*
 * Creates, checks out and deletes local branches through libgit2; each public call opens the
 * repository itself through open_repository. Checkout resolves the name (local branch first, then
 * any revision), takes the index lock, and refuses on conflicts, a branch checked out in another
 * worktree or a locked HEAD. It then plans the tree switch and runs a safe checkout whose conflict
 * notifications name the blocking paths. Only after the index is committed does HEAD move, either
 * to the branch ref or detached at the commit. Deletion refuses the checked-out branch and, unless
 * forced, an unmerged one, and returns the deleted tip's id.
 */
#include "engine/branch_ops.h"

#include <set>
#include <vector>

#include "engine/conflict_state.h"
#include "engine/index_lock.h"
#include "engine/op_helpers.h"
#include "engine/ref_locks.h"
#include "engine/repository.h"
#include "engine/tree_switch.h"
#include "engine/upstream.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// The object and, when the name denotes one, the reference that `name`
// resolves to. A local branch wins over a tag or another reference of the
// same short name, as the branch list means the branch.
struct Resolved {
  // In the branch case this is the peeled commit; otherwise it is whatever git_revparse_ext
  // returned, which checkout_branch later peels to a tree.
  ObjectPtr object;
  // Null when the revision names no reference (a raw id, say), which later means HEAD is detached
  // rather than attached.
  ReferencePtr reference;
};

// The local-branch lookup runs first, so "main" means refs/heads/main even when a tag "main"
// exists; both failure paths report the same "no such branch" message.
Result<Resolved> resolve_checkout_target(git_repository* repo, const std::string& name) {
  Resolved out;
  git_reference* branch_raw = nullptr;
  if (git_branch_lookup(&branch_raw, repo, name.c_str(), GIT_BRANCH_LOCAL) == 0) {
    out.reference.reset(branch_raw);
    git_object* object_raw = nullptr;
    if (const int rc = git_reference_peel(&object_raw, branch_raw, GIT_OBJECT_COMMIT); rc != 0)
      return libgit2_error(rc, "no such branch " + name);
    out.object.reset(object_raw);
    return out;
  }
  // The failed branch lookup leaves a libgit2 error behind; it is cleared so it cannot surface in
  // a later error report.
  git_error_clear();
  git_object* object_raw = nullptr;
  git_reference* ref_raw = nullptr;
  // Takes revision expressions such as "HEAD~2" or a tag name; ref_raw stays null when the
  // expression names no reference.
  if (const int rc = git_revparse_ext(&object_raw, &ref_raw, repo, name.c_str()); rc != 0)
    return libgit2_error(rc, "no such branch " + name);
  out.object.reset(object_raw);
  out.reference.reset(ref_raw);
  return out;
}

// Collects the paths a safe checkout refuses to overwrite, split into
// tracked files with local changes and untracked files in the way.
struct CheckoutConflicts {
  // Used only to tell tracked paths from untracked ones; when null, every conflicting path counts
  // as untracked.
  git_index* index = nullptr;
  std::vector<std::string> changed;
  std::vector<std::string> untracked;
};

// Always returns 0 so the checkout keeps going and reports every conflicting path, not just the
// first one; paths that are not valid UTF-8 are dropped and never named in a message.
int collect_conflict(git_checkout_notify_t, const char* path, const git_diff_file*,
                     const git_diff_file*, const git_diff_file*, void* payload) {
  auto& conflicts = *static_cast<CheckoutConflicts*>(payload);
  if (path == nullptr || !is_valid_utf8(path)) return 0;
  // A path is tracked when the index holds a stage-0 entry for it.
  const bool tracked =
      conflicts.index != nullptr && git_index_get_bypath(conflicts.index, path, 0) != nullptr;
  (tracked ? conflicts.changed : conflicts.untracked).emplace_back(path);
  return 0;
}

// For example {"a.c", "b.c"} gives "a.c, b.c", and an empty list gives "".
std::string joined(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// The local branch `name`, pointing at a commit.
Result<ReferencePtr> local_branch(git_repository* repo, const std::string& name) {
  git_reference* raw = nullptr;
  if (const int rc = git_branch_lookup(&raw, repo, name.c_str(), GIT_BRANCH_LOCAL); rc != 0)
    return libgit2_error(rc, "no such local branch " + name);
  ReferencePtr branch(raw);
  // A symbolic reference has no direct target and is reported as missing, so callers may
  // dereference the target without checking it.
  if (git_reference_target(branch.get()) == nullptr) return Error("no such local branch " + name);
  return branch;
}

// The repository's configuration as it is now; null when it cannot be read.
ConfigPtr config_snapshot(git_repository* repo) {
  git_config* raw = nullptr;
  ConfigPtr config;
  // The error is cleared whether or not the snapshot succeeded; callers receive a null config on
  // failure.
  if (git_repository_config_snapshot(&raw, repo) == 0) config.reset(raw);
  git_error_clear();
  return config;
}

// Like git: a branch is deleted only when its tip is merged, unless forced.
Result<std::string> delete_local_branch(const std::string& repo_path, const std::string& name,
                                        bool force) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  {
    git_reference* head_raw = nullptr;
    // When HEAD cannot be read (for example an unborn branch), this guard is skipped and deletion
    // continues.
    if (git_repository_head(&head_raw, r) == 0) {
      ReferencePtr head(head_raw);
      const char* shorthand = git_reference_shorthand(head.get());
      if (shorthand != nullptr && is_valid_utf8(shorthand) && name == shorthand)
        return Error("cannot delete the checked-out branch " + name);
    }
    git_error_clear();
  }
  auto branch = local_branch(r, name);
  if (!branch.ok()) return std::move(branch).error();
  const git_oid* tip = git_reference_target(branch->get());
  // Room for the hex digits plus the NUL; the id is captured before deletion so it can still be
  // returned once the branch is gone.
  char tip_hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(tip_hex, sizeof tip_hex, tip);
  const std::string tip_id = tip_hex;
  if (!force) {
    const ConfigPtr config = config_snapshot(r);
    // Passes the config snapshot, which may be null when the configuration could not be read.
    if (!is_merged_branch(r, config.get(), name, *tip)) {
      return Error::wrap("delete branch " + name,
                         Error("the branch '" + name + "' is not fully merged"));
    }
  }
  if (const int rc = git_branch_delete(branch->get()); rc != 0)
    return libgit2_error(rc, "delete branch " + name);
  return tip_id;
}

}  // namespace

Status create_branch(const std::string& repo_path, const std::string& name,
                     const std::optional<std::string>& start_point, bool checkout) {
  // A blank or whitespace-only name is rejected before the repository is even opened.
  if (trim_whitespace(name).empty()) return Error("empty branch name");
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();

  ObjectPtr start;
  if (start_point) {
    git_object* raw = nullptr;
    if (const int rc = git_revparse_single(&raw, r, start_point->c_str()); rc != 0)
      return libgit2_error(rc, "bad start point " + *start_point);
    ObjectPtr resolved(raw);
    git_object* peeled = nullptr;
    // Peeling turns a tag or branch name into its commit; a tree or blob start point fails here.
    if (const int rc = git_object_peel(&peeled, resolved.get(), GIT_OBJECT_COMMIT); rc != 0)
      return libgit2_error(rc);
    start.reset(peeled);
  } else {
    git_reference* head_raw = nullptr;
    // Without a start point the branch starts at HEAD's commit, so an unborn HEAD fails.
    if (const int rc = git_repository_head(&head_raw, r); rc != 0)
      return libgit2_error(rc, "no HEAD to branch from");
    ReferencePtr head(head_raw);
    git_object* peeled = nullptr;
    if (const int rc = git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT); rc != 0)
      return libgit2_error(rc);
    start.reset(peeled);
  }

  git_reference* created_raw = nullptr;
  // Force is 0, so an existing branch makes this return GIT_EEXISTS instead of being overwritten.
  if (const int rc = git_branch_create(&created_raw, r, name.c_str(),
                                       reinterpret_cast<const git_commit*>(start.get()), 0);
      rc != 0) {
    if (rc == GIT_EEXISTS) {
      git_error_clear();
      return Error::wrap(
          "create branch " + name,
          Error("a branch named '" + name + "' already exists", rc, GIT_ERROR_REFERENCE)
              .with_words("git-error-branch-exists", {{"name", name}}));
    }
    return libgit2_error(rc, "create branch " + name);
  }
  ReferencePtr created(created_raw);
  if (!checkout) return {};
  // Every handle is freed, objects before the repository that owns them, because checkout_branch
  // opens its own repository.
  created.reset();
  start.reset();
  repo->reset();
  return checkout_branch(repo_path, name);
}

Status checkout_branch(const std::string& repo_path, const std::string& name) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  auto target = resolve_checkout_target(r, name);
  if (!target.ok()) return std::move(target).error();

  const std::string context = "checkout " + name;
  git_object* tree_raw = nullptr;
  // Peeling to a tree works for commits and annotated tags alike.
  if (const int rc = git_object_peel(&tree_raw, target->object.get(), GIT_OBJECT_TREE); rc != 0)
    return libgit2_error(rc, context);
  ObjectPtr tree(tree_raw);
  // libgit2 writes the files before the index and HEAD: every lock and a
  // branch checked out elsewhere is checked before anything is written, and
  // the index stays locked from its read to its write. As in git, the lock
  // is taken before the index is read for unmerged entries.
  auto lock = IndexLock::acquire(r, context);
  if (!lock.ok()) return std::move(lock).error();
  // Checked only once the lock is held, so the index read for unmerged entries cannot change
  // before it is written.
  GC_TRY(refuse_while_conflicted(r, "checking out"));
  // Only references under refs/heads count; a tag or other reference detaches HEAD and is not
  // checked against other worktrees.
  const bool to_branch =
      target->reference != nullptr && git_reference_is_branch(target->reference.get());
  if (to_branch)
    GC_TRY(
        refuse_if_checked_out_elsewhere(r, git_reference_name(target->reference.get()), context));
  // Only HEAD is written (as `git checkout` does, the branch itself is not).
  GC_TRY(refuse_if_refs_locked(r, {"HEAD"}, context));
  auto change = plan_tree_switch(r, lock->index(), reinterpret_cast<git_tree*>(tree.get()), context,
                                 "checkout", context);
  if (!change.ok()) return std::move(change).error();

  CheckoutConflicts conflicts;
  conflicts.index = lock->index();
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  // The safe strategy refuses to overwrite modified or untracked files, and notify_cb collects
  // each one it refuses.
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  options.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
  options.notify_cb = collect_conflict;
  options.notify_payload = &conflicts;
  if (const int rc = checkout_switched_paths(r, *lock, target->object.get(), *change, options);
      rc != 0) {
    // Name what is in the way, as git does.
    if (rc == GIT_ECONFLICT && !conflicts.changed.empty()) {
      return libgit2_style_error(
          rc, GIT_ERROR_CHECKOUT,
          "your local changes to " + joined(conflicts.changed) + " would be overwritten", context);
    }
    if (rc == GIT_ECONFLICT && !conflicts.untracked.empty()) {
      return libgit2_style_error(rc, GIT_ERROR_CHECKOUT,
                                 "the untracked working tree files " + joined(conflicts.untracked) +
                                     " would be overwritten",
                                 context);
    }
    return libgit2_error(rc, context);
  }
  // The index is written before HEAD moves, so if this commit fails HEAD still names the old
  // branch.
  GC_TRY(lock->commit(context));

  if (target->reference != nullptr) {
    const char* full_name = git_reference_name(target->reference.get());
    // The reference name is checked to be valid UTF-8 before HEAD is pointed at it.
    if (!is_valid_utf8(full_name)) return Error("branch ref name is not valid UTF-8");
    if (const int rc = git_repository_set_head(r, full_name); rc != 0) return libgit2_error(rc);
  } else {
    // Non-branch targets, or ones without a reference, detach HEAD at the resolved object's id.
    if (const int rc = git_repository_set_head_detached(r, git_object_id(target->object.get()));
        rc != 0)
      return libgit2_error(rc);
  }
  return {};
}

Result<std::string> delete_branch(const std::string& repo_path, const std::string& name) {
  // Unforced: an unmerged branch is refused.
  return delete_local_branch(repo_path, name, false);
}

Result<bool> branch_merged(const std::string& repo_path, const std::string& name) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  auto branch = local_branch(r, name);
  if (!branch.ok()) return std::move(branch).error();
  // local_branch guarantees a direct target, so the dereference here is always valid.
  return is_merged_branch(r, config_snapshot(r).get(), name, *git_reference_target(branch->get()));
}

Result<std::string> force_delete_branch(const std::string& repo_path, const std::string& name) {
  // Forced: skips the merged check, but the checked-out branch is still refused.
  return delete_local_branch(repo_path, name, true);
}

}  // namespace gitclient
