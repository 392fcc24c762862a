#include "engine/op_helpers.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/git_error.h"

namespace gitclient {

CommitPtr head_commit(git_repository* repo) {
  git_reference* head_raw = nullptr;
  if (git_repository_head(&head_raw, repo) != 0) {
    git_error_clear();
    return nullptr;
  }
  ReferencePtr head(head_raw);
  git_object* peeled = nullptr;
  if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT) != 0) {
    git_error_clear();
    return nullptr;
  }
  return CommitPtr(reinterpret_cast<git_commit*>(peeled));
}

std::string short_oid(const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, &id);
  return std::string(hex, 7);
}

Error libgit2_style_error(int code, int klass, const std::string& message,
                          const std::string& context) {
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
  options.show = GIT_STATUS_SHOW_WORKDIR_ONLY;
  options.flags = GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
  git_status_list* raw = nullptr;
  if (const int rc = git_status_list_new(&raw, repo, &options); rc != 0)
    return libgit2_error(rc, context);
  StatusListPtr list(raw);
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if ((entry->status & GIT_STATUS_WT_DELETED) == 0 || entry->index_to_workdir == nullptr)
      continue;
    GC_TRY(refuse_special_file(repo, entry->index_to_workdir->old_file.path, context));
  }
  return {};
}

}  // namespace gitclient
