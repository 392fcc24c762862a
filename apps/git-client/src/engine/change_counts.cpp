// Line counts per changed file from patches, one patch alive at a time per
// thread. Where the index file is of the usual kind, the listed paths'
// entries are read from its bytes instead of loading the whole index into
// libgit2 and diffing through it (count_from_index_file); otherwise
// libgit2's diffs limited to the listed paths are counted on one repository
// handle. Where no attribute or end-of-line setting can change what is
// compared, a patch is made from the two contents directly: libgit2's own
// patch of a delta looks up the attributes of its file up to three times
// (each time resolving the path and looking for .gitattributes in every
// directory above it), which costs more than the comparison itself.
#include "engine/change_counts.h"

#include <git2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/file_diffs.h"
#include "engine/index_file_entries.h"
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

// Whether `path` names a .gitattributes file.
bool is_attributes_file(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == ".gitattributes";
}

// Whether libgit2 would read every file of `paths` as it is: no attributes
// file could apply to them (system, global, the repository's info/attributes,
// a .gitattributes in the index (`index_has_attributes`) or in a working
// directory above one of them)
// and no end-of-line conversion is configured. Then neither filters nor diff
// drivers change what is compared, and the counts can be taken from the two
// contents directly, without libgit2 looking up attributes for every file.
bool reads_files_as_they_are(git_repository* repo, bool index_has_attributes,
                             const std::vector<std::string>& paths) {
  if (index_has_attributes) return false;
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
  GitBuf attributes_file;
  const int named = git_config_get_path(attributes_file.get(), config.get(), "core.attributesfile");
  git_error_clear();
  if (named != GIT_ENOTFOUND) return false;
  for (const auto& [level, name] : {std::pair{GIT_CONFIG_LEVEL_SYSTEM, "gitattributes"},
                                    std::pair{GIT_CONFIG_LEVEL_XDG, "attributes"}}) {
    GitBuf dirs;
    if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, dirs.get()) != 0) {
      git_error_clear();
      return false;
    }
    const std::string list(dirs.buf.ptr != nullptr ? dirs.buf.ptr : "");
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

// The content of the blob `id`; nothing when it cannot be read or is
// larger than a plain side.
std::optional<std::string> blob_text(git_repository* repo, const git_oid& id) {
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo, &id) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  const GitOwner<git_blob, git_blob_free> blob(raw);
  const auto size = static_cast<std::size_t>(git_blob_rawsize(blob.get()));
  if (size > kLargestPlainSide) return std::nullopt;
  return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())), size);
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
  return blob_text(repo, file.id);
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
  bool index_has_attributes = false;
  const std::size_t entries = git_index_entrycount(index.get());
  for (std::size_t i = 0; i < entries && !index_has_attributes; ++i)
    index_has_attributes = is_attributes_file(git_index_get_byindex(index.get(), i)->path);
  return reads_files_as_they_are(repo, index_has_attributes, paths);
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

// What the quick way reads of one path in the index file or HEAD's tree: a
// regular file's blob, nothing at the path, or something only libgit2's
// diffs count as git does (a link, a submodule, a directory, a conflict, an
// entry skipped in the working tree).
struct Side {
  bool present = false;
  bool other = false;
  git_oid id{};
};

// The git id of an empty file (what an entry added with intent to add holds).
bool is_empty_blob(const git_oid& id) {
  static constexpr unsigned char kEmptyBlob[20] = {0xe6, 0x9d, 0xe2, 0x9b, 0xb2, 0xd1, 0xd6,
                                                   0x43, 0x4b, 0x8b, 0x29, 0xae, 0x77, 0x5a,
                                                   0xd8, 0xc2, 0xe4, 0x8c, 0x53, 0x91};
  return std::memcmp(id.id, kEmptyBlob, sizeof kEmptyBlob) == 0;
}

// The whole file at `path`; nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat st {};
  bool read_all = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (read_all) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that grew or shrank meanwhile is read the usual way.
    char extra = 0;
    read_all = done == out.size() && ::read(fd, &extra, 1) == 0;
  }
  ::close(fd);
  if (!read_all) return std::nullopt;
  return out;
}

// The content of the blob `side` names, "" for no side.
std::optional<std::string> blob_content(git_repository* repo, const Side& side) {
  if (!side.present || is_empty_blob(side.id)) return std::string();
  return blob_text(repo, side.id);
}

// The added and removed lines between two contents, as libgit2's patch of
// them counts them; nothing when it cannot be made.
std::optional<LineCounts> count_contents(const std::string& old_content,
                                         const std::string& new_content,
                                         const git_diff_options& opts) {
  git_patch* raw = nullptr;
  if (git_patch_from_buffers(&raw, old_content.data(), old_content.size(), nullptr,
                             new_content.data(), new_content.size(), nullptr, &opts) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  const PatchPtr patch(raw);
  std::size_t context = 0, added = 0, removed = 0;
  if (git_patch_line_stats(&context, &added, &removed, patch.get()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return LineCounts{static_cast<uint32_t>(added), static_cast<uint32_t>(removed)};
}

// The index file of `repo` as bytes; nothing when there is none or it
// cannot be read.
std::optional<std::string> read_index_file(git_repository* repo) {
  GitBuf path;
  if (git_repository_item_path(path.get(), repo, GIT_REPOSITORY_ITEM_INDEX) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return read_whole_file(std::string(path.buf.ptr, path.buf.size));
}

// The stage-0 entries of `wanted` (sorted, without repeats) in the index
// file `bytes`, and whether it tracks a .gitattributes file; nothing when
// the file is not of the kind read here (see index_file_entries.h) or is not
// sorted. A wanted path held in another way than as one regular file
// (conflicted, skipped in the working tree, a link or a submodule) is
// `other`.
std::optional<std::vector<Side>> index_sides(std::string_view bytes,
                                             const std::vector<std::string>& wanted,
                                             bool& has_attributes) {
  uint32_t version = 0;
  uint32_t count = 0;
  if (!read_index_header(bytes, version, count)) return std::nullopt;
  std::vector<Side> out(wanted.size());
  std::size_t next = 0;  // the first wanted path not below the entries walked
  std::string previous;
  const auto each = [&](const IndexFileEntry& entry) {
    if (entry.path < std::string_view(previous)) return false;
    previous.assign(entry.path);
    if (is_attributes_file(entry.path)) has_attributes = true;
    while (next < wanted.size() && std::string_view(wanted[next]) < entry.path) ++next;
    if (next == wanted.size() || std::string_view(wanted[next]) != entry.path) return true;
    Side& side = out[next];
    if (entry.stage != 0 || side.present || side.other ||
        (entry.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0 || !plain_mode(entry.mode) ||
        entry.mode == 0) {
      side = Side{.present = false, .other = true};
      return true;
    }
    side.present = true;
    std::memcpy(side.id.id, bytes.data() + entry.offset + 40, 20);
    return true;
  };
  std::size_t entries_end = 0;
  if (!walk_index_entries(bytes, version, count, each, entries_end)) return std::nullopt;
  if (!walk_index_extensions(bytes, entries_end, [](std::string_view, std::size_t, std::size_t) {}))
    return std::nullopt;
  return out;
}

// HEAD's tree (null before the first commit); nothing when it cannot be
// read.
std::optional<TreePtr> head_tree_of(git_repository* repo) {
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repo) != 0) {
    const bool unborn = git_repository_head_unborn(repo) == 1;
    git_error_clear();
    if (unborn) return TreePtr();  // against the empty tree
    return std::nullopt;
  }
  const ReferencePtr head(raw_head);
  git_object* peeled = nullptr;
  if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_TREE) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return TreePtr(reinterpret_cast<git_tree*>(peeled));
}

// The blob at `path` in `tree` (none when null) into `out` (`other` when
// something else is there: a directory, a link, a submodule); false when
// the tree cannot be read.
bool head_side(git_tree* tree, const std::string& path, Side& out) {
  out = Side();
  if (tree == nullptr) return true;
  git_tree_entry* raw_entry = nullptr;
  const int found = git_tree_entry_bypath(&raw_entry, tree, path.c_str());
  if (found == GIT_ENOTFOUND) {
    git_error_clear();
    return true;
  }
  if (found != 0) {
    git_error_clear();
    return false;
  }
  const GitOwner<git_tree_entry, git_tree_entry_free> entry(raw_entry);
  const git_filemode_t mode = git_tree_entry_filemode(entry.get());
  if (mode != GIT_FILEMODE_BLOB && mode != GIT_FILEMODE_BLOB_EXECUTABLE) {
    out.other = true;
    return true;
  }
  out.present = true;
  out.id = *git_tree_entry_id(entry.get());
  return true;
}

// What a path of the working tree holds for the quick way.
enum class WorkingFile : uint8_t { Missing = 0, Regular = 1, Other = 2 };

WorkingFile working_file(const std::string& full) {
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? WorkingFile::Missing : WorkingFile::Other;
  return S_ISREG(st.st_mode) ? WorkingFile::Regular : WorkingFile::Other;
}

// The sorted paths of `paths` without repeats.
std::vector<std::string> sorted_unique(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// Whether every directory above `path` in the working tree `workdir` is a
// directory and not a link to one (files beyond a link are not the
// repository's); `seen` holds the directories already looked at.
bool real_directories_above(const std::string& workdir, const std::string& path,
                            std::unordered_set<std::string>& seen) {
  std::string dir = path;
  for (std::size_t slash = dir.rfind('/'); slash != std::string::npos; slash = dir.rfind('/')) {
    dir.resize(slash);
    if (!seen.insert(dir).second) return true;  // it and those above were looked at
    struct stat st {};
    if (::lstat((workdir + dir).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return false;
  }
  return true;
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

namespace {

// One listed path as the quick way compares it: HEAD's blob with the
// index's when it is staged, the index's with the working file when it is
// listed for the working tree.
struct CountItem {
  const std::string* path = nullptr;
  bool staged = false;    // HEAD's side against the index's
  bool worktree = false;  // the index's side against the working file
  bool file = false;      // the working file is there (else it counts as empty)
  Side index;
};

struct ItemCounts {
  std::optional<LineCounts> staged;
  std::optional<LineCounts> worktree;
  bool other = false;  // HEAD holds something else than a file there: libgit2 counts it
};

// Counts `item` on `repo` (which is only read for objects), with HEAD's
// tree `head_tree` of it; false when something could not be read or
// compared.
bool count_item(git_repository* repo, git_tree* head_tree, const std::string& workdir,
                const CountItem& item, ItemCounts& out) {
  std::optional<std::string> index_content;
  Side head;
  if (item.staged && !head_side(head_tree, *item.path, head)) return false;
  if (head.other) {
    out.other = true;
    return true;
  }
  if (item.staged && (head.present || item.index.present) &&
      !(head.present && item.index.present && git_oid_equal(&head.id, &item.index.id))) {
    const auto head_content = blob_content(repo, head);
    index_content = blob_content(repo, item.index);
    if (!head_content || !index_content) return false;
    out.staged = count_contents(*head_content, *index_content, staged_diff_options());
    if (!out.staged) return false;
  }
  if (item.worktree) {
    if (!index_content) index_content = blob_content(repo, item.index);
    std::optional<std::string> file_content =
        item.file ? read_whole_file(workdir + *item.path) : std::string();
    if (!index_content || !file_content || file_content->size() > kLargestPlainSide) return false;
    out.worktree = count_contents(*index_content, *file_content, unstaged_diff_options());
    if (!out.worktree) return false;
  }
  return true;
}

// Items of at least this many per thread are worth another thread.
constexpr std::size_t kItemsPerThread = 128;

// Counts `items` into `out` (of the same size) on `repo` and on up to three
// more handles of the same repository on threads of their own: reading the
// blobs out of the pack and comparing them is where the time goes, and each
// item is independent of the others. False when one item could not be
// counted; an error when `cancel` is set.
Result<bool> count_items(git_repository* repo, const std::string& workdir,
                         const std::vector<CountItem>& items, std::vector<ItemCounts>& out,
                         const std::atomic<bool>* cancel) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stopped{false};
  const bool staged =
      std::any_of(items.begin(), items.end(), [](const CountItem& item) { return item.staged; });
  const auto work = [&](git_repository* handle) {
    std::optional<TreePtr> head_tree;
    if (staged && !(head_tree = head_tree_of(handle))) {
      failed = true;
      return;
    }
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      if (cancelled(cancel)) {
        stopped = true;
        return;
      }
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= items.size()) return;
      if (!count_item(handle, head_tree ? head_tree->get() : nullptr, workdir, items[i], out[i]))
        failed = true;
    }
  };
  const std::size_t wanted_threads =
      std::min(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4),
               items.size() / kItemsPerThread);
  std::vector<RepositoryPtr> handles;
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < wanted_threads; ++t) {
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, git_repository_path(repo), GIT_REPOSITORY_OPEN_NO_SEARCH,
                                nullptr) != 0) {
      git_error_clear();
      break;
    }
    handles.emplace_back(raw);
    try {
      threads.emplace_back(work, raw);
    } catch (const std::system_error&) {
      break;  // no more threads: the others do the rest
    }
  }
  work(repo);
  for (std::thread& thread : threads) thread.join();
  if (stopped) return Error("cancelled");
  return !failed;
}

// Counts the sides of `others` (sorted) that are listed (`staged_paths`,
// `worktree_paths`) with libgit2's diffs of these paths alone into `staged`
// and `worktree`, as the whole lists are counted where the index file is not
// read; false when cancelled.
bool count_others(git_repository* repo, const std::vector<std::string>& others,
                  const std::vector<std::string>& staged_paths,
                  const std::vector<std::string>& worktree_paths, CountsByPath& staged,
                  CountsByPath& worktree, const std::atomic<bool>* cancel) {
  std::vector<std::string> staged_others;
  std::vector<std::string> worktree_others;
  std::set_intersection(others.begin(), others.end(), staged_paths.begin(), staged_paths.end(),
                        std::back_inserter(staged_others));
  std::set_intersection(others.begin(), others.end(), worktree_paths.begin(), worktree_paths.end(),
                        std::back_inserter(worktree_others));
  CountsByPath staged_found;
  CountsByPath worktree_found;
  if (!staged_others.empty() && !count_staged(repo, true, staged_found, cancel, staged_others))
    return false;
  if (!count_unstaged(repo, worktree_others, true, worktree_found, cancel)) return false;
  // Only the paths' own deltas: a path's pathspec also takes in those below it.
  for (const std::string& path : staged_others) {
    if (const auto it = staged_found.find(path); it != staged_found.end())
      staged[path] = it->second;
  }
  for (const std::string& path : worktree_others) {
    if (const auto it = worktree_found.find(path); it != worktree_found.end())
      worktree[path] = it->second;
  }
  return true;
}

}  // namespace

Result<std::optional<ChangeCounts>> count_from_index_file(git_repository* repo,
                                                          const ChangeLists& lists,
                                                          const std::atomic<bool>* cancel) {
  using Quick = std::optional<ChangeCounts>;
  const char* workdir_path = git_repository_workdir(repo);
  if (workdir_path == nullptr) return Quick();
  const std::string workdir(workdir_path);
  // Names are matched byte for byte here.
  if ((index_caps_of(repo) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) return Quick();
  const std::vector<std::string> staged_paths = sorted_unique(paths_of({&lists.staged}));
  const std::vector<std::string> worktree_paths =
      sorted_unique(paths_of({&lists.unstaged, &lists.untracked}));
  std::vector<std::string> wanted = staged_paths;
  wanted.insert(wanted.end(), worktree_paths.begin(), worktree_paths.end());
  wanted = sorted_unique(std::move(wanted));

  const std::optional<std::string> bytes = read_index_file(repo);
  if (!bytes) return Quick();
  bool has_attributes = false;
  const std::optional<std::vector<Side>> index = index_sides(*bytes, wanted, has_attributes);
  if (!index || !reads_files_as_they_are(repo, has_attributes, wanted)) return Quick();

  // What each path compares, looked at on this handle (attributes and
  // ignore rules are read here), and counted afterwards; the paths that
  // hold something else than regular files are left to libgit2's diffs.
  std::vector<CountItem> items;
  items.reserve(wanted.size());
  std::vector<std::string> others;
  std::unordered_set<std::string> directories;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (cancelled(cancel)) return Error("cancelled");
    CountItem item;
    item.path = &wanted[i];
    item.index = (*index)[i];
    item.staged = std::binary_search(staged_paths.begin(), staged_paths.end(), wanted[i]);
    if (item.index.other) {
      others.push_back(wanted[i]);
      continue;
    }
    if (std::binary_search(worktree_paths.begin(), worktree_paths.end(), wanted[i])) {
      if (!real_directories_above(workdir, wanted[i], directories)) {
        others.push_back(wanted[i]);
        continue;
      }
      switch (working_file(workdir + wanted[i])) {
        case WorkingFile::Other:
          others.push_back(wanted[i]);
          continue;
        case WorkingFile::Missing:
          item.worktree = item.index.present;
          break;
        case WorkingFile::Regular:
          item.file = true;
          item.worktree = true;
          if (!item.index.present) {
            // Not tracked: counted unless ignored, as libgit2 lists it.
            int ignored = 0;
            if (git_ignore_path_is_ignored(&ignored, repo, wanted[i].c_str()) != 0) {
              git_error_clear();
              return Quick();
            }
            item.worktree = ignored == 0;
          }
          break;
      }
    }
    if (item.staged || item.worktree) items.push_back(item);
  }

  std::vector<ItemCounts> counted(items.size());
  const Result<bool> all = count_items(repo, workdir, items, counted, cancel);
  if (!all.ok()) return all.error();
  if (!*all) return Quick();
  CountsByPath staged;
  CountsByPath worktree;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (counted[i].other) others.push_back(*items[i].path);
    if (counted[i].other) continue;
    if (counted[i].staged) staged[*items[i].path] = *counted[i].staged;
    if (counted[i].worktree) worktree[*items[i].path] = *counted[i].worktree;
  }
  if (!others.empty() && !count_others(repo, sorted_unique(std::move(others)), staged_paths,
                                       worktree_paths, staged, worktree, cancel))
    return Error("cancelled");
  return Quick(counts_of_lists(lists, staged, worktree));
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
    auto quick = count_from_index_file(opened->get(), lists, cancel);
    if (!quick.ok()) return std::move(quick).error();
    if (quick->has_value()) return std::move(**quick);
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
