/*
 * Collects the branch that HEAD names in each working tree of a repository, and uses that list to
 * refuse a fetch whose refspec would write into one of those branches. checked_out_branches first
 * reads the working tree `repo` was opened on, then the main working tree when `repo` is a linked
 * one, then each listed worktree that validates and opens. add_head_branch keeps at most one entry
 * per working directory, so the first read of a directory wins. refuse_fetch_into_checked_out
 * matches each fetch refspec's destination against those refs and stops at the first hit.
 */
#include "engine/checked_out.h"

#include <algorithm>

#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

using WorktreePtr = GitOwner<git_worktree, git_worktree_free>;
using RefspecPtr = GitOwner<git_refspec, git_refspec_free>;

// Working directories read through different handles are compared by this form; the size check
// keeps a lone "/", so "/w//" becomes "/w" and "/" stays "/".
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The branch HEAD of `repo` names, read without resolving it (an unborn
// branch still counts).
void add_head_branch(git_repository* repo, bool this_worktree, std::vector<CheckedOutBranch>& out) {
  if (git_repository_is_bare(repo)) return;
  const char* workdir = git_repository_workdir(repo);
  git_reference* raw = nullptr;
  // HEAD is looked up, not resolved: resolving fails for an unborn branch, while the symbolic
  // reference still names it.
  if (git_reference_lookup(&raw, repo, "HEAD") != 0) {
    git_error_clear();
    return;
  }
  ReferencePtr head(raw);
  // A detached HEAD names a commit, not a branch, so it adds nothing.
  if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return;
  const char* target = git_reference_symbolic_target(head.get());
  if (target == nullptr || workdir == nullptr) return;
  const std::string dir = without_trailing_slash(workdir);
  const bool seen = std::any_of(out.begin(), out.end(),
                                [&](const CheckedOutBranch& b) { return b.workdir == dir; });
  if (!seen) out.push_back(CheckedOutBranch{target, dir, this_worktree});
}

}  // namespace

std::vector<CheckedOutBranch> checked_out_branches(git_repository* repo) {
  std::vector<CheckedOutBranch> out;
  // This working tree goes first with this_worktree true, so when a later read reaches the same
  // directory the duplicate check drops it instead of adding an entry marked false.
  add_head_branch(repo, true, out);
  // The main working tree when `repo` is a linked one.
  if (git_repository_is_worktree(repo)) {
    git_repository* main_raw = nullptr;
    // The common directory of a linked worktree belongs to the main repository, so opening it
    // reaches the main working tree; if it fails, only that tree is left out.
    if (git_repository_open(&main_raw, git_repository_commondir(repo)) == 0) {
      RepositoryPtr main_repo(main_raw);
      add_head_branch(main_repo.get(), false, out);
    }
    git_error_clear();
  }
  git_strarray names{nullptr, 0};
  // When worktrees cannot be listed, the branches found so far are still returned.
  if (git_worktree_list(&names, repo) != 0) {
    git_error_clear();
    return out;
  }
  for (std::size_t i = 0; i < names.count; ++i) {
    git_worktree* wt_raw = nullptr;
    if (git_worktree_lookup(&wt_raw, repo, names.strings[i]) != 0) continue;
    WorktreePtr worktree(wt_raw);
    // A worktree that fails validation or cannot be opened is skipped.
    if (git_worktree_validate(worktree.get()) != 0) continue;
    git_repository* wt_repo_raw = nullptr;
    if (git_repository_open_from_worktree(&wt_repo_raw, worktree.get()) != 0) continue;
    RepositoryPtr wt_repo(wt_repo_raw);
    add_head_branch(wt_repo.get(), false, out);
  }
  git_strarray_dispose(&names);
  git_error_clear();
  return out;
}

Status refuse_fetch_into_checked_out(git_repository* repo, git_remote* remote,
                                     const std::vector<std::string>& refspecs) {
  if (git_repository_is_bare(repo)) return {};
  const std::vector<CheckedOutBranch> branches = checked_out_branches(repo);
  if (branches.empty()) return {};
  std::vector<std::string> specs = refspecs;
  // With no refspecs given, the remote's configured fetch refspecs are used and its push refspecs
  // skipped.
  if (specs.empty()) {
    for (std::size_t i = 0, n = git_remote_refspec_count(remote); i < n; ++i) {
      const git_refspec* spec = git_remote_get_refspec(remote, i);
      if (spec != nullptr && git_refspec_direction(spec) == GIT_DIRECTION_FETCH)
        specs.emplace_back(git_refspec_string(spec));
    }
  }
  for (const std::string& text : specs) {
    git_refspec* raw = nullptr;
    if (git_refspec_parse(&raw, text.c_str(), true) != 0) {
      git_error_clear();
      continue;  // left for the fetch to report
    }
    RefspecPtr spec(raw);
    for (const CheckedOutBranch& branch : branches) {
      // A nonzero result means the destination matches this branch, and the first match ends the
      // check with the error.
      if (git_refspec_dst_matches(spec.get(), branch.ref.c_str()) == 0) continue;
      return Error("refusing to fetch into branch '" + branch.ref + "' checked out at '" +
                   branch.workdir + "'");
    }
  }
  return {};
}

}  // namespace gitclient
