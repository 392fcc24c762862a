#include "engine/cache_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/index_file_entries.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

constexpr std::size_t kHeader = kIndexHeaderSize;
constexpr std::size_t kTrailer = kIndexTrailerSize;

// Reads `size` bytes at `offset` of the file `fd` into `out`; false when the
// file is shorter.
bool read_at(int fd, std::size_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Where the entries of `index` end in its file when it is of version 2 or 3:
// each entry takes its fixed part (two bytes more when it has extended
// flags) and its path, padded with NULs to a multiple of eight.
std::size_t entries_end(git_index* index) {
  std::size_t at = kHeader;
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e == nullptr) return 0;
    const std::size_t fixed = (e->flags & GIT_INDEX_ENTRY_EXTENDED) != 0 ? 64 : 62;
    at += (fixed + std::strlen(e->path) + 8) & ~std::size_t{7};
  }
  return at;
}

// One name of a directory compared: HEAD's entry and the index's file or
// run of entries under it.
struct Slot {
  const git_tree_entry* head = nullptr;
  const git_index_entry* file = nullptr;
  std::size_t first = 0, last = 0;  // the index entries under "name/"
};

struct Walk {
  git_repository* repo = nullptr;
  std::vector<const git_index_entry*> entries;  // sorted by path
  std::vector<std::string> out;
  bool failed = false;  // a tree of HEAD could not be read
};

// Adds the path of every file of HEAD's tree `entry`, named `path`.
bool add_files_of_tree(Walk& w, const std::string& path, const git_tree_entry* entry) {
  git_tree* raw = nullptr;
  if (git_tree_lookup(&raw, w.repo, git_tree_entry_id(entry)) != 0) {
    git_error_clear();
    w.failed = true;
    return false;
  }
  TreePtr tree(raw);
  struct Collect {
    Walk* w;
    std::string top;
  } collect{&w, path + "/"};
  const int rc = git_tree_walk(
      tree.get(), GIT_TREEWALK_PRE,
      [](const char* root, const git_tree_entry* e, void* payload) -> int {
        if (git_tree_entry_type(e) == GIT_OBJECT_TREE) return 0;
        auto* c = static_cast<Collect*>(payload);
        c->w->out.push_back(c->top + root + git_tree_entry_name(e));
        return 0;
      },
      &collect);
  if (rc != 0) {
    git_error_clear();
    w.failed = true;
    return false;
  }
  return true;
}

const CacheTreeNode* child_named(const CacheTreeNode* node, std::string_view name) {
  if (node == nullptr) return nullptr;
  for (const CacheTreeNode& c : node->children) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Whether the cache tree node `node` says that its directory, holding the
// index entries [first, last), is HEAD's tree `id`.
bool same_tree(const CacheTreeNode* node, const git_oid* id, std::size_t first, std::size_t last) {
  return node != nullptr && node->entries >= 0 &&
         static_cast<std::size_t>(node->entries) == last - first &&
         std::memcmp(node->id.data(), id->id, GIT_OID_RAWSZ) == 0;
}

// Compares the directory `prefix` ("" the top, else ending in "/") of HEAD
// (`head`, null when HEAD has none) with the index entries [first, last),
// `node` being its cache tree node (null when the cache has none). A
// subtree the cache names as HEAD's is not read.
void compare_directory(Walk& w, const std::string& prefix, git_tree* head,
                       const CacheTreeNode* node, std::size_t first, std::size_t last) {
  if (head != nullptr && same_tree(node, git_tree_id(head), first, last)) return;
  std::map<std::string_view, Slot> names;
  if (head != nullptr) {
    for (std::size_t i = 0, n = git_tree_entrycount(head); i < n; ++i) {
      const git_tree_entry* e = git_tree_entry_byindex(head, i);
      names[git_tree_entry_name(e)].head = e;
    }
  }
  for (std::size_t i = first; i < last;) {
    const std::string_view rest = std::string_view(w.entries[i]->path).substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      names[rest].file = w.entries[i];
      ++i;
      continue;
    }
    const std::string_view below = rest.substr(0, slash + 1);
    std::size_t j = i + 1;
    while (j < last &&
           std::string_view(w.entries[j]->path).substr(prefix.size()).starts_with(below))
      ++j;
    Slot& slot = names[below.substr(0, slash)];
    slot.first = i;
    slot.last = j;
    i = j;
  }
  for (const auto& [name, slot] : names) {
    std::string path = prefix + std::string(name);
    const bool head_tree =
        slot.head != nullptr && git_tree_entry_type(slot.head) == GIT_OBJECT_TREE;
    const bool index_dir = slot.last > slot.first;
    if (head_tree && index_dir && slot.file == nullptr) {
      const CacheTreeNode* child = child_named(node, name);
      if (same_tree(child, git_tree_entry_id(slot.head), slot.first, slot.last)) continue;
      git_tree* raw = nullptr;
      if (git_tree_lookup(&raw, w.repo, git_tree_entry_id(slot.head)) != 0) {
        git_error_clear();
        w.failed = true;
        return;
      }
      TreePtr subtree(raw);
      compare_directory(w, path + "/", subtree.get(), child, slot.first, slot.last);
      if (w.failed) return;
    } else if (slot.head != nullptr && !head_tree && slot.file != nullptr && !index_dir) {
      if (git_tree_entry_filemode(slot.head) != static_cast<git_filemode_t>(slot.file->mode) ||
          !git_oid_equal(git_tree_entry_id(slot.head), &slot.file->id))
        w.out.push_back(std::move(path));
    } else {
      // On one side only, or a file on one side and a directory on the
      // other: every file of both sides under the name.
      if (slot.file != nullptr) w.out.push_back(path);
      for (std::size_t i = slot.first; i < slot.last; ++i) w.out.emplace_back(w.entries[i]->path);
      if (slot.head != nullptr && !head_tree) w.out.push_back(path);
      if (head_tree && !add_files_of_tree(w, path, slot.head)) return;
    }
  }
}

}  // namespace

bool read_cache_tree_node(std::string_view data, std::size_t& at, CacheTreeNode& node, int depth) {
  if (depth > 4096) return false;
  const std::size_t nul = data.find('\0', at);
  if (nul == std::string_view::npos) return false;
  node.name.assign(data.substr(at, nul - at));
  at = nul + 1;
  const std::size_t eol = data.find('\n', at);
  if (eol == std::string_view::npos) return false;
  const std::string counts(data.substr(at, eol - at));
  at = eol + 1;
  long long entries = 0;
  long long subtrees = 0;
  int used = 0;
  if (std::sscanf(counts.c_str(), "%lld %lld%n", &entries, &subtrees, &used) != 2 ||
      static_cast<std::size_t>(used) != counts.size() || entries < -1 || subtrees < 0)
    return false;
  node.entries = entries;
  if (entries >= 0) {
    if (at + 20 > data.size()) return false;
    node.id.assign(data.substr(at, 20));
    at += 20;
  }
  // Each child takes at least four bytes ("\0" and "0 0\n"): a count the
  // data cannot hold is refused before anything is made for it.
  if (static_cast<unsigned long long>(subtrees) > (data.size() - at) / 4) return false;
  node.children.resize(static_cast<std::size_t>(subtrees));
  for (CacheTreeNode& child : node.children)
    if (!read_cache_tree_node(data, at, child, depth + 1)) return false;
  return true;
}

void write_cache_tree_node(std::string& out, const CacheTreeNode& node) {
  out += node.name;
  out += '\0';
  out += std::to_string(node.entries) + " " + std::to_string(node.children.size()) + "\n";
  if (node.entries >= 0) out += node.id;
  for (const CacheTreeNode& child : node.children) write_cache_tree_node(out, child);
}

std::optional<CacheTreeNode> read_index_cache_tree(git_index* index) {
  const char* file = git_index_path(index);
  const git_oid* checksum = git_index_checksum(index);
  if (file == nullptr || checksum == nullptr) return std::nullopt;
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < static_cast<off_t>(kHeader + kTrailer)) return std::nullopt;
  const std::size_t end = static_cast<std::size_t>(size) - kTrailer;
  std::string header, trailer;
  if (!read_at(fd, 0, kHeader, header) || !read_at(fd, end, kTrailer, trailer)) return std::nullopt;
  // The file libgit2 read (its checksum), of a version whose entries'
  // sizes follow from their paths.
  if (std::memcmp(header.data(), "DIRC", 4) != 0 ||
      (index_be32(header, 4) != 2 && index_be32(header, 4) != 3) ||
      index_be32(header, 8) != git_index_entrycount(index) ||
      std::memcmp(trailer.data(), checksum->id, kTrailer) != 0)
    return std::nullopt;
  const std::size_t at = entries_end(index);
  if (at < kHeader || at > end) return std::nullopt;
  std::string extensions;
  if (!read_at(fd, at, end - at, extensions)) return std::nullopt;
  for (std::size_t pos = 0; pos + 8 <= extensions.size();) {
    const std::size_t length = index_be32(extensions, pos + 4);
    if (length > extensions.size() - pos - 8) return std::nullopt;
    if (extensions.compare(pos, 4, "TREE") == 0) {
      const std::string_view data(extensions.data() + pos + 8, length);
      CacheTreeNode root;
      std::size_t read = 0;
      if (!read_cache_tree_node(data, read, root) || read != data.size()) return std::nullopt;
      return root;
    }
    pos += 8 + length;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> paths_differing_from_tree(git_repository* repo,
                                                                  git_index* index, git_tree* head,
                                                                  const CacheTreeNode& root) {
  Walk w;
  w.repo = repo;
  const std::size_t n = git_index_entrycount(index);
  w.entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e == nullptr || git_index_entry_stage(e) != 0) return std::nullopt;
    if (!w.entries.empty() && std::strcmp(w.entries.back()->path, e->path) >= 0)
      return std::nullopt;
    w.entries.push_back(e);
  }
  compare_directory(w, "", head, &root, 0, n);
  if (w.failed) return std::nullopt;
  std::sort(w.out.begin(), w.out.end());
  w.out.erase(std::unique(w.out.begin(), w.out.end()), w.out.end());
  return std::move(w.out);
}

}  // namespace gitclient
