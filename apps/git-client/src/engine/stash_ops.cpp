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

// What a stash holds: the commit it was made on (its first parent's tree),
// the working tree it saved (its own tree) and, when it took untracked files
// along, those (its third parent's tree).
struct StashTrees {
  TreePtr base;
  TreePtr work;
  TreePtr untracked;
};

Result<TreePtr> tree_of(const git_commit* commit, const std::string& context) {
  git_tree* raw = nullptr;
  if (const int rc = git_commit_tree(&raw, commit); rc != 0) return libgit2_error(rc, context);
  return TreePtr(raw);
}

Result<StashTrees> stash_trees(git_repository* repo, std::size_t stash_index,
                               const std::string& context) {
  StashLookup lookup;
  lookup.wanted = stash_index;
  // The callback stops the walk with a positive value, which comes back here.
  if (const int rc = git_stash_foreach(repo, &StashLookup::on_stash, &lookup); rc < 0)
    return libgit2_error(rc, context);
  git_error_clear();
  if (!lookup.found) {
    return libgit2_style_error(GIT_ENOTFOUND, GIT_ERROR_STASH,
                               "no stashed state at position " + std::to_string(stash_index),
                               context);
  }
  git_commit* stash_raw = nullptr;
  if (const int rc = git_commit_lookup(&stash_raw, repo, &*lookup.found); rc != 0)
    return libgit2_error(rc, context);
  CommitPtr stash(stash_raw);
  StashTrees trees;
  for (unsigned n : {0u, 2u}) {
    if (n >= git_commit_parentcount(stash.get())) continue;
    git_commit* parent_raw = nullptr;
    if (const int rc = git_commit_parent(&parent_raw, stash.get(), n); rc != 0)
      return libgit2_error(rc, context);
    CommitPtr parent(parent_raw);
    auto tree = tree_of(parent.get(), context);
    if (!tree.ok()) return std::move(tree).error();
    (n == 0 ? trees.base : trees.untracked) = std::move(*tree);
  }
  if (!trees.base) return Error::wrap(context, Error("the stash has no base commit"));
  auto work = tree_of(stash.get(), context);
  if (!work.ok()) return std::move(work).error();
  trees.work = std::move(*work);
  return trees;
}

// libgit2's merge of the stash leaves content conflicts as conflict entries
// (git would write conflict markers and stop); the engine refuses such a
// stash before touching anything.
Status refuse_merge_conflicts(git_index* merged, const std::string& context) {
  if (!git_index_has_conflicts(merged)) return {};
  std::vector<std::string> paths;
  git_index_conflict_iterator* it_raw = nullptr;
  if (git_index_conflict_iterator_new(&it_raw, merged) == 0) {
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

// The paths a checkout found in its way.
struct InTheWay {
  git_index* tracked = nullptr;  // where a path counts as tracked
  std::vector<std::string> changed;
  std::vector<std::string> untracked;

  static int on_conflict(git_checkout_notify_t, const char* path, const git_diff_file*,
                         const git_diff_file*, const git_diff_file*, void* payload) {
    auto& self = *static_cast<InTheWay*>(payload);
    if (path == nullptr) return 0;
    const bool known =
        self.tracked != nullptr && git_index_get_bypath(self.tracked, path, 0) != nullptr;
    (known ? self.changed : self.untracked).emplace_back(utf8_lossy(path));
    return 0;
  }
};

std::string joined(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += (out.empty() ? "" : ", ") + p;
  return out;
}

int collect_blob_path(const char* root, const git_tree_entry* entry, void* payload) {
  if (git_tree_entry_type(entry) == GIT_OBJECT_BLOB)
    static_cast<std::vector<std::string>*>(payload)->push_back(std::string(root) +
                                                               git_tree_entry_name(entry));
  return 0;
}

// Writes the stash's untracked files into the working tree and nowhere else
// (the index stays as it is), or with `dry_run` only checks that none of
// them is in the way. Like git, an existing file is never replaced.
Status restore_untracked(git_repository* repo, git_tree* untracked, bool dry_run,
                         const std::string& context) {
  std::vector<std::string> paths;
  if (const int rc = git_tree_walk(untracked, GIT_TREEWALK_PRE, collect_blob_path, &paths); rc != 0)
    return libgit2_error(rc, context);
  if (paths.empty()) return {};
  std::vector<char*> c_paths;
  for (std::string& p : paths) c_paths.push_back(p.data());
  git_index* empty_raw = nullptr;
  if (const int rc = git_index_new(&empty_raw); rc != 0) return libgit2_error(rc, context);
  IndexPtr empty(empty_raw);
  InTheWay in_the_way;
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DONT_UPDATE_INDEX |
                              GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH |
                              (dry_run ? static_cast<unsigned>(GIT_CHECKOUT_DRY_RUN) : 0u);
  options.baseline_index = empty.get();
  options.paths = git_strarray{c_paths.data(), c_paths.size()};
  options.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
  options.notify_cb = InTheWay::on_conflict;
  options.notify_payload = &in_the_way;
  const int rc = git_checkout_tree(repo, reinterpret_cast<git_object*>(untracked), &options);
  if (rc == GIT_ECONFLICT) {
    std::vector<std::string> all = in_the_way.untracked;
    all.insert(all.end(), in_the_way.changed.begin(), in_the_way.changed.end());
    std::sort(all.begin(), all.end());
    return libgit2_style_error(
        GIT_EEXISTS, GIT_ERROR_STASH,
        "could not restore untracked files from stash: " + joined(all) + " already exists",
        context);
  }
  if (rc != 0) return libgit2_error(rc, context);
  return {};
}

// After the merged tree was checked out (which staged every path it
// changed): every path the index had before gets its entry back, so that
// the stash's changes stay unstaged, and only files new to the index stay
// staged, as `git stash apply` leaves them. A restored entry keeps no stat
// data: its file changed, and git must look at it again.
Status unstage_changes_unless_new(git_index* index, git_index* before, const std::string& context) {
  for (std::size_t i = 0, n = git_index_entrycount(before); i < n; ++i) {
    const git_index_entry* old = git_index_get_byindex(before, i);
    if (old == nullptr || GIT_INDEX_ENTRY_STAGE(old) != 0) continue;
    const git_index_entry* now = git_index_get_bypath(index, old->path, 0);
    if (now != nullptr && git_oid_equal(&now->id, &old->id) && now->mode == old->mode) continue;
    git_index_entry restored = *old;
    restored.ctime = {};
    restored.mtime = {};
    restored.dev = 0;
    restored.ino = 0;
    restored.file_size = 0;
    if (const int rc = git_index_add(index, &restored); rc != 0) return libgit2_error(rc, context);
  }
  return {};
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
  git_index* index_now = lock->index();
  // git: "cannot apply a stash in the middle of a merge".
  GC_TRY(refuse_while_conflicted(r, "applying a stash"));
  auto trees = stash_trees(r, index, context);
  if (!trees.ok()) return std::move(trees).error();

  // As `git stash apply` does: merge the stash's changes (its base against
  // its working tree) into the tree of the current index, staged changes
  // included.
  git_oid ours_id;
  if (const int rc = git_index_write_tree(&ours_id, index_now); rc != 0)
    return libgit2_error(rc, context);
  git_tree* ours_raw = nullptr;
  if (const int rc = git_tree_lookup(&ours_raw, r, &ours_id); rc != 0)
    return libgit2_error(rc, context);
  TreePtr ours(ours_raw);
  git_index* merged_raw = nullptr;
  if (const int rc = git_merge_trees(&merged_raw, r, trees->base.get(), ours.get(),
                                     trees->work.get(), nullptr);
      rc != 0)
    return libgit2_error(rc, context);
  IndexPtr merged(merged_raw);
  GC_TRY(refuse_merge_conflicts(merged.get(), context));
  git_oid merged_id;
  if (const int rc = git_index_write_tree_to(&merged_id, merged.get(), r); rc != 0)
    return libgit2_error(rc, context);
  git_tree* merged_tree_raw = nullptr;
  if (const int rc = git_tree_lookup(&merged_tree_raw, r, &merged_id); rc != 0)
    return libgit2_error(rc, context);
  TreePtr merged_tree(merged_tree_raw);

  // Everything that could stop the apply half way is checked before the
  // first file is written: required smudge filters, untracked files in the
  // way of the stash's own, local changes in files the merge writes (the
  // checkout itself refuses those before writing).
  GC_TRY(check_required_smudges(r, index_now, merged_tree.get(), context));
  if (trees->untracked) {
    GC_TRY(check_required_smudges(r, index_now, trees->untracked.get(), context));
    GC_TRY(restore_untracked(r, trees->untracked.get(), true, context));
  }

  git_index* before_raw = nullptr;
  if (const int rc = git_index_new(&before_raw); rc != 0) return libgit2_error(rc, context);
  IndexPtr before(before_raw);
  for (std::size_t i = 0, n = git_index_entrycount(index_now); i < n; ++i) {
    if (const int rc = git_index_add(before.get(), git_index_get_byindex(index_now, i)); rc != 0)
      return libgit2_error(rc, context);
  }
  // A file whose working copy differs from the index is in the way when the
  // merge changes it ("Your local changes to the following files would be
  // overwritten"): the index, not HEAD, is what the working tree is
  // compared with.
  InTheWay in_the_way;
  in_the_way.tracked = before.get();
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  options.baseline_index = before.get();
  options.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
  options.notify_cb = InTheWay::on_conflict;
  options.notify_payload = &in_the_way;
  if (const int rc =
          git_checkout_tree(r, reinterpret_cast<git_object*>(merged_tree.get()), &options);
      rc != 0) {
    if (rc == GIT_ECONFLICT && !in_the_way.changed.empty()) {
      return libgit2_style_error(
          rc, GIT_ERROR_CHECKOUT,
          "your local changes to " + joined(in_the_way.changed) + " would be overwritten", context);
    }
    if (rc == GIT_ECONFLICT && !in_the_way.untracked.empty()) {
      return libgit2_style_error(rc, GIT_ERROR_CHECKOUT,
                                 "the untracked working tree files " +
                                     joined(in_the_way.untracked) + " would be overwritten",
                                 context);
    }
    return libgit2_error(rc, context);
  }
  if (trees->untracked) GC_TRY(restore_untracked(r, trees->untracked.get(), false, context));
  GC_TRY(unstage_changes_unless_new(index_now, before.get(), context));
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
