#include "engine/worktree_suspects.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/index_file_entries.h"
#include "support/git_handles.h"
#include "support/mapped_file.h"

namespace gitclient {
namespace {

// What decides whether a file's stat data is the index entry's.
struct Compare {
  bool nanoseconds = true;
  bool ctime = true;
  int64_t index_seconds = 0;  // the index file's mtime
};

// The mode a status gives a file of the working tree.
uint32_t mode_of(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return GIT_FILEMODE_LINK;
  if (S_ISREG(st.st_mode))
    return (st.st_mode & S_IXUSR) != 0 ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
  return 0;
}

bool same_time(const git_index_time& t, const struct timespec& ts, bool nanoseconds) {
  return t.seconds == static_cast<int32_t>(ts.tv_sec) &&
         (!nanoseconds || t.nanoseconds == static_cast<uint32_t>(ts.tv_nsec));
}

// Whether the file with stat data `st` is unchanged as a status finds it
// for the index entry `e`, without reading it.
bool unchanged(const git_index_entry* e, const struct stat& st, const Compare& cmp) {
  if (e->mode == GIT_FILEMODE_COMMIT) return false;  // a submodule's state is its own
  if ((e->flags & GIT_INDEX_ENTRY_VALID) != 0 ||
      (e->flags_extended & GIT_INDEX_ENTRY_EXTENDED_FLAGS) != 0 || git_index_entry_stage(e) != 0)
    return false;
  // Written in the index's second or later: its content may have changed
  // after the index recorded it, with the same stat data.
  if (static_cast<int64_t>(e->mtime.seconds) >= cmp.index_seconds) return false;
  return e->mode == mode_of(st) && e->file_size == static_cast<uint32_t>(st.st_size) &&
         same_time(e->mtime, st.st_mtim, cmp.nanoseconds) &&
         (!cmp.ctime || same_time(e->ctime, st.st_ctim, cmp.nanoseconds)) &&
         e->ino == static_cast<uint32_t>(st.st_ino) && e->uid == st.st_uid && e->gid == st.st_gid;
}

// A directory of the index being walked: its descriptor (-1 when it is
// not in the working tree) and the names the index holds directly in it.
struct Frame {
  std::string path;  // "" at the top, else without a trailing "/"
  int fd = -1;
  std::vector<std::string> names;
  bool partial = false;  // other parts of the walk hold names of it too
};

// A directory the parts of a walk share, with the names one part found.
struct SharedDir {
  std::string path;
  bool present = false;
  std::vector<std::string> names;
};

// The names of directory `path` (open as `fd`, which is closed) that are
// not among `names` become suspects; false when it holds a repository.
bool list_directory(const std::string& path, int fd, std::vector<std::string>& names,
                    WorktreeSuspects& out) {
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> owner(listing, closedir);
  std::sort(names.begin(), names.end());
  while (const dirent* d = readdir(listing)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    if (name == ".git") {
      if (path.empty()) continue;
      return false;  // a repository inside a tracked directory
    }
    if (std::binary_search(names.begin(), names.end(), name)) continue;
    out.paths.push_back(path.empty() ? std::string(name) : path + "/" + std::string(name));
    ++out.untracked;
  }
  return true;
}

// Walks the index's entries in their order, which is the order of a walk
// of its directories (every directory's entries lie together), keeping the
// directories from the top to the current one open: each file is stat'ed
// by its name in its directory, and each directory is listed when its
// entries are done, to find the names the index does not hold.
class Walk {
 public:
  // `first` and `last`: whether this part of the walk starts at the first
  // entry and ends at the last one; the directories open at a part's start
  // or end are listed after all parts are done.
  Walk(const Compare& cmp, WorktreeSuspects& out, std::vector<SharedDir>& shared, bool first,
       bool last)
      : cmp_(cmp), out_(out), shared_(shared), first_(first), last_(last) {}
  ~Walk() {
    for (Frame& f : frames_) {
      if (f.fd >= 0) close(f.fd);
    }
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  bool start(const std::string& workdir) {
    const int fd = open(workdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    frames_.push_back(Frame{"", fd, {}});
    return true;
  }

  // One entry of the index, with its stat data as the index holds it.
  bool entry(std::string_view path, const git_index_entry& e) {
    const std::size_t slash = path.rfind('/');
    const std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (!enter(dir)) return false;
    if (!started_) {
      started_ = true;
      if (!first_) {
        for (Frame& f : frames_) f.partial = true;
      }
    }
    Frame& top = frames_.back();
    top.names.emplace_back(name);
    if (top.fd < 0) {
      out_.paths.emplace_back(path);
      ++out_.tracked;
      return true;
    }
    struct stat st {};
    if (fstatat(top.fd, top.names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      out_.paths.emplace_back(path);
      ++out_.tracked;
      return true;
    }
    // A directory where the index has a file other than a submodule.
    if (S_ISDIR(st.st_mode) && e.mode != GIT_FILEMODE_COMMIT) return false;
    if (!unchanged(&e, st, cmp_)) {
      out_.paths.emplace_back(path);
      ++out_.tracked;
    }
    return true;
  }

  // Lists the directories still open.
  bool finish() {
    if (!last_) {
      for (Frame& f : frames_) f.partial = true;
    }
    return leave_until(0);
  }

 private:
  static bool under(std::string_view dir, const std::string& frame) {
    return frame.empty() ||
           (dir.size() > frame.size() && dir.starts_with(frame) && dir[frame.size()] == '/');
  }

  // Leaves the directories `dir` is not in, and enters those of `dir` not
  // yet open.
  bool enter(std::string_view dir) {
    std::size_t keep = frames_.size();
    while (keep > 1 && dir != frames_[keep - 1].path && !under(dir, frames_[keep - 1].path)) --keep;
    if (!leave_until(keep)) return false;
    while (frames_.back().path != dir) {
      const Frame& parent = frames_.back();
      const std::size_t from = parent.path.empty() ? 0 : parent.path.size() + 1;
      const std::size_t end = dir.find('/', from);
      const std::string_view name =
          dir.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
      if (name.empty()) return false;
      std::string path(dir.substr(0, end == std::string_view::npos ? dir.size() : end));
      frames_.back().names.emplace_back(name);
      int fd = -1;
      if (parent.fd >= 0) {
        fd = openat(parent.fd, frames_.back().names.back().c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A file or a link where the index has a directory.
        if (fd < 0 && errno != ENOENT) return false;
      }
      frames_.push_back(Frame{std::move(path), fd, {}});
    }
    return true;
  }

  // Lists and closes the directories from the innermost down to `keep` open.
  bool leave_until(std::size_t keep) {
    while (frames_.size() > keep) {
      Frame f = std::move(frames_.back());
      frames_.pop_back();
      if (!list(f)) return false;
    }
    return true;
  }

  // The names of directory `f` the index does not hold become suspects;
  // a directory shared with other parts is kept for later.
  bool list(Frame& f) {
    if (f.partial) {
      shared_.push_back(SharedDir{std::move(f.path), f.fd >= 0, std::move(f.names)});
      if (f.fd >= 0) close(f.fd);
      f.fd = -1;
      return true;
    }
    if (f.fd < 0) return true;
    const int fd = f.fd;
    f.fd = -1;
    return list_directory(f.path, fd, f.names, out_);
  }

  const Compare& cmp_;
  WorktreeSuspects& out_;
  std::vector<SharedDir>& shared_;
  const bool first_;
  const bool last_;
  bool started_ = false;
  std::vector<Frame> frames_;
};

}  // namespace

std::optional<WorktreeSuspectsSetup> worktree_suspects_setup(git_repository* repo) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return std::nullopt;
  WorktreeSuspectsSetup setup;
  setup.workdir = workdir;
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  ConfigPtr config(raw);
  if (index_caps_of(config.get()) != 0) return std::nullopt;
  int trust_ctime = 1;
  if (git_config_get_bool(&trust_ctime, config.get(), "core.trustctime") != 0) {
    git_error_clear();
    trust_ctime = 1;
  }
  setup.ctime = trust_ctime != 0;
  setup.nanoseconds = (git_libgit2_features() & GIT_FEATURE_NSEC) != 0;
  GitBuf index_file;
  if (git_repository_item_path(index_file.get(), repo, GIT_REPOSITORY_ITEM_INDEX) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  setup.index_file.assign(index_file.buf.ptr, index_file.buf.size);
  return setup;
}

std::optional<WorktreeSuspects> worktree_suspects(git_repository* repo, std::size_t threads) {
  const std::optional<WorktreeSuspectsSetup> setup = worktree_suspects_setup(repo);
  if (!setup) return std::nullopt;
  return find_worktree_suspects(*setup, nullptr, threads);
}

// The search's state: the mapped index file, where each part starts, and
// what each part found.
struct WorktreeSuspectsSearch::Plan {
  MappedFile mapped;
  std::string workdir;
  Compare cmp;
  const std::atomic<bool>* stop = nullptr;
  uint32_t version = 0;
  uint32_t count = 0;
  struct Part {
    uint32_t from = 0, to = 0;
    std::size_t offset = 0;
    std::string previous;  // the path before the part's first entry
    WorktreeSuspects found;
    std::vector<SharedDir> shared;
    bool ok = false;
  };
  std::vector<Part> parts;
  std::atomic<std::size_t> next{0};
};

WorktreeSuspectsSearch::WorktreeSuspectsSearch(std::unique_ptr<Plan> plan)
    : plan_(std::move(plan)) {}
WorktreeSuspectsSearch::~WorktreeSuspectsSearch() = default;

std::unique_ptr<WorktreeSuspectsSearch> WorktreeSuspectsSearch::start(
    const WorktreeSuspectsSetup& setup, std::size_t parts, const std::atomic<bool>* stop) {
  auto plan = std::make_unique<Plan>();
  if (!plan->mapped.map(setup.index_file)) return nullptr;
  plan->workdir = setup.workdir;
  plan->stop = stop;
  plan->cmp.ctime = setup.ctime;
  plan->cmp.nanoseconds = setup.nanoseconds;
  // In 32 bits, as the entries hold their times.
  plan->cmp.index_seconds = static_cast<int32_t>(plan->mapped.mtime_seconds());
  const std::string_view bytes = plan->mapped.bytes();
  if (!read_index_header(bytes, plan->version, plan->count)) return nullptr;
  const uint32_t count = plan->count;
  const std::size_t n = std::clamp<std::size_t>(std::min<std::size_t>(parts, count), 1, 64);
  plan->parts.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    plan->parts[k].from = static_cast<uint32_t>(count * k / n);
    plan->parts[k].to = static_cast<uint32_t>(count * (k + 1) / n);
  }
  // The entries sorted, where each part starts, and the extensions: an
  // index that must be understood to be read is not.
  std::size_t entries_end = 0, next_part = 0;
  uint32_t at = 0;
  std::string previous;
  const auto each = [&](const IndexFileEntry& e) {
    if (e.path.empty() || e.path <= std::string_view(previous)) return false;
    if (next_part < n && plan->parts[next_part].from == at) {
      plan->parts[next_part].offset = e.offset;
      plan->parts[next_part].previous = previous;
      ++next_part;
    }
    ++at;
    previous.assign(e.path);
    return true;
  };
  if (!walk_index_entries(bytes, plan->version, count, each, entries_end) ||
      !walk_index_extensions(bytes, entries_end, [](std::string_view, std::size_t, std::size_t) {}))
    return nullptr;
  // An empty index: one part of nothing.
  if (count == 0) plan->parts[0].offset = kIndexHeaderSize;
  return std::unique_ptr<WorktreeSuspectsSearch>(new WorktreeSuspectsSearch(std::move(plan)));
}

void WorktreeSuspectsSearch::help() {
  Plan& plan = *plan_;
  const std::string_view bytes = plan.mapped.bytes();
  for (std::size_t k = plan.next++; k < plan.parts.size(); k = plan.next++) {
    Plan::Part& part = plan.parts[k];
    Walk walk(plan.cmp, part.found, part.shared, k == 0, k + 1 == plan.parts.size());
    if (!walk.start(plan.workdir)) continue;
    uint32_t walked = 0;
    bool failed = false;
    const auto each = [&](const IndexFileEntry& e) {
      if (plan.stop != nullptr && plan.stop->load(std::memory_order_relaxed)) return false;
      if (!walk.entry(e.path, index_entry_at(bytes, e.offset, nullptr))) {
        failed = true;
        return false;
      }
      if (++walked % 1024 == 0) plan.mapped.release(part.offset, e.offset);
      return true;
    };
    std::size_t end = 0;
    if (!walk_index_entries_from(bytes, plan.version, part.from, part.offset, part.previous,
                                 part.to, each, end) ||
        failed)
      continue;
    part.ok = walk.finish();
  }
}

std::optional<WorktreeSuspects> WorktreeSuspectsSearch::finish() {
  Plan& plan = *plan_;
  if (plan.stop != nullptr && plan.stop->load()) return std::nullopt;
  WorktreeSuspects out;
  const std::string_view bytes = plan.mapped.bytes();
  std::memcpy(out.index_checksum.id, bytes.data() + bytes.size() - kIndexTrailerSize,
              kIndexTrailerSize);
  // The directories the parts share, with the names of all of them.
  std::map<std::string, SharedDir> merged;
  for (Plan::Part& part : plan.parts) {
    if (!part.ok) return std::nullopt;
    out.tracked += part.found.tracked;
    out.untracked += part.found.untracked;
    std::move(part.found.paths.begin(), part.found.paths.end(), std::back_inserter(out.paths));
    for (SharedDir& d : part.shared) {
      SharedDir& m = merged[d.path];
      m.path = d.path;
      m.present = m.present || d.present;
      std::move(d.names.begin(), d.names.end(), std::back_inserter(m.names));
    }
  }
  if (!merged.empty()) {
    const int root = open(plan.workdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return std::nullopt;
    bool listed = true;
    for (auto& [path, d] : merged) {
      if (!d.present) continue;
      const int fd = openat(root, path.empty() ? "." : path.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 || !list_directory(path, fd, d.names, out)) {
        listed = false;
        break;
      }
    }
    close(root);
    if (!listed) return std::nullopt;
  }
  std::sort(out.paths.begin(), out.paths.end());
  return out;
}

std::optional<WorktreeSuspects> find_worktree_suspects(const WorktreeSuspectsSetup& setup,
                                                       const std::atomic<bool>* stop,
                                                       std::size_t threads) {
  const std::unique_ptr<WorktreeSuspectsSearch> search =
      WorktreeSuspectsSearch::start(setup, threads, stop);
  if (search == nullptr) return std::nullopt;
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back([&search] { search->help(); });
    } catch (const std::system_error&) {
      break;  // the parts are walked by the threads there are
    }
  }
  search->help();
  for (std::thread& t : helpers) t.join();
  return search->finish();
}

}  // namespace gitclient
