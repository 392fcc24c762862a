// Pack files read directly, without mapping them: their version 2 index,
// their entries' headers, and whole objects (inflated, deltas applied) read
// piece by piece with pread. Reading a pack through libgit2 maps it, and
// every page it touches then stays resident for as long as the mapping
// lives; a push reads every tree of what it sends this way instead.
#pragma once

#include <git2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/oid_table.h"
#include "shell/unique_fd.h"

namespace gitclient {

// Object types as a pack stores them.
inline constexpr int PACK_OFS_DELTA = 6;
inline constexpr int PACK_REF_DELTA = 7;
inline constexpr std::size_t PACK_OID_SIZE = GIT_OID_RAWSZ;

// Reads exactly `size` bytes at `offset`; false at an early end or failure.
bool read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t size);

// One pack file and its version 2 index.
// One pack file and its version 2 index.
struct PackFile {
  std::string name;
  std::unique_ptr<shell::UniqueFd> pack;
  std::uint64_t pack_size = 0;
  std::vector<unsigned char> idx;  // the whole index file
  std::uint32_t count = 0;
  const unsigned char* fanout = nullptr;
  const unsigned char* oids = nullptr;
  const unsigned char* crcs = nullptr;
  const unsigned char* offsets32 = nullptr;
  const unsigned char* offsets64 = nullptr;
  std::size_t offsets64_count = 0;
  std::vector<std::uint64_t> sorted_offsets;  // built on first need
  std::vector<std::uint32_t> by_offset;       // index positions in offset order

  std::optional<std::uint64_t> offset_at(std::uint32_t pos) const {
    const std::uint32_t v = be32(offsets32 + 4 * static_cast<std::size_t>(pos));
    if ((v & 0x80000000u) == 0) return v;
    const std::size_t large = v & 0x7fffffffu;
    if (large >= offsets64_count) return std::nullopt;
    const unsigned char* p = offsets64 + 8 * large;
    return (std::uint64_t{be32(p)} << 32) | be32(p + 4);
  }

  std::optional<std::uint32_t> find(const git_oid& id) const {
    return find_in_fanout(fanout, oids, id.id);
  }

  bool sort_offsets() {
    if (!sorted_offsets.empty() || count == 0) return true;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> all;
    all.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto offset = offset_at(i);
      if (!offset) return false;
      all.emplace_back(*offset, i);
    }
    std::sort(all.begin(), all.end());
    sorted_offsets.reserve(count);
    by_offset.reserve(count);
    for (const auto& [offset, pos] : all) {
      sorted_offsets.push_back(offset);
      by_offset.push_back(pos);
    }
    return true;
  }

  // The index position of the entry at `offset`.
  std::optional<std::uint32_t> position_of(std::uint64_t offset) const {
    const auto it = std::lower_bound(sorted_offsets.begin(), sorted_offsets.end(), offset);
    if (it == sorted_offsets.end() || *it != offset) return std::nullopt;
    return by_offset[static_cast<std::size_t>(it - sorted_offsets.begin())];
  }

  // Where the entry at `offset` ends: the next entry, or the trailer.
  std::uint64_t end_of(std::uint64_t offset) const {
    const auto it = std::upper_bound(sorted_offsets.begin(), sorted_offsets.end(), offset);
    return it == sorted_offsets.end() ? pack_size - PACK_OID_SIZE : *it;
  }
};

// Every readable "pack-*.idx" (version 2) of the repository with its pack,
// by name; anything unreadable is left out (its objects then count as loose
// and are read through libgit2).
std::vector<PackFile> load_packs(git_repository* repo);

// What a stored entry's header says.
struct StoredHeader {
  int type = 0;
  std::uint64_t size = 0;
  std::size_t size_length = 0;    // bytes of the type and size
  std::size_t length = 0;         // bytes up to the compressed data
  std::uint64_t base_offset = 0;  // OFS_DELTA
  git_oid base_id{};              // REF_DELTA
};

std::optional<StoredHeader> read_stored_header(const PackFile& pack, std::uint64_t offset);

// Whole objects out of `packs` (which must outlive the reader), with a
// small cache of recently built objects for the bases of delta chains.
class PackObjectReader {
 public:
  struct Object {
    git_object_t type = GIT_OBJECT_INVALID;
    std::shared_ptr<const std::string> data;
  };

  explicit PackObjectReader(const std::vector<PackFile>& packs,
                            std::size_t cache_bytes = DEFAULT_CACHE_BYTES);

  // The object `id`, or nothing when no pack holds it or its entry cannot be
  // read here (a delta whose base lies outside the packs, a damaged entry):
  // the caller then reads it through libgit2.
  std::optional<Object> read(const git_oid& id);

  static constexpr std::size_t DEFAULT_CACHE_BYTES = 8u << 20;

 private:
  std::optional<Object> read_entry(std::uint32_t pack, std::uint64_t offset);
  std::optional<Object> cached(std::uint32_t pack, std::uint64_t offset);
  void remember(std::uint32_t pack, std::uint64_t offset, const Object& object);

  const std::vector<PackFile>& packs_;
  std::size_t cache_bytes_;
  std::size_t cached_bytes_ = 0;
  using Key = std::pair<std::uint32_t, std::uint64_t>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.second * 31 + k.first; }
  };
  std::list<Key> order_;  // most recently used first
  std::unordered_map<Key, std::pair<Object, std::list<Key>::iterator>, KeyHash> cache_;
};

}  // namespace gitclient
