/*
 * Settles conflicted index entries and backs out of an interrupted merge, cherry-pick or revert.
 * Each public operation opens the repository and holds an IndexLock for its whole run. It edits
 * the index through put_entry and drop_entry and only then commits the lock. Working files are
 * brought in line by checkout_paths, which also writes the index, and by remove_working_file,
 * which runs after the lock is committed. take_ours and take_theirs keep one side of a conflict,
 * mark_resolved stages the working file once it is free of conflict markers, and abort_merge
 * resets every touched path to HEAD's tree unless local changes would be lost.
 */
#include "engine/conflict_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "engine/conflict_state.h"
#include "engine/index_lock.h"
#include "engine/op_helpers.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;

// Errors carry `context` (the equivalent git command) so the user sees which operation failed.
Result<IndexPtr> repository_index(git_repository* repo, const std::string& context) {
  git_index* raw = nullptr;
  if (const int rc = git_repository_index(&raw, repo); rc != 0) return libgit2_error(rc, context);
  return IndexPtr(raw);
}

// An index entry's identity without its stat data and path.
struct Blob {
  // Two entries are the same content only if both id and mode agree. A mode change alone, such as
  // gaining the executable bit, counts as a difference.
  git_oid id{};
  uint32_t mode = 0;
};

bool same_blob(const Blob& a, const Blob& b) {
  return a.mode == b.mode && git_oid_equal(&a.id, &b.id);
}

// Sets the stage-0 entry of `path` to `blob`, dropping any conflict stages.
Status put_entry(git_index* index, const std::string& path, const Blob& blob,
                 const std::string& context) {
  // A path with no conflict stages yields GIT_ENOTFOUND, which is fine here. The error is cleared
  // so that message does not surface later.
  if (const int rc = git_index_conflict_remove(index, path.c_str()); rc != 0 && rc != GIT_ENOTFOUND)
    return libgit2_error(rc, context);
  git_error_clear();
  git_index_entry entry;
  // Zeroing leaves stage 0, no flags and no stat data. Only id, mode and path are set.
  std::memset(&entry, 0, sizeof entry);
  entry.id = blob.id;
  entry.mode = blob.mode;
  entry.path = path.c_str();
  if (const int rc = git_index_add(index, &entry); rc != 0) return libgit2_error(rc, context);
  return {};
}

// Removes `path` from the index at every stage.
Status drop_entry(git_index* index, const std::string& path, const std::string& context) {
  // Both removals tolerate a missing entry, so dropping a path already gone succeeds and a
  // repeated call does no harm.
  if (const int rc = git_index_conflict_remove(index, path.c_str()); rc != 0 && rc != GIT_ENOTFOUND)
    return libgit2_error(rc, context);
  if (const int rc = git_index_remove(index, path.c_str(), 0); rc != 0 && rc != GIT_ENOTFOUND)
    return libgit2_error(rc, context);
  git_error_clear();
  return {};
}

std::string workdir_of(git_repository* repo) {
  // Empty for a bare repository. Otherwise libgit2 gives the path with a trailing slash, which
  // callers rely on when they append a relative path directly.
  const char* workdir = git_repository_workdir(repo);
  return workdir != nullptr ? std::string(workdir) : std::string();
}

bool lstat_ok(const std::string& path, struct stat& st) {
  return lstat(path.c_str(), &st) == 0;
}

// Removes the working file of `path` and the directories it leaves empty,
// as `git rm` does.
Status remove_working_file(git_repository* repo, const std::string& path,
                           const std::string& context) {
  // A bare repository has no working files, so there is nothing to remove. A file already missing
  // is also a success.
  std::string root = workdir_of(repo);
  if (root.empty()) return {};
  const fs::path target = fs::path(root) / path;
  struct stat st {};
  // Never through a linked directory: that file is not ours (git rm refuses too).
  if (beyond_symlink(root, path) || !lstat_ok(target.string(), st)) return {};
  std::error_code ec;
  if (S_ISDIR(st.st_mode)) return {};  // a directory stands there: not ours to remove
  fs::remove(target, ec);
  if (ec) return Error::wrap(context, Error(ec.message()));
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  for (fs::path dir = target.parent_path(); dir.string().size() > root.size();
       dir = dir.parent_path()) {
    // Stops at the first directory that still has entries or cannot be read. Failures here are
    // ignored because the file itself is already gone.
    if (!fs::is_empty(dir, ec) || ec) break;
    fs::remove(dir, ec);
    if (ec) break;
  }
  return {};
}

// Writes the index versions of `paths` into the working tree (overwriting
// what is there) and writes the index.
Status checkout_paths(git_repository* repo, git_index* index, const std::vector<std::string>& paths,
                      const std::string& context) {
  // With an empty path list libgit2 would check out every path, so the checkout is skipped and
  // only the index is written.
  if (!paths.empty()) {
    const std::string root = workdir_of(repo);
    std::vector<char*> raw;
    raw.reserve(paths.size());
    for (const std::string& p : paths) {
      // A FIFO, socket or device in the file's place would block libgit2's
      // write; it holds no content, so it goes first.
      if (is_special_file(repo, p)) {
        std::error_code ec;
        fs::remove(fs::path(root) / p, ec);
        if (ec) return Error::wrap(context, Error(ec.message()));
      }
      raw.push_back(const_cast<char*>(p.c_str()));
    }
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    // FORCE overwrites local content, RECREATE_MISSING brings back deleted files, and
    // DISABLE_PATHSPEC_MATCH takes each path literally, so a name containing "*" is not treated as
    // a glob.
    options.checkout_strategy =
        GIT_CHECKOUT_FORCE | GIT_CHECKOUT_RECREATE_MISSING | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
    // The pointers refer into `paths`, which outlives the checkout call.
    options.paths = git_strarray{raw.data(), raw.size()};
    if (const int rc = git_checkout_index(repo, index, &options); rc != 0)
      return libgit2_error(rc, context);
  }
  if (const int rc = git_index_write(index); rc != 0) return libgit2_error(rc, context);
  return {};
}

Status take_side(const std::string& repo_path, const std::string& file, bool ours) {
  // For example "git checkout --ours src/a.c", used to prefix every error this call reports.
  const std::string context = std::string("git checkout --") + (ours ? "ours " : "theirs ") + file;
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  auto lock = IndexLock::acquire(r, context);
  if (!lock.ok()) return std::move(lock).error();
  auto index = repository_index(r, context);
  if (!index.ok()) return std::move(index).error();
  const git_index_entry *ancestor = nullptr, *our = nullptr, *their = nullptr;
  if (git_index_conflict_get(&ancestor, &our, &their, index->get(), file.c_str()) != 0) {
    git_error_clear();
    return Error(file + " is not conflicted");
  }
  const git_index_entry* side = ours ? our : their;
  // The chosen side deleted the file. The path leaves the index, the index is committed, and only
  // then is the working file removed, so a failed removal leaves the index already resolved.
  if (side == nullptr) {
    GC_TRY(drop_entry(index->get(), file, context));
    GC_TRY(lock->commit(context));
    return remove_working_file(r, file, context);
  }
  // The side's content becomes the only entry, and its conflict stages go away.
  const Blob blob{side->id, side->mode};
  GC_TRY(put_entry(index->get(), file, blob, context));
  GC_TRY(checkout_paths(r, index->get(), {file}, context));
  return lock->commit(context);
}

// Whether the working file of `path` still holds what `blob` holds (or is
// missing, which loses nothing).
bool working_file_matches(git_repository* repo, const std::string& path, const Blob& blob) {
  const std::string full = workdir_of(repo) + path;
  struct stat st {};
  // ENOTDIR covers a parent path that is now a file. In both cases nothing of the blob's content
  // would be lost.
  if (!lstat_ok(full, st)) return errno == ENOENT || errno == ENOTDIR;
  git_oid id;
  if (S_ISLNK(st.st_mode)) {
    if (blob.mode != GIT_FILEMODE_LINK) return false;
    // One byte more than the link's size, so a target that grew since lstat still fits without
    // being silently cut.
    std::vector<char> target(static_cast<std::size_t>(st.st_size) + 1);
    const ssize_t n = readlink(full.c_str(), target.data(), target.size());
    if (n < 0 ||
        git_odb_hash(&id, target.data(), static_cast<std::size_t>(n), GIT_OBJECT_BLOB) != 0)
      return false;
    return git_oid_equal(&id, &blob.id);
  }
  // A directory is acceptable only where the blob is a submodule commit. Any other non-regular
  // file, or a directory in place of a file, is a mismatch.
  if (!S_ISREG(st.st_mode)) return blob.mode == GIT_FILEMODE_COMMIT && S_ISDIR(st.st_mode);
  // The file is hashed as git would store it and compared with the blob's id. The executable bit
  // is not compared.
  if (git_repository_hashfile(&id, repo, path.c_str(), GIT_OBJECT_BLOB, nullptr) != 0) {
    git_error_clear();
    return false;
  }
  return git_oid_equal(&id, &blob.id);
}

int collect_tree_blob(const char* root, const git_tree_entry* entry, void* payload) {
  // Only tree entries are skipped, so submodule commits are recorded along with blobs. Returning 0
  // lets the walk go on.
  if (git_tree_entry_type(entry) == GIT_OBJECT_TREE) return 0;
  auto& out = *static_cast<std::map<std::string, Blob>*>(payload);
  // `root` already ends with a slash below the top level, so "src/" + "a.c" gives "src/a.c".
  out[std::string(root) + git_tree_entry_name(entry)] =
      Blob{*git_tree_entry_id(entry), static_cast<uint32_t>(git_tree_entry_filemode(entry))};
  return 0;
}

// A cherry-pick or revert of several commits goes back to where the whole
// sequence started (sequencer/head), which only git's sequencer knows how to
// do once some of its commits are made; refused then.
Status refuse_moved_sequence(git_repository* repo, const std::string& context) {
  std::ifstream in(std::string(git_repository_path(repo)) + "sequencer/head");
  std::string start;
  // No readable sequencer/head means no multi-commit sequence, and aborting is allowed.
  if (!in || !std::getline(in, start)) return {};
  const CommitPtr head = head_commit(repo);
  git_oid start_id;
  // An unborn HEAD, an unparsable id, or a HEAD still at the starting commit all let the abort
  // proceed.
  if (head == nullptr || git_oid_fromstrp(&start_id, start.c_str()) != 0 ||
      git_oid_equal(&start_id, git_commit_id(head.get()))) {
    git_error_clear();
    return {};
  }
  return Error::wrap("cannot abort here: commits of this sequence are already made; use " +
                         context + " on the command line",
                     Error("HEAD moved since the sequence started"));
}

}  // namespace

Status take_ours(const std::string& repo_path, const std::string& file) {
  return take_side(repo_path, file, true);
}

Status take_theirs(const std::string& repo_path, const std::string& file) {
  return take_side(repo_path, file, false);
}

bool has_conflict_markers(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A CR before the newline is removed, so CRLF files are matched too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Opening and closing markers must be followed by a space, while the separator must be the
    // whole line. So "=======" counts but "======== " does not.
    if (line.starts_with("<<<<<<< ") || line == "=======" || line.starts_with(">>>>>>> "))
      return true;
    // The last line may lack a newline. It is checked above before the loop stops.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

Status mark_resolved(const std::string& repo_path, const std::string& file) {
  const std::string context = "git add " + file;
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  auto lock = IndexLock::acquire(r, context);
  if (!lock.ok()) return std::move(lock).error();
  auto index = repository_index(r, context);
  if (!index.ok()) return std::move(index).error();
  const git_index_entry *ancestor = nullptr, *our = nullptr, *their = nullptr;
  // Only paths that still have conflict stages can be marked resolved.
  if (git_index_conflict_get(&ancestor, &our, &their, index->get(), file.c_str()) != 0) {
    git_error_clear();
    return Error(file + " is not conflicted");
  }
  const std::string full = workdir_of(r) + file;
  struct stat st {};
  // Any lstat failure, not only a missing file, takes this branch.
  if (!lstat_ok(full, st)) {
    // Deleted in the working tree: resolved as deleted.
    if (const int rc = git_index_remove_bypath(index->get(), file.c_str()); rc != 0)
      return libgit2_error(rc, context);
  } else {
    GC_TRY(refuse_special_file(r, file, context));
    // Only regular files are scanned for markers. A symbolic link or directory is staged as it is.
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(full, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      if (has_conflict_markers(bytes)) return Error(file + " still contains conflict markers");
    }
    // Adding the path also moves its conflict stages out of the index.
    if (const int rc = git_index_add_bypath(index->get(), file.c_str()); rc != 0)
      return libgit2_error(rc, context);
  }
  return lock->commit(context);
}

Status abort_merge(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  std::string context;
  // The state selects the git command named in errors. Any state other than merge, cherry-pick or
  // revert is refused before the lock is taken.
  switch (git_repository_state(r)) {
    case GIT_REPOSITORY_STATE_MERGE:
      context = "git merge --abort";
      break;
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      context = "git cherry-pick --abort";
      break;
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      context = "git revert --abort";
      break;
    default:
      return Error("there is no merge, cherry-pick or revert to abort");
  }
  auto lock = IndexLock::acquire(r, context);
  if (!lock.ok()) return std::move(lock).error();
  // Both refusals run under the lock and before anything is changed, so a refused abort leaves the
  // index and working tree untouched.
  GC_TRY(refuse_special_files(r, context));
  GC_TRY(refuse_moved_sequence(r, context));
  auto index = repository_index(r, context);
  if (!index.ok()) return std::move(index).error();

  std::map<std::string, Blob> head;
  // With an unborn HEAD the map stays empty, so every indexed path is scheduled for removal.
  if (const CommitPtr commit = head_commit(r); commit != nullptr) {
    git_tree* raw = nullptr;
    if (const int rc = git_commit_tree(&raw, commit.get()); rc != 0)
      return libgit2_error(rc, context);
    TreePtr tree(raw);
    if (const int rc = git_tree_walk(tree.get(), GIT_TREEWALK_PRE, collect_tree_blob, &head);
        rc != 0)
      return libgit2_error(rc, context);
  }

  // What the index holds per path: its stage-0 entry, or conflict stages.
  struct Indexed {
    std::optional<Blob> entry;
    bool conflicted = false;
  };
  std::map<std::string, Indexed> indexed;
  // Entries for one path are merged into one slot. Any non-zero stage marks it conflicted, and
  // stage 0 supplies the entry.
  for (std::size_t i = 0, n = git_index_entrycount(index->get()); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index->get(), i);
    if (e == nullptr) continue;
    Indexed& slot = indexed[e->path];
    if (GIT_INDEX_ENTRY_STAGE(e) != 0) {
      slot.conflicted = true;
    } else {
      slot.entry = Blob{e->id, e->mode};
    }
  }

  // The paths to bring back to HEAD, and those whose local changes that
  // would lose (git reset --merge refuses the same).
  std::vector<std::string> restore, remove, blocked;
  for (const auto& [path, slot] : indexed) {
    const auto h = head.find(path);
    // An unconflicted path that still matches HEAD is left alone. A staged change is blocked only
    // when the working file no longer matches the index, because those unstaged edits would be
    // overwritten.
    if (!slot.conflicted) {
      if (!slot.entry) continue;
      if (h != head.end() && same_blob(*slot.entry, h->second)) continue;
      if (!working_file_matches(r, path, *slot.entry)) blocked.push_back(path);
    }
    (h != head.end() ? restore : remove).push_back(path);
  }
  for (const auto& [path, blob] : head) {
    // Paths that are in HEAD but not in the index were deleted there. A differing file standing in
    // their place blocks the abort.
    if (indexed.count(path) != 0) continue;
    // Deleted in the index: an untracked file in its place would be lost.
    struct stat st {};
    if (lstat_ok(workdir_of(r) + path, st) && !working_file_matches(r, path, blob))
      blocked.push_back(path);
    restore.push_back(path);
  }
  // Every blocked path is listed in one message, for example "cannot abort: your local changes to
  // a.c, b.c would be overwritten; commit or stash them first".
  if (!blocked.empty()) {
    std::string message = "cannot abort: your local changes to";
    for (std::size_t i = 0; i < blocked.size(); ++i) message += (i == 0 ? " " : ", ") + blocked[i];
    message += " would be overwritten; commit or stash them first";
    return Error(message);
  }

  // `head[path]` always finds an entry here, because every restored path came from `head`.
  for (const std::string& path : restore)
    GC_TRY(put_entry(index->get(), path, head[path], context));
  for (const std::string& path : remove) GC_TRY(drop_entry(index->get(), path, context));
  // The checkout writes the edited index before the lock is committed. Removed paths leave the
  // working tree only afterwards.
  GC_TRY(checkout_paths(r, index->get(), restore, context));
  GC_TRY(lock->commit(context));
  for (const std::string& path : remove) GC_TRY(remove_working_file(r, path, context));
  // The merge, cherry-pick or revert state files are cleared last, so any earlier failure leaves
  // the operation still in progress.
  if (const int rc = git_repository_state_cleanup(r); rc != 0) return libgit2_error(rc, context);
  return {};
}

}  // namespace gitclient
