#include "engine/tree_switch.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "engine/filter_driver.h"
#include "engine/op_helpers.h"
#include "support/git_error.h"

namespace gitclient {
namespace {

using TreeEntryPtr = GitOwner<git_tree_entry, git_tree_entry_free>;

TreeEntryPtr entry_at(git_tree* tree, const std::string& path) {
  if (tree == nullptr) return nullptr;
  git_tree_entry* raw = nullptr;
  if (git_tree_entry_bypath(&raw, tree, path.c_str()) != 0) {
    git_error_clear();
    return nullptr;
  }
  return TreeEntryPtr(raw);
}

// Whether the stage-0 index entry `entry` (or its absence) is the tree's
// entry `in_tree` (or its absence): same object and same mode.
bool same_entry(const git_index_entry* entry, const git_tree_entry* in_tree) {
  if (entry == nullptr || in_tree == nullptr) return entry == nullptr && in_tree == nullptr;
  return git_oid_equal(&entry->id, git_tree_entry_id(in_tree)) &&
         entry->mode == static_cast<std::uint32_t>(git_tree_entry_filemode(in_tree));
}

bool is_tree(const git_tree_entry* entry) {
  return git_tree_entry_type(entry) == GIT_OBJECT_TREE;
}

int lookup_tree(git_repository* repo, const git_tree_entry* entry, TreePtr& out) {
  git_tree* raw = nullptr;
  const int rc = git_tree_lookup(&raw, repo, git_tree_entry_id(entry));
  out.reset(raw);
  return rc;
}

// Every path below `tree` (none when it is null), with `prefix` before it.
int collect_all(git_repository* repo, const git_tree* tree, const std::string& prefix,
                std::vector<std::string>& paths) {
  for (std::size_t i = 0, n = tree == nullptr ? 0 : git_tree_entrycount(tree); i < n; ++i) {
    const git_tree_entry* entry = git_tree_entry_byindex(tree, i);
    std::string path = prefix + git_tree_entry_name(entry);
    if (!is_tree(entry)) {
      paths.push_back(std::move(path));
      continue;
    }
    TreePtr sub;
    if (const int rc = lookup_tree(repo, entry, sub); rc != 0) return rc;
    if (const int rc = collect_all(repo, sub.get(), path + "/", paths); rc != 0) return rc;
  }
  return 0;
}

// The paths under `prefix` where `from` and `to` differ. Subtrees with the
// same id on both sides are not read at all (libgit2's tree-to-tree diff
// walks every tree of both sides).
int collect_changed(git_repository* repo, const git_tree* from, const git_tree* to,
                    const std::string& prefix, std::vector<std::string>& paths) {
  // One side of a name: the entry there, if any.
  const auto side = [&](const git_tree_entry* entry, TreePtr& tree) -> int {
    if (entry == nullptr || !is_tree(entry)) return 0;
    return lookup_tree(repo, entry, tree);
  };
  const auto visit = [&](const git_tree_entry* a, const git_tree_entry* b) -> int {
    if (a != nullptr && b != nullptr && git_oid_equal(git_tree_entry_id(a), git_tree_entry_id(b)) &&
        git_tree_entry_filemode(a) == git_tree_entry_filemode(b))
      return 0;
    const std::string path = prefix + git_tree_entry_name(a != nullptr ? a : b);
    TreePtr a_tree, b_tree;
    if (const int rc = side(a, a_tree); rc != 0) return rc;
    if (const int rc = side(b, b_tree); rc != 0) return rc;
    // A file (or link, or submodule) on either side is a path of its own.
    if ((a != nullptr && !is_tree(a)) || (b != nullptr && !is_tree(b))) paths.push_back(path);
    if (a_tree != nullptr && b_tree != nullptr)
      return collect_changed(repo, a_tree.get(), b_tree.get(), path + "/", paths);
    if (a_tree != nullptr) return collect_all(repo, a_tree.get(), path + "/", paths);
    if (b_tree != nullptr) return collect_all(repo, b_tree.get(), path + "/", paths);
    return 0;
  };
  for (std::size_t i = 0, n = from == nullptr ? 0 : git_tree_entrycount(from); i < n; ++i) {
    const git_tree_entry* a = git_tree_entry_byindex(from, i);
    const git_tree_entry* b =
        to == nullptr ? nullptr : git_tree_entry_byname(to, git_tree_entry_name(a));
    if (const int rc = visit(a, b); rc != 0) return rc;
  }
  for (std::size_t i = 0, n = to == nullptr ? 0 : git_tree_entrycount(to); i < n; ++i) {
    const git_tree_entry* b = git_tree_entry_byindex(to, i);
    if (from != nullptr && git_tree_entry_byname(from, git_tree_entry_name(b)) != nullptr) continue;
    if (const int rc = visit(nullptr, b); rc != 0) return rc;
  }
  return 0;
}

}  // namespace

Result<TreeSwitch> tree_switch_from_head(git_repository* repo, git_tree* target,
                                         const std::string& context) {
  TreeSwitch out;
  if (const CommitPtr head = head_commit(repo); head != nullptr) {
    git_tree* raw = nullptr;
    if (const int rc = git_commit_tree(&raw, head.get()); rc != 0)
      return libgit2_error(rc, context);
    out.from.reset(raw);
  }
  if (const int rc = collect_changed(repo, out.from.get(), target, "", out.paths); rc != 0)
    return libgit2_error(rc, context);
  std::sort(out.paths.begin(), out.paths.end());
  return out;
}

Status refuse_staged_switch(git_index* index, const TreeSwitch& change, git_tree* target,
                            const std::string& context, const std::string& operation) {
  std::vector<std::string> blocked;
  for (const std::string& path : change.paths) {
    const git_index_entry* staged = git_index_get_bypath(index, path.c_str(), 0);
    // Staged content is replaced only where it is HEAD's or already the
    // target's, as git's two-tree switch keeps or takes it.
    if (same_entry(staged, entry_at(change.from.get(), path).get())) continue;
    if (same_entry(staged, entry_at(target, path).get())) continue;
    blocked.push_back(path);
  }
  if (blocked.empty()) return {};
  std::string message = "your staged changes to";
  for (std::size_t i = 0; i < blocked.size(); ++i) message += (i == 0 ? " " : ", ") + blocked[i];
  message += " would be overwritten by " + operation;
  return libgit2_style_error(GIT_ECONFLICT, GIT_ERROR_CHECKOUT, message, context);
}

Status check_switched_smudges(git_repository* repo, const TreeSwitch& change, git_tree* target,
                              const std::string& context) {
  for (const std::string& path : change.paths) {
    const TreeEntryPtr entry = entry_at(target, path);
    if (entry == nullptr) continue;
    GC_TRY(check_required_smudge_of(repo, path, git_tree_entry_filemode(entry.get()),
                                    *git_tree_entry_id(entry.get()), context));
  }
  return {};
}

Result<TreeSwitch> plan_tree_switch(git_repository* repo, git_index* index, git_tree* target,
                                    const std::string& context, const std::string& operation,
                                    const std::string& smudge_context) {
  auto change = tree_switch_from_head(repo, target, context);
  if (!change.ok()) return std::move(change).error();
  GC_TRY(refuse_staged_switch(index, *change, target, context, operation));
  GC_TRY(check_switched_smudges(repo, *change, target, smudge_context));
  return change;
}

int checkout_switched_paths(git_repository* repo, const IndexLock& lock, git_object* target,
                            const TreeSwitch& change, git_checkout_options options) {
  (void)lock;  // its index is the repository's; it is written on commit
  if (change.paths.empty()) return 0;
  std::vector<char*> paths;
  paths.reserve(change.paths.size());
  for (const std::string& path : change.paths) paths.push_back(const_cast<char*>(path.c_str()));
  options.paths.strings = paths.data();
  options.paths.count = paths.size();
  // Exact paths, so that libgit2's iterators visit only these (and the
  // directories leading to them); the index is written once by the lock.
  options.checkout_strategy |= GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH | GIT_CHECKOUT_DONT_WRITE_INDEX;
  return git_checkout_tree(repo, target, &options);
}

}  // namespace gitclient
