#include "engine/line_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/file_diffs.h"
#include "engine/filter_driver.h"
#include "engine/hunk_identity.h"
#include "engine/index_file_edit.h"
#include "engine/index_lock.h"
#include "engine/op_helpers.h"
#include "engine/path_guard.h"
#include "engine/repository.h"
#include "engine/skip_worktree.h"
#include "engine/submodule_entry.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

using BlobPtr = GitOwner<git_blob, git_blob_free>;
using FilterListPtr = GitOwner<git_filter_list, git_filter_list_free>;

// The new version of a file built from the picked lines.
struct PickedVersion {
  std::string content;
  // The version the picked lines move towards exists (the working file
  // when staging, HEAD's when unstaging, the index's when discarding).
  bool target_exists = true;
  // The mode of the version that is rewritten.
  uint32_t mode = GIT_FILEMODE_BLOB;
  bool untracked = false;
};

bool exists(const git_diff_file& side) {
  return (side.flags & GIT_DIFF_FLAG_EXISTS) != 0;
}

bool delta_is_for(const git_diff_delta* delta, std::string_view file) {
  if (delta->new_file.path != nullptr && file == delta->new_file.path) return true;
  return delta->old_file.path != nullptr && file == delta->old_file.path;
}

Status refuse_conflicted(git_index* index, const std::string& file) {
  for (int stage = 1; stage <= 3; ++stage) {
    if (git_index_get_bypath(index, file.c_str(), stage) != nullptr)
      return Error("resolve the conflict in " + file + " before picking lines of it");
  }
  return {};
}

// `text` cut after every "\n"; a last line without one is kept as it is.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    out.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return out;
}

// The line break of the first line that has one: "\r\n" or "\n".
std::string_view line_break_of(std::string_view text) {
  const std::size_t at = text.find('\n');
  if (at == std::string_view::npos) return {};
  return at > 0 && text[at - 1] == '\r' ? "\r\n" : "\n";
}

template <typename Visit>
void for_each_line(git_patch* patch, Visit visit) {
  for (std::size_t h = 0, hunks = git_patch_num_hunks(patch); h < hunks; ++h) {
    const int count = git_patch_num_lines_in_hunk(patch, h);
    for (int l = 0; l < count; ++l) {
      const git_diff_line* line = nullptr;
      if (git_patch_get_line_in_hunk(&line, patch, h, static_cast<std::size_t>(l)) != 0) {
        git_error_clear();
        continue;
      }
      visit(*line);
    }
  }
}

// Fails naming the first line of `lines` that is not an added (a removed)
// line of its side in `patch`.
Status check_picked(git_patch* patch, const LineSelection& lines, const std::string& file) {
  std::vector<uint32_t> added;
  std::vector<uint32_t> removed;
  for_each_line(patch, [&](const git_diff_line& line) {
    if (line.origin == GIT_DIFF_LINE_ADDITION && line.new_lineno > 0)
      added.push_back(static_cast<uint32_t>(line.new_lineno));
    if (line.origin == GIT_DIFF_LINE_DELETION && line.old_lineno > 0)
      removed.push_back(static_cast<uint32_t>(line.old_lineno));
  });
  std::sort(added.begin(), added.end());
  std::sort(removed.begin(), removed.end());
  for (const LineRange& r : lines.ranges) {
    const bool is_added = r.side == LineSide::Added;
    const std::vector<uint32_t>& numbers = is_added ? added : removed;
    const auto lo = std::lower_bound(numbers.begin(), numbers.end(), r.first);
    const auto hi = std::upper_bound(numbers.begin(), numbers.end(), r.last);
    if (static_cast<uint64_t>(hi - lo) == uint64_t{r.last} - r.first + 1) continue;
    uint32_t missing = r.first;
    for (auto it = lo; it != hi && *it == missing; ++it) ++missing;
    const std::string line = std::string(is_added ? "+" : "-") + std::to_string(missing);
    return Error("line " + line + " of " + file + " is not " +
                 (is_added ? "an added" : "a removed") + " line")
        .with_words(is_added ? "git-error-not-added-line" : "git-error-not-removed-line",
                    {{"line", line}, {"path", file}});
  }
  return {};
}

// The old side of `patch` with the picked changes made (`reverse`: the new
// side with the picked changes undone). A line that comes after a last line
// without a line break gets one first, so that no two lines run together.
std::string rebuild(std::string_view old_text, git_patch* patch, const LineSelection& lines,
                    bool reverse) {
  const std::vector<std::string_view> old_lines = split_lines(old_text);
  std::string_view line_break = line_break_of(old_text);
  std::string out;
  std::size_t next = 0;  // the next old line to copy, from 0
  const auto append = [&](std::string_view piece) {
    if (!out.empty() && out.back() != '\n') out += line_break.empty() ? "\n" : line_break;
    out += piece;
  };
  const auto copy_until = [&](std::size_t end) {
    for (; next < end && next < old_lines.size(); ++next) append(old_lines[next]);
  };
  for_each_line(patch, [&](const git_diff_line& line) {
    switch (line.origin) {
      case GIT_DIFF_LINE_CONTEXT:
        if (line.old_lineno > 0) copy_until(static_cast<std::size_t>(line.old_lineno));
        break;
      case GIT_DIFF_LINE_DELETION: {
        if (line.old_lineno <= 0) break;
        const auto number = static_cast<std::size_t>(line.old_lineno);
        copy_until(number - 1);
        const bool picked = lines.contains(LineSide::Removed, static_cast<uint32_t>(number));
        if (picked == reverse && number - 1 < old_lines.size()) append(old_lines[number - 1]);
        next = std::max(next, number);
        break;
      }
      case GIT_DIFF_LINE_ADDITION: {
        if (line.new_lineno <= 0) break;
        const std::string_view content(line.content, line.content_len);
        if (line_break.empty()) line_break = line_break_of(content);
        const bool picked = lines.contains(LineSide::Added, static_cast<uint32_t>(line.new_lineno));
        if (picked != reverse) append(content);
        break;
      }
      default:
        break;  // "\ No newline at end of file": the lines carry their own ends
    }
  });
  copy_until(old_lines.size());
  return out;
}

// The file's diff as the change lists show it: the staged one (HEAD against
// `index`) or the unstaged one (`index` against the working tree).
Result<DiffPtr> shown_diff(git_repository* repo, git_index* index, const std::string& file,
                           bool staged) {
  char* path = const_cast<char*>(file.c_str());
  git_diff* raw = nullptr;
  if (staged) {
    TreePtr head_tree;
    if (const CommitPtr head = head_commit(repo); head != nullptr) {
      git_tree* tree_raw = nullptr;
      if (const int rc = git_commit_tree(&tree_raw, head.get()); rc != 0) return libgit2_error(rc);
      head_tree.reset(tree_raw);
    }
    git_diff_options options = staged_diff_options();
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.pathspec = git_strarray{&path, 1};
    if (const int rc = git_diff_tree_to_index(&raw, repo, head_tree.get(), index, &options);
        rc != 0)
      return libgit2_error(rc);
  } else {
    git_diff_options options = unstaged_diff_options();
    options.pathspec = git_strarray{&path, 1};
    if (const int rc = git_diff_index_to_workdir(&raw, repo, index, &options); rc != 0)
      return libgit2_error(rc);
  }
  return DiffPtr(raw);
}

// Builds the new version of `file` from the picked lines of its staged or
// unstaged diff.
Result<PickedVersion> pick_lines(git_repository* repo, git_index* index, const std::string& file,
                                 const LineSelection& lines, bool staged, bool reverse) {
  auto diff = shown_diff(repo, index, file, staged);
  if (!diff.ok()) return std::move(diff).error();
  std::optional<std::size_t> found;
  std::size_t deltas = 0;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff->get()); i < n; ++i) {
    if (!delta_is_for(git_diff_get_delta(diff->get(), i), file)) continue;
    ++deltas;
    found = i;
  }
  if (!found) return Error(file + " has no " + (staged ? "staged" : "unstaged") + " changes");
  if (deltas > 1)
    return Error("the type of " + file + " changed; its lines cannot be picked one by one");
  git_patch* patch_raw = nullptr;
  if (const int rc = git_patch_from_diff(&patch_raw, diff->get(), *found); rc != 0)
    return libgit2_error(rc);
  PatchPtr patch(patch_raw);
  const git_diff_delta* delta = git_diff_get_delta(diff->get(), *found);
  const auto text_mode = [](const git_diff_file& side) {
    return !exists(side) || side.mode == GIT_FILEMODE_BLOB ||
           side.mode == GIT_FILEMODE_BLOB_EXECUTABLE;
  };
  if ((delta->flags & GIT_DIFF_FLAG_BINARY) != 0 || patch == nullptr)
    return Error(file + " is a binary file; it has no lines to pick");
  if (!text_mode(delta->old_file) || !text_mode(delta->new_file))
    return Error(file + " is not a regular file; its lines cannot be picked one by one");
  GC_TRY(check_picked(patch.get(), lines, file));

  std::string old_text;
  if (exists(delta->old_file)) {
    git_blob* blob_raw = nullptr;
    if (const int rc = git_blob_lookup(&blob_raw, repo, &delta->old_file.id); rc != 0)
      return libgit2_error(rc);
    BlobPtr blob(blob_raw);
    old_text.assign(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                    static_cast<std::size_t>(git_blob_rawsize(blob.get())));
  }
  PickedVersion out;
  out.content = rebuild(old_text, patch.get(), lines, reverse);
  const git_diff_file& rewritten = reverse ? delta->new_file : delta->old_file;
  const git_diff_file& other = reverse ? delta->old_file : delta->new_file;
  out.target_exists = exists(other);
  out.mode = exists(rewritten) ? rewritten.mode : other.mode;
  if (out.mode != GIT_FILEMODE_BLOB_EXECUTABLE) out.mode = GIT_FILEMODE_BLOB;
  out.untracked = delta->status == GIT_DELTA_UNTRACKED;
  return out;
}

// Writes `content` as the working file `file`, through the file's filters
// (line endings, filter drivers), replacing the file in one rename.
Status write_working_file(git_repository* repo, const std::string& file, const std::string& content,
                          uint32_t mode, const std::string& context) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return Error::wrap(context, Error("the repository has no working tree"));
  git_filter_list* filters_raw = nullptr;
  if (const int rc = git_filter_list_load(&filters_raw, repo, nullptr, file.c_str(),
                                          GIT_FILTER_TO_WORKTREE, GIT_FILTER_DEFAULT);
      rc != 0)
    return libgit2_error(rc, context);
  FilterListPtr filters(filters_raw);
  std::string bytes = content;
  if (filters != nullptr) {
    git_buf out = GIT_BUF_INIT;
    if (const int rc =
            git_filter_list_apply_to_buffer(&out, filters.get(), content.data(), content.size());
        rc != 0) {
      git_buf_dispose(&out);
      return libgit2_error(rc, context);
    }
    bytes.assign(out.ptr, out.size);
    git_buf_dispose(&out);
  }
  const std::filesystem::path target = std::filesystem::path(workdir) / file;
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return Error::wrap(context, Error(ec.message()));
  const mode_t permissions = mode == GIT_FILEMODE_BLOB_EXECUTABLE ? 0777 : 0666;
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = target.parent_path() / ("." + target.filename().string() + ".lines-" +
                                        std::to_string(getpid()) + "-" + std::to_string(attempt));
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Error::wrap(context, Error(std::strerror(errno)));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool closed = close(fd) == 0;
  if (written != bytes.size() || !closed) {
    const std::string reason = std::strerror(errno);
    std::filesystem::remove(temporary, ec);
    return Error::wrap(context, Error(reason));
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Error::wrap(context, Error(ec.message()));
  }
  return {};
}

// Writes the picked version as a blob and makes it `file`'s entry in `index`.
Status add_picked_version(git_repository* repo, git_index* index, const std::string& file,
                          const PickedVersion& picked, const std::string& context) {
  git_oid id;
  if (const int rc =
          git_blob_create_from_buffer(&id, repo, picked.content.data(), picked.content.size());
      rc != 0)
    return libgit2_error(rc, context);
  git_index_entry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.path = file.c_str();
  entry.mode = picked.mode;
  entry.id = id;
  if (const int rc = git_index_add(index, &entry); rc != 0) return libgit2_error(rc, context);
  return {};
}

// stage_lines on the file's entry alone (IndexFileEdit), as stage_hunk
// does: the lines are picked from the diffs of a scratch index holding just
// that entry, and the index file gets the new entry in one write. Nothing
// when the index or the file is not of the kind handled there.
std::optional<Status> stage_lines_by_entry(git_repository* repo, const std::string& file,
                                           const LineSelection& lines, bool reverse,
                                           const std::optional<std::string>& seen,
                                           const std::string& context) {
  return edit_entry_alone(repo, file, reverse, seen, context, [&](git_index* index) -> Status {
    auto picked = pick_lines(repo, index, file, lines, reverse, reverse);
    if (!picked.ok()) return std::move(picked).error();
    if (!picked->target_exists && picked->content.empty()) {
      // Every line of a deleted file (or of a file new in the index)
      // picked: the path leaves the index, as stage_lines takes it out.
      if (const int rc = git_index_remove(index, file.c_str(), 0); rc != 0 && rc != GIT_ENOTFOUND)
        return libgit2_error(rc, context);
      git_error_clear();
      return {};
    }
    return add_picked_version(repo, index, file, *picked, context);
  });
}

}  // namespace

Status stage_lines(const std::string& repo_path, const std::string& file,
                   const LineSelection& lines, bool reverse,
                   const std::optional<std::string>& seen) {
  if (lines.empty()) return Error("no lines selected");
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  if (!reverse) {
    GC_TRY(refuse_beyond_symlink(repo->get(), file, "git add " + file));
    GC_TRY(refuse_special_file(repo->get(), file, "git add " + file));
  }
  const std::string context = std::string(reverse ? "unstage" : "stage") + " lines of " + file;
  if (auto done = stage_lines_by_entry(repo->get(), file, lines, reverse, seen, context))
    return std::move(*done);
  auto lock = IndexLock::acquire(repo->get(), context);
  if (!lock.ok()) return std::move(lock).error();
  git_index* index = lock->index();
  GC_TRY(refuse_submodule_hunk(index, file, context));
  GC_TRY(refuse_conflicted(index, file));
  if (!reverse) GC_TRY(refuse_skip_worktree(index, file, context));
  GC_TRY(refuse_if_changed_since(repo->get(), file, reverse, seen, context));
  auto picked = pick_lines(repo->get(), index, file, lines, reverse, reverse);
  if (!picked.ok()) return std::move(picked).error();

  if (!picked->target_exists && picked->content.empty()) {
    // Every line of a deleted file (or of a file new in the index) picked:
    // the path leaves the index, as the whole hunk would take it out.
    if (const int rc = git_index_remove_bypath(index, file.c_str()); rc != 0)
      return libgit2_error(rc, context);
    return lock->commit(context);
  }
  GC_TRY(add_picked_version(repo->get(), index, file, *picked, context));
  return lock->commit(context);
}

Status discard_lines(const std::string& repo_path, const std::string& file,
                     const LineSelection& lines, const std::optional<std::string>& seen) {
  if (lines.empty()) return Error("no lines selected");
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  const std::string context = "discard lines of " + file;
  GC_TRY(refuse_beyond_symlink(repo->get(), file, context));
  GC_TRY(refuse_special_file(repo->get(), file, context));
  // Held while the file is read and written back; the index itself does
  // not change, so the lock is released without writing it.
  auto lock = IndexLock::acquire(repo->get(), context);
  if (!lock.ok()) return std::move(lock).error();
  git_index* index = lock->index();
  GC_TRY(refuse_submodule_hunk(index, file, context));
  GC_TRY(refuse_conflicted(index, file));
  GC_TRY(refuse_skip_worktree(index, file, context));
  GC_TRY(refuse_if_changed_since(repo->get(), file, false, seen, context));
  auto picked = pick_lines(repo->get(), index, file, lines, false, true);
  if (!picked.ok()) return std::move(picked).error();
  if (picked->untracked)
    return Error(file + " is untracked; discard the file instead of some of its lines");
  GC_TRY(check_required_smudge(repo->get(), index, file, context));
  return write_working_file(repo->get(), file, picked->content, picked->mode, context);
}

}  // namespace gitclient
