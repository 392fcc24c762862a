/*
 * Maps reset modes to and from their git option names and performs a reset through libgit2.
 * reset_to checks, in order, that the repository is not bare, that no merge or conflict blocks a
 * soft reset, that no rebase or mailbox session is running, that the revision resolves to a
 * commit, and that HEAD already has one. It then refuses on held locks and, for hard, on special
 * files and on smudge filters the target tree needs. Only after all of these does it move HEAD,
 * and it writes ORIG_HEAD last.
 */
#include "engine/reset_ops.h"

#include "engine/filter_driver.h"
#include "engine/op_helpers.h"
#include "engine/ref_locks.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {

std::string_view reset_mode_name(ResetMode mode) {
  switch (mode) {
    case ResetMode::Soft:
      return "soft";
    case ResetMode::Mixed:
      return "mixed";
    case ResetMode::Hard:
      return "hard";
  }
  // Reached only for a value outside the three enumerators, such as one cast from a stray byte; it
  // falls back to the mixed name.
  return "mixed";
}

// Matches exactly and case-sensitively: "Hard" or " soft" gives nothing.
std::optional<ResetMode> reset_mode_from(std::string_view name) {
  if (name == "soft") return ResetMode::Soft;
  if (name == "mixed") return ResetMode::Mixed;
  if (name == "hard") return ResetMode::Hard;
  return std::nullopt;
}

Result<std::string> reset_to(const std::string& repo_path, const std::string& commit_id,
                             ResetMode mode) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  // Prefixes every error below, e.g. "git reset --hard HEAD~1".
  const std::string context = "git reset --" + std::string(reset_mode_name(mode)) + " " + commit_id;
  if (git_repository_is_bare(r)) return Error::wrap(context, Error("this is a bare repository"));
  const int state = git_repository_state(r);
  if (mode == ResetMode::Soft) {
    // git: a merge in progress, or any conflicted path, rules out --soft.
    git_index* raw = nullptr;
    if (const int rc = git_repository_index(&raw, r); rc != 0) return libgit2_error(rc, context);
    IndexPtr index(raw);
    if (state == GIT_REPOSITORY_STATE_MERGE || git_index_has_conflicts(index.get()))
      return Error::wrap(context, Error("cannot do a soft reset in the middle of a merge"));
  }
  // Relies on the declaration order of libgit2's state constants: the range spans the rebase kinds
  // and the mailbox-apply states, and it applies to every mode.
  if (state >= GIT_REPOSITORY_STATE_REBASE && state <= GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE)
    return Error::wrap(context, Error("a rebase is in progress; continue or abort it first"));

  git_object* object_raw = nullptr;
  if (git_revparse_single(&object_raw, r, commit_id.c_str()) != 0) {
    git_error_clear();
    return Error::wrap(context, Error("bad revision '" + commit_id + "'"));
  }
  ObjectPtr object(object_raw);
  git_object* peeled_raw = nullptr;
  if (const int rc = git_object_peel(&peeled_raw, object.get(), GIT_OBJECT_COMMIT); rc != 0)
    return libgit2_error(rc, context);
  ObjectPtr target(peeled_raw);
  const git_oid target_id = *git_object_id(target.get());

  CommitPtr head = head_commit(r);
  if (head == nullptr) return Error::wrap(context, Error("there is no commit to reset from yet"));
  const git_oid old_id = *git_commit_id(head.get());

  // Soft leaves the index alone, so only mixed and hard need its lock free; HEAD's lock matters
  // for all three.
  if (mode != ResetMode::Soft) GC_TRY(refuse_if_index_locked(r, context));
  GC_TRY(refuse_if_refs_locked(r, {"HEAD"}, context));
  if (mode == ResetMode::Hard) {
    GC_TRY(refuse_special_files(r, context));
    git_tree* tree_raw = nullptr;
    if (const int rc = git_commit_tree(&tree_raw, reinterpret_cast<git_commit*>(target.get()));
        rc != 0)
      return libgit2_error(rc, context);
    TreePtr tree(tree_raw);
    GC_TRY(check_required_smudges_over_workdir(r, tree.get(), context));
  }

  // Reset from the revision as given, so that the reflog names it as git
  // does ("reset: moving to HEAD~1").
  git_annotated_commit* annotated_raw = nullptr;
  if (const int rc = git_annotated_commit_from_revspec(&annotated_raw, r, commit_id.c_str());
      rc != 0)
    return libgit2_error(rc, context);
  AnnotatedCommitPtr annotated(annotated_raw);
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_FORCE;
  const git_reset_t kind = mode == ResetMode::Soft    ? GIT_RESET_SOFT
                           : mode == ResetMode::Mixed ? GIT_RESET_MIXED
                                                      : GIT_RESET_HARD;
  // Only hard checks out, and it does so with force, so local changes to tracked files are
  // overwritten.
  if (const int rc = git_reset_from_annotated(r, annotated.get(), kind,
                                              mode == ResetMode::Hard ? &checkout : nullptr);
      rc != 0)
    return libgit2_error(rc, context);
  // git forgets a cherry-pick or revert in progress on every reset.
  if (mode == ResetMode::Soft) {
    // A failure here is cleared rather than returned, since HEAD has already moved.
    git_repository_state_cleanup(r);
    git_error_clear();
  }
  // Force is 1 so an existing ORIG_HEAD is replaced; failing to write it does not fail the reset.
  git_reference* orig = nullptr;
  if (git_reference_create(&orig, r, "ORIG_HEAD", &old_id, 1, nullptr) == 0) {
    git_reference_free(orig);
  } else {
    git_error_clear();
  }
  return short_oid(target_id);
}

}  // namespace gitclient
