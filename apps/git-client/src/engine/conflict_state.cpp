/*
 * Reads a repository's conflicts and its half-finished operation from libgit2 and from the state
 * files in the repository directory. read_conflicts walks the index's conflict iterator,
 * classifies each path with conflict_kind_of and loads its working text through read_working_text,
 * which uses beyond_symlink to skip files reached through a symlinked directory.
 * read_operation_in_progress and forget_concluded_pick both switch on git_repository_state, one to
 * read the matching state files and the other to delete them. refuse_while_conflicted counts
 * unmerged paths with conflicted_path_count, then walks the index again to name up to eight of
 * them in its error.
 */
#include "engine/conflict_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// The longest subject taken from a state file: these files are written by
// whatever ran the operation and are shown in one line of the top bar.
constexpr std::size_t kSubjectLimit = 200;

// The first line of a file in the repository's directory; nothing when it
// cannot be read.
std::optional<std::string> first_line(git_repository* repo, const char* name) {
  // git_repository_path ends in "/", so the name is appended directly, e.g. ".git/" + "MERGE_MSG".
  std::ifstream in(std::string(git_repository_path(repo)) + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  // An empty but readable file gives an empty string, not nothing.
  std::getline(in, line);
  // Drops a CR so that a file written with CRLF line ends reads the same.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A subject fit for one line: valid UTF-8, no control characters, bounded.
std::string one_line(std::string_view raw) {
  // Cut to 200 bytes before decoding; tabs, newlines and other bytes below 0x20 then become
  // spaces, and the trim removes those at either end.
  std::string text = utf8_lossy(raw.substr(0, kSubjectLimit));
  std::replace_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
  return std::string(trim_whitespace(text));
}

// The short id in the first line of a state file holding an object id.
std::string short_id_in(git_repository* repo, const char* name) {
  const std::optional<std::string> line = first_line(repo, name);
  // An unreadable file gives an empty subject.
  if (!line) return {};
  return one_line(short_id(trim_whitespace(*line)));
}

// What a merge message names: the first quoted name of "Merge branch 'x'",
// "Merge remote-tracking branch 'origin/x'", "Merge tag 'v1'" and the like.
std::string merged_name(git_repository* repo) {
  if (const std::optional<std::string> msg = first_line(repo, "MERGE_MSG")) {
    // Example: in "Merge branch 'feature' into main", open is 13 and close is 21, giving
    // substr(14, 7) = "feature". With no quote, close stays npos. Empty quotes ('') fail close >
    // open + 1, and the short id of MERGE_HEAD is used instead.
    const std::size_t open = msg->find('\'');
    const std::size_t close = open == std::string::npos ? open : msg->find('\'', open + 1);
    if (close != std::string::npos && close > open + 1)
      return one_line(std::string_view(*msg).substr(open + 1, close - open - 1));
  }
  return short_id_in(repo, "MERGE_HEAD");
}

bool directory_exists(const std::string& path) {
  // stat follows symbolic links, so a link to a directory counts as a directory.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the working file of a conflicted path for the conflict view.
void read_working_text(git_repository* repo, ConflictEntry& entry) {
  const char* workdir = git_repository_workdir(repo);
  // A repository without a working directory leaves the entry neither missing nor filled.
  if (workdir == nullptr) return;
  const std::string path = std::string(workdir) + entry.path;
  struct stat st {};
  // A path under a symlinked directory, an absent path, or anything other than a regular file or a
  // link (such as a directory) is shown as missing.
  if (beyond_symlink(workdir, entry.path) || lstat(path.c_str(), &st) != 0 ||
      (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))) {
    entry.missing = true;
    return;
  }
  // A symbolic link is present, but its target text is not read; content stays empty.
  if (!S_ISREG(st.st_mode)) return;
  // Files over CONFLICT_VIEW_LIMIT (2 MiB) are marked binary without being read.
  if (static_cast<std::size_t>(st.st_size) > CONFLICT_VIEW_LIMIT) {
    entry.binary = true;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One NUL byte anywhere marks the file binary.
  if (bytes.find('\0') != std::string::npos) {
    entry.binary = true;
    return;
  }
  entry.content = utf8_lossy(bytes);
}

}  // namespace

// Example: ancestor and ours without theirs is DeletedByThem; ours and theirs without an ancestor
// is BothAdded. An entry with only an ancestor, or with none at all, is BothDeleted.
ConflictKind conflict_kind_of(const git_index_entry* ancestor, const git_index_entry* ours,
                              const git_index_entry* theirs) {
  if (ours != nullptr && theirs != nullptr)
    return ancestor != nullptr ? ConflictKind::BothModified : ConflictKind::BothAdded;
  if (ours != nullptr)
    return ancestor != nullptr ? ConflictKind::DeletedByThem : ConflictKind::AddedByUs;
  if (theirs != nullptr)
    return ancestor != nullptr ? ConflictKind::DeletedByUs : ConflictKind::AddedByThem;
  return ConflictKind::BothDeleted;
}

void read_conflicts(git_repository* repo, RepoSnapshot& snapshot) {
  git_index* raw_index = nullptr;
  // Failing to open the index or the iterator leaves the snapshot without conflicts and reports
  // nothing.
  if (git_repository_index(&raw_index, repo) != 0) return;
  IndexPtr index(raw_index);
  if (!git_index_has_conflicts(index.get())) return;
  git_index_conflict_iterator* raw_iter = nullptr;
  if (git_index_conflict_iterator_new(&raw_iter, index.get()) != 0) return;
  GitOwner<git_index_conflict_iterator, git_index_conflict_iterator_free> iter(raw_iter);
  const git_index_entry *ancestor = nullptr, *ours = nullptr, *theirs = nullptr;
  while (git_index_conflict_next(&ancestor, &ours, &theirs, iter.get()) == 0) {
    // The path comes from whichever stage exists, in the order ours, theirs, ancestor.
    const git_index_entry* any = ours != nullptr ? ours : theirs != nullptr ? theirs : ancestor;
    if (any == nullptr) continue;
    // Paths that are not valid UTF-8 are left out of the list.
    std::optional<std::string> path = utf8_strict(any->path);
    if (!path) continue;
    ConflictEntry entry;
    entry.path = std::move(*path);
    entry.kind = conflict_kind_of(ancestor, ours, theirs);
    read_working_text(repo, entry);
    snapshot.conflicts.push_back(std::move(entry));
  }
  // Clears any error left by the iteration's end, so it cannot show up in a later message.
  git_error_clear();
}

OperationInProgress read_operation_in_progress(git_repository* repo) {
  OperationInProgress out;
  // States not listed here, such as no operation, leave the default kind and an empty subject.
  switch (git_repository_state(repo)) {
    case GIT_REPOSITORY_STATE_MERGE:
      out.kind = OperationKind::Merge;
      out.subject = merged_name(repo);
      break;
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      out.kind = OperationKind::CherryPick;
      out.subject = short_id_in(repo, "CHERRY_PICK_HEAD");
      break;
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      out.kind = OperationKind::Revert;
      out.subject = short_id_in(repo, "REVERT_HEAD");
      break;
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE: {
      out.kind = OperationKind::Rebase;
      // rebase-merge is read when that directory exists. Otherwise rebase-apply is read even if it
      // is absent, which leaves the subject and onto empty.
      const std::string dir =
          directory_exists(std::string(git_repository_path(repo)) + "rebase-merge")
              ? "rebase-merge/"
              : "rebase-apply/";
      if (const auto head = first_line(repo, (dir + "head-name").c_str())) {
        std::string_view name = *head;
        // 11 is the length of "refs/heads/": "refs/heads/topic" becomes "topic". Any other value
        // is shown as it stands.
        if (name.starts_with("refs/heads/")) name.remove_prefix(11);
        out.subject = one_line(name);
      }
      out.onto = short_id_in(repo, (dir + "onto").c_str());
      break;
    }
    default:
      break;
  }
  return out;
}

void forget_concluded_pick(git_repository* repo) {
  const char* head_file = nullptr;
  // Any state other than cherry-pick or revert returns without deleting anything.
  switch (git_repository_state(repo)) {
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      head_file = "CHERRY_PICK_HEAD";
      break;
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      head_file = "REVERT_HEAD";
      break;
    default:
      return;
  }
  const std::string dir = git_repository_path(repo);
  // std::remove's result is ignored, so a file that is already gone is no failure.
  std::remove((dir + head_file).c_str());
  std::remove((dir + "MERGE_MSG").c_str());
}

bool beyond_symlink(const std::string& workdir, const std::string& path) {
  // Example: for "a/b/c.txt", only workdir + "a" and workdir + "a/b" are checked. lstat does not
  // follow the last component, and a path with no slash gives false at once.
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    struct stat st {};
    const std::string leading = workdir + path.substr(0, slash);
    if (lstat(leading.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

std::size_t conflicted_path_count(git_index* index) {
  std::size_t count = 0;
  const char* last = nullptr;
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e == nullptr || GIT_INDEX_ENTRY_STAGE(e) == 0) continue;
    // The stages of one path are adjacent in the sorted index.
    if (last == nullptr || std::string_view(last) != e->path) ++count;
    last = e->path;
  }
  return count;
}

std::string resolve_first_text(std::size_t conflicts, std::string_view doing) {
  // Example: (1, "committing") gives "resolve 1 conflicted file before committing". Any other
  // count, zero included, takes "files".
  return "resolve " + std::to_string(conflicts) + " conflicted file" + (conflicts == 1 ? "" : "s") +
         " before " + std::string(doing);
}

Status refuse_while_conflicted(git_repository* repo, std::string_view doing) {
  git_index* raw = nullptr;
  // Failing to open the index is reported as the libgit2 error, not as a conflict.
  if (const int rc = git_repository_index(&raw, repo); rc != 0) return libgit2_error(rc);
  IndexPtr index(raw);
  const std::size_t count = conflicted_path_count(index.get());
  if (count == 0) return {};
  // The cause names the paths (the first few), as git's "needs merge" does.
  constexpr std::size_t kNamed = 8;
  std::string paths;
  std::size_t named = 0;
  const char* last = nullptr;
  // This is the same de-duplication as conflicted_path_count, stopped after eight names.
  for (std::size_t i = 0, n = git_index_entrycount(index.get()); i < n && named < kNamed; ++i) {
    const git_index_entry* e = git_index_get_byindex(index.get(), i);
    if (e == nullptr || GIT_INDEX_ENTRY_STAGE(e) == 0) continue;
    if (last != nullptr && std::string_view(last) == e->path) continue;
    last = e->path;
    paths += (named++ == 0 ? "" : ", ") + utf8_lossy(e->path);
  }
  // Example: with 10 conflicted paths, eight are named and then ", …" follows. The error's message
  // is resolve_first_text, and the path list is its cause.
  if (count > named) paths += ", …";
  return Error::wrap(resolve_first_text(count, doing), Error("unmerged paths: " + paths));
}

}  // namespace gitclient
