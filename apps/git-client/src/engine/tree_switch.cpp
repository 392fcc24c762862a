/*
 * Plans and performs a move of the working tree and index from HEAD's tree to a target tree,
 * limited to the paths where the two trees differ. tree_switch_from_head finds those paths with a
 * two-sided tree walk that skips any subtree whose id and mode match on both sides.
 * plan_tree_switch then refuses staged content that matches neither side, checks required smudge
 * filters and gathers untracked files that would be lost. It also sorts the differing paths into
 * the checkout, missing and skip_worktree lists of a TreeSwitch. checkout_switched_paths takes
 * that TreeSwitch under an IndexLock, checks out each list and restores the skip-worktree marks in
 * memory only.
 */
#include "engine/tree_switch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "engine/filter_driver.h"
#include "engine/op_helpers.h"
#include "support/git_error.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;

using TreeEntryPtr = GitOwner<git_tree_entry, git_tree_entry_free>;

// The entry of the file, link or submodule at `path`; none for a directory.
TreeEntryPtr entry_at(git_tree* tree, const std::string& path) {
  // A null tree, as for an unborn HEAD, has no entries, so every path counts as absent on that
  // side.
  if (tree == nullptr) return nullptr;
  git_tree_entry* raw = nullptr;
  // Any lookup failure, including a path that is not there, counts as absence; clearing the error
  // keeps it from being reported later as the last libgit2 error.
  if (git_tree_entry_bypath(&raw, tree, path.c_str()) != 0) {
    git_error_clear();
    return nullptr;
  }
  TreeEntryPtr entry(raw);
  // A directory gives none, so callers compare only blobs, links and submodules, and a path that
  // is a directory on one side counts as absent there.
  if (git_tree_entry_type(entry.get()) == GIT_OBJECT_TREE) return nullptr;
  return entry;
}

// Whether the stage-0 index entry `entry` (or its absence) is the tree's
// entry `in_tree` (or its absence): same object and same mode.
bool same_entry(const git_index_entry* entry, const git_tree_entry* in_tree) {
  // Two absences count as the same entry; exactly one absence counts as a difference.
  if (entry == nullptr || in_tree == nullptr) return entry == nullptr && in_tree == nullptr;
  // The mode matters as well as the id: the same blob as 100644 on one side and 100755 on the
  // other is a change.
  return git_oid_equal(&entry->id, git_tree_entry_id(in_tree)) &&
         entry->mode == static_cast<std::uint32_t>(git_tree_entry_filemode(in_tree));
}

bool is_tree(const git_tree_entry* entry) {
  return git_tree_entry_type(entry) == GIT_OBJECT_TREE;
}

int lookup_tree(git_repository* repo, const git_tree_entry* entry, TreePtr& out) {
  git_tree* raw = nullptr;
  const int rc = git_tree_lookup(&raw, repo, git_tree_entry_id(entry));
  // out takes the tree even on failure, when raw stays null, and rc is passed up unchanged.
  out.reset(raw);
  return rc;
}

// Every path below `tree` (none when it is null), with `prefix` before it.
int collect_all(git_repository* repo, const git_tree* tree, const std::string& prefix,
                std::vector<std::string>& paths) {
  // Depth-first, joining levels with "/": for example, prefix "a/" and a subtree "b" holding file
  // "c" give "a/b/c".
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
    // Only subtrees are loaded; for a file, link or submodule the tree stays empty.
    if (entry == nullptr || !is_tree(entry)) return 0;
    return lookup_tree(repo, entry, tree);
  };
  const auto visit = [&](const git_tree_entry* a, const git_tree_entry* b) -> int {
    // Equal id and mode means the file or the whole subtree is identical, so nothing below it is
    // read.
    if (a != nullptr && b != nullptr && git_oid_equal(git_tree_entry_id(a), git_tree_entry_id(b)) &&
        git_tree_entry_filemode(a) == git_tree_entry_filemode(b))
      return 0;
    // When both entries exist they share this name, because the caller paired them by name.
    const std::string path = prefix + git_tree_entry_name(a != nullptr ? a : b);
    TreePtr a_tree, b_tree;
    if (const int rc = side(a, a_tree); rc != 0) return rc;
    if (const int rc = side(b, b_tree); rc != 0) return rc;
    // A file (or link, or submodule) on either side is a path of its own.
    if ((a != nullptr && !is_tree(a)) || (b != nullptr && !is_tree(b))) paths.push_back(path);
    // Directory on both sides: only the differing parts below it are collected.
    if (a_tree != nullptr && b_tree != nullptr)
      return collect_changed(repo, a_tree.get(), b_tree.get(), path + "/", paths);
    // A subtree on just one side: every path inside it changes.
    if (a_tree != nullptr) return collect_all(repo, a_tree.get(), path + "/", paths);
    if (b_tree != nullptr) return collect_all(repo, b_tree.get(), path + "/", paths);
    return 0;
  };
  // First pass: each name of from, paired with to's entry of that name or with none.
  for (std::size_t i = 0, n = from == nullptr ? 0 : git_tree_entrycount(from); i < n; ++i) {
    const git_tree_entry* a = git_tree_entry_byindex(from, i);
    const git_tree_entry* b =
        to == nullptr ? nullptr : git_tree_entry_byname(to, git_tree_entry_name(a));
    if (const int rc = visit(a, b); rc != 0) return rc;
  }
  // Second pass: names only in to, since names in both were already visited.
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
  // With no HEAD commit, from stays null and every path of target counts as changed.
  if (const CommitPtr head = head_commit(repo); head != nullptr) {
    git_tree* raw = nullptr;
    if (const int rc = git_commit_tree(&raw, head.get()); rc != 0)
      return libgit2_error(rc, context);
    out.from.reset(raw);
  }
  if (const int rc = collect_changed(repo, out.from.get(), target, "", out.paths); rc != 0)
    return libgit2_error(rc, context);
  // Sorted by std::string comparison into byte order, whatever order the two passes emitted paths
  // in.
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
  // For example, blocked {"a", "b"} with operation "checkout" gives "your staged changes to a, b
  // would be overwritten by checkout".
  for (std::size_t i = 0; i < blocked.size(); ++i) message += (i == 0 ? " " : ", ") + blocked[i];
  message += " would be overwritten by " + operation;
  return libgit2_style_error(GIT_ECONFLICT, GIT_ERROR_CHECKOUT, message, context);
}

Status check_switched_smudges(git_repository* repo, const TreeSwitch& change, git_tree* target,
                              const std::string& context) {
  for (const std::string& path : change.paths) {
    const TreeEntryPtr entry = entry_at(target, path);
    // A path the target removes writes no file, so no filter runs for it.
    if (entry == nullptr) continue;
    // GC_TRY returns the first failing check, so the remaining paths are not checked.
    GC_TRY(check_required_smudge_of(repo, path, git_tree_entry_filemode(entry.get()),
                                    *git_tree_entry_id(entry.get()), context));
  }
  return {};
}

std::vector<std::string> untracked_in_replaced_directories(git_repository* repo, git_index* index,
                                                           const TreeSwitch& change,
                                                           git_tree* target) {
  std::vector<std::string> untracked;
  const char* workdir = git_repository_workdir(repo);
  // Without a working tree there are no untracked files to lose.
  if (workdir == nullptr) return untracked;
  for (const std::string& path : change.paths) {
    const TreeEntryPtr entry = entry_at(target, path);
    // Only paths where the target puts a file or link can replace a directory.
    if (entry == nullptr || git_tree_entry_filemode(entry.get()) == GIT_FILEMODE_COMMIT) continue;
    // A submodule's checkout is its own.
    const git_index_entry* tracked = git_index_get_bypath(index, path.c_str(), 0);
    if (tracked != nullptr && tracked->mode == GIT_FILEMODE_COMMIT) continue;
    const fs::path dir = fs::path(workdir) / path;
    std::error_code ec;
    // symlink_status keeps a link to a directory from being walked as a directory; an error leaves
    // the status not a directory, and the path is skipped.
    if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;
    // The walk stops at the first error, so files after it are not reported.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      // Directories are not files themselves, but a link to one is reported, since the iterator
      // does not follow links.
      if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
      // For example, path "lib" and a file at "x/y.c" inside it give "lib/x/y.c".
      const std::string rel = path + "/" + fs::relative(it->path(), dir, ec).generic_string();
      // Any name without a stage-0 entry counts, ignored or not, as no ignore check is made here.
      if (git_index_get_bypath(index, rel.c_str(), 0) == nullptr) untracked.push_back(rel);
    }
  }
  return untracked;
}

Error untracked_files_refusal(const std::vector<std::string>& paths, const std::string& context) {
  std::string names;
  for (const std::string& p : paths) names += (names.empty() ? "" : ", ") + p;
  return libgit2_style_error(GIT_ECONFLICT, GIT_ERROR_CHECKOUT,
                             "the untracked working tree files " + names + " would be overwritten",
                             context);
}

Result<TreeSwitch> plan_tree_switch(git_repository* repo, git_index* index, git_tree* target,
                                    const std::string& context, const std::string& operation,
                                    const std::string& smudge_context,
                                    const UntrackedRefusal& refuse_untracked) {
  // The checks run in this order, and the first failure is returned before the untracked scan.
  auto change = tree_switch_from_head(repo, target, context);
  if (!change.ok()) return std::move(change).error();
  GC_TRY(refuse_staged_switch(index, *change, target, context, operation));
  GC_TRY(check_switched_smudges(repo, *change, target, smudge_context));
  std::vector<std::string> untracked =
      untracked_in_replaced_directories(repo, index, *change, target);
  const char* workdir = git_repository_workdir(repo);
  // True only when lstat fails with ENOENT; a missing working tree or any other error counts as
  // present. It relies on the workdir ending in a separator.
  const auto absent = [&](const std::string& path) {
    struct stat st {};
    return workdir != nullptr && lstat((std::string(workdir) + path).c_str(), &st) != 0 &&
           errno == ENOENT;
  };
  for (const std::string& path : change->paths) {
    const git_index_entry* staged = git_index_get_bypath(index, path.c_str(), 0);
    const TreeEntryPtr to = entry_at(target, path);
    const TreeEntryPtr from = entry_at(change->from.get(), path);
    // The mark is recorded now because the checkout drops it; checkout_switched_paths puts it
    // back.
    if (staged != nullptr && (staged->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0)
      change->skip_worktree.push_back(path);
    // The index already holds the target's entry, or neither has one, so nothing is checked out
    // for this path.
    if (same_entry(staged, to.get())) {
      // A file the target removes that is no longer in the index: git
      // refuses to remove it as an untracked file (an ignored one goes).
      int ignored = 0;
      // The path was in HEAD, is gone from the index, but its file still exists and is not
      // ignored.
      if (staged == nullptr && from != nullptr && !absent(path) &&
          git_ignore_path_is_ignored(&ignored, repo, path.c_str()) == 0 && ignored == 0)
        untracked.push_back(path);
      continue;
    }
    // The index holds HEAD's entry and the target a non-submodule file, but the working file is
    // gone, so the path is written by force instead of with the caller's strategy.
    if (staged != nullptr && to != nullptr && same_entry(staged, from.get()) &&
        git_tree_entry_filemode(to.get()) != GIT_FILEMODE_COMMIT &&
        staged->mode != GIT_FILEMODE_COMMIT && absent(path)) {
      change->missing.push_back(path);
      continue;
    }
    change->checkout.push_back(path);
  }
  // Clears errors left behind by the lookups and ignore checks above.
  git_error_clear();
  if (!untracked.empty()) {
    std::sort(untracked.begin(), untracked.end());
    return refuse_untracked ? refuse_untracked(untracked)
                            : untracked_files_refusal(untracked, context);
  }
  return change;
}

namespace {

int checkout_paths(git_repository* repo, git_object* target, const std::vector<std::string>& list,
                   git_checkout_options options) {
  // Returns early because an empty path list would leave the checkout unrestricted.
  if (list.empty()) return 0;
  std::vector<char*> paths;
  paths.reserve(list.size());
  // git_strarray takes char*, and these strings stay alive in list for the whole call.
  for (const std::string& path : list) paths.push_back(const_cast<char*>(path.c_str()));
  options.paths.strings = paths.data();
  options.paths.count = paths.size();
  // Exact paths, so that libgit2's iterators visit only these (and the
  // directories leading to them); the index is written once by the lock.
  options.checkout_strategy |= GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH | GIT_CHECKOUT_DONT_WRITE_INDEX;
  return git_checkout_tree(repo, target, &options);
}

}  // namespace

int checkout_switched_paths(git_repository* repo, const IndexLock& lock, git_object* target,
                            const TreeSwitch& change, git_checkout_options options) {
  // Caller's strategy first; the forced pass for missing files runs only if it succeeds.
  if (const int rc = checkout_paths(repo, target, change.checkout, options); rc != 0) return rc;
  // Nothing is there to lose: the index entry is HEAD's and the file gone.
  git_checkout_options force = GIT_CHECKOUT_OPTIONS_INIT;
  // A fresh options value, so none of the caller's callbacks or settings apply to the forced pass.
  force.checkout_strategy = GIT_CHECKOUT_FORCE;
  if (const int rc = checkout_paths(repo, target, change.missing, force); rc != 0) return rc;
  for (const std::string& path : change.skip_worktree) {
    const git_index_entry* entry = git_index_get_bypath(lock.index(), path.c_str(), 0);
    // The entry is gone, or the checkout kept the mark, so nothing needs restoring.
    if (entry == nullptr || (entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0) continue;
    git_index_entry marked = *entry;
    marked.flags_extended |= GIT_INDEX_ENTRY_SKIP_WORKTREE;
    // Replaces the path's stage-0 entry in memory only; the lock writes the index.
    if (const int rc = git_index_add(lock.index(), &marked); rc != 0) return rc;
  }
  return 0;
}

}  // namespace gitclient
