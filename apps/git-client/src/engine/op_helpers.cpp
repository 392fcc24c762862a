/*
 * Runs the checks and lookups that the repository operations make before or around their libgit2
 * work: finding HEAD's commit, formatting ids, finding a blob or a rename across two trees, and
 * refusing an operation up front when the index is locked or the working tree holds FIFOs, sockets
 * or devices. Functions that report absence with nullopt or null clear libgit2's thread error
 * first, while the Status-returning ones turn a failure into an Error carrying the caller's
 * context. refuse_special_files walks the working-tree status and passes each deleted entry to
 * refuse_special_file, which decides through is_special_file's lstat.
 */
#include "engine/op_helpers.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/git_error.h"

namespace gitclient {

CommitPtr head_commit(git_repository* repo) {
  git_reference* head_raw = nullptr;
  // An unborn branch or a missing HEAD is an ordinary answer here, so the libgit2 error is cleared
  // rather than left set for the caller.
  if (git_repository_head(&head_raw, repo) != 0) {
    git_error_clear();
    return nullptr;
  }
  ReferencePtr head(head_raw);
  git_object* peeled = nullptr;
  // Peeling to GIT_OBJECT_COMMIT follows a HEAD that names a tag down to its commit, so the object
  // returned is a commit, which the cast on the return relies on.
  if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT) != 0) {
    git_error_clear();
    return nullptr;
  }
  return CommitPtr(reinterpret_cast<git_commit*>(peeled));
}

std::string short_oid(const git_oid& id) {
  // Builds the 40-character hex form and keeps its first 7 characters.
  return full_oid(id).substr(0, 7);
}

std::string full_oid(const git_oid& id) {
  // Room for GIT_OID_HEXSZ characters plus the terminator that git_oid_tostr writes.
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, &id);
  return hex;
}

std::optional<git_oid> blob_in_commit(git_commit* commit, const std::string& path) {
  git_tree* tree = nullptr;
  if (git_commit_tree(&tree, commit) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  TreePtr owner(tree);
  git_tree_entry* entry = nullptr;
  // git_tree_entry_bypath walks nested directories; a path that is not there is a normal result,
  // so its error is cleared. The entry it returns belongs to the caller, hence the explicit free
  // below.
  if (git_tree_entry_bypath(&entry, tree, path.c_str()) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  std::optional<git_oid> id;
  // A path naming a directory or a submodule gives nothing rather than that entry's id.
  if (git_tree_entry_type(entry) == GIT_OBJECT_BLOB) id = *git_tree_entry_id(entry);
  git_tree_entry_free(entry);
  return id;
}

std::optional<std::string> path_before_rename(git_repository* repo, git_commit* parent,
                                              git_commit* commit, const std::string& path) {
  git_tree* old_tree = nullptr;
  git_tree* new_tree = nullptr;
  if (git_commit_tree(&old_tree, parent) < 0) return std::nullopt;
  TreePtr old_owner(old_tree);
  if (git_commit_tree(&new_tree, commit) < 0) return std::nullopt;
  TreePtr new_owner(new_tree);
  git_diff* raw = nullptr;
  // Null options compare the two whole trees; deletions and additions are only paired into renames
  // by git_diff_find_similar, which with just GIT_DIFF_FIND_RENAMES does not look for copies.
  if (git_diff_tree_to_tree(&raw, repo, old_tree, new_tree, nullptr) < 0) return std::nullopt;
  DiffPtr diff(raw);
  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  find.flags = GIT_DIFF_FIND_RENAMES;
  if (git_diff_find_similar(raw, &find) < 0) return std::nullopt;
  for (std::size_t i = 0; i < git_diff_num_deltas(raw); ++i) {
    const git_diff_delta* d = git_diff_get_delta(raw, i);
    // Only the rename whose new path is `path` counts: for a commit moving a/x.c to b/x.c, asking
    // for "b/x.c" gives "a/x.c".
    if (d->status == GIT_DELTA_RENAMED && path == d->new_file.path) return d->old_file.path;
  }
  return std::nullopt;
}

Error libgit2_style_error(int code, int klass, const std::string& message,
                          const std::string& context) {
  // The message has to be set before libgit2_error runs so it is read as libgit2's own, and
  // cleared afterwards so it does not linger on this thread.
  git_error_set_str(klass, message.c_str());
  Error error = libgit2_error(code, context);
  git_error_clear();
  return error;
}

Status refuse_if_index_locked(git_repository* repo, const std::string& context) {
  git_index* raw = nullptr;
  if (const int rc = git_repository_index(&raw, repo); rc != 0) return libgit2_error(rc, context);
  IndexPtr index(raw);
  const char* index_path = git_index_path(index.get());
  if (index_path == nullptr) return {};  // in-memory index: nothing on disk to collide with
  // The index is locked by the presence of "<index>.lock" beside it, so existence alone counts;
  // lstat sees even a dangling link of that name.
  const std::string lock_path = std::string(index_path) + ".lock";
  struct stat st {};
  if (lstat(lock_path.c_str(), &st) == 0) {
    return libgit2_style_error(GIT_ELOCKED, GIT_ERROR_INDEX,
                               "the index is locked; this might be due to a concurrent or "
                               "crashed process",
                               context);
  }
  return {};
}

bool is_special_file(git_repository* repo, const std::string& file) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return false;
  const std::filesystem::path path = std::filesystem::path(workdir) / file;
  struct stat st {};
  // A path that cannot be stat'ed is not special; lstat judges a symbolic link itself, never what
  // it points to.
  if (lstat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode);
}

Status refuse_special_file(git_repository* repo, const std::string& file,
                           const std::string& context) {
  if (!is_special_file(repo, file)) return {};
  return Error::wrap(context, Error(file + " is not a regular file or symbolic link"));
}

Status refuse_special_files(git_repository* repo, const std::string& context) {
  // Special entries show up as deleted, so only those need a look.
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  // Only the index-to-working-tree side can show a special file, and submodules are skipped as
  // whole directories.
  options.show = GIT_STATUS_SHOW_WORKDIR_ONLY;
  options.flags = GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
  git_status_list* raw = nullptr;
  if (const int rc = git_status_list_new(&raw, repo, &options); rc != 0)
    return libgit2_error(rc, context);
  StatusListPtr list(raw);
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    // A special file reads as a deleted tracked path; old_file.path names it, and an entry without
    // an index-to-workdir delta has no working-tree side to check.
    if ((entry->status & GIT_STATUS_WT_DELETED) == 0 || entry->index_to_workdir == nullptr)
      continue;
    // GC_TRY returns at the first special entry, so the error names just that one path.
    GC_TRY(refuse_special_file(repo, entry->index_to_workdir->old_file.path, context));
  }
  return {};
}

}  // namespace gitclient
