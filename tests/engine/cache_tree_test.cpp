// The index's cache tree as bytes: a damaged one is refused without
// making what it claims.
#include <gtest/gtest.h>

#include <string>

#include "engine/cache_tree.h"

namespace gitclient {
namespace {

// Each level names a million subtrees and holds one: read as claimed, the
// levels together would ask for billions of nodes.
TEST(CacheTree, SubtreesTheBytesCannotHoldAreRefused) {
  std::string data;
  for (int level = 0; level < 64; ++level) data += std::string("d") + '\0' + "-1 1048576\n";
  CacheTreeNode root;
  std::size_t at = 0;
  EXPECT_FALSE(read_cache_tree_node(data, at, root));

  // What the bytes do hold is read, and written back the same.
  std::string valid = std::string("") + '\0' + "3 1\n" + std::string(20, 'a');
  valid += std::string("sub") + '\0' + "-1 0\n";
  CacheTreeNode tree;
  at = 0;
  ASSERT_TRUE(read_cache_tree_node(valid, at, tree));
  EXPECT_EQ(at, valid.size());
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children[0].name, "sub");
  EXPECT_EQ(tree.children[0].entries, -1);
  std::string written;
  write_cache_tree_node(written, tree);
  EXPECT_EQ(written, valid);
}

}  // namespace
}  // namespace gitclient
