// What a commit changed: its files against one of its parents (as
// `git diff-tree -r -M <parent> <commit>`; a root commit against the empty
// tree) with added and removed line counts, and one file's diff. Plus the
// "git-commit-files" worker that computes them off the window's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/snapshot.h"
#include "support/result.h"

namespace gitclient {

// The files commit `commit_id` changed against its parent number `parent`
// (0 the first). Renames are found as git finds them by default. A binary
// file counts no lines; without `count_lines` no file does (the paths come
// without reading the files' contents, except to find renames). Fails when
// the commit or that parent does not exist.
Result<std::vector<ChangeEntry>> commit_files(const std::string& repo_path,
                                              const std::string& commit_id, std::size_t parent,
                                              bool count_lines = true);

// The diff of `path` (the file's path in the commit; for a deletion its old
// path) in commit `commit_id` against its parent number `parent`.
Result<FileDiff> commit_file_diff(const std::string& repo_path, const std::string& commit_id,
                                  std::size_t parent, const std::string& path);

// A request to the worker: the file list when `path` is empty, else that
// file's diff.
struct CommitContentsRequest {
  std::string commit_id;
  std::size_t parent = 0;
  std::string path;
  friend bool operator==(const CommitContentsRequest&, const CommitContentsRequest&) = default;
};

struct CommitContentsAnswer {
  CommitContentsRequest request;
  Result<std::vector<ChangeEntry>> files = std::vector<ChangeEntry>{};
  std::optional<Result<FileDiff>> diff;
};

class CommitContentsJob {
 public:
  static Result<std::unique_ptr<CommitContentsJob>> start(std::string repo_path);
  ~CommitContentsJob();
  CommitContentsJob(const CommitContentsJob&) = delete;
  CommitContentsJob& operator=(const CommitContentsJob&) = delete;

  // Queues `request`; a request already queued is not queued twice.
  void ask(CommitContentsRequest request);
  std::vector<CommitContentsAnswer> take_answers();
  // Requests queued or running, or answers not taken.
  bool busy() const;

 private:
  CommitContentsJob() = default;
  void run(std::string repo_path);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<CommitContentsRequest> queue_;
  std::vector<CommitContentsAnswer> answers_;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace gitclient
