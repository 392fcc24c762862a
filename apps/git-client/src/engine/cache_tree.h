// The index's cache tree (its TREE extension): for each directory of the
// index, how many entries it holds and, while it is valid, the id of the
// tree those entries make. Git keeps it up to date when it writes trees and
// invalidates the directories along a path whenever an entry changes;
// libgit2 keeps it the same way but does not expose it, so it is read here
// from the index file.
//
// Comparing HEAD with the index through it reads only the trees of HEAD
// whose directories differ (or are not valid in the cache): a directory
// whose cached id is HEAD's tree id holds no difference, whatever its size.
#pragma once

#include <git2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gitclient {

struct CacheTreeNode {
  std::string name;        // the directory's name in its parent ("" at the top)
  long long entries = -1;  // -1: not valid
  std::string id;          // 20 raw bytes when valid
  std::vector<CacheTreeNode> children;
};

// Reads one node (and its children) of the extension's data at `at`,
// moving `at` past it; false when the data is damaged.
bool read_cache_tree_node(std::string_view data, std::size_t& at, CacheTreeNode& node,
                          int depth = 0);
void write_cache_tree_node(std::string& out, const CacheTreeNode& node);

// The cache tree of the file `index` was read from, when it still is that
// file (same checksum) and holds a readable TREE
// extension; nothing otherwise.
std::optional<CacheTreeNode> read_index_cache_tree(git_index* index);

// The paths of the files where `head` (HEAD's tree) and `index` differ,
// sorted, found through the cache tree `root`: files whose mode or id
// differ, and every file under a name only one side has or that is a file
// on one side and a directory on the other. Only files are named (libgit2
// misses index entries under a literal path that is a file in HEAD and a
// directory in the index when a name sorting between "name" and "name/"
// is asked for too). A path that does not differ may be named too;
// none that differs is left out. Nothing when the index is not sorted by bytes, has
// entries in conflict stages or a tree of HEAD cannot be read.
std::optional<std::vector<std::string>> paths_differing_from_tree(git_repository* repo,
                                                                  git_index* index, git_tree* head,
                                                                  const CacheTreeNode& root);

}  // namespace gitclient
