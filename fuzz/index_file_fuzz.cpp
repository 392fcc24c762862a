// Index files read as bytes: the header, the entries (versions 2 to 4), the
// extensions and the cache tree. Whatever the bytes, every entry and
// extension handed out lies inside the file, and a cache tree that was read
// is written back as a form that reads as the same tree.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/cache_tree.h"
#include "engine/index_file_entries.h"
#include "fuzz_check.h"

using namespace gitclient;
using fuzzing::escaped;

namespace {

void check_cache_tree(std::string_view data) {
  CacheTreeNode root;
  std::size_t at = 0;
  if (!read_cache_tree_node(data, at, root)) return;
  FUZZ_CHECK(at <= data.size(), escaped(data));
  std::string written;
  write_cache_tree_node(written, root);
  CacheTreeNode again;
  std::size_t read = 0;
  FUZZ_CHECK(read_cache_tree_node(written, read, again), escaped(data));
  FUZZ_CHECK(read == written.size(), escaped(data));
  std::string rewritten;
  write_cache_tree_node(rewritten, again);
  FUZZ_CHECK(rewritten == written, escaped(data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzzing::as_text(data, size);
  // The cache tree on its own, as the TREE extension holds it.
  check_cache_tree(bytes);

  uint32_t version = 0, count = 0;
  if (!read_index_header(bytes, version, count)) return 0;
  const std::size_t end = bytes.size() - kIndexTrailerSize;
  std::size_t entries_end = 0;
  const bool walked = walk_index_entries(
      bytes, version, count,
      [&](const IndexFileEntry& e) {
        FUZZ_CHECK(e.offset >= kIndexHeaderSize && e.size > 0 && e.offset + e.size <= end,
                   escaped(bytes));
        FUZZ_CHECK(e.path.size() < bytes.size(), escaped(bytes));
        return true;
      },
      entries_end);
  if (!walked) return 0;
  FUZZ_CHECK(entries_end >= kIndexHeaderSize && entries_end <= end, escaped(bytes));
  walk_index_extensions(bytes, entries_end,
                        [&](std::string_view signature, std::size_t offset, std::size_t ext_size) {
                          FUZZ_CHECK(
                              ext_size >= 8 && offset >= entries_end && offset + ext_size <= end,
                              escaped(bytes));
                          if (signature == "TREE")
                            check_cache_tree(bytes.substr(offset + 8, ext_size - 8));
                        });
  return 0;
}
