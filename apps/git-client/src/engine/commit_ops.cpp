#include "engine/commit_ops.h"

#include <vector>

#include "engine/conflict_state.h"
#include "engine/op_helpers.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

int collect_merge_head(const git_oid* id, void* payload) {
  static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
  return 0;
}

}  // namespace

Result<std::string> commit(const std::string& repo_path, const std::string& message) {
  if (trim_whitespace(message).empty()) return Error("empty commit message");
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  // A tree of the index cannot be written while it holds conflicts; say why.
  GC_TRY(refuse_while_conflicted(r, "committing"));

  git_signature* sig_raw = nullptr;
  if (const int rc = git_signature_default(&sig_raw, r); rc != 0)
    return libgit2_error(rc, "no committer identity — set user.name and user.email");
  SignaturePtr signature(sig_raw);

  git_index* index_raw = nullptr;
  if (const int rc = git_repository_index(&index_raw, r); rc != 0) return libgit2_error(rc);
  IndexPtr index(index_raw);
  git_oid tree_id;
  if (const int rc = git_index_write_tree(&tree_id, index.get()); rc != 0)
    return libgit2_error(rc, "write index tree");
  git_tree* tree_raw = nullptr;
  if (const int rc = git_tree_lookup(&tree_raw, r, &tree_id); rc != 0) return libgit2_error(rc);
  TreePtr tree(tree_raw);

  // Parents: HEAD's commit, then, while a merge is being concluded, the
  // commits being merged (without them the merge would be recorded as an
  // ordinary commit and the repository would stay in its merge state).
  std::vector<CommitPtr> parents;
  if (CommitPtr head = head_commit(r); head != nullptr) parents.push_back(std::move(head));
  const bool concluding_merge =
      git_repository_state(r) == GIT_REPOSITORY_STATE_MERGE && !parents.empty();
  if (concluding_merge) {
    std::vector<git_oid> merged;
    if (const int rc = git_repository_mergehead_foreach(r, &collect_merge_head, &merged); rc != 0)
      return libgit2_error(rc, "create commit");
    for (const git_oid& id : merged) {
      git_commit* parent_raw = nullptr;
      if (const int rc = git_commit_lookup(&parent_raw, r, &id); rc != 0)
        return libgit2_error(rc, "create commit");
      parents.emplace_back(parent_raw);
    }
  }
  std::vector<const git_commit*> parent_ptrs;
  for (const CommitPtr& p : parents) parent_ptrs.push_back(p.get());

  git_oid commit_id;
  if (const int rc =
          git_commit_create(&commit_id, r, "HEAD", signature.get(), signature.get(), nullptr,
                            message.c_str(), tree.get(), parent_ptrs.size(), parent_ptrs.data());
      rc != 0)
    return libgit2_error(rc, "create commit");
  if (concluding_merge) {
    // The commit exists and the branch moved; a leftover MERGE_HEAD would
    // only make the next commit a merge again, so failing to remove it is
    // not reported as a failed commit.
    git_repository_state_cleanup(r);
    git_error_clear();
  }
  // A picked or reverted commit concluded by hand, as git commit does.
  forget_concluded_pick(r);
  return short_oid(commit_id);
}

}  // namespace gitclient
