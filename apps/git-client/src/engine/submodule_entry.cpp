/*
 * Blocks hunk-level actions on gitlink entries and discards a submodule's unstaged change by
 * moving its working tree and detached HEAD to the commit the superproject's index records.
 * is_submodule_entry reads the stage-0 index entry's mode, and refuse_submodule_hunk turns a match
 * into an error under the caller's context. discard_submodule goes from the submodule's status,
 * through opening its repository and finding the recorded commit, to a checkout. Every failure is
 * wrapped with the caller's context string, either as a libgit2 error or as a plain message.
 */
#include "engine/submodule_entry.h"

#include "engine/op_helpers.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

using SubmodulePtr = GitOwner<git_submodule, git_submodule_free>;

}  // namespace

bool is_submodule_entry(git_index* index, const std::string& file) {
  const git_index_entry* entry = git_index_get_bypath(index, file.c_str(), 0);
  // A path with no stage-0 entry (untracked, or only conflict stages) gives false, as does any
  // mode other than the gitlink one.
  return entry != nullptr && entry->mode == GIT_FILEMODE_COMMIT;
}

Status refuse_submodule_hunk(git_index* index, const std::string& file,
                             const std::string& context) {
  // An empty Status is success, so ordinary files pass through unchanged.
  if (!is_submodule_entry(index, file)) return {};
  return Error::wrap(context, Error(file + " is a submodule: stage or discard it as a whole"));
}

Status discard_submodule(git_repository* repo, const std::string& file,
                         const std::string& context) {
  const auto fail = [&](const std::string& why) { return Error::wrap(context, Error(why)); };
  git_submodule* raw = nullptr;
  if (const int rc = git_submodule_lookup(&raw, repo, file.c_str()); rc != 0)
    return libgit2_error(rc, context);
  SubmodulePtr submodule(raw);
  unsigned int status = 0;
  // IGNORE_NONE makes the status report the submodule's changes whatever ignore setting is
  // configured for it.
  if (const int rc = git_submodule_status(&status, repo, file.c_str(), GIT_SUBMODULE_IGNORE_NONE);
      rc != 0)
    return libgit2_error(rc, context);
  // Checked first: a submodule with no working tree cannot be opened or checked out below.
  if ((status & (GIT_SUBMODULE_STATUS_WD_UNINITIALIZED | GIT_SUBMODULE_STATUS_WD_DELETED)) != 0)
    return fail("submodule " + file + " is not checked out");
  // Staged or unstaged changes to tracked files inside the submodule refuse the discard; untracked
  // files are not checked here.
  if ((status & (GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED)) !=
      0)
    return fail("submodule " + file + " has local changes; commit or stash them in it first");
  // WD_MODIFIED is set when the submodule's HEAD differs from the commit in the superproject's
  // index.
  if ((status & GIT_SUBMODULE_STATUS_WD_MODIFIED) == 0) return {};  // already at the commit

  const git_oid* recorded = git_submodule_index_id(submodule.get());
  if (recorded == nullptr) return fail("submodule " + file + " has no commit in the index");
  git_repository* sub_raw = nullptr;
  if (const int rc = git_submodule_open(&sub_raw, submodule.get()); rc != 0)
    return libgit2_error(rc, context);
  RepositoryPtr sub(sub_raw);
  git_object* commit_raw = nullptr;
  // Fails when the object is missing or is not a commit; the libgit2 error is cleared because the
  // message below replaces it.
  if (git_object_lookup(&commit_raw, sub.get(), recorded, GIT_OBJECT_COMMIT) != 0) {
    git_error_clear();
    return fail("submodule " + file + " does not have the recorded commit " + short_oid(*recorded) +
                "; fetch it in the submodule first");
  }
  ObjectPtr commit(commit_raw);
  // Safe: the submodule has no changes of its own (checked above), and its
  // untracked files stay unless the recorded commit has files in their place.
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  if (const int rc = git_checkout_tree(sub.get(), commit.get(), &options); rc != 0)
    return libgit2_error(rc, context);
  // HEAD moves only after the tree checkout succeeds, so a failed checkout leaves HEAD where it
  // was.
  if (const int rc = git_repository_set_head_detached(sub.get(), recorded); rc != 0)
    return libgit2_error(rc, context);
  return {};
}

}  // namespace gitclient
