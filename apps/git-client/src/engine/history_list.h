// The whole history as the list shows it, loaded in pages: compact rows (ids
// as their 20 bytes, texts in one buffer, authors interned) and the lane
// graph, laid out incrementally so that it continues across pages. No
// libgit2 types here: the views include this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/graph_layout.h"
#include "engine/relative_age.h"
#include "engine/snapshot.h"

namespace gitclient {

// Rows the list asks for at a time once the first page is shown.
inline constexpr std::size_t HISTORY_PAGE = 2000;
// Rows between two records of the links crossing a row (for drawing any
// slice of a long history without reading it all).
inline constexpr std::size_t HISTORY_CHECKPOINT = 64;

struct ObjectId {
  std::array<uint8_t, 20> bytes{};
  friend bool operator==(const ObjectId&, const ObjectId&) = default;
};

struct ObjectIdHash {
  std::size_t operator()(const ObjectId& id) const;
};

std::string object_id_hex(const ObjectId& id);
// Nothing unless `hex` is 40 hexadecimal digits.
std::optional<ObjectId> object_id_from_hex(std::string_view hex);

struct HistoryAuthor {
  std::string name;
  std::string email;
  friend bool operator==(const HistoryAuthor&, const HistoryAuthor&) = default;
};

// One commit of the list: 64 bytes besides its texts and parent ids.
struct HistoryRow {
  ObjectId id;
  uint32_t author = 0;  // index into HistoryList::authors
  int64_t time = 0;     // committer time, seconds since the epoch
  uint64_t text = 0;    // offset of the summary in HistoryList::text; the body follows it
  uint32_t summary_length = 0;
  uint32_t body_length = 0;
  uint32_t parents = 0;  // offset of the first parent in HistoryList::parent_ids
  uint16_t parent_count = 0;
  uint16_t lane = 0;
  bool shallow_boundary = false;
  friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// A parent link still waiting for its parent's row.
inline constexpr uint32_t PENDING_PARENT = UINT32_MAX;

struct HistoryEdge {
  uint32_t row = 0;
  uint32_t parent_row = PENDING_PARENT;
  uint16_t from_lane = 0;
  uint16_t to_lane = 0;
  friend bool operator==(const HistoryEdge&, const HistoryEdge&) = default;
};

// What one page adds to the list. Offsets and indexes in it are already
// those of the whole list.
struct HistoryPage {
  std::vector<HistoryRow> rows;
  std::string text;
  std::vector<ObjectId> parent_ids;
  std::vector<HistoryAuthor> new_authors;
  std::vector<std::pair<uint32_t, std::vector<RefLabel>>> refs;  // by row
  std::vector<HistoryEdge> edges;                                // by child row
  std::vector<std::pair<uint32_t, uint32_t>> resolved;           // edge index, parent row
  // Per checkpoint row in the page: the links crossing it (edge indexes).
  std::vector<std::vector<uint32_t>> crossings;
  std::size_t width = 0;  // lanes open so far
  bool last = false;      // the walk has ended
};

struct HistoryList {
  std::vector<HistoryRow> rows;
  std::string text;
  std::vector<ObjectId> parent_ids;
  std::vector<HistoryAuthor> authors;
  std::unordered_map<uint32_t, std::vector<RefLabel>> refs;
  std::vector<HistoryEdge> edges;
  // The links crossing every HISTORY_CHECKPOINT-th row: crossing_start[k]
  // to crossing_start[k + 1] in `crossing`.
  std::vector<uint32_t> crossing;
  std::vector<uint32_t> crossing_start;
  std::size_t width = 0;
  int64_t now_seconds = 0;  // the relative dates are measured to this time
  bool complete = false;    // the last commit is loaded
  // The words of the relative dates in the user's language; English without.
  RelativeDateFormatPtr date_format;

  std::size_t size() const { return rows.size(); }
  friend bool operator==(const HistoryList&, const HistoryList&) = default;
};

// What the list needs of one commit.
struct CommitFacts {
  ObjectId id;
  std::string_view summary;
  std::string_view body;
  std::string_view author_name;
  std::string_view author_email;
  int64_t time = 0;
  std::vector<ObjectId> parents;
  std::vector<RefLabel> refs;
  bool shallow_boundary = false;
};

// Turns commits in history order into pages, keeping the lanes open at the
// page boundary so that the graph goes on in the next page as if it had been
// laid out in one.
class HistoryBuilder {
 public:
  void add(const CommitFacts& commit);
  // The commits added since the last call.
  HistoryPage take_page(bool last);
  std::size_t rows() const { return rows_; }

 private:
  struct Lane {
    ObjectId waiting_for;
    bool open = false;
    std::vector<uint32_t> edges;  // links waiting for `waiting_for`
  };
  std::size_t lane_waiting_for(const ObjectId& id) const;
  std::size_t free_lane();

  HistoryPage page_;
  std::vector<Lane> lanes_;
  std::unordered_map<std::string, uint32_t> author_index_;
  std::size_t rows_ = 0;
  uint64_t text_size_ = 0;
  uint32_t parent_ids_ = 0;
  uint32_t edges_ = 0;
  std::size_t width_ = 0;
};

// Adds `page` at the end of `list`.
void append_page(HistoryList& list, HistoryPage&& page);

// Row `row` as the views read a commit (files empty).
CommitInfo history_commit(const HistoryList& list, std::size_t row);

// A list built from rows already read (the snapshot's first page), with the
// builder that goes on after them.
HistoryList history_from_commits(const std::vector<CommitInfo>& commits, int64_t now_seconds,
                                 HistoryBuilder& builder);

// The links to draw for rows `first` to `last` (inclusive): every link that
// starts, ends or passes there. A link whose parent is not loaded yet has
// parent_row equal to the row count.
std::vector<GraphEdge> history_edges_between(const HistoryList& list, std::size_t first,
                                             std::size_t last);

// Bytes the list holds besides the commits' texts (summaries, bodies, author
// names and reference labels).
std::size_t history_bytes_beyond_text(const HistoryList& list);

// The row of `id`, when loaded.
std::optional<std::size_t> history_row_of(const HistoryList& list, std::string_view id);

}  // namespace gitclient
