/*
 * Builds and streams the pack a push sends. list_push_objects walks the commits reachable from the
 * tips but not from what the remote has. It then lists their trees and blobs, minus those
 * reachable from the boundary parents' trees, which it records as held by the remote.
 * plan_push_pack lays those objects out as a pack. Objects found in local pack files reuse their
 * stored bytes, with deltas rewritten as offset or reference deltas or recompressed whole; other
 * objects are compressed whole. PushPackReader produces the header, entries and SHA-1 trailer in
 * pieces, and write_push_pack drains it into a sink, with one PushPackSource of loaded packs
 * shared from listing to plan to reader.
 */
#include "engine/push_pack.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/pack_files.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {

namespace {

using OdbPtr = GitOwner<git_odb, git_odb_free>;
using OdbObjectPtr = GitOwner<git_odb_object, git_odb_object_free>;

// Raw SHA-1 ids, the width of the ids stored in pack indexes and trees.
constexpr std::size_t OID_SIZE = PACK_OID_SIZE;
// 1 MiB: the amount each fill aims to produce, the most read from a pack in one step, and the size
// of write_push_pack's buffer.
constexpr std::size_t CHUNK = 1 << 20;

struct OidHash {
  // Object ids are SHA-1 digests and already evenly spread, so their leading bytes serve as the
  // hash without mixing.
  std::size_t operator()(const git_oid& id) const {
    std::size_t h;
    std::memcpy(&h, id.id, sizeof h);
    return h;
  }
};
struct OidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b) == 1; }
};
using OidSet = std::unordered_set<git_oid, OidHash, OidEqual>;
template <typename V>
using OidMap = std::unordered_map<git_oid, V, OidHash, OidEqual>;

}  // namespace

// One shared instance passes from PushObjects to the plan, so the packs are loaded once per push
// when the listing's source is reused.
struct PushPackSource {
  std::vector<PackFile> packs;
};

namespace {

// The header of a pack entry: type and inflated size.
std::string entry_header(int type, std::uint64_t size) {
  std::string out;
  // The first byte holds the type in bits 4 to 6 and the low four size bits; each further byte
  // adds seven size bits, and a set top bit means another byte follows. For example, a blob (type
  // 3) of 100 bytes gives 0x34, the remaining size is 6, so the bytes are 0xB4 then 0x06.
  unsigned char c = static_cast<unsigned char>((type << 4) | (size & 15));
  size >>= 4;
  while (size != 0) {
    out.push_back(static_cast<char>(c | 0x80));
    c = static_cast<unsigned char>(size & 0x7f);
    size >>= 7;
  }
  out.push_back(static_cast<char>(c));
  return out;
}

// A delta's distance back to its base, as git encodes it.
std::string ofs_encoding(std::uint64_t distance) {
  // Bytes are filled from the end, and each higher byte takes the remaining value minus one, git's
  // offset form. For 200, the low byte is 72, 200>>7 is 1, minus one gives 0, so the bytes are
  // 0x80 then 0x48. Decoding ((0+1)<<7)|72 gives back 200.
  std::array<char, 16> buf{};
  std::size_t pos = buf.size() - 1;
  buf[pos] = static_cast<char>(distance & 0x7f);
  while ((distance >>= 7) != 0) {
    --distance;
    buf[--pos] = static_cast<char>(0x80 | (distance & 0x7f));
  }
  return std::string(buf.data() + pos, buf.size() - pos);
}

// The object compressed as a pack entry of its own.
Result<std::string> whole_entry(git_odb* odb, const git_oid& id) {
  git_odb_object* raw = nullptr;
  if (const int rc = git_odb_read(&raw, odb, &id); rc < 0) return libgit2_error(rc);
  OdbObjectPtr object(raw);
  const auto* data = static_cast<const Bytef*>(git_odb_object_data(object.get()));
  const std::size_t size = git_odb_object_size(object.get());
  std::string out = entry_header(static_cast<int>(git_odb_object_type(object.get())), size);
  // compressBound gives the worst case, so the buffer is sized up front and trimmed to the real
  // length after compressing.
  uLongf bound = compressBound(static_cast<uLong>(size));
  const std::size_t at = out.size();
  out.resize(at + bound);
  if (compress2(reinterpret_cast<Bytef*>(out.data() + at), &bound, data, static_cast<uLong>(size),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return Error("cannot compress object for the push");
  out.resize(at + bound);
  return out;
}

// Reads raw objects for the walk of a push: from the pack files with pread
// where they are stored (see pack_files.h: mapping them would keep every
// page the walk touches resident), otherwise through libgit2. libgit2 keeps
// every small tree and commit it reads in its object database's cache (up
// to 256 MiB); a push reads each once, so that database is opened afresh
// every few thousand reads and the cache never grows past those.
class ObjectReader {
 public:
  // A read sets only one of packed and loose, and data and size come from whichever is set.
  struct Raw {
    git_object_t type = GIT_OBJECT_INVALID;
    std::shared_ptr<const std::string> packed;  // read from a pack
    OdbObjectPtr loose;                         // read through libgit2
    const char* data() const {
      return packed ? packed->data() : static_cast<const char*>(git_odb_object_data(loose.get()));
    }
    std::size_t size() const { return packed ? packed->size() : git_odb_object_size(loose.get()); }
  };

  ObjectReader(std::string objects_dir, const std::vector<PackFile>& packs)
      : dir_(std::move(objects_dir)), packs_(packs) {}

  Result<Raw> read(const git_oid& id) {
    // Pack files are tried first, so libgit2 is reached only for ids no pack supplies.
    if (auto object = packs_.read(id)) {
      Raw raw;
      raw.type = object->type;
      raw.packed = std::move(object->data);
      return raw;
    }
    // The database opens on the first fallback read and again after every 4096 such reads;
    // resetting first frees the old one and its cache before the new one opens.
    if (!odb_ || reads_ == RENEW_AFTER) {
      odb_.reset();
      git_odb* raw = nullptr;
      if (const int rc = git_odb_open(&raw, dir_.c_str()); rc < 0) return libgit2_error(rc);
      odb_.reset(raw);
      reads_ = 0;
    }
    ++reads_;
    git_odb_object* object = nullptr;
    if (const int rc = git_odb_read(&object, odb_.get(), &id); rc < 0) return libgit2_error(rc);
    Raw raw;
    raw.loose.reset(object);
    raw.type = git_odb_object_type(object);
    return raw;
  }

 private:
  static constexpr std::size_t RENEW_AFTER = 4096;
  std::string dir_;
  PackObjectReader packs_;
  OdbPtr odb_;
  std::size_t reads_ = 0;
};

// Walks the trees below `root`, adding every tree and blob not yet in `seen`
// to `seen` and to `out` (when set). Submodule entries are left out.
Status walk_tree(ObjectReader& odb, const git_oid& root, OidSet& seen, std::vector<git_oid>* out) {
  // A root already in seen (for example one reached from the remote's boundary) is skipped with
  // everything below it, so each shared subtree is walked at most once.
  if (!seen.insert(root).second) return {};
  if (out != nullptr) out->push_back(root);
  // Only subtrees go on the stack to be read; blobs are recorded without being read.
  std::vector<git_oid> stack{root};
  while (!stack.empty()) {
    const git_oid id = stack.back();
    stack.pop_back();
    auto object = odb.read(id);
    if (!object.ok()) return std::move(object).error();
    if (object->type != GIT_OBJECT_TREE)
      return Error("object " + std::string(git_oid_tostr_s(&id)) + " is not a tree");
    const char* p = object->data();
    const char* end = p + object->size();
    // Entries: "MODE NAME\0" and the 20 bytes of the id.
    while (p < end) {
      const char* space = static_cast<const char*>(std::memchr(p, ' ', end - p));
      if (space == nullptr)
        return Error("tree " + std::string(git_oid_tostr_s(&id)) + " is corrupt");
      const std::string_view mode(p, static_cast<std::size_t>(space - p));
      const char* nul = static_cast<const char*>(std::memchr(space, '\0', end - space));
      // The nul must leave room for the 20-byte id, otherwise the tree is cut short.
      if (nul == nullptr || end - nul < static_cast<std::ptrdiff_t>(1 + OID_SIZE))
        return Error("tree " + std::string(git_oid_tostr_s(&id)) + " is corrupt");
      git_oid child;
      git_oid_fromraw(&child, reinterpret_cast<const unsigned char*>(nul + 1));
      p = nul + 1 + OID_SIZE;
      // A gitlink names a commit of another repository, so it is neither sent nor read.
      if (mode == "160000") continue;  // a submodule's commit
      if (!seen.insert(child).second) continue;
      if (out != nullptr) out->push_back(child);
      // Mode "40000" is a subtree and is read later; any other mode is recorded only.
      if (mode == "40000") stack.push_back(child);
    }
  }
  return {};
}

// The tree and parents of a commit, read from its raw data.
struct CommitLinks {
  git_oid tree{};
  std::vector<git_oid> parents;
};

Result<CommitLinks> commit_links(ObjectReader& odb, const git_oid& id) {
  auto object = odb.read(id);
  if (!object.ok()) return std::move(object).error();
  // Only header lines before the first empty line are scanned, so a message line beginning "tree "
  // is never parsed.
  std::string_view text(object->data(), object->size());
  CommitLinks links;
  bool has_tree = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    if (line.empty()) break;  // the message follows
    std::string_view hex;
    if (line.starts_with("tree ")) hex = line.substr(5);
    if (line.starts_with("parent ")) hex = line.substr(7);
    // Other header lines leave hex empty, and a tree or parent value that is not a full hex id is
    // ignored.
    if (hex.size() == GIT_OID_HEXSZ) {
      git_oid parsed;
      if (git_oid_fromstrn(&parsed, hex.data(), hex.size()) != 0)
        return libgit2_error(GIT_ERROR, "commit " + std::string(git_oid_tostr_s(&id)));
      if (line.starts_with("tree ")) {
        links.tree = parsed;
        has_tree = true;
      } else {
        links.parents.push_back(parsed);
      }
    }
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  // A commit with no tree line is rejected; one with no parents is a root and passes.
  if (!has_tree) return Error("commit " + std::string(git_oid_tostr_s(&id)) + " is corrupt");
  return links;
}

}  // namespace

Result<PushObjects> list_push_objects(git_repository* repo, const std::vector<git_oid>& tips,
                                      const std::vector<git_oid>& remote_has) {
  PushObjects out;
  OidSet seen;
  git_revwalk* walk_raw = nullptr;
  if (const int rc = git_revwalk_new(&walk_raw, repo); rc < 0) return libgit2_error(rc);
  RevwalkPtr walk(walk_raw);
  // Order is irrelevant because every commit is only collected.
  git_revwalk_sorting(walk.get(), GIT_SORT_NONE);
  // The commits the remote has and this repository knows.
  OidSet hidden;
  // Ids the remote has that this repository lacks are skipped; tags among them are peeled to their
  // commit so the walk can hide it.
  for (const git_oid& id : remote_has) {
    git_object* raw = nullptr;
    if (git_object_lookup(&raw, repo, &id, GIT_OBJECT_ANY) != 0) {
      git_error_clear();
      continue;
    }
    ObjectPtr object(raw);
    git_object* peeled_raw = nullptr;
    if (git_object_peel(&peeled_raw, object.get(), GIT_OBJECT_COMMIT) != 0) {
      git_error_clear();
      continue;
    }
    ObjectPtr peeled(peeled_raw);
    if (!hidden.insert(*git_object_id(peeled.get())).second) continue;
    if (const int rc = git_revwalk_hide(walk.get(), git_object_id(peeled.get())); rc < 0)
      return libgit2_error(rc);
  }
  // The tips: annotated tags go with what they point at.
  std::vector<git_oid> loose_trees;
  bool any_commit = false;
  for (const git_oid& tip : tips) {
    git_oid id = tip;
    // Tag chains are followed up to 64 deep, and each tag object met is sent along with its final
    // target; a longer chain adds only its first 64 tags.
    for (int depth = 0; depth < 64; ++depth) {
      git_object* raw = nullptr;
      if (const int rc = git_object_lookup(&raw, repo, &id, GIT_OBJECT_ANY); rc < 0)
        return libgit2_error(rc);
      ObjectPtr object(raw);
      const git_object_t type = git_object_type(object.get());
      if (type == GIT_OBJECT_COMMIT) {
        if (const int rc = git_revwalk_push(walk.get(), &id); rc < 0) return libgit2_error(rc);
        any_commit = true;
        break;
      }
      if (type == GIT_OBJECT_TAG) {
        if (seen.insert(id).second) out.send.push_back(id);
        id = *git_tag_target_id(reinterpret_cast<git_tag*>(object.get()));
        continue;
      }
      // Trees named directly are walked later, once the boundary is known; blobs are sent as they
      // are.
      if (type == GIT_OBJECT_TREE) {
        loose_trees.push_back(id);
      } else if (seen.insert(id).second) {
        out.send.push_back(id);
      }
      break;
    }
  }
  std::vector<git_oid> commits;
  OidSet sent_commits;
  if (any_commit) {
    git_oid id;
    int rc = 0;
    // The walk yields the commits reachable from the tips and from no hidden commit.
    while ((rc = git_revwalk_next(&id, walk.get())) == 0) {
      commits.push_back(id);
      sent_commits.insert(id);
    }
    // GIT_ITEROVER is the walk's normal end; any other code is a failure.
    if (rc != GIT_ITEROVER) return libgit2_error(rc);
  }
  // The boundary: trees and blobs of the hidden parents of the commits sent
  // are on the remote already (git's "edges").
  const char* common = git_repository_commondir(repo);
  if (common == nullptr) return Error("repository has no object database");
  out.source = std::make_shared<PushPackSource>();
  out.source->packs = load_packs(repo);
  // The reader uses the same loaded packs the plan will reuse.
  ObjectReader odb((std::filesystem::path(common) / "objects").string(), out.source->packs);
  std::vector<git_oid> commit_trees;
  commit_trees.reserve(commits.size());
  OidSet edges;
  for (const git_oid& id : commits) {
    auto links = commit_links(odb, id);
    if (!links.ok()) return std::move(links).error();
    commit_trees.push_back(links->tree);
    // Every parent not sent is one the remote has (the walk stopped there).
    for (const git_oid& parent : links->parents) {
      // Only parents outside the walk become edges, so each boundary commit's tree is walked once.
      if (sent_commits.count(parent) == 0) edges.insert(parent);
    }
  }
  OidSet held;
  for (const git_oid& edge : edges) {
    auto links = commit_links(odb, edge);
    if (!links.ok()) {
      // A parent that cannot be read adds nothing to the boundary, so more is sent.
      git_error_clear();  // beyond a shallow boundary
      continue;
    }
    // Edge trees go into held and remote_holds, not send; remote_holds later lets a thin pack
    // delta against them.
    GC_TRY(walk_tree(odb, links->tree, held, &out.remote_holds));
  }
  // Merging held into seen stops the walks below from sending anything the boundary reaches.
  seen.insert(held.begin(), held.end());
  // Send order: tags and directly named blobs, then commits, then the commits' trees and blobs,
  // then those of directly named trees.
  for (const git_oid& id : commits) out.send.push_back(id);
  for (const git_oid& tree : commit_trees) GC_TRY(walk_tree(odb, tree, seen, &out.send));
  for (const git_oid& tree : loose_trees) GC_TRY(walk_tree(odb, tree, seen, &out.send));
  return out;
}

Result<PushPackPlan> plan_push_pack(git_repository* repo, const PushObjects& objects,
                                    const PushPackOptions& options) {
  PushPackPlan plan;
  std::shared_ptr<PushPackSource> source = objects.source;
  // A listing without a source has its packs loaded here.
  if (!source) {
    source = std::make_shared<PushPackSource>();
    source->packs = load_packs(repo);
  }
  git_odb* odb_raw = nullptr;
  if (const int rc = git_repository_odb(&odb_raw, repo); rc < 0) return libgit2_error(rc);
  OdbPtr odb(odb_raw);

  // Where each object is stored: the first pack holding it.
  struct Location {
    std::uint32_t pack;
    std::uint32_t pos;
    std::uint64_t offset;
  };
  OidMap<Location> located;
  located.reserve(objects.send.size());
  std::vector<git_oid> loose;
  for (const git_oid& id : objects.send) {
    bool found = false;
    // Packs are searched in load order, and the first one holding the id with a readable offset
    // wins.
    for (std::uint32_t p = 0; p < source->packs.size() && !found; ++p) {
      if (const auto pos = source->packs[p].find(id)) {
        if (const auto offset = source->packs[p].offset_at(*pos)) {
          located.emplace(id, Location{p, *pos, *offset});
          found = true;
        }
      }
    }
    // Objects found in no pack are compressed whole from the object database.
    if (!found) loose.push_back(id);
  }
  const OidSet loose_set(loose.begin(), loose.end());
  const OidSet remote_holds(objects.remote_holds.begin(), objects.remote_holds.end());

  // Stored entries in pack and offset order: an OFS_DELTA base always comes
  // before its delta.
  std::vector<std::pair<git_oid, Location>> stored(located.begin(), located.end());
  // Sorting by pack and offset reads each pack forwards and puts each offset delta after its base
  // in the same pack.
  std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) {
    return a.second.pack != b.second.pack ? a.second.pack < b.second.pack
                                          : a.second.offset < b.second.offset;
  });
  // Each pack's offsets are sorted before the entry ends and base positions are looked up by
  // offset below.
  for (PackFile& pack : source->packs) {
    if (!pack.sort_offsets()) return Error("pack index " + pack.name + " is corrupt");
  }

  OidMap<std::size_t> entry_of;  // stored entries by id, for OFS_DELTA bases
  // 12 bytes of pack header come first, so the first entry starts at 12.
  std::uint64_t out_offset = 12;
  // out_offsets[i] is where entry i starts in the output, parallel to plan.entries.
  std::vector<std::uint64_t> out_offsets;
  // A whole entry keeps its compressed bytes in plan.wholes and refers to them by index.
  const auto add_whole = [&](const git_oid& id) -> Status {
    auto bytes = whole_entry(odb.get(), id);
    if (!bytes.ok()) return std::move(bytes).error();
    PushPackEntry e;
    e.kind = PushEntryKind::Whole;
    e.whole = static_cast<std::uint32_t>(plan.wholes.size());
    out_offsets.push_back(out_offset);
    out_offset += bytes->size();
    plan.wholes.push_back(std::move(bytes.value()));
    plan.entries.push_back(std::move(e));
    return {};
  };
  for (const auto& [id, at] : stored) {
    const PackFile& pack = source->packs[at.pack];
    const auto header = read_stored_header(pack, at.offset);
    if (!header) return Error("pack " + pack.name + " has a corrupt entry");
    PushPackEntry e;
    e.pack = at.pack;
    e.offset = at.offset;
    e.data_offset = at.offset + header->length;
    e.end = pack.end_of(at.offset);
    // The entry's CRC from the pack index, checked when the entry is streamed.
    e.crc = be32(pack.crcs + 4 * static_cast<std::size_t>(at.pos));
    // An entry with no data after its header counts as corrupt.
    if (e.end <= e.data_offset) return Error("pack " + pack.name + " has a corrupt entry");
    bool whole = false;
    if (header->type == PACK_OFS_DELTA || header->type == PACK_REF_DELTA) {
      git_oid base = header->base_id;
      // An offset delta names its base by offset; the base's id comes from the pack's id table at
      // that position.
      if (header->type == PACK_OFS_DELTA) {
        const auto pos = pack.position_of(header->base_offset);
        if (!pos) return Error("pack " + pack.name + " has a corrupt entry");
        git_oid_fromraw(&base, pack.oids + OID_SIZE * *pos);
      }
      const auto base_entry = entry_of.find(base);
      const auto base_located = located.find(base);
      // The offset form is kept only if the base is already in the output (so earlier), sits in
      // the same pack at exactly the referenced offset, and offset deltas are accepted. The
      // distance is measured in the output: a delta written at 5000 with its base at 1200 gets
      // 3800.
      if (base_entry != entry_of.end() && base_located != located.end() && options.ofs_delta &&
          header->type == PACK_OFS_DELTA && base_located->second.pack == at.pack &&
          base_located->second.offset == header->base_offset) {
        e.kind = PushEntryKind::OfsDelta;
        e.header = entry_header(PACK_OFS_DELTA, header->size) +
                   ofs_encoding(out_offset - out_offsets[base_entry->second]);
      } else if (base_located != located.end() || loose_set.count(base) != 0 ||
                 (options.thin && remote_holds.count(base) != 0)) {
        // Otherwise the delta names its base by id, which needs the base to be sent too or, for a
        // thin pack, held by the remote.
        e.kind = PushEntryKind::RefDelta;
        e.header = entry_header(PACK_REF_DELTA, header->size) +
                   std::string(reinterpret_cast<const char*>(base.id), OID_SIZE);
      } else {
        // With no base the receiver can have, the object is sent whole.
        whole = true;
      }
      ++plan.reused_deltas;
    }
    if (whole) {
      // The increment above is undone, because this delta is not reused.
      --plan.reused_deltas;
      // The recorded index is that of the whole entry appended next, so a later offset delta can
      // still point back to it.
      entry_of.emplace(id, plan.entries.size());
      GC_TRY(add_whole(id));
      continue;
    }
    entry_of.emplace(id, plan.entries.size());
    out_offsets.push_back(out_offset);
    // An entry left as Copy keeps its stored header (data_offset - offset bytes); a rewritten one
    // uses its new header; both add the stored data.
    out_offset += (e.kind == PushEntryKind::Copy ? e.data_offset - e.offset : e.header.size()) +
                  (e.end - e.data_offset);
    plan.entries.push_back(std::move(e));
  }
  // Loose objects come last, after all reused entries.
  for (const git_oid& id : loose) GC_TRY(add_whole(id));
  // Adds the 20-byte SHA-1 trailer.
  plan.size = out_offset + OID_SIZE;
  // The plan keeps the source, so the packs stay loaded while a reader streams from them.
  plan.source = std::move(source);
  return plan;
}

struct PushPackReader::State {
  // Created on the first fill, including the first fill after a rewind.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha{nullptr, EVP_MD_CTX_free};
  enum class Stage : std::uint8_t { Head = 0, Entries = 1, Trailer = 2, Done = 3 };
  Stage stage = Stage::Head;
  std::size_t entry = 0;  // the entry being produced
  // Stored entries begin after the 12-byte pack header, so 0 is never a real position and can mean
  // "not begun".
  std::uint64_t at = 0;   // where in its stored bytes (0: not started)
  // Running CRC over the current stored entry's bytes.
  uLong crc = 0;
  std::uint64_t produced = 0;  // bytes produced so far
  std::string pending;         // produced, not yet read
  std::size_t pending_at = 0;
  std::vector<unsigned char> buffer;
};

PushPackReader::PushPackReader(const PushPackPlan& plan, Progress written)
    : plan_(plan), written_(std::move(written)), state_(std::make_unique<State>()) {}

PushPackReader::~PushPackReader() = default;

// Discarding the state restarts production at the pack header with a fresh checksum.
Status PushPackReader::rewind() {
  state_ = std::make_unique<State>();
  return {};
}

// Produces the next piece of the pack into `pending`.
Status PushPackReader::fill() {
  State& s = *state_;
  if (!s.sha) {
    s.sha.reset(EVP_MD_CTX_new());
    if (!s.sha || EVP_DigestInit_ex(s.sha.get(), EVP_sha1(), nullptr) != 1)
      return Error("cannot compute the pack's checksum");
  }
  s.pending.clear();
  s.pending_at = 0;
  switch (s.stage) {
    case State::Stage::Head: {
      const auto count = static_cast<std::uint32_t>(plan_.entries.size());
      // "PACK", version 2, then the entry count as four big-endian bytes.
      const char head[12] = {'P',
                             'A',
                             'C',
                             'K',
                             0,
                             0,
                             0,
                             2,
                             static_cast<char>(count >> 24),
                             static_cast<char>(count >> 16),
                             static_cast<char>(count >> 8),
                             static_cast<char>(count)};
      s.pending.assign(head, sizeof head);
      s.stage = State::Stage::Entries;
      break;
    }
    case State::Stage::Entries:
      // Entries are gathered until about 1 MiB is pending; a whole entry is appended in one piece,
      // so a piece can exceed that.
      while (s.pending.size() < CHUNK && s.entry < plan_.entries.size()) {
        const PushPackEntry& e = plan_.entries[s.entry];
        if (e.kind == PushEntryKind::Whole) {
          s.pending += plan_.wholes[e.whole];
          ++s.entry;
          continue;
        }
        const PackFile& pack = plan_.source->packs[e.pack];
        // On starting a stored entry, the CRC restarts and a rewritten entry's new header goes out
        // first.
        if (s.at == 0) {
          s.at = e.offset;
          s.crc = crc32(0L, Z_NULL, 0);
          if (e.kind != PushEntryKind::Copy) s.pending += e.header;
        }
        // At most 1 MiB is read per step; a longer entry continues in later steps or fills,
        // because s.at and s.entry persist.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, e.end - s.at));
        s.buffer.resize(CHUNK);
        if (!read_at(pack.pack->get(), s.at, s.buffer.data(), n))
          return Error("cannot read pack " + pack.name);
        // The CRC covers the stored bytes, original header included, to match the index even when
        // that header is not sent.
        s.crc = crc32(s.crc, s.buffer.data(), static_cast<uInt>(n));
        // A rewritten entry leaves out its stored header.
        const std::size_t skip =
            e.kind == PushEntryKind::Copy || s.at >= e.data_offset
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(n, e.data_offset - s.at));
        // A rewritten delta drops the bytes before data_offset. For example, with the entry at
        // 1000 and data at 1003, the first read skips 3 bytes.
        s.pending.append(reinterpret_cast<const char*>(s.buffer.data()) + skip, n - skip);
        s.at += n;
        if (s.at == e.end) {
          // A mismatch stops the stream before the entry's last bytes are sent.
          if (static_cast<std::uint32_t>(s.crc) != e.crc)
            return Error("pack " + pack.name + " has a corrupt entry (CRC mismatch)");
          s.at = 0;
          ++s.entry;
        }
      }
      // The trailer follows only once every entry is finished and none is half-sent.
      if (s.entry == plan_.entries.size() && s.at == 0) s.stage = State::Stage::Trailer;
      break;
    case State::Stage::Trailer: {
      // The trailer returns before the update below, so the digest covers everything produced
      // before it but not itself.
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      if (EVP_DigestFinal_ex(s.sha.get(), digest, &length) != 1 || length != OID_SIZE)
        return Error("cannot compute the pack's checksum");
      s.pending.assign(reinterpret_cast<const char*>(digest), length);
      s.produced += length;
      s.stage = State::Stage::Done;
      return {};
    }
    case State::Stage::Done:
      return {};
  }
  // Each piece except the trailer is hashed as produced, and progress reports the entry reached
  // and the bytes produced so far.
  EVP_DigestUpdate(s.sha.get(), s.pending.data(), s.pending.size());
  s.produced += s.pending.size();
  if (written_) GC_TRY(written_(static_cast<std::uint32_t>(s.entry), s.produced));
  return {};
}

Result<std::size_t> PushPackReader::read(char* buffer, std::size_t size) {
  State& s = *state_;
  // A fill can produce nothing, so filling repeats until bytes are pending. A plan with no entries
  // gives 12 header bytes, an empty entries step, then the 20-byte trailer.
  while (s.pending_at == s.pending.size()) {
    if (s.stage == State::Stage::Done) return std::size_t{0};
    GC_TRY(fill());
  }
  // At most what the caller asked for is copied; the rest stays pending for the next read.
  const std::size_t n = std::min(size, s.pending.size() - s.pending_at);
  std::memcpy(buffer, s.pending.data() + s.pending_at, n);
  s.pending_at += n;
  return n;
}

Status write_push_pack(const PushPackPlan& plan,
                       const std::function<Status(std::string_view)>& sink,
                       const std::function<Status(std::uint32_t)>& written) {
  // Adapts progress to report only the entry count, dropping the byte total.
  PushPackReader reader(plan, [&](std::uint32_t entries, std::uint64_t) -> Status {
    return written ? written(entries) : Status{};
  });
  std::vector<char> buffer(CHUNK);
  for (;;) {
    auto got = reader.read(buffer.data(), buffer.size());
    if (!got.ok()) return std::move(got).error();
    // A zero-byte read marks the end of the pack.
    if (*got == 0) return {};
    GC_TRY(sink(std::string_view(buffer.data(), *got)));
  }
}

}  // namespace gitclient
