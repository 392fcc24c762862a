/*
 * Reads git pack files through plain descriptors and pread. load_packs lists the .idx files of the
 * common objects/pack directory in name order, and load_pack checks each version 2 index, keeps
 * the whole index in memory with the PackFile's table pointers aimed into it, and keeps the .pack
 * open. PackObjectReader::read finds an id through a pack's fan-out table, turns its position into
 * a pack offset, and read_entry follows the delta chain from there with read_stored_header,
 * inflate_at and apply_delta. Built objects enter a byte-bounded least-recently-used cache keyed
 * by pack number and offset, so a base shared by several deltas is inflated once. A malformed
 * length, offset or stream makes the call return nothing rather than partial data.
 */
#include "engine/pack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace gitclient {

// Reads exactly `size` bytes at `offset`; false at an early end or failure.
bool read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
  // pread may return fewer bytes than asked, so the loop resumes at the advanced offset; end of
  // file (0) or an error (-1) ends in false, never in a half-filled success.
  while (size > 0) {
    const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

namespace {

// Loads "pack-*.idx" (version 2) with its pack; anything unreadable is left
// out (its objects then count as loose and are read through libgit2).
std::optional<PackFile> load_pack(const std::filesystem::path& idx_path) {
  std::filesystem::path pack_path = idx_path;
  pack_path.replace_extension(".pack");
  shell::UniqueFd idx_fd(::open(idx_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (idx_fd.get() < 0) return std::nullopt;
  auto pack_fd = std::make_unique<shell::UniqueFd>(::open(pack_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (pack_fd->get() < 0) return std::nullopt;
  struct stat idx_stat {};
  struct stat pack_stat {};
  if (::fstat(idx_fd.get(), &idx_stat) != 0 || ::fstat(pack_fd->get(), &pack_stat) != 0)
    return std::nullopt;
  PackFile pack;
  pack.name = pack_path.filename().string();
  pack.pack_size = static_cast<std::uint64_t>(pack_stat.st_size);
  const auto idx_size = static_cast<std::size_t>(idx_stat.st_size);
  // The index starts with a 4-byte magic, a 4-byte version and 256 four-byte fan-out counts, and
  // ends with two checksums; a pack needs at least its 12-byte header and its trailing checksum.
  constexpr std::size_t head = 8 + 256 * 4;
  if (idx_size < head + 2 * PACK_OID_SIZE || pack.pack_size < 12 + PACK_OID_SIZE)
    return std::nullopt;
  pack.idx.resize(idx_size);
  if (!read_at(idx_fd.get(), 0, pack.idx.data(), idx_size)) return std::nullopt;
  const unsigned char* p = pack.idx.data();
  // Only the version 2 layout with its magic is read; anything else is left to libgit2.
  if (std::memcmp(p, "\377tOc", 4) != 0 || be32(p + 4) != 2) return std::nullopt;
  pack.fanout = p + 8;
  // The last fan-out entry counts ids with first byte at most 255, that is every object in the
  // pack.
  pack.count = be32(pack.fanout + 255 * 4);
  const std::size_t n = pack.count;
  // Each object takes an id (20), a CRC (4) and a 32-bit offset (4); e.g. 1000 objects need 1032 +
  // 28000 + 40 = 29072 bytes, and a 29088-byte file holds 16 more bytes, that is 2 eight-byte
  // large offsets.
  const std::size_t fixed = head + n * (PACK_OID_SIZE + 4 + 4) + 2 * PACK_OID_SIZE;
  if (idx_size < fixed || (idx_size - fixed) % 8 != 0) return std::nullopt;
  // The tables follow one another in this order inside pack.idx; moving a vector keeps its buffer,
  // so the pointers stay valid when the PackFile is moved into the result.
  pack.oids = pack.fanout + 256 * 4;
  pack.crcs = pack.oids + n * PACK_OID_SIZE;
  pack.offsets32 = pack.crcs + n * 4;
  pack.offsets64 = pack.offsets32 + n * 4;
  pack.offsets64_count = (idx_size - fixed) / 8;
  pack.pack = std::move(pack_fd);
  ::posix_fadvise(pack.pack->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return pack;
}

}  // namespace

std::vector<PackFile> load_packs(git_repository* repo) {
  std::vector<PackFile> packs;
  // The common directory is used so a linked worktree reads the main repository's packs.
  const char* common = git_repository_commondir(repo);
  if (common == nullptr) return packs;
  // With an error_code a missing pack directory gives an empty loop instead of an exception.
  std::error_code ec;
  std::vector<std::filesystem::path> names;
  for (const auto& e : std::filesystem::directory_iterator(
           std::filesystem::path(common) / "objects" / "pack", ec)) {
    if (e.path().extension() == ".idx") names.push_back(e.path());
  }
  // Directory order is unspecified; sorting fixes which pack answers first when an id sits in
  // several, and the pack numbers used as cache keys.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (auto pack = load_pack(name)) packs.push_back(std::move(*pack));
  }
  return packs;
}

std::optional<StoredHeader> read_stored_header(const PackFile& pack, std::uint64_t offset) {
  // 64 bytes exceed the longest header accepted here: at most 9 type-and-size bytes plus a 20-byte
  // base id.
  std::array<unsigned char, 64> buf{};
  // `want` caps the read at the trailing checksum; offsets at or past it are rejected by the test
  // below before any read.
  const std::uint64_t available = pack.pack_size - PACK_OID_SIZE - offset;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), available));
  if (offset >= pack.pack_size - PACK_OID_SIZE ||
      !read_at(pack.pack->get(), offset, buf.data(), want))
    return std::nullopt;
  StoredHeader h;
  std::size_t used = 0;
  // First byte: bit 7 continues, bits 4-6 are the type, bits 0-3 the low size bits; later bytes
  // add 7 bits each. E.g. 0x95 0x0A gives type 1 and size 5 | 10<<4 = 165.
  unsigned char c = buf[used++];
  h.type = (c >> 4) & 7;
  h.size = c & 15;
  int shift = 4;
  while ((c & 0x80) != 0) {
    // The shift limit stops size bits from being pushed past 64 bits.
    if (used >= want || shift > 57) return std::nullopt;
    c = buf[used++];
    h.size |= std::uint64_t{c & 0x7fu} << shift;
    shift += 7;
  }
  h.size_length = used;
  if (h.type == PACK_OFS_DELTA) {
    if (used >= want) return std::nullopt;
    c = buf[used++];
    // The base distance adds one before each shift so longer encodings do not repeat shorter
    // values: 0x81 0x00 gives (1 + 1) << 7 | 0 = 256.
    std::uint64_t distance = c & 0x7f;
    while ((c & 0x80) != 0) {
      if (used >= want || distance > (std::uint64_t{1} << 56)) return std::nullopt;
      c = buf[used++];
      distance = ((distance + 1) << 7) | (c & 0x7f);
    }
    // The base must lie before this entry and inside the file.
    if (distance == 0 || distance > offset) return std::nullopt;
    h.base_offset = offset - distance;
  } else if (h.type == PACK_REF_DELTA) {
    if (used + PACK_OID_SIZE > want) return std::nullopt;
    git_oid_fromraw(&h.base_id, buf.data() + used);
    used += PACK_OID_SIZE;
  } else if (h.type < 1 || h.type > 4) {
    return std::nullopt;
  }
  // The zlib data begins at offset + length, where read_entry starts inflating.
  h.length = used;
  return h;
}

namespace {

// Inflates the object data starting at `offset` into exactly `size` bytes;
// false when the stream is damaged, ends early or holds more.
bool inflate_at(const PackFile& pack, std::uint64_t offset, std::uint64_t size, std::string& out) {
  const std::uint64_t limit = pack.pack_size - PACK_OID_SIZE;
  // Compressed data may not reach into the trailing checksum, and objects over 4 GiB are refused.
  if (offset >= limit || size > (std::uint64_t{1} << 32)) return false;
  out.assign(static_cast<std::size_t>(size) + 1,
             '\0');  // one spare byte shows an overlong stream
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::array<unsigned char, 16384> in{};
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  bool ok = false;
  for (;;) {
    if (z.avail_in == 0) {
      // Input goes in chunks of up to 16 KiB, never past the trailer; bytes of following entries
      // may be fed, but inflate stops at this stream's end.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), limit - offset));
      if (n == 0 || !read_at(pack.pack->get(), offset, in.data(), n)) break;
      offset += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Success needs the stream to end with exactly `size` bytes; a shorter one fails too.
      ok = z.total_out == size;
      break;
    }
    if (rc != Z_OK) break;
  }
  inflateEnd(&z);
  // Drops the spare byte; after a failure `out` holds partial data that callers do not use.
  out.resize(static_cast<std::size_t>(size));
  return ok;
}

// Reads one delta header size: 7 bits per byte, low bits first, bit 7 to continue, without the +1
// used for base distances; `at` is left past its bytes.
bool delta_size(const std::string& delta, std::size_t& at, std::uint64_t& value) {
  value = 0;
  int shift = 0;
  unsigned char c = 0;
  do {
    if (at >= delta.size() || shift > 63) return false;
    c = static_cast<unsigned char>(delta[at++]);
    value |= std::uint64_t{c & 0x7fu} << shift;
    shift += 7;
  } while ((c & 0x80) != 0);
  return true;
}

// `base` changed by `delta` (git's copy/insert instructions).
bool apply_delta(const std::string& base, const std::string& delta, std::string& out) {
  std::size_t at = 0;
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  // A delta opens with the base size and then the result size; the base size must match the base
  // exactly.
  if (!delta_size(delta, at, source) || !delta_size(delta, at, target)) return false;
  if (source != base.size() || target > (std::uint64_t{1} << 32)) return false;
  out.clear();
  out.reserve(static_cast<std::size_t>(target));
  while (at < delta.size()) {
    const auto op = static_cast<unsigned char>(delta[at++]);
    // Copy: bits 0-3 say which of four offset bytes follow and bits 4-6 which of three length
    // bytes, low first. E.g. 0x91 0x10 0x20 copies 32 bytes from base position 16.
    if ((op & 0x80) != 0) {
      std::uint64_t from = 0;
      std::uint64_t length = 0;
      for (int bit = 0; bit < 7; ++bit) {
        if ((op & (1u << bit)) == 0) continue;
        if (at >= delta.size()) return false;
        const std::uint64_t byte = static_cast<unsigned char>(delta[at++]);
        if (bit < 4) {
          from |= byte << (8 * bit);
        } else {
          length |= byte << (8 * (bit - 4));
        }
      }
      // A length of zero stands for 0x10000 bytes.
      if (length == 0) length = 0x10000;
      // A copy must lie inside the base and must not make the result longer than announced.
      if (from + length > base.size() || out.size() + length > target) return false;
      out.append(base, static_cast<std::size_t>(from), static_cast<std::size_t>(length));
    } else if (op != 0) {
      if (at + op > delta.size() || out.size() + op > target) return false;
      out.append(delta, at, op);
      at += op;
    } else {
      return false;
    }
  }
  // The result must be exactly as long as the delta announced.
  return out.size() == target;
}

}  // namespace

PackObjectReader::PackObjectReader(const std::vector<PackFile>& packs, std::size_t cache_bytes)
    : packs_(packs), cache_bytes_(cache_bytes) {}

std::optional<PackObjectReader::Object> PackObjectReader::read(const git_oid& id) {
  // The first pack that indexes the id answers; a bad large offset there fails instead of trying
  // later packs.
  for (std::uint32_t p = 0; p < packs_.size(); ++p) {
    const auto pos = packs_[p].find(id);
    if (!pos) continue;
    const auto offset = packs_[p].offset_at(*pos);
    if (!offset) return std::nullopt;
    return read_entry(p, *offset);
  }
  return std::nullopt;
}

std::optional<PackObjectReader::Object> PackObjectReader::read_entry(std::uint32_t pack,
                                                                     std::uint64_t offset) {
  // Down the delta chain to a whole object or one built before, then back
  // up applying each delta.
  struct Step {
    std::uint64_t offset;
    StoredHeader header;
  };
  // The delta entries met from the requested entry down toward its base, replayed in reverse
  // below.
  std::vector<Step> chain;
  Object object;
  for (;;) {
    // A cached link ends the walk early, so chains sharing a base rebuild only their own deltas.
    if (auto hit = cached(pack, offset)) {
      object = std::move(*hit);
      break;
    }
    const auto header = read_stored_header(packs_[pack], offset);
    // The 10000 limit bounds a walk that REF_DELTA bases, found by id, could otherwise send round
    // a cycle.
    if (!header || chain.size() > 10000) return std::nullopt;
    // Pack types 1 to 4 equal libgit2's GIT_OBJECT_COMMIT to GIT_OBJECT_TAG, so the type is cast
    // directly.
    if (header->type >= GIT_OBJECT_COMMIT && header->type <= GIT_OBJECT_TAG) {
      auto data = std::make_shared<std::string>();
      if (!inflate_at(packs_[pack], offset + header->length, header->size, *data))
        return std::nullopt;
      object = Object{static_cast<git_object_t>(header->type), std::move(data)};
      remember(pack, offset, object);
      break;
    }
    chain.push_back(Step{offset, *header});
    if (header->type == PACK_OFS_DELTA) {
      offset = header->base_offset;
    } else {
      // A REF_DELTA base is only looked for in the same pack; a base elsewhere makes read return
      // nothing so the caller uses libgit2.
      const auto pos = packs_[pack].find(header->base_id);
      const auto base = pos ? packs_[pack].offset_at(*pos) : std::nullopt;
      if (!base) return std::nullopt;
      offset = *base;
    }
  }
  // Deltas are applied from the one nearest the base outward, and each intermediate object is
  // cached under its offset so later reads of the same chain stop sooner.
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    std::string delta;
    if (!inflate_at(packs_[pack], step->offset + step->header.length, step->header.size, delta))
      return std::nullopt;
    auto data = std::make_shared<std::string>();
    // Each step gets a new buffer, so the data still shared with cache entries keeps its earlier
    // contents.
    if (!apply_delta(*object.data, delta, *data)) return std::nullopt;
    object.data = std::move(data);
    remember(pack, step->offset, object);
  }
  return object;
}

std::optional<PackObjectReader::Object> PackObjectReader::cached(std::uint32_t pack,
                                                                 std::uint64_t offset) {
  const auto it = cache_.find(Key{pack, offset});
  if (it == cache_.end()) return std::nullopt;
  // splice moves the key's node to the front without invalidating the iterator stored in the map,
  // keeping order_ most recent first.
  order_.splice(order_.begin(), order_, it->second.second);
  return it->second.first;
}

void PackObjectReader::remember(std::uint32_t pack, std::uint64_t offset, const Object& object) {
  const std::size_t size = object.data->size();
  // With the default 8 MiB budget nothing over 2 MiB is cached; a key already present is skipped
  // so its bytes are not counted twice.
  if (size > cache_bytes_ / 4 || cache_.count(Key{pack, offset}) != 0) return;
  // Least recently used entries are evicted until the new object fits.
  while (cached_bytes_ + size > cache_bytes_ && !order_.empty()) {
    const auto last = cache_.find(order_.back());
    cached_bytes_ -= last->second.first.data->size();
    cache_.erase(last);
    order_.pop_back();
  }
  order_.push_front(Key{pack, offset});
  // The map keeps the Object, sharing its data, and the iterator to its list node for later moves
  // and eviction.
  cache_.emplace(Key{pack, offset}, std::make_pair(object, order_.begin()));
  cached_bytes_ += size;
}

}  // namespace gitclient
