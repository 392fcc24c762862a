/*
 * Watches a repository through inotify and gathers what changed for the caller to collect. start
 * opens the repository, notes its working, git and common directories, and leaves a background
 * thread to place the watches: the git directories and their refs trees first, then every
 * directory of the working tree that git does not ignore. drain reads the pending events without
 * blocking, drops lock files, ".git" and ignored paths, and sorts the rest into changed files, the
 * index or anything else until take_changes hands them over and clears them. own_index_written
 * lets the program's own index write pass unreported. The watch table is shared by the thread and
 * drain under mutex_, and once the watch limit is reached no further watch is added.
 */
#include "engine/repository_watcher.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "engine/repository.h"

namespace gitclient {
namespace {

// The working tree: what changes a file's content, mode or presence. Writes
// are seen when the file is closed, not at every write(2).
constexpr uint32_t kWorkTreeMask = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_CLOSE_WRITE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR |
                                   IN_EXCL_UNLINK;
// The git directory: git replaces HEAD, the index and refs by renaming a
// lock file over them.
constexpr uint32_t kGitDirMask =
    IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// Files listed one by one at most; beyond them a change counts as any.
constexpr std::size_t kMostFiles = 256;

// A null path gives an empty string; "/w" becomes "/w/", so a name can be appended directly.
std::string with_slash(const char* path) {
  std::string out = path == nullptr ? std::string() : std::string(path);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

bool is_lock_file(const std::string& name) {
  return name.size() >= 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
}

// Whether git ignores `rel` (relative to the working directory; a trailing
// slash for a directory). Unknown counts as not ignored.
bool ignored(git_repository* repo, const std::string& rel) {
  if (repo == nullptr) return false;
  int result = 0;
  if (git_ignore_path_is_ignored(&result, repo, rel.c_str()) != 0) return false;
  return result == 1;
}

// lstat does not follow links, so a symbolic link to a directory is not walked.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Returns nothing when no repository is found or inotify cannot start. The opened handle stays
// with the watcher for drain, and the directory walk runs on its own thread so start returns at
// once.
std::unique_ptr<RepositoryWatcher> RepositoryWatcher::start(const std::string& path,
                                                            WatchOptions options) {
  auto repo = open_repository(path);
  if (!repo.ok()) return nullptr;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<RepositoryWatcher> watcher(new RepositoryWatcher());
  watcher->fd_ = fd;
  watcher->options_ = options;
  git_repository* raw = repo->get();
  // A bare repository leaves workdir_ empty, which makes set_up skip the working tree.
  if (git_repository_is_bare(raw) == 0) watcher->workdir_ = with_slash(git_repository_workdir(raw));
  watcher->git_dir_ = with_slash(git_repository_path(raw));
  watcher->common_dir_ = with_slash(git_repository_commondir(raw));
  watcher->drain_repo_ = std::move(*repo);
  RepositoryWatcher* self = watcher.get();
  // The raw pointer stays valid because the destructor joins this thread before the watcher is
  // freed.
  watcher->setup_ = std::thread([self] { self->set_up(); });
  return watcher;
}

// stop_ is set first so an ongoing walk ends early, and the thread is joined before the descriptor
// it adds watches to is closed.
RepositoryWatcher::~RepositoryWatcher() {
  stop_ = true;
  if (setup_.joinable()) setup_.join();
  if (fd_ >= 0) ::close(fd_);
}

void RepositoryWatcher::set_up() {
  // The git directory first: HEAD, the index and refs move the most.
  std::vector<std::string> git_dirs{git_dir_};
  // In a linked worktree the refs live in the common directory, which then differs from the git
  // directory.
  if (common_dir_ != git_dir_) git_dirs.push_back(common_dir_);
  for (const std::string& dir : git_dirs) {
    // A false from add_watch means the limit was reached, so the refs tree is not walked; it is
    // watched with the git-directory mask and no ignore check.
    if (add_watch(dir, false)) watch_tree(nullptr, dir + "refs/");
  }
  if (!limit_reached_ && !workdir_.empty() && !stop_) {
    // The thread's own handle: libgit2 objects are not shared across threads.
    auto repo = open_repository(workdir_);
    if (repo.ok()) watch_tree(repo->get(), workdir_);
  }
  ready_ = true;
}

// Walks depth first with its own stack, watching each directory before reading it; a null repo
// marks git-directory watches. It stops entirely once add_watch reports the limit.
void RepositoryWatcher::watch_tree(git_repository* repo, const std::string& top) {
  const bool work_tree = repo != nullptr;
  std::vector<std::string> pending{top};
  while (!pending.empty() && !stop_) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    if (!add_watch(dir, work_tree)) return;
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) continue;
    while (const dirent* entry = ::readdir(stream)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name == ".git") continue;
      const std::string path = dir + name;
      const bool dir_entry =
          entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && is_directory(path));
      if (!dir_entry) continue;
      // With workdir_ "/w/" and path "/w/build", git is asked about "build/".
      if (work_tree && ignored(repo, path.substr(workdir_.size()) + "/")) continue;
      pending.push_back(path + "/");
    }
    ::closedir(stream);
  }
}

// False only once the limit is reached: max_watches (0 meaning none) or the kernel's ENOSPC. After
// that every call fails.
bool RepositoryWatcher::add_watch(const std::string& dir, bool work_tree) {
  std::lock_guard lock(mutex_);
  if (limit_reached_) return false;
  if (options_.max_watches != 0 && watches_.size() >= options_.max_watches) {
    limit_reached_ = true;
    return false;
  }
  const int wd = ::inotify_add_watch(fd_, dir.c_str(), work_tree ? kWorkTreeMask : kGitDirMask);
  if (wd < 0) {
    if (errno == ENOSPC) {
      limit_reached_ = true;
      return false;
    }
    return true;  // gone or unreadable: nothing to watch there, go on
  }
  watches_[wd] = Watched{dir, work_tree};
  return true;
}

bool RepositoryWatcher::matters(git_repository* repo, const std::string& dir, bool work_tree,
                                const std::string& name, bool is_dir) {
  // An empty name is an event on the watched directory itself.
  if (name.empty()) return work_tree;  // the directory itself went away
  if (is_lock_file(name)) return false;
  if (!work_tree) {
    // A directory created under a git-directory watch, such as a new refs/heads/topic/, is watched
    // with everything below it.
    if (is_dir) watch_tree(nullptr, dir + name + "/");  // refs/heads/topic/...
    return true;
  }
  if (name == ".git") return false;
  const std::string rel = (dir + name).substr(workdir_.size());
  if (ignored(repo, is_dir ? rel + "/" : rel)) return false;
  return true;
}

bool RepositoryWatcher::drain() {
  bool relevant = false;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    // Reading continues until the non-blocking descriptor is empty; each event occupies its header
    // plus len name bytes.
    if (got <= 0) break;  // EAGAIN: nothing more waits
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // The kernel's queue overflowed and events were lost, so the change is counted as anything.
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        relevant = true;
        changed_other_ = true;
        continue;
      }
      Watched watched;
      {
        std::lock_guard lock(mutex_);
        auto it = watches_.find(event->wd);
        if (it == watches_.end()) continue;
        // The kernel removed the watch, as for a deleted directory, so its entry is dropped.
        if ((event->mask & IN_IGNORED) != 0) {
          watches_.erase(it);
          continue;
        }
        watched = it->second;
      }
      const std::string name = event->len > 0 ? std::string(event->name) : std::string();
      const bool is_dir = (event->mask & IN_ISDIR) != 0;
      if (!matters(drain_repo_.get(), watched.dir, watched.work_tree, name, is_dir)) continue;
      const bool is_index =
          !watched.work_tree && !is_dir && name == "index" && watched.dir == git_dir_;
      // The index as this program wrote it: its own step, already shown.
      if (is_index && own_index_ && index_stamp() == own_index_) continue;
      relevant = true;
      // At most kMostFiles distinct paths are listed; a further file change counts as other.
      if (watched.work_tree && !is_dir && !name.empty() && changed_files_.size() < kMostFiles) {
        changed_files_.insert((watched.dir + name).substr(workdir_.size()));
      } else if (is_index) {
        changed_index_ = true;
      } else {
        changed_other_ = true;
      }
      // A directory that appears is watched with everything below it.
      if (watched.work_tree && is_dir && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        watch_tree(drain_repo_.get(), watched.dir + name + "/");
      }
    }
  }
  return relevant;
}

// Copies the gathered changes and clears them, so the next call reports only what came after.
WatchedChanges RepositoryWatcher::take_changes() {
  WatchedChanges out;
  out.files.assign(changed_files_.begin(), changed_files_.end());
  out.index = changed_index_;
  out.other = changed_other_;
  changed_files_.clear();
  changed_index_ = false;
  changed_other_ = false;
  return out;
}

// Inode, size and change time in nanoseconds (1 s and 5 ns give 1000000005); nothing when there is
// no index. A write by rename gives a new inode, so a later write by another program differs.
std::optional<RepositoryWatcher::FileStamp> RepositoryWatcher::index_stamp() const {
  struct stat st {};
  if (::stat((git_dir_ + "index").c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                   static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec};
}

// After the program writes the index, an index event whose stamp still matches this one is skipped
// by drain.
void RepositoryWatcher::own_index_written() {
  own_index_ = index_stamp();
}

}  // namespace gitclient
