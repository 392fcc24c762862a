#include "engine/index_lock.h"

#include <fcntl.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/git_error.h"

namespace gitclient {

Error error_in_context(Error error, const std::string& context) {
  return context.empty() ? std::move(error) : Error::wrap(context, std::move(error));
}

Error index_file_error(const std::string& what, const std::string& context) {
  Error error(what + ": " + std::strerror(errno));
  // A full disk is named first, as for libgit2's own write failures.
  if (errno == ENOSPC) error = Error::wrap(kNoSpaceLeft, std::move(error));
  return error_in_context(std::move(error), context);
}

namespace {

// Copies the file at `from` into the open file `to`, with its modification
// time cut to the second; false with errno set on failure, and false with
// errno ENOENT when `from` does not exist.
//
// The time matters: when libgit2 writes an index it smudges "racily clean"
// entries (files changed in the same second the index was written, whose
// stat data cannot show the change) after comparing each entry with the
// index file's time. git compares whole seconds; libgit2 compares
// nanoseconds and would miss an entry written a moment before the index in
// the same second. The copy stamped "now" would hide every such entry. An
// index written later without the smudge makes git trust the stale stat
// data, and git no longer sees the change.
bool copy_into(const std::string& from, int to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  struct stat st {};
  if (ok && fstat(in, &st) == 0) {
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec, 0}};
    ok = futimens(to, times) == 0;
  }
  const int saved = errno;
  close(in);
  errno = saved;
  return ok;
}

}  // namespace

Error index_locked_error(const std::string& context) {
  git_error_set_str(GIT_ERROR_INDEX,
                    "the index is locked; this might be due to a concurrent or crashed process");
  Error error = libgit2_error(GIT_ELOCKED);
  git_error_clear();
  return error_in_context(std::move(error), context);
}

Result<IndexLock> IndexLock::acquire(git_repository* repo, const std::string& context) {
  IndexLock lock;
  // Where the repository's index lives, without reading it before the lock
  // is taken.
  GitBuf path;
  if (const int rc = git_repository_item_path(path.get(), repo, GIT_REPOSITORY_ITEM_INDEX); rc != 0)
    return error_in_context(libgit2_error(rc), context);
  lock.index_path_.assign(path.buf.ptr, path.buf.size);
  lock.lock_path_ = lock.index_path_ + ".lock";

  const int fd = open(lock.lock_path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return index_locked_error(context);
    return index_file_error("cannot create " + lock.lock_path_, context);
  }
  lock.held_ = true;  // from here on the destructor removes the lock file
  const bool copied = copy_into(lock.index_path_, fd);
  const int copy_errno = errno;
  if (close(fd) != 0 && copied) return index_file_error("cannot write " + lock.lock_path_, context);
  if (!copied && copy_errno != ENOENT) {
    errno = copy_errno;
    return index_file_error("cannot read " + lock.index_path_, context);
  }
  if (!copied) {
    // No index yet: put an empty one in the lock file, written by libgit2
    // beside it and moved over it.
    const std::string fresh = lock.lock_path_ + ".new";
    git_index* empty_raw = nullptr;
    if (const int rc = git_index_open(&empty_raw, fresh.c_str()); rc != 0)
      return error_in_context(libgit2_error(rc), context);
    IndexPtr empty(empty_raw);
    if (const int rc = git_index_write(empty.get()); rc != 0)
      return error_in_context(libgit2_error(rc), context);
    if (std::rename(fresh.c_str(), lock.lock_path_.c_str()) != 0) {
      const int saved = errno;
      unlink(fresh.c_str());
      errno = saved;
      return index_file_error("cannot write " + lock.lock_path_, context);
    }
  }

  git_index* locked_raw = nullptr;
  if (const int rc = git_index_open(&locked_raw, lock.lock_path_.c_str()); rc != 0)
    return error_in_context(libgit2_error(rc), context);
  lock.index_.reset(locked_raw);
  if (const int rc = git_repository_set_index(repo, lock.index_.get()); rc != 0)
    return error_in_context(libgit2_error(rc), context);
  // What git_repository_index sets up: case, file mode and symbolic link
  // handling from the repository's configuration.
  if (const int rc = git_index_set_caps(lock.index_.get(), GIT_INDEX_CAPABILITY_FROM_OWNER);
      rc != 0)
    return error_in_context(libgit2_error(rc), context);
  return lock;
}

IndexLock::IndexLock(IndexLock&& other) noexcept
    : index_path_(std::move(other.index_path_)),
      lock_path_(std::move(other.lock_path_)),
      index_(std::move(other.index_)),
      held_(other.held_) {
  other.held_ = false;
}

IndexLock::~IndexLock() {
  if (held_) unlink(lock_path_.c_str());
}

Status IndexLock::commit(const std::string& context) {
  if (!held_) return {};
  if (const int rc = git_index_write(index_.get()); rc != 0)
    return error_in_context(libgit2_error(rc), context);
  if (std::rename(lock_path_.c_str(), index_path_.c_str()) != 0)
    return index_file_error("cannot rename " + lock_path_ + " to " + index_path_, context);
  held_ = false;
  return {};
}

}  // namespace gitclient
