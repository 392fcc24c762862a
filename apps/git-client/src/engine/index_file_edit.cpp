/*
 * Changes one path's entry directly in the bytes of the index file. IndexFileEdit::open takes
 * index.lock, reads and checks the whole file, and walks the entries once. That walk records where
 * the path's entry sits, which other entries are racily clean and which extensions to keep. Any
 * shape it cannot handle leaves the edit unusable. edit_entry_alone loads that single entry into a
 * ScratchIndex, runs the caller's change on it and passes the result to set. commit then splices
 * the new entry between the unchanged bytes, patches the header, the TREE extension and the racy
 * entries, appends a SHA-1 and renames the lock over the index.
 */
#include "engine/index_file_edit.h"

#include <fcntl.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/cache_tree.h"
#include "engine/hunk_identity.h"
#include "engine/index_file_entries.h"
#include "engine/index_lock.h"
#include "engine/skip_worktree.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

constexpr std::size_t kHeader = kIndexHeaderSize;

// The index file stores integers big-endian, so these helpers write the high byte first.
void put32(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(bytes, 4);
}

void put16(std::string& out, uint16_t v) {
  const char bytes[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(bytes, 2);
}

// Overwrites four bytes in place; used after the body is built to patch the header's version and
// count and to zero a racy entry's size.
void set32(std::string& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<char>(v >> 24);
  out[at + 1] = static_cast<char>(v >> 16);
  out[at + 2] = static_cast<char>(v >> 8);
  out[at + 3] = static_cast<char>(v);
}

// Appends `e` (named `path`) as the index file holds an entry; true when
// it carries extended flags.
bool append_entry(std::string& out, const git_index_entry& e, const std::string& path) {
  // Only intent-to-add and skip-worktree are taken from flags_extended; other bits are not
  // written.
  const auto extended = static_cast<uint16_t>(
      e.flags_extended & (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE));
  const std::size_t start = out.size();
  // Ten 32-bit fields (40 bytes) followed by the 20-byte id put the flags at offset 60, where
  // walk_index_entries and index_entry_at read them.
  for (const uint32_t v : {static_cast<uint32_t>(e.ctime.seconds), e.ctime.nanoseconds,
                           static_cast<uint32_t>(e.mtime.seconds), e.mtime.nanoseconds, e.dev,
                           e.ino, e.mode, e.uid, e.gid, e.file_size})
    put32(out, v);
  out.append(reinterpret_cast<const char*>(e.id.id), 20);
  // The name length and the extended bit are recomputed instead of copied, since the path and
  // extended flags written may differ from the source entry's.
  uint16_t flags = e.flags & ~(GIT_INDEX_ENTRY_NAMEMASK | GIT_INDEX_ENTRY_EXTENDED);
  // A path as long as the mask or longer stores the mask value itself; readers then find the
  // name's end by its NUL.
  flags |= static_cast<uint16_t>(std::min<std::size_t>(path.size(), GIT_INDEX_ENTRY_NAMEMASK));
  if (extended != 0) flags |= GIT_INDEX_ENTRY_EXTENDED;
  put16(out, flags);
  if (extended != 0) put16(out, extended);
  out += path;
  const std::size_t fixed = extended != 0 ? 64 : 62;
  // Pads with NULs to a multiple of 8, with at least one NUL after the name: a 9-byte path without
  // extended flags gives (62+9+8)&~7 = 72 bytes, of which one is a NUL.
  out.resize(start + ((fixed + path.size() + 8) & ~std::size_t{7}), '\0');
  return extended != 0;
}

// The TREE extension's data with the trees holding `path` invalidated, as
// libgit2 does for a changed entry; nothing when it cannot be read.
std::optional<std::string> invalidated_tree(std::string_view data, const std::string& path) {
  CacheTreeNode root;
  std::size_t at = 0;
  // The data must parse as exactly one root node with nothing left over; otherwise the caller
  // drops the extension.
  if (!read_cache_tree_node(data, at, root) || at != data.size()) return std::nullopt;
  CacheTreeNode* node = &root;
  // The root holds every path, so it is always invalidated; entries = -1 is the invalid mark here.
  node->entries = -1;
  // Each directory component descends one level and invalidates that child; the last component is
  // the file and has no node. For `a/b/c.txt` the root, `a` and `a/b` are invalidated.
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) break;
    const std::string_view component(path.data() + start, slash - start);
    const auto child = std::find_if(node->children.begin(), node->children.end(),
                                    [&](const CacheTreeNode& c) { return c.name == component; });
    // A directory missing from the cache tree has no deeper nodes to invalidate, so the walk stops
    // there.
    if (child == node->children.end()) break;
    node = &*child;
    node->entries = -1;
    start = slash + 1;
  }
  std::string out;
  write_cache_tree_node(out, root);
  return out;
}

}  // namespace

Result<ScratchIndex> ScratchIndex::open(git_repository* repo, git_index* restore) {
  GitBuf path;
  if (const int rc = git_repository_item_path(path.get(), repo, GIT_REPOSITORY_ITEM_INDEX); rc != 0)
    return libgit2_error(rc);
  // The scratch file is the index's path with `.hunk` appended, so every user shares one name;
  // edit_entry_alone holds index.lock for as long as it lives.
  ScratchIndex scratch(repo, restore, std::string(path.buf.ptr, path.buf.size) + ".hunk");
  scratch.remove_files();  // left by a process that died here
  git_index* raw = nullptr;
  // git_index_open on a missing file gives an empty index, so the scratch index starts with no
  // entries.
  if (const int rc = git_index_open(&raw, scratch.path_.c_str()); rc != 0) return libgit2_error(rc);
  scratch.index_.reset(raw);
  // From here on the repository's index is the scratch one; swapped_ makes the destructor put
  // `restore` back even when a later step fails.
  if (const int rc = git_repository_set_index(repo, raw); rc != 0) return libgit2_error(rc);
  scratch.swapped_ = true;
  // Must come after set_index: capabilities are taken from the owning repository, so the scratch
  // index follows its core.ignorecase, core.filemode and core.symlinks.
  if (const int rc = git_index_set_caps(raw, GIT_INDEX_CAPABILITY_FROM_OWNER); rc != 0)
    return libgit2_error(rc);
  return scratch;
}

ScratchIndex::ScratchIndex(ScratchIndex&& other) noexcept
    : repo_(other.repo_),
      restore_(other.restore_),
      path_(std::move(other.path_)),
      index_(std::move(other.index_)),
      swapped_(other.swapped_) {
  // The moved-from object must neither restore the index nor delete the file, so its flag and path
  // are cleared; remove_files returns early on an empty path.
  other.swapped_ = false;
  other.path_.clear();
}

ScratchIndex::~ScratchIndex() {
  // A destructor cannot report the failure, so the libgit2 error is cleared.
  if (swapped_ && git_repository_set_index(repo_, restore_) != 0) git_error_clear();
  remove_files();
}

void ScratchIndex::remove_files() const {
  if (path_.empty()) return;
  // Removes the scratch file and any lock beside it; failures, such as a missing file, are
  // ignored.
  unlink(path_.c_str());
  unlink((path_ + ".lock").c_str());
}

Result<IndexFileEdit> IndexFileEdit::open(git_repository* repo, const std::string& file,
                                          const std::string& context) {
  // Each early return of this edit leaves usable_ false, which tells the caller to go the full
  // way; once the lock is taken the returned edit owns it and releases it when destroyed.
  IndexFileEdit edit;
  // Names are matched byte for byte here: a repository that ignores case
  // goes the usual way.
  if ((index_caps_of(repo) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) return edit;
  GitBuf path;
  if (const int rc = git_repository_item_path(path.get(), repo, GIT_REPOSITORY_ITEM_INDEX); rc != 0)
    return error_in_context(libgit2_error(rc), context);
  edit.index_path_.assign(path.buf.ptr, path.buf.size);
  edit.lock_path_ = edit.index_path_ + ".lock";
  edit.file_ = file;
  // O_EXCL makes creating the file the act of locking: if index.lock already exists, EEXIST is
  // reported as a locked index.
  edit.lock_fd_ = ::open(edit.lock_path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (edit.lock_fd_ < 0) {
    if (errno == EEXIST) return index_locked_error(context);
    return index_file_error("cannot create " + edit.lock_path_, context);
  }

  const int in = ::open(edit.index_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return edit;  // no index yet (or unreadable): the usual way reports it
  struct stat st {};
  bool read_all = fstat(in, &st) == 0;
  if (read_all) {
    // The index's own modification second is the reference for the racy entries found below.
    edit.index_mtime_ = st.st_mtim.tv_sec;
    edit.bytes_.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // Reads until the whole size is in, retrying on EINTR; a read error or an early end of file
    // leaves read_all false and the edit unusable.
    while (done < edit.bytes_.size()) {
      const ssize_t n = read(in, edit.bytes_.data() + done, edit.bytes_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    read_all = done == edit.bytes_.size();
  }
  close(in);
  if (!read_all) return edit;

  const std::string_view b = edit.bytes_;
  // Version 4 is read but not written here.
  if (!read_index_header(b, edit.version_, edit.count_) || edit.version_ == 4 ||
      !index_checksum_matches(b))
    return edit;

  // The `file/` prefix finds entries below the file's path, which would make that path a directory
  // in the index.
  const std::string below = file + "/";
  // Where a new entry goes when the index has none for the file; it moves past each entry that
  // sorts before the file.
  edit.at_ = kHeader;
  const auto each_entry = [&](const IndexFileEntry& entry) {
    const std::string_view name = entry.path;
    // The comparison goes byte by byte, so `order` tells whether this entry sorts before or after
    // `file`.
    const int order = name.compare(file);
    if (order == 0) {
      // A conflicted entry, a submodule, or a second stage-0 entry with the same name stops the
      // walk, and the edit stays unusable.
      if (entry.stage != 0 || entry.mode == kIndexGitlinkMode || edit.has_entry_) return false;
      edit.has_entry_ = true;
      edit.at_ = entry.offset;
      edit.old_size_ = entry.size;
      // entry_.path points into file_, not into bytes_; this is why the move constructor points it
      // again.
      edit.entry_ = index_entry_at(b, entry.offset, edit.file_.c_str());
      return true;
    }
    // An entry named like a leading directory of the file, or one below
    // it: adding or removing the file's entry would have to change it too.
    if (order < 0 && name.size() < file.size() && file[name.size()] == '/' &&
        file.compare(0, name.size(), name) == 0)
      return false;
    if (order > 0 && name.substr(0, below.size()) == below) return false;
    // at_ ends just past the last entry sorting before the file, which is both where an existing
    // entry starts and where a new one is inserted.
    if (order < 0) edit.at_ = entry.offset + entry.size;
    // Records whether the rewritten index needs version 3 even without the file's own entry.
    if ((entry.flags & GIT_INDEX_ENTRY_EXTENDED) != 0) edit.other_extended_ = true;
    // Racy when the entry's stored mtime second (offset 8) is not earlier than the index file's
    // own: with the index written at second 1000, an entry of 1000 is racy and one of 999 is not.
    // The file's own entry never gets here.
    if (entry.stage == 0 && entry.mode != kIndexGitlinkMode &&
        static_cast<int32_t>(index_be32(b, entry.offset + 8)) >=
            static_cast<int64_t>(edit.index_mtime_))
      edit.racy_.push_back({entry.offset, std::string(name)});
    return true;
  };
  // A walk stopped by the callback or a malformed entry leaves the edit unusable.
  if (!walk_index_entries(b, edit.version_, edit.count_, each_entry, edit.entries_end_))
    return edit;
  // Only TREE, NAME and REUC are recorded for rewriting; other extensions with capital signatures
  // are dropped, and one with a lowercase signature makes the walk fail.
  const bool extensions_read = walk_index_extensions(
      b, edit.entries_end_, [&](std::string_view signature, std::size_t offset, std::size_t size) {
        if (signature == "TREE" || signature == "NAME" || signature == "REUC")
          edit.kept_.push_back({offset, size});
      });
  if (!extensions_read) return edit;
  // Reached only once the header, checksum, entries and extensions have all been read.
  edit.usable_ = true;
  return edit;
}

IndexFileEdit::IndexFileEdit(IndexFileEdit&& other) noexcept
    : index_path_(std::move(other.index_path_)),
      lock_path_(std::move(other.lock_path_)),
      lock_fd_(other.lock_fd_),
      usable_(other.usable_),
      bytes_(std::move(other.bytes_)),
      file_(std::move(other.file_)),
      version_(other.version_),
      count_(other.count_),
      index_mtime_(other.index_mtime_),
      entries_end_(other.entries_end_),
      at_(other.at_),
      old_size_(other.old_size_),
      other_extended_(other.other_extended_),
      racy_(std::move(other.racy_)),
      kept_(std::move(other.kept_)),
      has_entry_(other.has_entry_),
      entry_(other.entry_),
      changed_(other.changed_),
      has_new_(other.has_new_),
      new_entry_(other.new_entry_) {
  // The moved-from edit no longer owns the lock, so its destructor neither closes nor unlinks it.
  other.lock_fd_ = -1;
  // file_ was moved, so the copied entries' path pointers are pointed at this object's string.
  entry_.path = file_.c_str();
  new_entry_.path = file_.c_str();
}

IndexFileEdit::~IndexFileEdit() {
  // After a commit lock_fd_ is -1 and the lock is either renamed into place or already removed;
  // otherwise the unused lock is closed and removed so that other writers can proceed.
  if (lock_fd_ < 0) return;
  close(lock_fd_);
  unlink(lock_path_.c_str());
}

void IndexFileEdit::set(const git_index_entry* entry) {
  // changed_ with has_new_ false means commit removes the file's entry.
  changed_ = true;
  has_new_ = entry != nullptr;
  if (entry != nullptr) {
    // The entry comes from the scratch index and is copied, with its path pointed at file_ so that
    // it stays valid after the scratch index is gone.
    new_entry_ = *entry;
    new_entry_.path = file_.c_str();
  }
}

Status IndexFileEdit::smudge_racy(git_repository* repo, std::string& out,
                                  const std::vector<std::size_t>& out_offsets) const {
  const char* workdir = git_repository_workdir(repo);
  // Without a working tree there are no files to compare, so racy entries are written as they are.
  if (racy_.empty() || workdir == nullptr) return {};
  // What git does before writing an index: an entry whose file may have
  // changed within the second the index was written, and whose file data
  // still looks the same (size, modification second, type), is compared
  // with its file by content; a changed one gets size 0 so that readers
  // look at it again. Entries whose data differs are seen as changed anyway.
  for (std::size_t i = 0; i < racy_.size(); ++i) {
    // Each racy entry is read from the original bytes; its position in `out` is out_offsets[i], as
    // computed by commit.
    const git_index_entry e = index_entry_at(bytes_, racy_[i].offset, racy_[i].path.c_str());
    const std::string full = workdir + racy_[i].path;
    struct stat st {};
    // A missing file is left alone: its stat data already differs from the entry.
    if (lstat(full.c_str(), &st) != 0) continue;
    // The size is compared truncated to 32 bits, the width the index stores.
    if (static_cast<uint32_t>(st.st_size) != e.file_size ||
        static_cast<int32_t>(st.st_mtim.tv_sec) != e.mtime.seconds)
      continue;
    // The bytes as they are: hashing through the file's filters would look
    // up attributes in the whole index. A file that differs from its blob
    // only by line-ending conversion is smudged too; git then compares it
    // once more and finds it unchanged.
    git_oid id;
    int rc = 0;
    if (S_ISLNK(st.st_mode) && e.mode == GIT_FILEMODE_LINK) {
      // One spare byte lets a target that grew since lstat come back longer, so it hashes
      // differently instead of matching through truncation.
      std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
      const ssize_t n = readlink(full.c_str(), target.data(), target.size());
      rc = n < 0 ? -1
                 : git_odb_hash(&id, target.data(), static_cast<std::size_t>(n), GIT_OBJECT_BLOB);
    } else if (S_ISREG(st.st_mode)) {
      rc = git_odb_hashfile(&id, full.c_str(), GIT_OBJECT_BLOB);
    } else {
      continue;  // another type: its file data shows the change
    }
    if (rc != 0) git_error_clear();
    // Smudged also when the content cannot be read: git then looks again.
    if (rc != 0 || !git_oid_equal(&id, &e.id)) set32(out, out_offsets[i] + 36, 0);
  }
  return {};
}

Status IndexFileEdit::commit(git_repository* repo, const std::string& context) {
  // Refuses an unusable edit and one already committed, whose lock_fd_ is -1.
  if (!usable_ || lock_fd_ < 0) return Error::wrap(context, Error("the index was not read"));
  const std::string_view b = bytes_;
  std::string out;
  out.reserve(b.size() + 256);
  // The header and every entry before the file's slot are copied unchanged; the version and count
  // are patched afterwards.
  out.append(b.substr(0, kHeader));
  out.append(b.substr(kHeader, at_ - kHeader));
  bool extended = other_extended_;
  std::size_t new_size = 0;
  // A new entry is serialised; an untouched existing entry is copied as it is; a removed entry
  // (changed_ without has_new_) adds nothing, and new_size stays 0.
  if (has_new_) {
    const std::size_t before = out.size();
    extended = append_entry(out, new_entry_, file_) || extended;
    new_size = out.size() - before;
  } else if (!changed_ && has_entry_) {
    out.append(b.substr(at_, old_size_));
    new_size = old_size_;
    extended = extended || (entry_.flags & GIT_INDEX_ENTRY_EXTENDED) != 0;
  }
  // Then the entries after the old entry, up to entries_end_, skipping its old_size_ bytes.
  out.append(b.substr(at_ + old_size_, entries_end_ - (at_ + old_size_)));
  // With 100 entries: removing the file's entry gives 99, adding one the index lacked gives 101,
  // replacing it keeps 100.
  const uint32_t count = count_ - (has_entry_ ? 1 : 0) + (new_size > 0 ? 1 : 0);
  // Version 3 only when some written entry has extended flags, else 2; walk_index_entries itself
  // rejects extended entries below version 3.
  set32(out, 4, extended ? 3 : 2);
  set32(out, 8, count);
  for (const Extension& ext : kept_) {
    const std::string_view signature = b.substr(ext.offset, 4);
    // Only a changed entry invalidates the cache tree, whose data starts after the 8-byte
    // signature and length; an untouched TREE is copied verbatim.
    if (signature == "TREE" && changed_) {
      const auto tree = invalidated_tree(b.substr(ext.offset + 8, ext.size - 8), file_);
      if (!tree) continue;  // unreadable: dropped, git builds it again
      out.append(signature);
      put32(out, static_cast<uint32_t>(tree->size()));
      out += *tree;
    } else {
      out.append(b.substr(ext.offset, ext.size));
    }
  }
  std::vector<std::size_t> out_offsets;
  out_offsets.reserve(racy_.size());
  // Racy entries after the file's slot shift by the size difference: with an old entry of 72 bytes
  // and a new one of 80, a racy entry at 5000 lands at 5008, while one before at_ stays where it
  // is.
  for (const RacyEntry& r : racy_)
    out_offsets.push_back(r.offset < at_ ? r.offset : r.offset - old_size_ + new_size);
  if (auto smudged = smudge_racy(repo, out, out_offsets); !smudged.ok())
    return std::move(smudged).error().context(context);
  // The trailing SHA-1 covers every byte written, so it must be computed after smudging.
  unsigned char sum[20];
  if (!index_sha1(out, sum))
    return Error::wrap(context, Error("cannot compute the index checksum"));
  out.append(reinterpret_cast<const char*>(sum), 20);

  // Writes the whole buffer, retrying on EINTR and after short writes; a failed write leaves
  // lock_fd_ set for the destructor to clean up.
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t n = write(lock_fd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return index_file_error("cannot write " + lock_path_, context);
    done += static_cast<std::size_t>(n);
  }
  // lock_fd_ is cleared before close so the destructor does not touch the descriptor again; on
  // failure the lock file is unlinked here instead.
  const int fd = lock_fd_;
  lock_fd_ = -1;
  if (close(fd) != 0) {
    const Error error = index_file_error("cannot write " + lock_path_, context);
    unlink(lock_path_.c_str());
    return error;
  }
  // The rename replaces the index in one step; readers see either the old file or the new one.
  if (std::rename(lock_path_.c_str(), index_path_.c_str()) != 0) {
    const Error error =
        index_file_error("cannot rename " + lock_path_ + " to " + index_path_, context);
    unlink(lock_path_.c_str());
    return error;
  }
  return {};
}

std::optional<Status> edit_entry_alone(git_repository* repo, const std::string& file, bool reverse,
                                       const std::optional<std::string>& seen,
                                       const std::string& context, const EntryChange& change) {
  // Bare repositories, and paths that are directories in the working tree, go the full way.
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return std::nullopt;
  struct stat st {};
  const std::string full = workdir + file;
  if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  // A locked index is a real failure and is returned; an unusable edit only means this path does
  // not apply.
  auto edit = IndexFileEdit::open(repo, file, context);
  if (!edit.ok()) return Status(std::move(edit).error());
  if (!edit->usable()) return std::nullopt;
  {
    // The scratch index goes while the lock is held: the next holder
    // uses the same file.
    auto scratch = ScratchIndex::open(repo, nullptr);
    if (!scratch.ok()) return Status(std::move(scratch).error().context(context));
    git_index* index = scratch->index();
    // The scratch index is seeded with the file's stage-0 entry alone, so the change works on
    // exactly that entry.
    if (const git_index_entry* entry = edit->entry(); entry != nullptr) {
      if (const int rc = git_index_add(index, entry); rc != 0)
        return Status(libgit2_error(rc, context));
    }
    // Skip-worktree entries are refused only when staging; the reverse direction goes ahead.
    if (!reverse) {
      if (Status refused = refuse_skip_worktree(index, file, context); !refused.ok())
        return refused;
    }
    // The scratch index is now the repository's index, so the recomputed patch diffs only this
    // entry, while index.lock keeps other index writers out.
    if (Status refused = refuse_if_changed_since(repo, file, reverse, seen, context); !refused.ok())
      return refused;
    if (Status changed = change(index); !changed.ok()) return changed;
    // Whatever stage-0 entry the change left, or none, becomes the file's new entry; set copies it
    // before the scratch index is destroyed at the closing brace.
    edit->set(git_index_get_bypath(index, file.c_str(), 0));
  }
  return edit->commit(repo, context);
}

}  // namespace gitclient
