// Reading git's commit-graph files (format version 1, SHA-1): a header, a
// table of chunks, and the chunks OIDF (fan-out of the ids' first byte),
// OIDL (the sorted ids), CDAT (per commit: root tree, the first two parents'
// graph positions, generation and committer time), EDGE (the further parents
// of octopus merges) and BASE (the ids of the layers below, in a chain).
// Numbers are big-endian. A position counts the commits of every layer
// below first.
#include "engine/commit_graph.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "engine/oid_table.h"
#include "support/mapped_file.h"

namespace gitclient {
namespace {

constexpr std::size_t kHash = 20;
constexpr std::size_t kHeader = 8;
constexpr std::size_t kTableEntry = 12;
constexpr std::size_t kCommitData = kHash + 16;
constexpr uint32_t kNoParent = 0x70000000;
constexpr uint32_t kOctopus = 0x80000000;
constexpr uint32_t kLastEdge = 0x80000000;
constexpr uint32_t kLargeOffset = 0x80000000;

constexpr uint32_t chunk_id(const char (&name)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

uint64_t be64(const uint8_t* p) {
  return static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4);
}

}  // namespace

struct CommitGraph::Layer {
  MappedFile file;     // mapped for as long as the graph is open
  uint32_t base = 0;   // commits in the layers below
  uint32_t count = 0;  // commits in this layer
  const uint8_t* fanout = nullptr;
  const uint8_t* ids = nullptr;
  const uint8_t* commits = nullptr;
  const uint8_t* edges = nullptr;
  std::size_t edge_count = 0;
  const uint8_t* bases = nullptr;  // ids of the layers below
  std::size_t base_layers = 0;
  const uint8_t* offsets = nullptr;  // GDA2, `count` of them when present
  const uint8_t* large_offsets = nullptr;
  std::size_t large_offset_count = 0;

  // Checks the header and chunk table; false when the file does not hold
  // together.
  bool parse() {
    const uint8_t* d = file.data();
    const std::size_t size = file.size();
    if (size < kHeader + kTableEntry + kHash) return false;
    if (std::memcmp(d, "CGPH", 4) != 0 || d[4] != 1 || d[5] != 1) return false;
    const std::size_t chunks = d[6];
    base_layers = d[7];
    const std::size_t table_end = kHeader + (chunks + 1) * kTableEntry;
    const std::size_t data_end = size - kHash;  // the checksum follows the chunks
    if (table_end > data_end) return false;
    std::size_t fanout_size = 0, ids_size = 0, commits_size = 0, edges_size = 0, bases_size = 0;
    std::size_t offsets_size = 0, large_size = 0;
    for (std::size_t i = 0; i < chunks; ++i) {
      const uint8_t* entry = d + kHeader + i * kTableEntry;
      const uint32_t id = be32(entry);
      const uint64_t begin = be64(entry + 4);
      const uint64_t end = be64(entry + kTableEntry + 4);
      if (begin < table_end || begin > end || end > data_end) return false;
      const uint8_t* at = d + begin;
      const auto length = static_cast<std::size_t>(end - begin);
      if (id == chunk_id("OIDF")) fanout = at, fanout_size = length;
      if (id == chunk_id("OIDL")) ids = at, ids_size = length;
      if (id == chunk_id("CDAT")) commits = at, commits_size = length;
      if (id == chunk_id("EDGE")) edges = at, edges_size = length;
      if (id == chunk_id("BASE")) bases = at, bases_size = length;
      if (id == chunk_id("GDA2")) offsets = at, offsets_size = length;
      if (id == chunk_id("GDO2")) large_offsets = at, large_size = length;
    }
    if (fanout == nullptr || ids == nullptr || commits == nullptr) return false;
    if (fanout_size != 256 * 4) return false;
    uint32_t previous = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      const uint32_t n = be32(fanout + 4 * b);
      if (n < previous) return false;
      previous = n;
    }
    count = previous;
    if (ids_size / kHash < count || commits_size / kCommitData < count) return false;
    edge_count = edges_size / 4;
    if (offsets != nullptr && offsets_size / 4 < count) offsets = nullptr;
    large_offset_count = large_size / 8;
    if (base_layers != 0 && (bases == nullptr || bases_size / kHash < base_layers)) return false;
    return true;
  }

  // The index of `id` in this layer.
  std::optional<uint32_t> index_of(const ObjectId& id) const {
    return find_in_fanout(fanout, ids, id.bytes.data());
  }
};

CommitGraph::~CommitGraph() = default;

std::unique_ptr<CommitGraph> CommitGraph::open(const std::string& objects_dir) {
  std::string dir = objects_dir;
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  std::unique_ptr<CommitGraph> graph(new CommitGraph());
  const auto add_layer = [&](const std::string& path) {
    auto layer = std::make_unique<Layer>();
    if (!layer->file.map(path) || !layer->parse()) return false;
    if (layer->base_layers != graph->layers_.size()) return false;
    // The layers below must be the ones named in this layer, in order.
    for (std::size_t i = 0; i < layer->base_layers; ++i) {
      const Layer& below = *graph->layers_[i];
      if (std::memcmp(layer->bases + i * kHash, below.file.data() + below.file.size() - kHash,
                      kHash) != 0)
        return false;
    }
    if (layer->count > UINT32_MAX - graph->total_) return false;
    layer->base = graph->total_;
    graph->total_ += layer->count;
    graph->layers_.push_back(std::move(layer));
    return true;
  };
  if (!add_layer(dir + "info/commit-graph")) {
    // A chain of layers: a prefix of them that holds together is used.
    std::ifstream chain(dir + "info/commit-graphs/commit-graph-chain");
    std::string line;
    while (std::getline(chain, line)) {
      if (line.size() != 2 * kHash ||
          line.find_first_not_of("0123456789abcdef") != std::string::npos)
        break;
      if (!add_layer(dir + "info/commit-graphs/graph-" + line + ".graph")) break;
    }
  }
  if (graph->layers_.empty()) return nullptr;
  // Corrected dates only when every layer has them, as git.
  graph->corrected_ = std::all_of(graph->layers_.begin(), graph->layers_.end(),
                                  [](const auto& layer) { return layer->offsets != nullptr; });
  return graph;
}

const CommitGraph::Layer* CommitGraph::layer_of(uint32_t position, uint32_t& index) const {
  for (const auto& layer : layers_) {
    if (position >= layer->base && position - layer->base < layer->count) {
      index = position - layer->base;
      return layer.get();
    }
  }
  return nullptr;
}

bool CommitGraph::id_at(uint32_t position, ObjectId& out) const {
  uint32_t index = 0;
  const Layer* layer = layer_of(position, index);
  if (layer == nullptr) return false;
  std::memcpy(out.bytes.data(), layer->ids + static_cast<std::size_t>(index) * kHash, kHash);
  return true;
}

std::optional<CommitGraph::Commit> CommitGraph::find(const ObjectId& id) const {
  // The top layer first: recent commits are looked up most.
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    const Layer& layer = **it;
    const std::optional<uint32_t> index = layer.index_of(id);
    if (!index) continue;
    const uint8_t* entry = layer.commits + static_cast<std::size_t>(*index) * kCommitData;
    Commit out;
    const uint32_t high = be32(entry + kHash + 8);
    const uint64_t time = static_cast<uint64_t>(high & 3) << 32 | be32(entry + kHash + 12);
    out.time = static_cast<int64_t>(time);
    // Level 0: written by a git that did not compute generations.
    if ((high >> 2) == 0) return std::nullopt;
    out.generation = high >> 2;
    if (corrected_) {
      uint64_t offset = be32(layer.offsets + 4 * static_cast<std::size_t>(*index));
      if ((offset & kLargeOffset) != 0) {
        const std::size_t large = offset & ~kLargeOffset;
        if (large >= layer.large_offset_count) return std::nullopt;
        offset = be64(layer.large_offsets + 8 * large);
      }
      out.generation = time + offset;
    }
    // Parents refer to this layer or those below.
    const uint32_t limit = layer.base + layer.count;
    const auto add = [&](uint32_t position) {
      ObjectId parent;
      if (position >= limit || !id_at(position, parent)) return false;
      out.parents.push_back(parent);
      return true;
    };
    const uint32_t first = be32(entry + kHash);
    const uint32_t second = be32(entry + kHash + 4);
    if (first != kNoParent && !add(first)) return std::nullopt;
    if (second == kNoParent) return out;
    if ((second & kOctopus) == 0) {
      if (!add(second)) return std::nullopt;
      return out;
    }
    for (std::size_t e = second & ~kOctopus;; ++e) {
      if (e >= layer.edge_count) return std::nullopt;
      const uint32_t value = be32(layer.edges + 4 * e);
      if (!add(value & ~kLastEdge)) return std::nullopt;
      if ((value & kLastEdge) != 0) return out;
    }
  }
  return std::nullopt;
}

}  // namespace gitclient
