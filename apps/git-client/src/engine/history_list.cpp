// Paged history rows and their incremental lane layout. The lanes follow
// layout_graph's rules, except that a lane waits for a commit by id rather
// than by row, so that a parent not loaded yet keeps its lane across a page
// boundary.
#include "engine/history_list.h"

#include <algorithm>
#include <cstring>

namespace gitclient {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint16_t lane_number(std::size_t lane) {
  return static_cast<uint16_t>(std::min<std::size_t>(lane, UINT16_MAX));
}

}  // namespace

std::size_t ObjectIdHash::operator()(const ObjectId& id) const {
  std::size_t h = 0;
  std::memcpy(&h, id.bytes.data(), sizeof h);  // object ids are uniformly distributed
  return h;
}

std::string object_id_hex(const ObjectId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(40, '0');
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    out[2 * i] = kDigits[id.bytes[i] >> 4];
    out[2 * i + 1] = kDigits[id.bytes[i] & 0xf];
  }
  return out;
}

std::optional<ObjectId> object_id_from_hex(std::string_view hex) {
  if (hex.size() != 40) return std::nullopt;
  ObjectId id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    const int hi = hex_digit(hex[2 * i]);
    const int lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return id;
}

std::size_t HistoryBuilder::lane_waiting_for(const ObjectId& id) const {
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    if (lanes_[i].open && lanes_[i].waiting_for == id) return i;
  }
  return kNone;
}

std::size_t HistoryBuilder::free_lane() {
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    if (!lanes_[i].open) return i;
  }
  lanes_.emplace_back();
  return lanes_.size() - 1;
}

void HistoryBuilder::add(const CommitFacts& c) {
  const auto row_index = static_cast<uint32_t>(rows_);
  if (rows_ % HISTORY_CHECKPOINT == 0) {
    std::vector<uint32_t> crossing;
    for (const Lane& lane : lanes_) {
      if (lane.open) crossing.insert(crossing.end(), lane.edges.begin(), lane.edges.end());
    }
    page_.crossings.push_back(std::move(crossing));
  }

  HistoryRow row;
  row.id = c.id;
  row.time = c.time;
  row.shallow_boundary = c.shallow_boundary;
  row.text = text_size_;
  row.summary_length = static_cast<uint32_t>(c.summary.size());
  row.body_length = static_cast<uint32_t>(c.body.size());
  page_.text.append(c.summary);
  page_.text.append(c.body);
  text_size_ += c.summary.size() + c.body.size();

  std::string author_key;
  author_key.reserve(c.author_name.size() + c.author_email.size() + 1);
  author_key.append(c.author_name).push_back('\0');
  author_key.append(c.author_email);
  const auto [it, inserted] =
      author_index_.try_emplace(std::move(author_key), static_cast<uint32_t>(author_index_.size()));
  if (inserted)
    page_.new_authors.push_back({std::string(c.author_name), std::string(c.author_email)});
  row.author = it->second;

  row.parents = parent_ids_;
  row.parent_count = static_cast<uint16_t>(std::min<std::size_t>(c.parents.size(), UINT16_MAX));
  page_.parent_ids.insert(page_.parent_ids.end(), c.parents.begin(),
                          c.parents.begin() + row.parent_count);
  parent_ids_ += row.parent_count;
  if (!c.refs.empty()) page_.refs.emplace_back(row_index, c.refs);

  // The commit's lane: the one waiting for it, else the first free one. The
  // links waiting for it end here.
  std::size_t g = lane_waiting_for(c.id);
  if (g == kNone) g = free_lane();
  for (uint32_t e : lanes_[g].edges) page_.resolved.emplace_back(e, row_index);
  lanes_[g].edges.clear();
  lanes_[g].open = false;
  row.lane = lane_number(g);

  for (std::size_t k = 0; k < row.parent_count; ++k) {
    const ObjectId& parent = c.parents[k];
    std::size_t f = lane_waiting_for(parent);
    if (f == kNone) {
      f = k == 0 ? g : free_lane();
      lanes_[f].waiting_for = parent;
      lanes_[f].open = true;
    }
    lanes_[f].edges.push_back(edges_);
    page_.edges.push_back(HistoryEdge{row_index, PENDING_PARENT, row.lane, lane_number(f)});
    ++edges_;
  }
  width_ = std::max(width_, lanes_.size());
  page_.rows.push_back(row);
  ++rows_;
}

HistoryPage HistoryBuilder::take_page(bool last) {
  HistoryPage out = std::move(page_);
  page_ = HistoryPage{};
  out.width = std::max<std::size_t>(width_, 1);
  out.last = last;
  return out;
}

void append_page(HistoryList& list, HistoryPage&& page) {
  list.rows.insert(list.rows.end(), page.rows.begin(), page.rows.end());
  list.text += page.text;
  list.parent_ids.insert(list.parent_ids.end(), page.parent_ids.begin(), page.parent_ids.end());
  for (HistoryAuthor& a : page.new_authors) list.authors.push_back(std::move(a));
  for (auto& [row, labels] : page.refs) list.refs[row] = std::move(labels);
  list.edges.insert(list.edges.end(), page.edges.begin(), page.edges.end());
  for (const auto& [edge, row] : page.resolved) {
    if (edge < list.edges.size()) list.edges[edge].parent_row = row;
  }
  for (const std::vector<uint32_t>& crossing : page.crossings) {
    list.crossing_start.push_back(static_cast<uint32_t>(list.crossing.size()));
    list.crossing.insert(list.crossing.end(), crossing.begin(), crossing.end());
  }
  list.width = std::max(list.width, page.width);
  list.complete = page.last;
}

CommitInfo history_commit(const HistoryList& list, std::size_t index) {
  CommitInfo c;
  if (index >= list.rows.size()) return c;
  const HistoryRow& row = list.rows[index];
  c.id = object_id_hex(row.id);
  c.summary = list.text.substr(row.text, row.summary_length);
  c.body = list.text.substr(row.text + row.summary_length, row.body_length);
  if (row.author < list.authors.size()) {
    c.author_name = list.authors[row.author].name;
    c.author_email = list.authors[row.author].email;
  }
  c.time = row.time;
  c.relative_date = list.date_format ? list.date_format->text(row.time, list.now_seconds)
                                     : relative_time(row.time, list.now_seconds);
  c.parents.reserve(row.parent_count);
  for (std::size_t k = 0; k < row.parent_count; ++k)
    c.parents.push_back(object_id_hex(list.parent_ids[row.parents + k]));
  if (const auto it = list.refs.find(static_cast<uint32_t>(index)); it != list.refs.end())
    c.refs = it->second;
  c.lane = row.lane;
  c.shallow_boundary = row.shallow_boundary;
  return c;
}

HistoryList history_from_commits(const std::vector<CommitInfo>& commits, int64_t now_seconds,
                                 HistoryBuilder& builder) {
  HistoryList list;
  list.now_seconds = now_seconds;
  for (const CommitInfo& c : commits) {
    CommitFacts facts;
    facts.id = object_id_from_hex(c.id).value_or(ObjectId{});
    facts.summary = c.summary;
    facts.body = c.body;
    facts.author_name = c.author_name;
    facts.author_email = c.author_email;
    facts.time = c.time;
    for (const std::string& p : c.parents) {
      if (auto id = object_id_from_hex(p)) facts.parents.push_back(*id);
    }
    facts.refs = c.refs;
    facts.shallow_boundary = c.shallow_boundary;
    builder.add(facts);
  }
  append_page(list, builder.take_page(false));
  return list;
}

std::vector<GraphEdge> history_edges_between(const HistoryList& list, std::size_t first,
                                             std::size_t last) {
  std::vector<GraphEdge> out;
  const std::size_t count = list.rows.size();
  if (count == 0 || first >= count) return out;
  last = std::min(last, count - 1);
  const auto add = [&](const HistoryEdge& e) {
    if (e.parent_row == PENDING_PARENT) {
      // A parent that never came (the walk has ended) has no link.
      if (list.complete) return;
    } else if (e.parent_row < first) {
      return;
    }
    const std::size_t parent = e.parent_row == PENDING_PARENT ? count : e.parent_row;
    out.push_back(GraphEdge{e.row, e.from_lane, parent, e.to_lane});
  };
  const std::size_t checkpoint = first / HISTORY_CHECKPOINT;
  std::size_t from_row = first;
  if (checkpoint < list.crossing_start.size()) {
    const std::size_t begin = list.crossing_start[checkpoint];
    const std::size_t end = checkpoint + 1 < list.crossing_start.size()
                                ? list.crossing_start[checkpoint + 1]
                                : list.crossing.size();
    for (std::size_t i = begin; i < end; ++i) add(list.edges[list.crossing[i]]);
    from_row = checkpoint * HISTORY_CHECKPOINT;
  }
  const auto start =
      std::lower_bound(list.edges.begin(), list.edges.end(), from_row,
                       [](const HistoryEdge& e, std::size_t row) { return e.row < row; });
  for (auto it = start; it != list.edges.end() && it->row <= last; ++it) add(*it);
  return out;
}

std::size_t history_bytes_beyond_text(const HistoryList& list) {
  std::size_t bytes = sizeof list;
  bytes += list.rows.capacity() * sizeof(HistoryRow);
  bytes += list.parent_ids.capacity() * sizeof(ObjectId);
  bytes += list.edges.capacity() * sizeof(HistoryEdge);
  bytes += (list.crossing.capacity() + list.crossing_start.capacity()) * sizeof(uint32_t);
  bytes += list.authors.capacity() * sizeof(HistoryAuthor);
  // Each reference entry: its node, bucket and vector, besides the labels' text.
  bytes += list.refs.bucket_count() * sizeof(void*);
  for (const auto& [row, labels] : list.refs) {
    bytes += sizeof(std::pair<const uint32_t, std::vector<RefLabel>>) + 2 * sizeof(void*);
    bytes += labels.capacity() * sizeof(RefLabel);
  }
  return bytes;
}

std::optional<std::size_t> history_row_of(const HistoryList& list, std::string_view id) {
  const std::optional<ObjectId> wanted = object_id_from_hex(id);
  if (!wanted) return std::nullopt;
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    if (list.rows[i].id == *wanted) return i;
  }
  return std::nullopt;
}

}  // namespace gitclient
