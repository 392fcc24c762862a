/*
 * Reads the on-disk index format for the code that edits the index file in place. Integers are
 * read big-endian at byte offsets. The header, the trailing SHA-1 (computed with OpenSSL's EVP),
 * the entries and the extensions are each bounds-checked before use. Entries reach callers through
 * a callback that can stop the walk. index_entry_at turns an entry's fixed part back into a
 * git_index_entry with a path the caller gives.
 */
#include "engine/index_file_entries.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "support/git_handles.h"

namespace gitclient {

// Not bounds-checked: callers make sure `at + 4` lies inside `b`.
uint32_t index_be32(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t index_be16(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

bool read_index_header(std::string_view b, uint32_t& version, uint32_t& count) {
  // Too short for a header and trailer, or not starting with DIRC, fails; only versions 2 to 4 are
  // accepted.
  if (b.size() < kIndexHeaderSize + kIndexTrailerSize || b.substr(0, 4) != "DIRC") return false;
  version = index_be32(b, 4);
  count = index_be32(b, 8);
  return version >= 2 && version <= 4;
}

bool index_sha1(std::string_view data, unsigned char out[20]) {
  unsigned int size = 0;
  // Also fails when the digest is not 20 bytes long.
  return EVP_Digest(data.data(), data.size(), out, &size, EVP_sha1(), nullptr) == 1 && size == 20;
}

bool index_checksum_matches(std::string_view b) {
  if (b.size() < kIndexTrailerSize) return false;
  unsigned char sum[20];
  return index_sha1(b.substr(0, b.size() - kIndexTrailerSize), sum) &&
         std::memcmp(sum, b.data() + b.size() - kIndexTrailerSize, kIndexTrailerSize) == 0;
}

int index_caps_of(git_repository* repo) {
  git_config* raw = nullptr;
  // A snapshot reads the configuration once; when it cannot be had, no capabilities are assumed
  // and the error is cleared.
  if (git_repository_config_snapshot(&raw, repo) != 0) {
    git_error_clear();
    return 0;
  }
  ConfigPtr config(raw);
  return index_caps_of(config.get());
}

int index_caps_of(git_config* config) {
  int caps = 0;
  int value = 0;
  // Each setting counts only when present: ignorecase when true, filemode and symlinks when
  // explicitly false; failed lookups of missing keys are cleared at the end.
  if (git_config_get_bool(&value, config, "core.ignorecase") == 0 && value != 0)
    caps |= GIT_INDEX_CAPABILITY_IGNORE_CASE;
  if (git_config_get_bool(&value, config, "core.filemode") == 0 && value == 0)
    caps |= GIT_INDEX_CAPABILITY_NO_FILEMODE;
  if (git_config_get_bool(&value, config, "core.symlinks") == 0 && value == 0)
    caps |= GIT_INDEX_CAPABILITY_NO_SYMLINKS;
  git_error_clear();
  return caps;
}

bool walk_index_entries(std::string_view b, uint32_t version, uint32_t count,
                        const std::function<bool(const IndexFileEntry&)>& each,
                        std::size_t& entries_end) {
  // A whole walk starts at entry 0, right after the header, with no previous path.
  return walk_index_entries_from(b, version, 0, kIndexHeaderSize, {}, count, each, entries_end);
}

bool walk_index_entries_from(std::string_view b, uint32_t version, uint32_t first,
                             std::size_t offset, std::string_view previous, uint32_t count,
                             const std::function<bool(const IndexFileEntry&)>& each,
                             std::size_t& entries_end) {
  if (b.size() < kIndexHeaderSize + kIndexTrailerSize) return false;
  const std::size_t end = b.size() - kIndexTrailerSize;
  // The offset must lie between the header and the trailer, so a walk resumed partway stays inside
  // the entries area.
  if (offset < kIndexHeaderSize || offset > end) return false;
  std::size_t at = offset;
  std::string path(previous);  // version 4: the path of the entry before
  for (uint32_t i = first; i < count; ++i) {
    // 62 bytes is the smallest entry head (40 of stat fields, 20 of id, 2 of flags); 64 when
    // extended flags follow.
    if (at + 62 > end) return false;
    IndexFileEntry entry;
    entry.offset = at;
    entry.flags = index_be16(b, at + 60);
    const bool extended = (entry.flags & GIT_INDEX_ENTRY_EXTENDED) != 0;
    // Extended flags are invalid before version 3, so such an index is rejected.
    if (extended && version < 3) return false;
    const std::size_t fixed = extended ? 64 : 62;
    if (at + fixed > end) return false;
    if (extended) entry.flags_extended = index_be16(b, at + 62);
    if (version == 4) {
      // The path is the previous one less as many bytes as a varint says,
      // and the bytes up to a NUL; no padding follows.
      std::size_t p = at + fixed;
      if (p >= end) return false;
      auto c = static_cast<unsigned char>(b[p++]);
      // Each continuation byte adds one before shifting: bytes 0x80 0x01 give ((0+1)<<7)+1 = 129;
      // the guard stops the value from overflowing 64 bits.
      uint64_t strip = c & 127;
      while ((c & 128) != 0) {
        if (p >= end || (strip + 1) >> 56 != 0) return false;
        c = static_cast<unsigned char>(b[p++]);
        strip = ((strip + 1) << 7) + (c & 127);
      }
      const std::size_t nul = b.find('\0', p);
      // No more can be stripped than the previous path holds, and the NUL must come before the
      // trailer.
      if (strip > path.size() || nul == std::string_view::npos || nul >= end) return false;
      path.resize(path.size() - static_cast<std::size_t>(strip));
      path.append(b.substr(p, nul - p));
      entry.path = path;
      entry.size = nul + 1 - at;
    } else {
      // A length below the mask is exact and must be followed by a NUL; the mask value means the
      // path is at least that long, and its end is found by its NUL.
      std::size_t length = entry.flags & GIT_INDEX_ENTRY_NAMEMASK;
      if (length == GIT_INDEX_ENTRY_NAMEMASK) {
        const std::size_t nul = b.find('\0', at + fixed);
        if (nul == std::string_view::npos || nul >= end) return false;
        length = nul - (at + fixed);
      } else if (at + fixed + length >= end || b[at + fixed + length] != '\0') {
        return false;
      }
      // Padding as append_entry writes it: a 3-byte path gives (62+3+8)&~7 = 72.
      entry.size = (fixed + length + 8) & ~std::size_t{7};
      if (at + entry.size > end) return false;
      entry.path = b.substr(at + fixed, length);
    }
    entry.stage = (entry.flags & GIT_INDEX_ENTRY_STAGEMASK) >> GIT_INDEX_ENTRY_STAGESHIFT;
    entry.mode = index_be32(b, at + 24);
    // A false from the callback ends the walk as a failure, leaving entries_end unchanged.
    if (!each(entry)) return false;
    at += entry.size;
  }
  entries_end = at;
  return true;
}

bool walk_index_extensions(std::string_view b, std::size_t entries_end,
                           const std::function<void(std::string_view signature, std::size_t offset,
                                                    std::size_t size)>& each) {
  if (b.size() < kIndexHeaderSize + kIndexTrailerSize) return false;
  const std::size_t end = b.size() - kIndexTrailerSize;
  std::size_t at = entries_end;
  while (at < end) {
    if (at + 8 > end) return false;
    const std::string_view signature = b.substr(at, 4);
    const std::size_t size = index_be32(b, at + 4);
    // The declared size must fit before the trailer; the check is written so that `at + 8 + size`
    // cannot overflow.
    if (size > end - at - 8) return false;
    // An extension whose signature does not start with a capital letter
    // must be understood to read the index (a split or sparse index).
    if (signature[0] < 'A' || signature[0] > 'Z') return false;
    // The offset is the signature's and the size includes the 8-byte header.
    each(signature, at, 8 + size);
    at += 8 + size;
  }
  return true;
}

// The bytes at `at` must hold a whole entry head; the path pointer is stored, not copied, so it
// must outlive the result.
git_index_entry index_entry_at(std::string_view b, std::size_t at, const char* path) {
  git_index_entry e{};
  e.ctime.seconds = static_cast<int32_t>(index_be32(b, at));
  e.ctime.nanoseconds = index_be32(b, at + 4);
  e.mtime.seconds = static_cast<int32_t>(index_be32(b, at + 8));
  e.mtime.nanoseconds = index_be32(b, at + 12);
  e.dev = index_be32(b, at + 16);
  e.ino = index_be32(b, at + 20);
  e.mode = index_be32(b, at + 24);
  e.uid = index_be32(b, at + 28);
  e.gid = index_be32(b, at + 32);
  e.file_size = index_be32(b, at + 36);
  std::memcpy(e.id.id, b.data() + at + 40, 20);
  e.flags = index_be16(b, at + 60);
  if ((e.flags & GIT_INDEX_ENTRY_EXTENDED) != 0) e.flags_extended = index_be16(b, at + 62);
  e.path = path;
  return e;
}

}  // namespace gitclient
