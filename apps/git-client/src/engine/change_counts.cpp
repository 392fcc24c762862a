// Line counts per changed file from patches, one patch alive at a time, on
// one repository handle. Where no attribute or end-of-line setting can change
// what is compared, a patch is made from the two contents directly: libgit2's
// own patch of a delta looks up the attributes of its file up to three times
// (each time resolving the path and looking for .gitattributes in every
// directory above it), which costs more than the comparison itself.
#include "engine/change_counts.h"

#include <git2.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/file_diffs.h"
#include "engine/repository.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

using CountsByPath = std::unordered_map<std::string, LineCounts>;

bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Whether libgit2 would read every file of `paths` as it is: no attributes
// file could apply to them (system, global, the repository's info/attributes,
// a .gitattributes in the index or in a working directory above one of them)
// and no end-of-line conversion is configured. Then neither filters nor diff
// drivers change what is compared, and the counts can be taken from the two
// contents directly, without libgit2 looking up attributes for every file.
bool reads_files_as_they_are(git_repository* repo, git_index* index,
                             const std::vector<std::string>& paths) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return false;
  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, repo) != 0) {
    git_error_clear();
    return false;
  }
  const GitOwner<git_config, git_config_free> config(raw_config);
  int autocrlf = 0;
  if (const int got = git_config_get_bool(&autocrlf, config.get(), "core.autocrlf");
      (got != 0 && got != GIT_ENOTFOUND) || autocrlf != 0) {
    git_error_clear();
    return false;
  }
  git_buf attributes_file = GIT_BUF_INIT;
  const int named = git_config_get_path(&attributes_file, config.get(), "core.attributesfile");
  git_buf_dispose(&attributes_file);
  git_error_clear();
  if (named != GIT_ENOTFOUND) return false;
  for (const auto& [level, name] : {std::pair{GIT_CONFIG_LEVEL_SYSTEM, "gitattributes"},
                                    std::pair{GIT_CONFIG_LEVEL_XDG, "attributes"}}) {
    git_buf dirs = GIT_BUF_INIT;
    if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &dirs) != 0) {
      git_error_clear();
      return false;
    }
    const std::string list(dirs.ptr != nullptr ? dirs.ptr : "");
    git_buf_dispose(&dirs);
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start && exists(list.substr(start, end - start) + '/' + name)) return false;
      start = end + 1;
    }
  }
  for (const char* gitdir : {git_repository_path(repo), git_repository_commondir(repo)}) {
    if (gitdir != nullptr && exists(std::string(gitdir) + "info/attributes")) return false;
  }
  const std::size_t entries = git_index_entrycount(index);
  for (std::size_t i = 0; i < entries; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    const std::string_view path = entry->path;
    const std::size_t slash = path.rfind('/');
    if (path.substr(slash == std::string_view::npos ? 0 : slash + 1) == ".gitattributes")
      return false;
  }
  // One look per directory, also for files nobody tracks (an ignored
  // .gitattributes counts too).
  std::unordered_set<std::string> seen;
  if (exists(std::string(workdir) + ".gitattributes")) return false;
  for (const std::string& path : paths) {
    std::string dir = path;
    for (std::size_t slash = dir.rfind('/'); slash != std::string::npos; slash = dir.rfind('/')) {
      dir.resize(slash);
      if (!seen.insert(dir).second) break;
      if (exists(std::string(workdir) + dir + "/.gitattributes")) return false;
    }
  }
  return true;
}

// Larger sides are left to libgit2 (which takes very large files as binary).
constexpr std::size_t kLargestPlainSide = 64u << 20;

// No side (0) or a regular file: no link, no submodule.
bool plain_mode(uint16_t mode) {
  return mode == 0 || mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE;
}

// The content of one side of a delta: the blob of `file`, or the working
// tree's file when `from_workdir`; empty for no side; nothing when it cannot
// be read (libgit2 then makes the patch itself).
std::optional<std::string> side_content(git_repository* repo, const git_diff_file& file,
                                        bool from_workdir) {
  if (file.mode == 0) return std::string();
  if (from_workdir) {
    const std::string full = std::string(git_repository_workdir(repo)) + file.path;
    std::FILE* f = std::fopen(full.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::string out;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
      out.append(buffer, n);
      if (out.size() > kLargestPlainSide) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || out.size() > kLargestPlainSide) return std::nullopt;
    return out;
  }
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo, &file.id) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  const GitOwner<git_blob, git_blob_free> blob(raw);
  const auto size = static_cast<std::size_t>(git_blob_rawsize(blob.get()));
  if (size > kLargestPlainSide) return std::nullopt;
  return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())), size);
}

// The patch of a delta between plain files made from their contents, as
// libgit2 would make it without attributes; nothing for anything else.
std::optional<PatchPtr> plain_patch(git_repository* repo, const git_diff_delta& delta,
                                    bool new_from_workdir, const git_diff_options& opts) {
  switch (delta.status) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_DELETED:
    case GIT_DELTA_MODIFIED:
    case GIT_DELTA_UNTRACKED:
      break;
    default:
      return std::nullopt;
  }
  if (!plain_mode(delta.old_file.mode) || !plain_mode(delta.new_file.mode)) return std::nullopt;
  if ((delta.flags & GIT_DIFF_FLAG_BINARY) != 0) return std::nullopt;
  const auto old_content = side_content(repo, delta.old_file, false);
  if (!old_content) return std::nullopt;
  const auto new_content = side_content(repo, delta.new_file, new_from_workdir);
  if (!new_content) return std::nullopt;
  git_patch* raw = nullptr;
  if (git_patch_from_buffers(&raw, old_content->data(), old_content->size(), nullptr,
                             new_content->data(), new_content->size(), nullptr, &opts) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return PatchPtr(raw);
}

// Adds each delta's added and removed lines under its path (the new path;
// the old one for a deletion), as file_diffs_of gathers a path's patch text.
// With `plain`, plain files are counted from their contents (the working
// tree's for the new side when `new_from_workdir`).
bool count_deltas(git_repository* repo, git_diff* diff, bool plain, bool new_from_workdir,
                  const git_diff_options& opts, CountsByPath& out,
                  const std::atomic<bool>* cancel) {
  const std::size_t deltas = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < deltas; ++i) {
    if (cancelled(cancel)) return false;
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta == nullptr) continue;
    const char* path =
        delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
    if (path == nullptr || *path == '\0') continue;
    std::optional<PatchPtr> patch;
    if (plain) patch = plain_patch(repo, *delta, new_from_workdir, opts);
    if (!patch) {
      git_patch* raw = nullptr;
      if (git_patch_from_diff(&raw, diff, i) != 0 || raw == nullptr) {
        git_error_clear();
        continue;
      }
      patch.emplace(raw);
    }
    std::size_t context = 0, added = 0, removed = 0;
    if (git_patch_line_stats(&context, &added, &removed, patch->get()) != 0) {
      git_error_clear();
      continue;
    }
    LineCounts& counts = out[path];
    counts.added += static_cast<uint32_t>(added);
    counts.removed += static_cast<uint32_t>(removed);
  }
  return true;
}

// The working tree against the index for `paths` (taken literally).
bool count_unstaged(git_repository* repo, const std::vector<std::string>& paths, bool plain,
                    CountsByPath& out, const std::atomic<bool>* cancel) {
  if (paths.empty()) return true;
  const DiffPtr diff = unstaged_diff(repo, paths, cancel);
  if (diff == nullptr) {
    git_error_clear();
    return !cancelled(cancel);
  }
  return count_deltas(repo, diff.get(), plain, true, unstaged_diff_options(), out, cancel);
}

// The index against HEAD's tree (an empty tree without HEAD), of `paths`
// only when given.
bool count_staged(git_repository* repo, bool plain, CountsByPath& out,
                  const std::atomic<bool>* cancel, const std::vector<std::string>& paths = {}) {
  const DiffPtr diff = staged_diff(repo, paths, cancel);
  if (diff == nullptr) {
    git_error_clear();
    return !cancelled(cancel);
  }
  return count_deltas(repo, diff.get(), plain, false, staged_diff_options(), out, cancel);
}

// Whether the files of `lists` can be counted from their contents directly
// (see reads_files_as_they_are).
bool plain_lists(git_repository* repo, const std::vector<std::string>& paths) {
  git_index* raw_index = nullptr;
  if (git_repository_index(&raw_index, repo) != 0) {
    git_error_clear();
    return false;
  }
  const IndexPtr index(raw_index);
  return reads_files_as_they_are(repo, index.get(), paths);
}

// Each entry's counts by its path; an entry whose path has no difference
// (any more) counts nothing.
std::vector<LineCounts> counts_of(const std::vector<ChangeEntry>& list, const CountsByPath& found) {
  std::vector<LineCounts> out(list.size());
  std::unordered_map<std::string_view, std::size_t> first;  // the first entry per path
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!first.emplace(list[i].path, i).second) continue;
    if (const auto it = found.find(list[i].path); it != found.end()) out[i] = it->second;
  }
  return out;
}

// The paths each side reads for `lists`: the working tree's (unstaged and
// untracked) and the index's, with old paths of renames.
std::vector<std::string> paths_of(std::initializer_list<const std::vector<ChangeEntry>*> lists) {
  std::vector<std::string> out;
  for (const auto* list : lists) {
    for (const ChangeEntry& entry : *list) {
      out.push_back(entry.path);
      if (entry.old_path) out.push_back(*entry.old_path);
    }
  }
  return out;
}

ChangeCounts counts_of_lists(const ChangeLists& lists, const CountsByPath& staged,
                             const CountsByPath& worktree) {
  ChangeCounts out;
  out.staged = counts_of(lists.staged, staged);
  out.unstaged = counts_of(lists.unstaged, worktree);
  // An untracked entry whose path is also unstaged took its counts there
  // (store_file_diffs fills the unstaged entry first).
  CountsByPath untracked_only = worktree;
  for (const ChangeEntry& entry : lists.unstaged) untracked_only.erase(entry.path);
  out.untracked = counts_of(lists.untracked, untracked_only);
  return out;
}

}  // namespace

bool take_counts(std::vector<ChangeEntry>& list, const std::vector<LineCounts>& counts) {
  if (counts.size() != list.size()) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].added = counts[i].added;
    list[i].removed = counts[i].removed;
  }
  return true;
}

ChangeCounts count_changes_in(git_repository* repo, const ChangeLists& lists) {
  CountsByPath staged;
  CountsByPath worktree;
  if (git_repository_is_bare(repo) == 0) {
    const std::vector<std::string> index_paths = paths_of({&lists.staged});
    const std::vector<std::string> worktree_paths = paths_of({&lists.unstaged, &lists.untracked});
    const bool plain =
        plain_lists(repo, paths_of({&lists.staged, &lists.unstaged, &lists.untracked}));
    if (!index_paths.empty()) count_staged(repo, plain, staged, nullptr, index_paths);
    count_unstaged(repo, worktree_paths, plain, worktree, nullptr);
  }
  return counts_of_lists(lists, staged, worktree);
}

Result<ChangeCounts> load_change_counts(const std::string& path, const ChangeLists& lists,
                                        const std::atomic<bool>* cancel) {
  auto opened = open_repository(path);
  if (!opened.ok()) return opened.error();
  const std::vector<std::string> index_paths = paths_of({&lists.staged});
  const std::vector<std::string> worktree_paths = paths_of({&lists.unstaged, &lists.untracked});
  // Both sides on one handle, one after the other: the index of a large
  // repository is loaded once (a handle per thread would hold one each
  // while the window has the repository open), and nobody waits for this.
  // Each side is limited to the listed paths: a whole staged diff would read
  // every tree of HEAD on this new handle, however few files are staged.
  CountsByPath staged;
  CountsByPath worktree;
  if (git_repository_is_bare(opened->get()) == 0) {
    const bool plain =
        plain_lists(opened->get(), paths_of({&lists.staged, &lists.unstaged, &lists.untracked}));
    if ((!index_paths.empty() &&
         !count_staged(opened->get(), plain, staged, cancel, index_paths)) ||
        !count_unstaged(opened->get(), worktree_paths, plain, worktree, cancel))
      return Error("cancelled");
  }
  if (cancelled(cancel)) return Error("cancelled");

  return counts_of_lists(lists, staged, worktree);
}

}  // namespace gitclient
