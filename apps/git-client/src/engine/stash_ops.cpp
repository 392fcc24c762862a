#include "engine/stash_ops.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/conflict_state.h"
#include "engine/file_diffs.h"
#include "engine/filter_driver.h"
#include "engine/index_lock.h"
#include "engine/op_helpers.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

struct StashLookup {
  std::size_t wanted = 0;
  std::optional<git_oid> found;

  static int on_stash(std::size_t index, const char*, const git_oid* id, void* payload) {
    auto* self = static_cast<StashLookup*>(payload);
    if (index != self->wanted) return 0;
    self->found = *id;
    return 1;  // stop
  }
};

// libgit2 applies a stash by merging it into the index and checking the
// result out; content conflicts with commits made since the stash are then
// written as conflict markers and reported as success. Run the same merge
// in memory first and refuse when it conflicts, so that a failed apply
// changes nothing.
Status refuse_conflicting_stash(git_repository* repo, std::size_t stash_index,
                                const std::string& context) {
  StashLookup lookup;
  lookup.wanted = stash_index;
  // The callback stops the walk with a positive value, which comes back here.
  if (const int rc = git_stash_foreach(repo, &StashLookup::on_stash, &lookup); rc < 0)
    return libgit2_error(rc, context);
  git_error_clear();
  // An index out of range is left to git_stash_apply, which reports it.
  if (!lookup.found) return {};

  git_commit* stash_raw = nullptr;
  if (const int rc = git_commit_lookup(&stash_raw, repo, &*lookup.found); rc != 0)
    return libgit2_error(rc, context);
  CommitPtr stash(stash_raw);
  git_commit* base_raw = nullptr;
  if (const int rc = git_commit_parent(&base_raw, stash.get(), 0); rc != 0)
    return libgit2_error(rc, context);
  CommitPtr base(base_raw);
  git_tree* stash_tree_raw = nullptr;
  git_tree* base_tree_raw = nullptr;
  if (const int rc = git_commit_tree(&stash_tree_raw, stash.get()); rc != 0)
    return libgit2_error(rc, context);
  TreePtr stash_tree(stash_tree_raw);
  if (const int rc = git_commit_tree(&base_tree_raw, base.get()); rc != 0)
    return libgit2_error(rc, context);
  TreePtr base_tree(base_tree_raw);

  git_index* index_raw = nullptr;
  if (const int rc = git_repository_index(&index_raw, repo); rc != 0)
    return libgit2_error(rc, context);
  IndexPtr index(index_raw);
  git_oid ours_id;
  if (const int rc = git_index_write_tree(&ours_id, index.get()); rc != 0)
    return libgit2_error(rc, context);
  git_tree* ours_raw = nullptr;
  if (const int rc = git_tree_lookup(&ours_raw, repo, &ours_id); rc != 0)
    return libgit2_error(rc, context);
  TreePtr ours(ours_raw);

  git_index* merged_raw = nullptr;
  if (const int rc = git_merge_trees(&merged_raw, repo, base_tree.get(), ours.get(),
                                     stash_tree.get(), nullptr);
      rc != 0)
    return libgit2_error(rc, context);
  IndexPtr merged(merged_raw);
  if (!git_index_has_conflicts(merged.get())) return {};

  std::vector<std::string> paths;
  git_index_conflict_iterator* it_raw = nullptr;
  if (git_index_conflict_iterator_new(&it_raw, merged.get()) == 0) {
    GitOwner<git_index_conflict_iterator, git_index_conflict_iterator_free> it(it_raw);
    const git_index_entry *ancestor = nullptr, *our = nullptr, *their = nullptr;
    while (git_index_conflict_next(&ancestor, &our, &their, it.get()) == 0) {
      const git_index_entry* any = our != nullptr ? our : (their != nullptr ? their : ancestor);
      if (any != nullptr && (paths.empty() || paths.back() != any->path))
        paths.emplace_back(any->path);
    }
  }
  git_error_clear();
  std::string message = "the stash conflicts with the current state of";
  for (std::size_t i = 0; i < paths.size(); ++i) message += (i == 0 ? " " : ", ") + paths[i];
  return libgit2_style_error(GIT_EMERGECONFLICT, GIT_ERROR_STASH, message, context);
}

// Checks out nothing: fails when a file the stash would write has to pass a
// required smudge filter that fails (libgit2 would leave it empty).
Status refuse_failing_smudges_of_stash(git_repository* repo, git_index* index,
                                       std::size_t stash_index, const std::string& context) {
  StashLookup lookup;
  lookup.wanted = stash_index;
  if (const int rc = git_stash_foreach(repo, &StashLookup::on_stash, &lookup); rc < 0)
    return libgit2_error(rc, context);
  git_error_clear();
  if (!lookup.found) return {};
  git_commit* stash_raw = nullptr;
  if (const int rc = git_commit_lookup(&stash_raw, repo, &*lookup.found); rc != 0)
    return libgit2_error(rc, context);
  CommitPtr stash(stash_raw);
  git_tree* tree_raw = nullptr;
  if (const int rc = git_commit_tree(&tree_raw, stash.get()); rc != 0)
    return libgit2_error(rc, context);
  TreePtr tree(tree_raw);
  return check_required_smudges(repo, index, tree.get(), context);
}

// The full id of stash `index`, or why there is none.
Result<std::string> stash_id(git_repository* repo, std::size_t index, const std::string& context) {
  StashLookup lookup;
  lookup.wanted = index;
  if (const int rc = git_stash_foreach(repo, &StashLookup::on_stash, &lookup); rc < 0)
    return libgit2_error(rc, context);
  git_error_clear();
  if (!lookup.found) {
    return Error::wrap(context,
                       Error("stash@{" + std::to_string(index) + "} is not a valid reference"));
  }
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, &*lookup.found);
  return std::string(hex);
}

}  // namespace

Result<std::string> save_stash(const std::string& repo_path, const std::string& message) {
  return save_stash(repo_path, message, false);
}

Result<std::string> save_stash(const std::string& repo_path, const std::string& message,
                               bool include_untracked) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  git_signature* sig_raw = nullptr;
  if (const int rc = git_signature_default(&sig_raw, r); rc != 0)
    return libgit2_error(rc, "no identity — set user.name and user.email");
  SignaturePtr signature(sig_raw);
  const std::string text = trim_whitespace(message).empty() ? std::string("WIP") : message;
  // libgit2 records the stash and resets the working tree before writing the
  // index; a locked index would leave that half done behind a failure.
  auto lock = IndexLock::acquire(r, "git stash push");
  if (!lock.ok()) return std::move(lock).error();
  GC_TRY(refuse_while_conflicted(r, "stashing"));
  // Stashing resets the working tree, which would block opening a FIFO.
  GC_TRY(refuse_special_files(r, "git stash push"));
  // The reset after stashing writes HEAD's version of every changed file.
  if (const CommitPtr head = head_commit(r); head != nullptr) {
    git_tree* head_tree_raw = nullptr;
    if (const int rc = git_commit_tree(&head_tree_raw, head.get()); rc != 0)
      return libgit2_error(rc, "git stash push");
    const TreePtr head_tree(head_tree_raw);
    GC_TRY(check_required_smudges_over_workdir(r, head_tree.get(), "git stash push"));
  }
  git_oid id;
  const uint32_t flags = include_untracked ? GIT_STASH_INCLUDE_UNTRACKED : GIT_STASH_DEFAULT;
  if (const int rc = git_stash_save(&id, r, signature.get(), text.c_str(), flags); rc != 0)
    return libgit2_error(rc, "git stash push");
  GC_TRY(lock->commit("git stash push"));
  return short_oid(id);
}

Status apply_stash(const std::string& repo_path, std::size_t index) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  const std::string context = "git stash apply stash@{" + std::to_string(index) + "}";
  auto lock = IndexLock::acquire(r, context);
  if (!lock.ok()) return std::move(lock).error();
  GC_TRY(refuse_conflicting_stash(r, index, context));
  GC_TRY(refuse_failing_smudges_of_stash(r, lock->index(), index, context));
  git_stash_apply_options options = GIT_STASH_APPLY_OPTIONS_INIT;
  if (const int rc = git_stash_apply(r, index, &options); rc != 0)
    return libgit2_error(rc, context);
  return lock->commit(context);
}

Result<std::string> pop_stash(const std::string& repo_path, std::size_t index) {
  GC_TRY(apply_stash(repo_path, index));
  return drop_stash(repo_path, index);
}

Result<std::string> drop_stash(const std::string& repo_path, std::size_t index) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  const std::string context = "git stash drop stash@{" + std::to_string(index) + "}";
  auto id = stash_id(r, index, context);
  if (!id.ok()) return std::move(id).error();
  if (const int rc = git_stash_drop(r, index); rc != 0) return libgit2_error(rc, context);
  return *id;
}

Result<std::vector<FileDiff>> stash_diffs(const std::string& repo_path, std::size_t index) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  const std::string context = "git stash show stash@{" + std::to_string(index) + "}";
  auto id = stash_id(r, index, context);
  if (!id.ok()) return std::move(id).error();
  git_oid oid;
  if (const int rc = git_oid_fromstr(&oid, id->c_str()); rc != 0) return libgit2_error(rc, context);
  git_commit* stash_raw = nullptr;
  if (const int rc = git_commit_lookup(&stash_raw, r, &oid); rc != 0)
    return libgit2_error(rc, context);
  CommitPtr stash(stash_raw);

  // Tree of parent `n` of the stash commit, or nothing when it has none.
  auto parent_tree = [&](unsigned n) -> TreePtr {
    git_commit* parent_raw = nullptr;
    if (git_commit_parent(&parent_raw, stash.get(), n) != 0) {
      git_error_clear();
      return TreePtr();
    }
    CommitPtr parent(parent_raw);
    git_tree* tree_raw = nullptr;
    if (git_commit_tree(&tree_raw, parent.get()) != 0) {
      git_error_clear();
      return TreePtr();
    }
    return TreePtr(tree_raw);
  };
  git_tree* stash_tree_raw = nullptr;
  if (const int rc = git_commit_tree(&stash_tree_raw, stash.get()); rc != 0)
    return libgit2_error(rc, context);
  TreePtr stash_tree(stash_tree_raw);
  TreePtr base = parent_tree(0);
  if (!base) return Error::wrap(context, Error("the stash has no base commit"));

  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.context_lines = 3;
  git_diff* raw = nullptr;
  if (const int rc = git_diff_tree_to_tree(&raw, r, base.get(), stash_tree.get(), &options);
      rc != 0)
    return libgit2_error(rc, context);
  DiffPtr tracked(raw);
  std::vector<FileDiff> out = file_diffs_of(tracked.get());
  if (TreePtr untracked = parent_tree(2)) {
    raw = nullptr;
    if (const int rc = git_diff_tree_to_tree(&raw, r, nullptr, untracked.get(), &options); rc != 0)
      return libgit2_error(rc, context);
    DiffPtr added(raw);
    for (FileDiff& f : file_diffs_of(added.get())) out.push_back(std::move(f));
  }
  // In path order, as git lists them.
  std::stable_sort(out.begin(), out.end(),
                   [](const FileDiff& a, const FileDiff& b) { return a.path < b.path; });
  return out;
}

}  // namespace gitclient
