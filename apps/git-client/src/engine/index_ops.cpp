#include "engine/index_ops.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/conflict_state.h"
#include "engine/filter_driver.h"
#include "engine/hunk_identity.h"
#include "engine/index_file_edit.h"
#include "engine/index_lock.h"
#include "engine/op_helpers.h"
#include "engine/path_guard.h"
#include "engine/repository.h"
#include "engine/skip_worktree.h"
#include "engine/submodule_entry.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

// A one-element path list pointing into `path` (which must outlive it).
struct SinglePath {
  explicit SinglePath(const std::string& path) : ptr(const_cast<char*>(path.c_str())) {}
  git_strarray array() { return git_strarray{&ptr, 1}; }
  char* ptr;
};

// Whether `path` names any file system entry, a dangling symbolic link
// included. An entry we cannot inspect counts as present so that adding it
// reports the real problem instead of silently dropping it from the index.
bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

Result<IndexPtr> repository_index(git_repository* repo) {
  git_index* raw = nullptr;
  if (const int rc = git_repository_index(&raw, repo); rc != 0) return libgit2_error(rc);
  return IndexPtr(raw);
}

// Status flags of one path; nothing when libgit2 cannot tell.
std::optional<unsigned> file_status(git_repository* repo, const std::string& file) {
  unsigned flags = 0;
  if (git_status_file(&flags, repo, file.c_str()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return flags;
}

// Whether `file` has an index entry at any stage.
bool is_in_index(git_index* index, const std::string& file) {
  for (int stage = 0; stage <= 3; ++stage) {
    if (git_index_get_bypath(index, file.c_str(), stage) != nullptr) return true;
  }
  return false;
}

bool is_untracked(std::optional<unsigned> status) {
  return status && (*status & GIT_STATUS_WT_NEW) != 0 && (*status & GIT_STATUS_INDEX_NEW) == 0;
}

Status add_path(git_index* index, const std::string& file) {
  if (const int rc = git_index_add_bypath(index, file.c_str()); rc != 0)
    return libgit2_error(rc, "git add " + file);
  return {};
}

bool delta_is_for(const git_diff_delta* delta, std::string_view file) {
  if (delta->new_file.path != nullptr && file == delta->new_file.path) return true;
  return delta->old_file.path != nullptr && file == delta->old_file.path;
}

// The hunk counts of the deltas of `file`, in diff order.
Result<std::vector<std::size_t>> hunks_per_delta(git_diff* diff, const std::string& file) {
  std::vector<std::size_t> counts;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff); i < n; ++i) {
    if (!delta_is_for(git_diff_get_delta(diff, i), file)) continue;
    git_patch* raw = nullptr;
    if (const int rc = git_patch_from_diff(&raw, diff, i); rc != 0) return libgit2_error(rc);
    PatchPtr patch(raw);
    counts.push_back(patch != nullptr ? git_patch_num_hunks(patch.get()) : 0);
  }
  return counts;
}

// Picks one hunk of one file out of a diff for git_apply. Hunks are counted
// over the file's deltas in diff order, as the file's patch text lists them.
// A delta that does not hold the wanted hunk is skipped whole, so that its
// index entry is left alone. libgit2 removes a deleted file without showing
// its hunks, so such a delta is taken when it holds the wanted hunk.
struct HunkPicker {
  std::string_view file;
  std::size_t wanted = 0;
  std::vector<std::size_t> delta_hunks;  // per delta of `file`
  std::size_t next_delta = 0;
  std::size_t seen = 0;
  bool accepted = false;
  // The paths the taken deltas write (all but deletions), in diff order.
  std::vector<std::string> written;

  static int on_delta(const git_diff_delta* delta, void* payload) {
    auto* self = static_cast<HunkPicker*>(payload);
    if (!delta_is_for(delta, self->file) || self->next_delta >= self->delta_hunks.size()) return 1;
    const std::size_t first = self->seen;
    const std::size_t count = self->delta_hunks[self->next_delta++];
    if (self->wanted < first || self->wanted >= first + count) {
      self->seen += count;
      return 1;
    }
    if (delta->status == GIT_DELTA_DELETED) {
      self->seen += count;
      self->accepted = true;
    } else if (delta->new_file.path != nullptr) {
      self->written.emplace_back(delta->new_file.path);
    }
    return 0;
  }
  static int on_hunk(const git_diff_hunk*, void* payload) {
    auto* self = static_cast<HunkPicker*>(payload);
    const bool take = self->seen == self->wanted;
    if (take) self->accepted = true;
    ++self->seen;
    return take ? 0 : 1;
  }
};

std::string hunk_not_found(const std::string& file, std::size_t hunk) {
  return "hunk " + std::to_string(hunk) + " not found for " + file;
}

// A picker for hunk `hunk` of `file` in `diff`; fails when the file's deltas
// hold fewer hunks. Refused before git_apply runs: applying nothing would
// still rewrite the file.
Result<HunkPicker> hunk_picker(git_diff* diff, const std::string& file, std::size_t hunk,
                               const std::string& context) {
  auto counts = hunks_per_delta(diff, file);
  if (!counts.ok()) return std::move(counts).error().context(context);
  std::size_t available = 0;
  for (const std::size_t c : *counts) available += c;
  if (hunk >= available) return Error(hunk_not_found(file, hunk));
  HunkPicker picker;
  picker.file = file;
  picker.wanted = hunk;
  picker.delta_hunks = std::move(counts).value();
  return picker;
}

git_apply_options picking_options(HunkPicker& picker) {
  git_apply_options options = GIT_APPLY_OPTIONS_INIT;
  options.delta_cb = &HunkPicker::on_delta;
  options.hunk_cb = &HunkPicker::on_hunk;
  options.payload = &picker;
  return options;
}

// Applies hunk `hunk` of `file` from `diff` at `location`.
Status apply_one_hunk(git_repository* repo, git_diff* diff, git_apply_location_t location,
                      const std::string& file, std::size_t hunk, const std::string& context) {
  auto picker = hunk_picker(diff, file, hunk, context);
  if (!picker.ok()) return std::move(picker).error();
  const git_apply_options options = picking_options(*picker);
  if (const int rc = git_apply(repo, diff, location, &options); rc != 0)
    return libgit2_error(rc, context);
  if (!picker->accepted) return Error(hunk_not_found(file, hunk));
  return {};
}

// Applies hunk `hunk` of `file` from `diff` (whose old side is `index`) to
// `index` in memory; the caller writes it. git_apply reads and writes the
// repository's index itself, the whole of it, so it works on a scratch
// index holding just the entries it reads or removes; the changed entries
// then go into `index` as git_apply would put them: the deleted paths
// removed, the written ones added.
Status apply_hunk_to_index(git_repository* repo, git_index* index, git_diff* diff,
                           const std::string& file, std::size_t hunk, const std::string& context) {
  auto picker = hunk_picker(diff, file, hunk, context);
  if (!picker.ok()) return std::move(picker).error();
  std::vector<std::string> removed;  // git_apply drops these whether taken or not
  std::vector<std::string> read{file};
  for (std::size_t i = 0, n = git_diff_num_deltas(diff); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta->status != GIT_DELTA_DELETED && delta->status != GIT_DELTA_RENAMED) continue;
    removed.emplace_back(delta->old_file.path);
    read.emplace_back(delta->old_file.path);
  }

  auto scratch = ScratchIndex::open(repo, index);
  if (!scratch.ok()) return std::move(scratch).error().context(context);
  for (const std::string& path : read) {
    const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0);
    if (entry == nullptr || git_index_get_bypath(scratch->index(), path.c_str(), 0) != nullptr)
      continue;
    if (const int rc = git_index_add(scratch->index(), entry); rc != 0)
      return libgit2_error(rc, context);
  }
  const git_apply_options options = picking_options(*picker);
  if (const int rc = git_apply(repo, diff, GIT_APPLY_LOCATION_INDEX, &options); rc != 0)
    return libgit2_error(rc, context);
  if (!picker->accepted) return Error(hunk_not_found(file, hunk));

  for (const std::string& path : removed) {
    if (const int rc = git_index_remove(index, path.c_str(), 0); rc != 0)
      return libgit2_error(rc, context);
  }
  for (const std::string& path : picker->written) {
    const git_index_entry* entry = git_index_get_bypath(scratch->index(), path.c_str(), 0);
    if (entry == nullptr) continue;
    if (const int rc = git_index_add(index, entry); rc != 0) return libgit2_error(rc, context);
  }
  return {};
}

// Index entries whose recorded file system data no longer matches the file
// (after a copy, a checkout elsewhere or a touch) make libgit2 hash the file
// with a full attribute lookup each, which dominates staging in large
// trees. Where the file's bytes still hash to the recorded blob, record the
// current data instead, so that only really changed files are looked at
// again. Anything else (different size or executable bit, links, submodules,
// conflicts, entries git must not look at) is left for libgit2 to judge.
void revalidate_stat_cache(git_index* index, const std::string& workdir) {
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    if (entry == nullptr || GIT_INDEX_ENTRY_STAGE(entry) != 0) continue;
    if (entry->mode != GIT_FILEMODE_BLOB && entry->mode != GIT_FILEMODE_BLOB_EXECUTABLE) continue;
    if ((entry->flags & GIT_INDEX_ENTRY_VALID) != 0 ||
        (entry->flags_extended & (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE)) !=
            0)
      continue;
    const std::string path = workdir + entry->path;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<std::uint32_t>(st.st_size) != entry->file_size) continue;
    const bool executable = (st.st_mode & S_IXUSR) != 0;
    if (executable != (entry->mode == GIT_FILEMODE_BLOB_EXECUTABLE)) continue;
    const bool unchanged =
        static_cast<std::int32_t>(st.st_mtim.tv_sec) == entry->mtime.seconds &&
        static_cast<std::uint32_t>(st.st_mtim.tv_nsec) == entry->mtime.nanoseconds &&
        static_cast<std::int32_t>(st.st_ctim.tv_sec) == entry->ctime.seconds &&
        static_cast<std::uint32_t>(st.st_ctim.tv_nsec) == entry->ctime.nanoseconds &&
        static_cast<std::uint32_t>(st.st_ino) == entry->ino &&
        static_cast<std::uint32_t>(st.st_dev) == entry->dev && st.st_uid == entry->uid &&
        st.st_gid == entry->gid;
    if (unchanged) continue;
    git_oid id;
    if (git_odb_hashfile(&id, path.c_str(), GIT_OBJECT_BLOB) != 0) {
      git_error_clear();
      continue;
    }
    if (!git_oid_equal(&id, &entry->id)) continue;
    git_index_entry updated = *entry;
    const std::string entry_path = entry->path;
    updated.path = entry_path.c_str();
    updated.ctime.seconds = static_cast<std::int32_t>(st.st_ctim.tv_sec);
    updated.ctime.nanoseconds = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
    updated.mtime.seconds = static_cast<std::int32_t>(st.st_mtim.tv_sec);
    updated.mtime.nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    updated.dev = static_cast<std::uint32_t>(st.st_dev);
    updated.ino = static_cast<std::uint32_t>(st.st_ino);
    updated.uid = st.st_uid;
    updated.gid = st.st_gid;
    if (git_index_add(index, &updated) != 0) git_error_clear();
  }
}

// Diff options limited to exactly `file`: a file name such as "[id].tsx" or
// "*.md" is a name here, never a pattern matching other files.
git_diff_options single_file_diff_options(SinglePath& path) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.pathspec = path.array();
  options.context_lines = 3;
  options.flags = GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  return options;
}

}  // namespace

Status stage_file(const std::string& repo_path, const std::string& file) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  GC_TRY(refuse_beyond_symlink(repo->get(), file, "git add " + file));
  auto lock = IndexLock::acquire(repo->get(), "");
  if (!lock.ok()) return std::move(lock).error();
  git_index* index = lock->index();
  GC_TRY(refuse_skip_worktree(index, file, "git add " + file));
  const char* workdir = git_repository_workdir(repo->get());
  if (workdir != nullptr && entry_exists(std::filesystem::path(workdir) / file)) {
    GC_TRY(refuse_special_file(repo->get(), file, "git add " + file));
    GC_TRY(add_path(index, file));
  } else {
    if (const int rc = git_index_remove_bypath(index, file.c_str()); rc != 0)
      return libgit2_error(rc, "git add (deletion) " + file);
  }
  return lock->commit("");
}

Status unstage_file(const std::string& repo_path, const std::string& file) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  const std::string context = "git reset HEAD -- " + file;
  auto lock = IndexLock::acquire(repo->get(), context);
  if (!lock.ok()) return std::move(lock).error();
  auto index = repository_index(repo->get());
  if (!index.ok()) return std::move(index).error();
  const CommitPtr head = head_commit(repo->get());
  if (head == nullptr) {
    // No commits yet: the path simply leaves the index.
    git_index_remove_bypath(index->get(), file.c_str());
    git_error_clear();
    return lock->commit(context);
  }

  // What `git reset HEAD -- file` does, with the path taken literally
  // (libgit2's path-limited reset would treat it as a glob pattern).
  git_tree* tree_raw = nullptr;
  if (const int rc = git_commit_tree(&tree_raw, head.get()); rc != 0)
    return libgit2_error(rc, context);
  TreePtr tree(tree_raw);
  SinglePath path(file);
  git_diff_options options = single_file_diff_options(path);
  options.flags |= GIT_DIFF_REVERSE | GIT_DIFF_INCLUDE_TYPECHANGE;
  git_diff* diff_raw = nullptr;
  if (const int rc =
          git_diff_tree_to_index(&diff_raw, repo->get(), tree.get(), index->get(), &options);
      rc != 0)
    return libgit2_error(rc, context);
  DiffPtr diff(diff_raw);
  // Reversed: the old side is the index, the new side is HEAD.
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    const char* index_path = delta->old_file.path;
    if (const int rc = git_index_conflict_remove(index->get(), index_path);
        rc != 0 && rc != GIT_ENOTFOUND)
      return libgit2_error(rc, context);
    git_error_clear();
    if ((delta->new_file.flags & GIT_DIFF_FLAG_EXISTS) == 0) {
      if (const int rc = git_index_remove(index->get(), index_path, 0);
          rc != 0 && rc != GIT_ENOTFOUND)
        return libgit2_error(rc, context);
      git_error_clear();
      continue;
    }
    git_index_entry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.id = delta->new_file.id;
    entry.mode = delta->new_file.mode;
    entry.path = delta->new_file.path;
    if (const int rc = git_index_add(index->get(), &entry); rc != 0)
      return libgit2_error(rc, context);
  }
  return lock->commit(context);
}

Status discard_file(const std::string& repo_path, const std::string& file) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  if (is_untracked(file_status(repo->get(), file))) {
    GC_TRY(refuse_beyond_symlink(repo->get(), file, "remove untracked " + file));
    const char* workdir = git_repository_workdir(repo->get());
    if (workdir == nullptr) return {};
    const std::filesystem::path target = std::filesystem::path(workdir) / file;
    if (!entry_exists(target)) return {};
    // remove() unlinks a symbolic link itself and refuses a non-empty directory.
    std::error_code ec;
    if (!std::filesystem::remove(target, ec) || ec) {
      const std::string reason = ec ? ec.message() : "the file could not be removed";
      return Error::wrap("remove untracked " + file, Error(reason));
    }
    return {};
  }

  const std::string context = "git restore " + file;
  auto lock = IndexLock::acquire(repo->get(), context);
  if (!lock.ok()) return std::move(lock).error();
  auto index = repository_index(repo->get());
  if (!index.ok()) return std::move(index).error().context(context);
  GC_TRY(refuse_skip_worktree(index->get(), file, context));
  // A submodule's change is its checked-out commit; the index stays as it is.
  if (is_submodule_entry(index->get(), file)) return discard_submodule(repo->get(), file, context);
  // A required smudge filter that fails refuses before anything is written.
  GC_TRY(check_required_smudge(repo->get(), index->get(), file, context));
  if (is_special_file(repo->get(), file)) {
    // A FIFO, socket or device took the file's place: it holds no content,
    // and git restore replaces it too. libgit2 would open it for writing.
    if (const char* workdir = git_repository_workdir(repo->get()); workdir != nullptr) {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::path(workdir) / file, ec);
      if (ec) return Error::wrap(context, Error(ec.message()));
    }
  }
  // A leading directory of a tracked file replaced by a link: write a real
  // directory in its place rather than through the link. A path the index
  // does not know is left alone (git restore finds nothing to do).
  if (is_in_index(index->get(), file))
    GC_TRY(replace_symlinked_leading_dirs(repo->get(), file, context));
  SinglePath path(file);
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  options.paths = path.array();
  if (const int rc = git_checkout_index(repo->get(), index->get(), &options); rc != 0)
    return libgit2_error(rc, context);
  return lock->commit(context);
}

namespace {

// Which working-tree changes a whole-tree stage takes.
enum class StageScope : uint8_t { Everything = 0, TrackedOnly = 1, UntrackedOnly = 2 };

Status stage_scope(const std::string& repo_path, StageScope scope) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  auto lock = IndexLock::acquire(repo->get(), "");
  if (!lock.ok()) return std::move(lock).error();
  // Adding everything would take every conflict as resolved, markers and all.
  GC_TRY(refuse_while_conflicted(repo->get(), "staging all changes"));
  auto index = repository_index(repo->get());
  if (!index.ok()) return std::move(index).error();
  if (const char* workdir = git_repository_workdir(repo->get()); workdir != nullptr)
    revalidate_stat_cache(index->get(), workdir);

  // One pass over the working tree does what adding everything and then
  // updating everything (git_index_add_all + git_index_update_all with "*")
  // would do in two: modified, new and type-changed files are added,
  // missing ones removed, ignored files left alone. An untracked nested
  // repository (listed as a directory) stays untracked, as with
  // git_index_add_all, rather than becoming a gitlink.
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_INCLUDE_UNTRACKED |
                  GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_UPDATE_INDEX;
  git_diff* diff_raw = nullptr;
  if (const int rc = git_diff_index_to_workdir(&diff_raw, repo->get(), index->get(), &options);
      rc != 0)
    return libgit2_error(rc);
  DiffPtr diff(diff_raw);
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    const std::string_view path = delta->new_file.path != nullptr ? delta->new_file.path : "";
    const bool untracked = delta->status == GIT_DELTA_UNTRACKED;
    if (untracked && !path.empty() && path.back() == '/') continue;
    if ((scope == StageScope::TrackedOnly && untracked) ||
        (scope == StageScope::UntrackedOnly && !untracked))
      continue;
    if (is_skipped_deletion(index->get(), delta)) continue;  // outside the sparse cone
    const int rc = (delta->new_file.flags & GIT_DIFF_FLAG_EXISTS) == 0
                       ? git_index_remove_bypath(index->get(), delta->old_file.path)
                       : git_index_add_bypath(index->get(), delta->new_file.path);
    if (rc != 0) return libgit2_error(rc);
  }
  return lock->commit("");
}

}  // namespace

Status stage_all(const std::string& repo_path) {
  return stage_scope(repo_path, StageScope::Everything);
}

Status stage_tracked(const std::string& repo_path) {
  return stage_scope(repo_path, StageScope::TrackedOnly);
}

Status stage_untracked(const std::string& repo_path) {
  return stage_scope(repo_path, StageScope::UntrackedOnly);
}

Status unstage_all(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  auto lock = IndexLock::acquire(repo->get(), "git reset HEAD");
  if (!lock.ok()) return std::move(lock).error();
  const CommitPtr head = head_commit(repo->get());
  if (head != nullptr) {
    if (const int rc = git_reset(repo->get(), reinterpret_cast<const git_object*>(head.get()),
                                 GIT_RESET_MIXED, nullptr);
        rc != 0)
      return libgit2_error(rc, "git reset HEAD");
    return lock->commit("git reset HEAD");
  }
  if (const int rc = git_index_clear(lock->index()); rc != 0) return libgit2_error(rc);
  return lock->commit("");
}

namespace {

// The diff a hunk is picked from: the index against the working tree, or
// (`reverse`) HEAD against the index reversed.
Result<DiffPtr> hunk_diff(git_repository* repo, git_index* index, const std::string& file,
                          bool reverse) {
  SinglePath path(file);
  git_diff_options options = single_file_diff_options(path);
  git_diff* diff_raw = nullptr;
  if (!reverse) {
    options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
    if (const int rc = git_diff_index_to_workdir(&diff_raw, repo, index, &options); rc != 0)
      return libgit2_error(rc, "diff index..workdir for stage");
  } else {
    TreePtr tree;
    if (const CommitPtr head = head_commit(repo); head != nullptr) {
      git_tree* tree_raw = nullptr;
      if (const int rc = git_commit_tree(&tree_raw, head.get()); rc != 0)
        return libgit2_error(rc, "diff HEAD..index for unstage");
      tree.reset(tree_raw);
    }
    options.flags |= GIT_DIFF_REVERSE;
    if (const int rc = git_diff_tree_to_index(&diff_raw, repo, tree.get(), index, &options);
        rc != 0)
      return libgit2_error(rc, "diff HEAD..index for unstage");
  }
  return DiffPtr(diff_raw);
}

// stage_hunk on the file's entry alone (IndexFileEdit): the diff and
// git_apply see a scratch index holding just that entry, and the index file
// gets the new entry in one write. Nothing when the index or the file is
// not of the kind handled there; the caller then goes the full way.
std::optional<Status> stage_hunk_by_entry(git_repository* repo, const std::string& file,
                                          std::size_t hunk, bool reverse,
                                          const std::optional<std::string>& seen,
                                          const std::string& context) {
  return edit_entry_alone(repo, file, reverse, seen, context, [&](git_index* index) -> Status {
    auto diff = hunk_diff(repo, index, file, reverse);
    if (!diff.ok()) return std::move(diff).error();
    bool untracked = false;
    for (std::size_t i = 0, n = git_diff_num_deltas(diff->get()); i < n; ++i) {
      const git_diff_delta* delta = git_diff_get_delta(diff->get(), i);
      if (delta->status == GIT_DELTA_UNTRACKED && delta_is_for(delta, file)) untracked = true;
    }
    if (!reverse && untracked) return add_path(index, file);
    auto picker = hunk_picker(diff->get(), file, hunk, context);
    if (!picker.ok()) return std::move(picker).error();
    const git_apply_options options = picking_options(*picker);
    if (const int rc = git_apply(repo, diff->get(), GIT_APPLY_LOCATION_INDEX, &options); rc != 0)
      return libgit2_error(rc, context);
    if (!picker->accepted) return Error(hunk_not_found(file, hunk));
    return {};
  });
}

}  // namespace

Status stage_hunk(const std::string& repo_path, const std::string& file, std::size_t hunk,
                  bool reverse, const std::optional<std::string>& seen) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  if (!reverse) {
    GC_TRY(refuse_beyond_symlink(repo->get(), file, "git add " + file));
    GC_TRY(refuse_special_file(repo->get(), file, "git add " + file));
  }
  const std::string context = std::string("git apply ") + (reverse ? "(reverse)" : "") + " hunk " +
                              std::to_string(hunk) + " of " + file;
  if (auto done = stage_hunk_by_entry(repo->get(), file, hunk, reverse, seen, context))
    return std::move(*done);
  auto lock = IndexLock::acquire(repo->get(), context);
  if (!lock.ok()) return std::move(lock).error();
  GC_TRY(refuse_submodule_hunk(lock->index(), file, context));
  if (!reverse) GC_TRY(refuse_skip_worktree(lock->index(), file, context));
  GC_TRY(refuse_if_changed_since(repo->get(), file, reverse, seen, context));
  if (!reverse && is_untracked(file_status(repo->get(), file))) {
    GC_TRY(add_path(lock->index(), file));
    return lock->commit(context);
  }

  auto index = repository_index(repo->get());
  if (!index.ok()) return std::move(index).error();
  auto diff = hunk_diff(repo->get(), index->get(), file, reverse);
  if (!diff.ok()) return std::move(diff).error();
  GC_TRY(apply_hunk_to_index(repo->get(), index->get(), diff->get(), file, hunk, context));
  return lock->commit(context);
}

Status discard_hunk(const std::string& repo_path, const std::string& file, std::size_t hunk,
                    const std::optional<std::string>& seen) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  GC_TRY(refuse_beyond_symlink(repo->get(), file,
                               "git discard hunk " + std::to_string(hunk) + " of " + file));
  GC_TRY(refuse_special_file(repo->get(), file,
                             "git discard hunk " + std::to_string(hunk) + " of " + file));
  const std::string context = "git discard hunk " + std::to_string(hunk) + " of " + file;
  // Held while the hunk is read and written back; the index itself does not
  // change, so the lock is released without writing it.
  auto lock = IndexLock::acquire(repo->get(), context);
  if (!lock.ok()) return std::move(lock).error();
  GC_TRY(refuse_submodule_hunk(lock->index(), file, context));
  GC_TRY(refuse_skip_worktree(lock->index(), file, context));
  GC_TRY(refuse_if_changed_since(repo->get(), file, false, seen, context));
  auto index = repository_index(repo->get());
  if (!index.ok()) return std::move(index).error();
  SinglePath path(file);
  git_diff_options options = single_file_diff_options(path);
  options.flags |= GIT_DIFF_REVERSE;
  git_diff* diff_raw = nullptr;
  if (const int rc = git_diff_index_to_workdir(&diff_raw, repo->get(), index->get(), &options);
      rc != 0)
    return libgit2_error(rc, "diff index..workdir for discard");
  DiffPtr diff(diff_raw);
  index.value().reset();
  return apply_one_hunk(repo->get(), diff.get(), GIT_APPLY_LOCATION_WORKDIR, file, hunk, context);
}

}  // namespace gitclient
