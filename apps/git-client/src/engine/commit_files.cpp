/*
 * Lists the files a commit changed against one of its parents, optionally with added and removed
 * line counts, gives the diff of one such file, and runs both on a worker thread for a caller that
 * queues requests and later collects answers. commit_files first walks the two trees itself to
 * find the paths that differ, then has libgit2 diff only those paths with rename detection.
 * commit_file_diff lists the commit again to find the entry, then diffs its path and any old path.
 * CommitContentsJob owns one thread that pops requests under a mutex, runs one of the two calls,
 * and appends the answer for take_answers.
 */
#include "engine/commit_files.h"

#include <git2.h>
#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/file_diffs.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

struct TreePair {
  TreePtr old_tree;  // empty for a root commit
  TreePtr new_tree;
};

// Only a full hexadecimal id is accepted, not an abbreviation; `parent` counts from zero while the
// error text counts from one, so parent 1 of a merge is reported as "parent 2".
Result<TreePair> trees_of(git_repository* repo, const std::string& commit_id, std::size_t parent) {
  git_oid id;
  if (commit_id.size() != GIT_OID_HEXSZ || git_oid_fromstr(&id, commit_id.c_str()) != 0)
    return Error("not a commit id: " + commit_id);
  git_commit* raw = nullptr;
  if (const int rc = git_commit_lookup(&raw, repo, &id); rc != 0)
    return libgit2_error(rc, "cannot read commit " + commit_id);
  CommitPtr commit(raw);
  TreePair out;
  git_tree* tree = nullptr;
  if (const int rc = git_commit_tree(&tree, commit.get()); rc != 0)
    return libgit2_error(rc, "cannot read the tree of " + commit_id);
  out.new_tree.reset(tree);
  const unsigned parents = git_commit_parentcount(commit.get());
  // A root commit asked for parent 0 is compared against no tree, so each of its files shows as
  // added; any other parent of a root commit is an error.
  if (parents == 0 && parent == 0) return out;
  if (parent >= parents)
    return Error("commit " + commit_id + " has no parent " + std::to_string(parent + 1));
  git_commit* raw_parent = nullptr;
  if (const int rc = git_commit_parent(&raw_parent, commit.get(), static_cast<unsigned>(parent));
      rc != 0)
    return libgit2_error(rc,
                         "cannot read parent " + std::to_string(parent + 1) + " of " + commit_id);
  CommitPtr parent_commit(raw_parent);
  git_tree* parent_tree = nullptr;
  if (const int rc = git_commit_tree(&parent_tree, parent_commit.get()); rc != 0)
    return libgit2_error(rc, "cannot read the parent's tree");
  out.old_tree.reset(parent_tree);
  return out;
}

Result<DiffPtr> tree_diff(git_repository* repo, const TreePair& trees,
                          const std::vector<std::string>& paths) {
  // The pathspec points into the strings of `paths`, which must outlive the diff call; exact
  // matching keeps a name like "a*" from acting as a pattern. An empty `paths` compares the whole
  // trees.
  git_diff_options opts = staged_diff_options();
  std::vector<char*> pathspec;
  for (const std::string& p : paths) pathspec.push_back(const_cast<char*>(p.c_str()));
  if (!pathspec.empty()) {
    opts.pathspec.strings = pathspec.data();
    opts.pathspec.count = pathspec.size();
    opts.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  }
  git_diff* raw = nullptr;
  if (const int rc =
          git_diff_tree_to_tree(&raw, repo, trees.old_tree.get(), trees.new_tree.get(), &opts);
      rc != 0)
    return libgit2_error(rc, "cannot compare the commit with its parent");
  DiffPtr diff(raw);
  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  // Only renames are sought, not copies; a rename pairs only when both its old and new paths are
  // among those compared.
  find.flags = GIT_DIFF_FIND_RENAMES;
  if (const int rc = git_diff_find_similar(diff.get(), &find); rc != 0)
    return libgit2_error(rc, "cannot find renamed files");
  return diff;
}

Result<TreePtr> tree_of(git_repository* repo, const git_tree_entry* entry) {
  git_tree* raw = nullptr;
  if (const int rc = git_tree_lookup(&raw, repo, git_tree_entry_id(entry)); rc != 0)
    return libgit2_error(rc, "cannot read tree " + std::string(git_tree_entry_name(entry)));
  return TreePtr(raw);
}

Status changed_paths(git_repository* repo, const git_tree* old_tree, const git_tree* new_tree,
                     const std::string& prefix, std::vector<std::string>& out);

// The path of `entry` under `prefix`, or for a tree the paths of every file
// in it.
Status entry_paths(git_repository* repo, const git_tree_entry* entry, const std::string& prefix,
                   std::vector<std::string>& out) {
  // A non-tree entry gives its own path; a tree is listed file by file by comparing it against
  // nothing, so prefix "src/" and tree "lib" holding "a.c" give "src/lib/a.c".
  std::string path = prefix + git_tree_entry_name(entry);
  if (git_tree_entry_type(entry) != GIT_OBJECT_TREE) {
    out.push_back(std::move(path));
    return {};
  }
  auto tree = tree_of(repo, entry);
  if (!tree.ok()) return tree.error();
  return changed_paths(repo, nullptr, tree->get(), path + "/", out);
}

// The paths under `prefix` whose entries differ between `old_tree` and
// `new_tree` (either may be null), compared as `git diff-tree -r` compares
// them: a subtree with the same id on both sides is not read. A file that
// became a folder (or the reverse) gives the file's path and the folder's
// files.
Status changed_paths(git_repository* repo, const git_tree* old_tree, const git_tree* new_tree,
                     const std::string& prefix, std::vector<std::string>& out) {
  const std::size_t count = new_tree != nullptr ? git_tree_entrycount(new_tree) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const git_tree_entry* entry = git_tree_entry_byindex(new_tree, i);
    const git_tree_entry* before =
        old_tree != nullptr ? git_tree_entry_byname(old_tree, git_tree_entry_name(entry)) : nullptr;
    // The same id and mode means unchanged; the mode is compared too, so a file that only became
    // executable is still listed.
    if (before != nullptr && git_oid_equal(git_tree_entry_id(before), git_tree_entry_id(entry)) &&
        git_tree_entry_filemode(before) == git_tree_entry_filemode(entry))
      continue;
    const bool is_tree = git_tree_entry_type(entry) == GIT_OBJECT_TREE;
    // Two subtrees with different ids are compared by recursion, which is the only place folders
    // that changed are read.
    if (before != nullptr && is_tree && git_tree_entry_type(before) == GIT_OBJECT_TREE) {
      auto old_sub = tree_of(repo, before);
      if (!old_sub.ok()) return old_sub.error();
      auto new_sub = tree_of(repo, entry);
      if (!new_sub.ok()) return new_sub.error();
      const Status inner = changed_paths(repo, old_sub->get(), new_sub->get(),
                                         prefix + git_tree_entry_name(entry) + "/", out);
      if (!inner.ok()) return inner;
      continue;
    }
    // A file that became a folder, or the reverse, lists the old side too: file "x" becoming
    // folder "x" holding "a" gives "x" and "x/a".
    if (before != nullptr && (git_tree_entry_type(before) == GIT_OBJECT_TREE) != is_tree) {
      if (const Status old_side = entry_paths(repo, before, prefix, out); !old_side.ok())
        return old_side;
    }
    if (const Status new_side = entry_paths(repo, entry, prefix, out); !new_side.ok())
      return new_side;
  }
  // Entries that exist only in the old tree are deletions; entries present on both sides were
  // handled in the loop above.
  const std::size_t old_count = old_tree != nullptr ? git_tree_entrycount(old_tree) : 0;
  for (std::size_t i = 0; i < old_count; ++i) {
    const git_tree_entry* entry = git_tree_entry_byindex(old_tree, i);
    if (new_tree != nullptr &&
        git_tree_entry_byname(new_tree, git_tree_entry_name(entry)) != nullptr)
      continue;
    if (const Status gone = entry_paths(repo, entry, prefix, out); !gone.ok()) return gone;
  }
  return {};
}

// Copies count as additions; every other status, a type change included, counts as a modification.
ChangeKind kind_of(git_delta_t status) {
  switch (status) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_COPIED:
      return ChangeKind::Added;
    case GIT_DELTA_DELETED:
      return ChangeKind::Deleted;
    case GIT_DELTA_RENAMED:
      return ChangeKind::Renamed;
    default:
      return ChangeKind::Modified;
  }
}

}  // namespace

Result<std::vector<ChangeEntry>> commit_files(const std::string& repo_path,
                                              const std::string& commit_id, std::size_t parent,
                                              bool count_lines) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return repo.error();
  auto trees = trees_of(repo->get(), commit_id, parent);
  if (!trees.ok()) return trees.error();
  // A large tree compared whole reads every folder of both sides; limited
  // to the paths that differ it reads only the folders that changed.
  std::vector<std::string> paths;
  // Only a commit with a parent is limited to changed paths; an empty list returns no entries at
  // once, because an empty pathspec would compare everything.
  if (trees->old_tree) {
    const Status found =
        changed_paths(repo->get(), trees->old_tree.get(), trees->new_tree.get(), "", paths);
    if (!found.ok()) return found.error();
    if (paths.empty()) return std::vector<ChangeEntry>{};
    std::sort(paths.begin(), paths.end());
  }
  auto diff = tree_diff(repo->get(), *trees, paths);
  if (!diff.ok()) return diff.error();
  std::vector<ChangeEntry> out;
  const std::size_t deltas = git_diff_num_deltas(diff->get());
  out.reserve(deltas);
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff->get(), i);
    ChangeEntry entry;
    entry.kind = kind_of(delta->status);
    // A deletion has only an old path, so its entry is listed under it; every other kind uses the
    // new path.
    const char* path =
        delta->status == GIT_DELTA_DELETED ? delta->old_file.path : delta->new_file.path;
    entry.path = path != nullptr ? path : "";
    if (entry.kind == ChangeKind::Renamed && delta->old_file.path != nullptr)
      entry.old_path = delta->old_file.path;
    git_patch* raw_patch = nullptr;
    // Line counts are skipped for binary files, when count_lines is false, or when no patch can be
    // made, leaving the entry's counts as they were.
    if (count_lines && (delta->flags & GIT_DIFF_FLAG_BINARY) == 0 &&
        git_patch_from_diff(&raw_patch, diff->get(), i) == 0 && raw_patch != nullptr) {
      PatchPtr patch(raw_patch);
      std::size_t added = 0;
      std::size_t removed = 0;
      if (git_patch_line_stats(nullptr, &added, &removed, patch.get()) == 0) {
        entry.added = static_cast<uint32_t>(added);
        entry.removed = static_cast<uint32_t>(removed);
      }
    }
    // Cleared on each delta so a failed patch or count leaves no error behind for later calls.
    git_error_clear();
    out.push_back(std::move(entry));
  }
  return out;
}

Result<FileDiff> commit_file_diff(const std::string& repo_path, const std::string& commit_id,
                                  std::size_t parent, const std::string& path) {
  // The full list is read first to learn the entry's kind and old path; a path the commit did not
  // change is an error naming the short id.
  auto files = commit_files(repo_path, commit_id, parent);
  if (!files.ok()) return files.error();
  const auto entry = std::find_if(files->begin(), files->end(),
                                  [&](const ChangeEntry& e) { return e.path == path; });
  if (entry == files->end())
    return Error(path + " is not changed in commit " + commit_id.substr(0, SHORT_ID_LENGTH));
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return repo.error();
  auto trees = trees_of(repo->get(), commit_id, parent);
  if (!trees.ok()) return trees.error();
  // The diff is limited to the path and its old path, so a rename pairs again as it did in the
  // listing.
  std::vector<std::string> paths{entry->path};
  if (entry->old_path) paths.push_back(*entry->old_path);
  auto diff = tree_diff(repo->get(), *trees, paths);
  if (!diff.ok()) return diff.error();
  for (FileDiff& file : file_diffs_of(diff->get())) {
    if (file.path == path) {
      // The old path is taken from the listing entry found above.
      if (entry->old_path) file.old_path = entry->old_path;
      return std::move(file);
    }
  }
  return Error("cannot show the diff of " + path);
}

Result<std::unique_ptr<CommitContentsJob>> CommitContentsJob::start(std::string repo_path) {
  // The thread gets a raw pointer to the job; the destructor's join keeps the job alive while it
  // runs. If the thread cannot be started, the job is destroyed and the system error's message
  // returned.
  std::unique_ptr<CommitContentsJob> job(new CommitContentsJob());
  try {
    job->thread_ = std::thread(&CommitContentsJob::run, job.get(), std::move(repo_path));
  } catch (const std::system_error& e) {
    return Error(e.code().message());
  }
  return job;
}

CommitContentsJob::~CommitContentsJob() {
  {
    // stop_ is set under the mutex so run's wait sees it; requests still queued are dropped.
    const std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CommitContentsJob::ask(CommitContentsRequest request) {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    // A request equal to one still queued is ignored; one already running or answered is not in
    // the queue and is added again.
    if (std::find(queue_.begin(), queue_.end(), request) != queue_.end()) return;
    queue_.push_back(std::move(request));
  }
  wake_.notify_all();
}

std::vector<CommitContentsAnswer> CommitContentsJob::take_answers() {
  const std::lock_guard<std::mutex> hold(mutex_);
  // Moves every answer out and leaves the list empty; answers come in the order run finished them.
  return std::exchange(answers_, {});
}

bool CommitContentsJob::busy() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  // running_ covers the time between popping a request and storing its answer, so busy stays true
  // while the queue is empty but work is under way.
  return running_ || !queue_.empty() || !answers_.empty();
}

void CommitContentsJob::run(std::string repo_path) {
  pthread_setname_np(pthread_self(), "git-commit-files");
  for (;;) {
    CommitContentsRequest request;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      // A stop is checked before the queue, so it wins over requests still waiting.
      wake_.wait(hold, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      request = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
    }
    // The git work runs outside the lock so ask and take_answers never wait on it; the answer
    // keeps a copy of the request so the caller can match it. An empty path asks for the file
    // list, any other path for that file's diff.
    CommitContentsAnswer answer;
    answer.request = request;
    if (request.path.empty()) {
      answer.files = commit_files(repo_path, request.commit_id, request.parent);
    } else {
      answer.diff = commit_file_diff(repo_path, request.commit_id, request.parent, request.path);
    }
    // The answer is added and running_ cleared under one lock, so busy never sees the request as
    // neither running nor answered.
    const std::lock_guard<std::mutex> hold(mutex_);
    answers_.push_back(std::move(answer));
    running_ = false;
  }
}

}  // namespace gitclient
