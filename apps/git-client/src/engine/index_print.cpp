#include "engine/index_print.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace gitclient {
namespace {

// What an entry records that a status shows: mode, object id, stage and
// assume-valid (flags), intent-to-add and skip-worktree (extended flags).
uint64_t entry_hash(const git_index_entry& e) {
  char bytes[4 + GIT_OID_RAWSZ + 2 + 2];
  const uint32_t mode = e.mode;
  const uint16_t flags =
      e.flags & static_cast<uint16_t>(GIT_INDEX_ENTRY_STAGEMASK | GIT_INDEX_ENTRY_VALID);
  const uint16_t extended = e.flags_extended & static_cast<uint16_t>(GIT_INDEX_ENTRY_INTENT_TO_ADD |
                                                                     GIT_INDEX_ENTRY_SKIP_WORKTREE);
  std::memcpy(bytes, &mode, 4);
  std::memcpy(bytes + 4, e.id.id, GIT_OID_RAWSZ);
  std::memcpy(bytes + 4 + GIT_OID_RAWSZ, &flags, 2);
  std::memcpy(bytes + 6 + GIT_OID_RAWSZ, &extended, 2);
  return std::hash<std::string_view>{}(std::string_view(bytes, sizeof bytes));
}

uint64_t path_hash(const git_index_entry& e) {
  // A path with several stages is one path; the stage is in the entry's hash.
  return std::hash<std::string_view>{}(e.path);
}

}  // namespace

IndexPrint print_index(git_index* index) {
  IndexPrint out;
  const std::size_t n = git_index_entrycount(index);
  out.entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e != nullptr) out.entries.emplace_back(path_hash(*e), entry_hash(*e));
  }
  return out;
}

std::optional<IndexChanges> index_changes(git_index* index, const IndexPrint& before) {
  IndexChanges out;
  out.print = print_index(index);
  // An entry added or gone shifts the others: only a full read shows what
  // that changes (an added path is a new file, a gone one a deletion).
  const auto& now = out.print.entries;
  if (now.size() != before.entries.size()) return std::nullopt;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i].first != before.entries[i].first) return std::nullopt;
    if (now[i].second == before.entries[i].second) continue;
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e == nullptr) return std::nullopt;
    if (out.paths.empty() || out.paths.back() != e->path) out.paths.emplace_back(e->path);
  }
  return out;
}

}  // namespace gitclient
