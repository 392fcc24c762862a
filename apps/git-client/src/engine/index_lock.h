// Holding the index lock from the read of the index to the write of its new
// content, as git does. libgit2 1.5 takes `index.lock` only for the moment
// of its own write, so two processes could both read the index, change it
// and write it, and one change would be lost while both report success.
//
// IndexLock creates `index.lock` itself (O_CREAT|O_EXCL), copies the current
// index into it and makes an index opened on the lock file the repository's
// index: every libgit2 call on the repository then reads and writes the
// locked copy (libgit2 writes it through a lock of its own beside it). On
// commit the lock file is renamed over the index; otherwise it is removed
// and the index stays as it was.
#pragma once

#include <git2.h>

#include <string>

#include "support/git_handles.h"
#include "support/result.h"

namespace gitclient {

// `error` within `context` (as it is when `context` is empty).
Error error_in_context(Error error, const std::string& context);
// A failed system call on an index file: `what` with errno's text (a full
// disk named first), within `context`.
Error index_file_error(const std::string& what, const std::string& context);

// "the index is locked; ..." (class Index, code Locked), wrapped in `context`
// unless that is empty: what taking a held index lock fails with.
Error index_locked_error(const std::string& context);

class IndexLock {
 public:
  // Takes the lock of `repo`'s index. When another process holds it, fails
  // with "the index is locked; ..." (class Index, code Locked) wrapped in
  // `context` unless that is empty.
  static Result<IndexLock> acquire(git_repository* repo, const std::string& context);

  IndexLock(IndexLock&& other) noexcept;
  IndexLock& operator=(IndexLock&&) = delete;
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;
  ~IndexLock();

  // The repository's index while the lock is held.
  git_index* index() const { return index_.get(); }

  // Writes the index into the lock file and renames it over the index. The
  // repository's index must not be written after this.
  Status commit(const std::string& context);

 private:
  IndexLock() = default;
  std::string index_path_;
  std::string lock_path_;
  IndexPtr index_;
  bool held_ = false;
};

}  // namespace gitclient
