#include "engine/staged_guard.h"

#include <set>
#include <vector>

#include "engine/op_helpers.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

void add_delta_paths(git_diff* diff, std::set<std::string>& paths) {
  for (std::size_t i = 0, n = git_diff_num_deltas(diff); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta->old_file.path != nullptr) paths.insert(delta->old_file.path);
    if (delta->new_file.path != nullptr) paths.insert(delta->new_file.path);
  }
}

// Whether the index entry of `path` (stage 0) matches the target tree's.
bool index_matches_tree(git_index* index, git_tree* target, const std::string& path) {
  const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0);
  git_tree_entry* tree_entry_raw = nullptr;
  const bool in_tree = git_tree_entry_bypath(&tree_entry_raw, target, path.c_str()) == 0;
  git_error_clear();
  GitOwner<git_tree_entry, git_tree_entry_free> tree_entry(tree_entry_raw);
  if (entry == nullptr || !in_tree) return entry == nullptr && !in_tree;
  return git_oid_equal(&entry->id, git_tree_entry_id(tree_entry.get())) &&
         entry->mode == static_cast<std::uint32_t>(git_tree_entry_filemode(tree_entry.get()));
}

}  // namespace

Status refuse_staged_overwrites(git_repository* repo, git_tree* target, const std::string& context,
                                const std::string& operation) {
  TreePtr head_tree;
  if (const CommitPtr head = head_commit(repo); head != nullptr) {
    git_tree* raw = nullptr;
    if (const int rc = git_commit_tree(&raw, head.get()); rc != 0)
      return libgit2_error(rc, context);
    head_tree.reset(raw);
  }
  git_index* index_raw = nullptr;
  if (const int rc = git_repository_index(&index_raw, repo); rc != 0)
    return libgit2_error(rc, context);
  IndexPtr index(index_raw);
  if (const int rc = git_index_read(index.get(), false); rc != 0) return libgit2_error(rc, context);

  git_diff* switched_raw = nullptr;
  if (const int rc = git_diff_tree_to_tree(&switched_raw, repo, head_tree.get(), target, nullptr);
      rc != 0)
    return libgit2_error(rc, context);
  DiffPtr switched(switched_raw);
  std::set<std::string> switching;
  add_delta_paths(switched.get(), switching);
  if (switching.empty()) return {};

  git_diff* staged_raw = nullptr;
  if (const int rc =
          git_diff_tree_to_index(&staged_raw, repo, head_tree.get(), index.get(), nullptr);
      rc != 0)
    return libgit2_error(rc, context);
  DiffPtr staged(staged_raw);
  std::set<std::string> staged_paths;
  add_delta_paths(staged.get(), staged_paths);

  std::vector<std::string> blocked;
  for (const std::string& path : staged_paths) {
    if (switching.count(path) != 0 && !index_matches_tree(index.get(), target, path))
      blocked.push_back(path);
  }
  if (blocked.empty()) return {};
  std::string message = "your staged changes to";
  for (std::size_t i = 0; i < blocked.size(); ++i) message += (i == 0 ? " " : ", ") + blocked[i];
  message += " would be overwritten by " + operation;
  return libgit2_style_error(GIT_ECONFLICT, GIT_ERROR_CHECKOUT, message, context);
}

}  // namespace gitclient
