#include "engine/change_refresh.h"

#include <git2.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "engine/file_diffs.h"
#include "engine/index_print.h"
#include "engine/repository.h"
#include "engine/status_read.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

// A path whose change can only change its own entries: not a file that
// changes how others are read, not inside a git directory.
bool plain_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (part.size() == 4 && strncasecmp(part.data(), ".git", 4) == 0) return false;
    if (slash == std::string_view::npos) {
      return part != ".gitignore" && part != ".gitattributes" && part != ".gitmodules";
    }
    start = slash + 1;
  }
}

// Whether a folder above `path` (relative to `workdir`, which ends in "/")
// holds a repository of its own: a submodule's working tree or a nested
// repository, which the status shows as one entry for the folder.
bool in_nested_repository(const std::string& workdir, std::string_view path) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    struct stat st {};
    const std::string marker = workdir + std::string(path.substr(0, slash)) + "/.git";
    if (::lstat(marker.c_str(), &st) == 0) return true;
  }
  return false;
}

// An entry no rename can pair with another: a modification, or an untracked
// file (which pairs only with a deletion).
bool plain_entry(const ChangeEntry& e) {
  return (e.kind == ChangeKind::Modified || e.kind == ChangeKind::Untracked) && !e.old_path &&
         e.submodule.empty();
}

bool only_modifications(const std::vector<ChangeEntry>& list) {
  return std::all_of(list.begin(), list.end(),
                     [](const ChangeEntry& e) { return e.kind == ChangeKind::Modified; });
}

// The entries of `list` at `paths`, by path and kind.
std::vector<std::pair<std::string, ChangeKind>> entries_at(const std::vector<ChangeEntry>& list,
                                                           const std::set<std::string>& paths) {
  std::vector<std::pair<std::string, ChangeKind>> out;
  for (const ChangeEntry& e : list) {
    if (paths.count(e.path) != 0) out.emplace_back(e.path, e.kind);
  }
  return out;
}

// `before` without the entries at `paths`, with `now` (entries at those
// paths) in path order, as one status call lists them.
std::vector<ChangeEntry> merged(const std::vector<ChangeEntry>& before,
                                const std::set<std::string>& paths, std::vector<ChangeEntry> now) {
  std::vector<ChangeEntry> out;
  out.reserve(before.size() + now.size());
  for (const ChangeEntry& e : before) {
    if (paths.count(e.path) == 0) out.push_back(e);
  }
  for (ChangeEntry& e : now) {
    const auto at = std::lower_bound(
        out.begin(), out.end(), e.path,
        [](const ChangeEntry& listed, const std::string& path) { return listed.path < path; });
    out.insert(at, std::move(e));
  }
  return out;
}

}  // namespace

std::optional<ListsReadAgain> refresh_change_lists(const std::string& repo_path,
                                                   const ChangeLists& before,
                                                   const ReadAgainRequest& request) {
  auto opened = open_repository(repo_path);
  if (!opened.ok()) return std::nullopt;
  git_repository* repo = opened->get();
  if (git_repository_is_bare(repo) != 0) return std::nullopt;
  git_index* index_raw = nullptr;  // the handle's own, which its status reads
  if (git_repository_index(&index_raw, repo) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  IndexPtr index(index_raw);
  if ((git_index_caps(index.get()) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0 ||
      git_index_has_conflicts(index.get()) || any_intent_to_add(index.get()) || finds_copies(repo))
    return std::nullopt;

  ListsReadAgain out;
  std::set<std::string> wanted(request.paths.begin(), request.paths.end());
  if (request.index_before != nullptr) {
    std::optional<IndexChanges> changes = index_changes(index.get(), *request.index_before);
    if (!changes) return std::nullopt;
    wanted.insert(changes->paths.begin(), changes->paths.end());
    out.index_print = std::move(changes->print);
  } else {
    out.index_print = print_index(index.get());
  }
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return std::nullopt;
  if (!std::all_of(wanted.begin(), wanted.end(), [&](const std::string& p) {
        return plain_path(p) && !in_nested_repository(workdir, p);
      }))
    return std::nullopt;
  for (const auto* list : {&before.staged, &before.unstaged, &before.untracked}) {
    for (const ChangeEntry& e : *list) {
      const bool at_path = wanted.count(e.path) != 0 || (e.old_path && wanted.count(*e.old_path));
      if (at_path && !plain_entry(e)) return std::nullopt;
    }
  }
  out.paths.assign(wanted.begin(), wanted.end());
  if (wanted.empty()) {
    out.lists = before;
    return out;
  }

  std::optional<ChangeListsRead> now = read_change_lists_in(repo, StatusSplit{}, &out.paths);
  if (!now || now->slices == 0) return std::nullopt;
  for (const auto* list : {&now->staged, &now->unstaged, &now->untracked}) {
    for (const ChangeEntry& e : *list) {
      if (wanted.count(e.path) == 0 || !plain_entry(e)) return std::nullopt;
    }
  }
  // A side whose entries at the paths changed: renames pair its entries,
  // so it must hold nothing a rename could start from.
  if (entries_at(before.staged, wanted) != entries_at(now->staged, wanted) &&
      !only_modifications(before.staged))
    return std::nullopt;
  if ((entries_at(before.unstaged, wanted) != entries_at(now->unstaged, wanted) ||
       entries_at(before.untracked, wanted) != entries_at(now->untracked, wanted)) &&
      !only_modifications(before.unstaged))
    return std::nullopt;

  ChangeLists read{std::move(now->staged), std::move(now->unstaged), std::move(now->untracked)};
  const ChangeCounts counts = count_changes_in(repo, read);
  take_counts(read.staged, counts.staged);
  take_counts(read.unstaged, counts.unstaged);
  take_counts(read.untracked, counts.untracked);
  // The diffs on this handle: its index is loaded already.
  const std::vector<ChangeEntry>* lists[] = {&read.staged, &read.unstaged, &read.untracked};
  for (const auto* list : lists) {
    for (const ChangeEntry& e : *list) {
      const FileDiffKey key{e.path, e.area == ChangeArea::Staged};
      if (out.diffs.contains(key)) continue;
      if (!request.every_diff &&
          std::find(request.shown.begin(), request.shown.end(), key) == request.shown.end())
        continue;
      if (std::optional<FileDiff> diff = file_diff_of_entry(repo, e))
        out.diffs.emplace(key, std::move(*diff));
    }
  }
  out.lists.staged = merged(before.staged, wanted, std::move(read.staged));
  out.lists.unstaged = merged(before.unstaged, wanted, std::move(read.unstaged));
  out.lists.untracked = merged(before.untracked, wanted, std::move(read.untracked));
  return out;
}

}  // namespace gitclient
