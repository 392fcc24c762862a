// The pack a push sends, written from what the repository already holds:
// objects stored in its pack files go out as their stored bytes (compressed
// data and, where the base goes too or the remote has it, delta) instead of
// being inflated, searched for deltas and deflated again; only loose objects
// are compressed afresh. The pack's size is known before its first byte and
// its bytes are streamed in bounded pieces with the trailing SHA-1 computed
// on the way.
#pragma once

#include <git2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace gitclient {

// What the receiving side accepts (its advertised capabilities).
struct PushPackOptions {
  // Deltas naming their base by its distance in the pack ("ofs-delta");
  // without it by the base's id.
  bool ofs_delta = true;
  // Deltas whose base the remote has and the pack lacks (a thin pack, which
  // git receive-pack completes); refused by a server advertising "no-thin".
  bool thin = true;
};

// Where a stored entry comes from and how it goes out.
enum class PushEntryKind : std::uint8_t {
  Copy = 0,      // the stored entry as it is (a whole object)
  OfsDelta = 1,  // the stored delta, its base's distance rewritten
  RefDelta = 2,  // the stored delta naming its base by id
  Whole = 3,     // the object compressed afresh (loose, or its base is not available)
};

struct PushPackEntry {
  PushEntryKind kind = PushEntryKind::Copy;
  std::uint32_t pack = 0;         // the source pack file (Copy, OfsDelta, RefDelta)
  std::uint64_t offset = 0;       // where the stored entry starts
  std::uint64_t data_offset = 0;  // where its compressed data starts
  std::uint64_t end = 0;          // where it ends
  std::uint32_t crc = 0;          // the CRC-32 of the stored entry, from the index
  std::string header;             // the header written instead (not for Copy)
  std::uint32_t whole = 0;        // index into PushPackPlan::wholes (Whole)
};

struct PushPackSource;  // the pack files read from

struct PushPackPlan {
  std::vector<PushPackEntry> entries;      // in the order written
  std::vector<std::string> wholes;         // header and compressed data of Whole entries
  std::shared_ptr<PushPackSource> source;  // open pack files
  std::uint64_t size = 0;                  // bytes of the whole pack, trailer included
  std::uint32_t reused_deltas = 0;         // entries sent as stored deltas
};

// The objects reachable from `tips` (commits, annotated tags, trees, blobs)
// and not from the commits in `remote_has` that this repository holds, as
// git push chooses them; the trees and blobs of the boundary commits count
// as held by the remote (bases of a thin pack).
struct PushObjects {
  std::vector<git_oid> send;
  std::vector<git_oid> remote_holds;
  std::shared_ptr<PushPackSource> source;  // the pack files the walk read
};
Result<PushObjects> list_push_objects(git_repository* repo, const std::vector<git_oid>& tips,
                                      const std::vector<git_oid>& remote_has);

// Lays out the pack of `objects`.
Result<PushPackPlan> plan_push_pack(git_repository* repo, const PushObjects& objects,
                                    const PushPackOptions& options);

// The pack's bytes in order, read piece by piece (bounded memory whatever
// the pack's size), from the start again after rewind(). `written`, when
// set, gets the count of entries and bytes produced so far after each piece
// (at most 1 MiB); its failure stops the reading. A stored entry whose bytes
// no longer match its index's CRC-32 fails the read.
class PushPackReader {
 public:
  using Progress = std::function<Status(std::uint32_t entries, std::uint64_t bytes)>;
  PushPackReader(const PushPackPlan& plan, Progress written = {});
  ~PushPackReader();
  PushPackReader(const PushPackReader&) = delete;
  PushPackReader& operator=(const PushPackReader&) = delete;

  // At most `size` bytes; 0 at the end of the pack.
  Result<std::size_t> read(char* buffer, std::size_t size);
  Status rewind();

 private:
  Status fill();
  struct State;
  const PushPackPlan& plan_;
  Progress written_;
  std::unique_ptr<State> state_;
};

// Writes the pack: `sink` gets every byte, in pieces of at most 1 MiB, and
// `written` (when set) the count of entries written so far after each piece;
// a failing sink or a failing `written` stops the writing with its error.
// A stored entry whose bytes no longer match its index's CRC-32 stops it too.
Status write_push_pack(const PushPackPlan& plan,
                       const std::function<Status(std::string_view)>& sink,
                       const std::function<Status(std::uint32_t written)>& written = {});

}  // namespace gitclient
