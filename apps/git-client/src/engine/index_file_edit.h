// Changing the entry of one path in the index file without loading the whole
// index into libgit2. Reading a large index into a git_index (checksum,
// every entry allocated and sorted) and writing it back cost several times
// what the change of one entry needs; here the file is read as bytes under
// `index.lock`, the path's entry is found by walking the entries, and the
// new file is the old bytes with that entry replaced, written once.
//
// What a write of the whole index would do is done too: the cache tree is
// invalidated along the path, racily clean entries whose files changed are
// smudged as git smudges them (their size set to 0), the version is 3
// exactly when an entry carries extended flags, and only the extensions
// libgit2 keeps (TREE, NAME, REUC) are written.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/git_handles.h"
#include "support/result.h"

namespace gitclient {

// A small index file beside the repository's index, made the repository's
// index for as long as it lives (with the case, file mode and symbolic link
// handling of the configuration); on leaving, `restore` (which may be null)
// is the repository's index again and the file is gone. git_apply and the
// diffs of one file work on it instead of the whole index.
class ScratchIndex {
 public:
  static Result<ScratchIndex> open(git_repository* repo, git_index* restore);
  ScratchIndex(ScratchIndex&& other) noexcept;
  ScratchIndex& operator=(ScratchIndex&&) = delete;
  ScratchIndex(const ScratchIndex&) = delete;
  ScratchIndex& operator=(const ScratchIndex&) = delete;
  ~ScratchIndex();
  git_index* index() const { return index_.get(); }

 private:
  ScratchIndex(git_repository* repo, git_index* restore, std::string path)
      : repo_(repo), restore_(restore), path_(std::move(path)) {}
  void remove_files() const;
  git_repository* repo_;
  git_index* restore_;
  std::string path_;
  IndexPtr index_;
  bool swapped_ = false;
};

class IndexFileEdit {
 public:
  // Takes `index.lock` of `repo` (failing as IndexLock does when another
  // process holds it) and reads the index. The edit is not usable when the
  // index is of a kind not handled here (none yet, version 4, split or
  // sparse, an extension that must be understood, a damaged file), when the
  // repository ignores the case of file names, or when
  // `file` is not a plain path of it (conflicted, a submodule, a directory
  // of other entries, or below an entry); the caller then drops the edit,
  // which releases the lock, and loads the index the usual way.
  static Result<IndexFileEdit> open(git_repository* repo, const std::string& file,
                                    const std::string& context);

  IndexFileEdit(IndexFileEdit&& other) noexcept;
  IndexFileEdit& operator=(IndexFileEdit&&) = delete;
  IndexFileEdit(const IndexFileEdit&) = delete;
  IndexFileEdit& operator=(const IndexFileEdit&) = delete;
  ~IndexFileEdit();

  bool usable() const { return usable_; }
  // The file's entry (stage 0), or null when the index has none.
  const git_index_entry* entry() const { return has_entry_ ? &entry_ : nullptr; }
  // What the file's entry becomes: `entry` (its path must be the file), or
  // nothing when null.
  void set(const git_index_entry* entry);
  // Writes the changed index into the lock file and renames it over the
  // index.
  Status commit(git_repository* repo, const std::string& context);

 private:
  IndexFileEdit() = default;
  struct RacyEntry {
    std::size_t offset;
    std::string path;
  };
  Status smudge_racy(git_repository* repo, std::string& out,
                     const std::vector<std::size_t>& out_offsets) const;

  std::string index_path_;
  std::string lock_path_;
  int lock_fd_ = -1;
  bool usable_ = false;

  std::string bytes_;  // the index file
  std::string file_;
  uint32_t version_ = 0;
  uint32_t count_ = 0;
  int64_t index_mtime_ = 0;  // seconds
  std::size_t entries_end_ = 0;
  std::size_t at_ = 0;           // where the file's entry is or would go
  std::size_t old_size_ = 0;     // bytes of the file's current entry, 0 when none
  bool other_extended_ = false;  // an entry besides the file's has extended flags
  std::vector<RacyEntry> racy_;  // besides the file's entry
  struct Extension {
    std::size_t offset;  // of the signature
    std::size_t size;    // header included
  };
  std::vector<Extension> kept_;  // TREE, NAME, REUC, in file order

  bool has_entry_ = false;
  git_index_entry entry_{};
  bool changed_ = false;
  bool has_new_ = false;
  git_index_entry new_entry_{};
};

// Changes the index entry of `file` alone: `change` gets a scratch index
// holding just that entry, once the entry is checked (not skip-worktree
// when staging, `file` not changed since `seen`), and the index file gets
// the changed entry in one write. Nothing when the index or the file is not
// of the kind IndexFileEdit handles; the caller then goes the full way.
using EntryChange = std::function<Status(git_index* scratch)>;
std::optional<Status> edit_entry_alone(git_repository* repo, const std::string& file, bool reverse,
                                       const std::optional<std::string>& seen,
                                       const std::string& context, const EntryChange& change);

}  // namespace gitclient
