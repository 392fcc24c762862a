// The names of the working tree a status has to look at. A tracked file
// whose stat data (mode, size, times, inode, owner) is the index entry's,
// and which was written before the second the index was, is unchanged
// as a status finds it, without being read: the status compares the same
// data first and reports such a file unchanged. Every other tracked file,
// and every name of the working tree the index does not hold, is a suspect;
// a status of the suspects alone gives the working tree's side of a whole
// read (rename detection pairs deletions with untracked files, all of which
// are suspects).
//
// The index file is walked in its order, which is that of a walk of its
// directories, with the directories from the top to the current one open:
// each tracked file is stat'ed by its name in its directory, and each
// directory is listed once its entries are done. Only the directories open
// and the suspects are held; the pages of the index file walked are given
// back as the walk goes.
#pragma once

#include <git2.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gitclient {

struct WorktreeSuspects {
  std::vector<std::string> paths;  // sorted by bytes
  std::size_t tracked = 0;         // tracked files among them
  std::size_t untracked = 0;       // names the index does not hold
  git_oid index_checksum{};        // of the index file they were found against
};

// What finding the suspects needs of a repository: read from it first, so
// that they can be found on other threads while it is used.
struct WorktreeSuspectsSetup {
  std::string workdir;
  std::string index_file;
  bool nanoseconds = true;  // whether libgit2 compares times to the nanosecond
  bool ctime = true;        // core.trustctime
};

// Nothing where a status could find a change the stat data does not show:
// case-insensitive, mode-less or link-less settings, a bare repository.
std::optional<WorktreeSuspectsSetup> worktree_suspects_setup(git_repository* repo);

// The suspects of the working tree against its index file, read here (not
// through libgit2, so that it can load the index meanwhile: the caller
// checks that it loaded this file with `index_checksum`). Nothing where
// the suspects could miss a name a status gives: a directory of the index
// that is a file or a link in the working tree, or that holds a repository
// of its own; nothing for an index file not read here (see
// index_file_entries.h) or a directory that cannot be read. Gives up
// (nothing) soon after `stop` is set. The entries are walked in up to
// `threads` parts side by side; the directories the parts share are listed
// when all are done.
std::optional<WorktreeSuspects> find_worktree_suspects(const WorktreeSuspectsSetup& setup,
                                                       const std::atomic<bool>* stop = nullptr,
                                                       std::size_t threads = 1);

// The same search in parts that any thread can take: start() reads the
// index file and plans `parts` parts, each thread that can lend a hand calls
// help() (which walks parts no other thread took until none is left), and
// finish() gives the suspects once every help() has returned.
class WorktreeSuspectsSearch {
 public:
  // Nothing for an index file not read here.
  static std::unique_ptr<WorktreeSuspectsSearch> start(const WorktreeSuspectsSetup& setup,
                                                       std::size_t parts,
                                                       const std::atomic<bool>* stop = nullptr);
  ~WorktreeSuspectsSearch();
  WorktreeSuspectsSearch(const WorktreeSuspectsSearch&) = delete;
  WorktreeSuspectsSearch& operator=(const WorktreeSuspectsSearch&) = delete;

  void help();
  std::optional<WorktreeSuspects> finish();

 private:
  struct Plan;
  explicit WorktreeSuspectsSearch(std::unique_ptr<Plan> plan);
  std::unique_ptr<Plan> plan_;
};

// Both, on the repository `repo`.
std::optional<WorktreeSuspects> worktree_suspects(git_repository* repo, std::size_t threads = 1);

}  // namespace gitclient
