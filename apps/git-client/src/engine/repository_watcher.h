// Watching a repository for changes made by other programs (an editor, git
// in a terminal): inotify on every directory of the working tree that git
// does not ignore, and on the git directory's HEAD, index and refs.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/git_handles.h"

namespace gitclient {

// What the events drained since the last take_changes() touched.
struct WatchedChanges {
  // Files of the working tree written, made, removed, moved or given
  // another mode (relative to the working directory, sorted, each once).
  std::vector<std::string> files;
  // The index, written by another program.
  bool index = false;
  // Anything else that matters: the git directory (HEAD, refs, ...), a
  // directory made, removed or moved, events lost, too many files to list.
  bool other = false;

  friend bool operator==(const WatchedChanges&, const WatchedChanges&) = default;
};

struct WatchOptions {
  // The most watches this watcher sets; beyond it the watcher behaves as
  // when the system's limit (max_user_watches) is reached. 0: no limit of
  // its own.
  std::size_t max_watches = 0;
};

class RepositoryWatcher {
 public:
  // Starts watching the repository at or above `path`. The inotify
  // descriptor exists at once; the directories are added on a background
  // thread, so that a large working tree does not hold up the caller.
  // Nothing (no watcher) when there is no repository or inotify is not
  // available.
  static std::unique_ptr<RepositoryWatcher> start(const std::string& path,
                                                  WatchOptions options = {});
  ~RepositoryWatcher();
  RepositoryWatcher(const RepositoryWatcher&) = delete;
  RepositoryWatcher& operator=(const RepositoryWatcher&) = delete;

  // Readable when events wait; drain() reads them.
  int fd() const { return fd_; }
  // Reads every waiting event (never blocks). Returns whether one of them
  // may change what the repository shows: not an ignored path, not a lock
  // file. New directories are watched as they appear.
  bool drain();
  // What the drained events touched since the last call, and forgets it.
  WatchedChanges take_changes();
  // This program has written the index: events of the index file as it is
  // now are its own, not another program's, and do not matter.
  void own_index_written();
  // Whether the background set-up has finished.
  bool ready() const { return ready_.load(); }
  // Whether the limit on watches was reached: changes in directories left
  // unwatched are then not seen.
  bool limit_reached() const { return limit_reached_.load(); }

 private:
  RepositoryWatcher() = default;
  void set_up();
  // Watches `dir` and, for the working tree, every directory below it that
  // is neither ignored nor a git directory. `stop_` ends the walk.
  void watch_tree(git_repository* repo, const std::string& dir);
  bool add_watch(const std::string& dir, bool work_tree);
  bool matters(git_repository* repo, const std::string& dir, bool work_tree,
               const std::string& name, bool is_dir);

  int fd_ = -1;             // owned: closed by the destructor
  std::string workdir_;     // with a trailing slash; empty for a bare repository
  std::string git_dir_;     // with a trailing slash
  std::string common_dir_;  // with a trailing slash
  WatchOptions options_;
  struct Watched {
    std::string dir;  // with a trailing slash
    bool work_tree = false;
  };
  std::mutex mutex_;  // guards watches_
  std::map<int, Watched> watches_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> limit_reached_{false};
  RepositoryPtr drain_repo_;  // the drain's own handle, for ignore rules
  // Gathered by drain(), handed out by take_changes().
  std::set<std::string> changed_files_;
  bool changed_index_ = false;
  bool changed_other_ = false;
  // The index file as this program last wrote it: inode, size, change time.
  struct FileStamp {
    unsigned long long inode = 0;
    long long size = 0;
    long long ctime_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };
  std::optional<FileStamp> own_index_;
  std::optional<FileStamp> index_stamp() const;
  std::thread setup_;
};

}  // namespace gitclient
