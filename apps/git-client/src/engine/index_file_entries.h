// Walking the entries of an index file as bytes, for readers that want a
// few entries of a large index without loading all of it into libgit2
// (which checks the whole file's checksum, allocates every entry and sorts
// them). The layouts of versions 2, 3 and 4 (whose paths are stored as what
// changes from the path before) are read here; a caller goes the usual way
// for anything else (a split or sparse index, an extension that must be
// understood, a damaged file).
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace gitclient {

inline constexpr std::size_t kIndexHeaderSize = 12;
inline constexpr std::size_t kIndexTrailerSize = 20;  // the SHA-1 of what precedes it
inline constexpr uint32_t kIndexGitlinkMode = 0160000;

uint32_t index_be32(std::string_view bytes, std::size_t at);
uint16_t index_be16(std::string_view bytes, std::size_t at);

// One entry as it lies in the file.
struct IndexFileEntry {
  std::size_t offset = 0;  // of the entry in the file
  std::size_t size = 0;    // its bytes, padding included
  std::string_view path;   // valid during the call it is passed to
  uint16_t flags = 0;
  uint16_t flags_extended = 0;  // 0 without GIT_INDEX_ENTRY_EXTENDED
  int stage = 0;
  uint32_t mode = 0;
};

// The header of an index file: its version (2, 3 or 4) and entry count;
// false for anything else or a file too short to hold a header and a
// trailer.
bool read_index_header(std::string_view bytes, uint32_t& version, uint32_t& count);

// The SHA-1 of `data` (what an index file's trailer holds of the bytes
// before it); false when it cannot be computed.
bool index_sha1(std::string_view data, unsigned char out[20]);

// Whether the file's trailer is the SHA-1 of the bytes before it.
bool index_checksum_matches(std::string_view bytes);

// What git_index_set_caps(GIT_INDEX_CAPABILITY_FROM_OWNER) would set for
// `repo` (case ignored, no file modes, no symbolic links).
int index_caps_of(git_repository* repo);
// The same from the repository's configuration `config`.
int index_caps_of(git_config* config);

// Calls `each` for the `count` entries after the header, in file order, and
// sets `entries_end` to the offset after the last one. False when an entry
// does not fit the file or the version, or when `each` returns false.
bool walk_index_entries(std::string_view bytes, uint32_t version, uint32_t count,
                        const std::function<bool(const IndexFileEntry&)>& each,
                        std::size_t& entries_end);

// The same from entry number `first`, which lies at `offset`, to entry
// `end` (not included); `previous` is the path of the entry before `first`
// (version 4 stores each path as what changes from the one before).
bool walk_index_entries_from(std::string_view bytes, uint32_t version, uint32_t first,
                             std::size_t offset, std::string_view previous, uint32_t end,
                             const std::function<bool(const IndexFileEntry&)>& each,
                             std::size_t& entries_end);

// Calls `each` with the offset and size (header included) of every
// extension from `entries_end` to the trailer. False when one does not fit,
// or when one must be understood to read the index (its signature does not
// start with a capital letter: a split or sparse index).
bool walk_index_extensions(std::string_view bytes, std::size_t entries_end,
                           const std::function<void(std::string_view signature, std::size_t offset,
                                                    std::size_t size)>& each);

// The entry at `at` as libgit2 holds it; `path` must outlive the result.
git_index_entry index_entry_at(std::string_view bytes, std::size_t at, const char* path);

}  // namespace gitclient
