// The incremental topological walk. Two queues: `frontier` holds the commits
// seen but not yet counted (their parents' child counts not raised), highest
// first; `ready` holds the commits whose counted children are all out,
// newest first. Before a parent's count is lowered, the frontier is counted
// down to that parent's depth, so that its count is final when it reaches
// zero. Commits in the commit-graph have depth "generation", the others
// (newer than the graph, or no graph) depth "date less the margin" and come
// before every graph commit: the graph holds every parent of its commits, so
// a commit outside it is never the parent of one inside.
#include "engine/topo_walk.h"

#include <git2/sys/odb_backend.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "engine/commit_graph.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

using OdbPtr = GitOwner<git_odb, git_odb_free>;
using OdbObjectPtr = GitOwner<git_odb_object, git_odb_object_free>;

constexpr uint32_t kNone = UINT32_MAX;

ObjectId to_id(const git_oid& oid) {
  ObjectId out;
  std::memcpy(out.bytes.data(), oid.id, out.bytes.size());
  return out;
}

git_oid to_oid(const ObjectId& id) {
  git_oid out;
  std::memcpy(out.id, id.bytes.data(), id.bytes.size());
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool parse_hex_id(const char* p, const char* end, ObjectId& out) {
  if (end - p < 40) return false;
  for (std::size_t i = 0; i < out.bytes.size(); ++i) {
    const int hi = hex_value(p[2 * i]);
    const int lo = hex_value(p[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

// The parents and committer time from a commit's header, without parsing
// the rest of it. False when it is no commit.
bool parse_commit_header(const char* data, std::size_t size, std::vector<ObjectId>& parents,
                         int64_t& time) {
  const char* p = data;
  const char* end = data + size;
  bool committer = false;
  while (p < end && *p != '\n') {
    const char* eol =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (eol == nullptr) eol = end;
    const auto line = std::string_view(p, static_cast<std::size_t>(eol - p));
    if (line.starts_with("parent ")) {
      ObjectId id;
      if (!parse_hex_id(p + 7, eol, id)) return false;
      parents.push_back(id);
    } else if (line.starts_with("committer ")) {
      // "committer Name <email> 1700000000 +0100"
      const std::size_t gt = line.rfind('>');
      if (gt == std::string_view::npos) return false;
      std::size_t i = gt + 1;
      while (i < line.size() && line[i] == ' ') ++i;
      bool negative = false;
      if (i < line.size() && line[i] == '-') negative = true, ++i;
      int64_t value = 0;
      std::size_t digits = 0;
      for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 18; ++i, ++digits)
        value = value * 10 + (line[i] - '0');
      time = negative ? -value : value;
      committer = true;
      break;  // the parents come before the committer
    }
    p = eol + 1;
  }
  return committer;
}

}  // namespace

std::vector<ObjectId> history_tips(git_repository* repo) {
  std::vector<git_oid> targets;
  git_oid head;
  if (git_reference_name_to_id(&head, repo, "HEAD") == 0) targets.push_back(head);
  git_error_clear();
  git_branch_iterator* raw_iter = nullptr;
  if (git_branch_iterator_new(&raw_iter, repo, GIT_BRANCH_ALL) == 0) {
    BranchIteratorPtr iter(raw_iter);
    git_reference* raw_ref = nullptr;
    git_branch_t type;
    while (git_branch_next(&raw_ref, &type, iter.get()) == 0) {
      ReferencePtr ref(raw_ref);
      if (const git_oid* target = git_reference_target(ref.get())) targets.push_back(*target);
    }
  }
  git_error_clear();
  std::vector<ObjectId> out;
  for (const git_oid& target : targets) {
    // A reference to an annotated tag stands for the tag's commit.
    git_object* raw = nullptr;
    if (git_object_lookup(&raw, repo, &target, GIT_OBJECT_ANY) != 0) {
      git_error_clear();
      continue;
    }
    ObjectPtr object(raw);
    if (git_object_type(object.get()) == GIT_OBJECT_COMMIT) {
      out.push_back(to_id(target));
      continue;
    }
    git_object* peeled = nullptr;
    if (git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT) == 0) {
      out.push_back(to_id(*git_object_id(peeled)));
      git_object_free(peeled);
    }
    git_error_clear();
  }
  return out;
}

struct TopoWalk::State {
  struct Node {
    ObjectId id;
    uint64_t generation = 0;  // in the commit-graph
    int64_t time = 0;
    uint32_t parents = 0;   // offset in `parent_ids`
    uint32_t children = 0;  // counted and not yet out
    uint16_t parent_count = 0;
    bool in_graph = false;
    bool counted = false;  // its parents' counts include it
    bool queued = false;   // in `ready` or out
    bool out = false;
  };
  struct Queued {
    uint32_t node;
    uint32_t order;
  };

  git_repository* repo = nullptr;
  OdbPtr odb;
  std::unique_ptr<CommitGraph> graph;
  std::unordered_set<ObjectId, ObjectIdHash> boundary;
  TopoWalkOptions options;

  std::vector<Node> nodes;
  std::vector<ObjectId> parent_ids;
  std::vector<uint32_t> slots;   // open addressing: node index + 1, 0 empty
  std::vector<Queued> frontier;  // a heap: see deeper()
  std::vector<Queued> ready;     // a heap: see later()
  // Tips not yet known to be ready, oldest last: a tip waits here until it
  // is as new as the newest ready commit, so that an old branch does not
  // make the walk count everything newer up front.
  std::vector<Queued> tips;
  uint32_t order = 0;
  std::size_t read = 0;
  std::size_t from_graph = 0;
  std::vector<ObjectId> scratch;

  // Frontier order: commits outside the graph first (newest first), then
  // graph commits by generation, highest first; ties in order seen.
  bool deeper(const Queued& a, const Queued& b) const {
    const Node& x = nodes[a.node];
    const Node& y = nodes[b.node];
    if (x.in_graph != y.in_graph) return x.in_graph;  // graph commits sink below the others
    if (x.in_graph) {
      if (x.generation != y.generation) return x.generation < y.generation;
    } else if (x.time != y.time) {
      return x.time < y.time;
    }
    return a.order > b.order;
  }
  // Output order: newest committer time first; ties in order of readiness.
  bool later(const Queued& a, const Queued& b) const {
    const Node& x = nodes[a.node];
    const Node& y = nodes[b.node];
    if (x.time != y.time) return x.time < y.time;
    return a.order > b.order;
  }

  uint32_t find(const ObjectId& id) const {
    if (slots.empty()) return kNone;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = ObjectIdHash{}(id)&mask;; i = (i + 1) & mask) {
      if (slots[i] == 0) return kNone;
      if (nodes[slots[i] - 1].id == id) return slots[i] - 1;
    }
  }

  void index(uint32_t node) {
    if ((nodes.size() + 1) * 4 > slots.size() * 3) {
      std::vector<uint32_t> old = std::move(slots);
      slots.assign(std::max<std::size_t>(old.size() * 2, 1024), 0);
      for (uint32_t v : old) {
        if (v != 0) place(v - 1);
      }
    }
    place(node);
  }
  void place(uint32_t node) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = ObjectIdHash{}(nodes[node].id) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = node + 1;
  }

  // Reads `id` into a new node, queued on the frontier; kNone when it
  // cannot be read as a commit.
  uint32_t discover(const ObjectId& id) {
    Node node;
    node.id = id;
    scratch.clear();
    bool ok = false;
    if (graph) {
      if (auto entry = graph->find(id)) {
        node.generation = entry->generation;
        node.in_graph = true;
        node.time = entry->time;
        scratch = std::move(entry->parents);
        ok = true;
        ++from_graph;
      }
    }
    if (!ok && !read_header(id, node.time)) return kNone;
    ++read;
    if (!boundary.empty() && boundary.count(id) != 0) scratch.clear();
    node.parents = static_cast<uint32_t>(parent_ids.size());
    node.parent_count = static_cast<uint16_t>(std::min<std::size_t>(scratch.size(), UINT16_MAX));
    parent_ids.insert(parent_ids.end(), scratch.begin(), scratch.begin() + node.parent_count);
    const auto at = static_cast<uint32_t>(nodes.size());
    nodes.push_back(node);
    index(at);
    frontier.push_back(Queued{at, order++});
    std::push_heap(frontier.begin(), frontier.end(),
                   [this](const Queued& a, const Queued& b) { return deeper(a, b); });
    return at;
  }

  // The parents (into `scratch`) and date of commit `id` from the object
  // database's backends themselves: libgit2's object cache would keep every
  // commit read, hundreds of bytes each, for the walk's whole length.
  bool read_header(const ObjectId& id, int64_t& time) {
    const git_oid oid = to_oid(id);
    for (std::size_t i = 0, n = git_odb_num_backends(odb.get()); i < n; ++i) {
      git_odb_backend* backend = nullptr;
      if (git_odb_get_backend(&backend, odb.get(), i) != 0 || backend->read == nullptr) continue;
      void* data = nullptr;
      std::size_t size = 0;
      git_object_t type = GIT_OBJECT_INVALID;
      if (backend->read(&data, &size, &type, backend, &oid) != 0) continue;
      const bool ok = type == GIT_OBJECT_COMMIT &&
                      parse_commit_header(static_cast<const char*>(data), size, scratch, time);
      git_odb_backend_data_free(backend, data);
      git_error_clear();
      return ok;
    }
    git_error_clear();
    // Not in any backend as they were opened (packed since?): libgit2's own
    // read looks again.
    git_odb_object* raw = nullptr;
    if (git_odb_read(&raw, odb.get(), &oid) != 0) {
      git_error_clear();
      return false;
    }
    OdbObjectPtr object(raw);
    return git_odb_object_type(object.get()) == GIT_OBJECT_COMMIT &&
           parse_commit_header(static_cast<const char*>(git_odb_object_data(object.get())),
                               git_odb_object_size(object.get()), scratch, time);
  }

  // Counts the frontier's top commit as a child of each of its parents.
  void count_top() {
    std::pop_heap(frontier.begin(), frontier.end(),
                  [this](const Queued& a, const Queued& b) { return deeper(a, b); });
    const uint32_t n = frontier.back().node;
    frontier.pop_back();
    nodes[n].counted = true;
    for (uint32_t k = 0; k < nodes[n].parent_count; ++k) {
      const ObjectId parent = parent_ids[nodes[n].parents + k];
      uint32_t p = find(parent);
      if (p == kNone) p = discover(parent);
      if (p != kNone) ++nodes[p].children;
    }
  }

  // Counts the frontier until no commit in it can be a child of `n` (or of
  // anything below `n`).
  void count_to(uint32_t n) {
    // Copies: counting adds nodes.
    const bool in_graph = nodes[n].in_graph;
    const uint64_t generation = nodes[n].generation;
    const int64_t oldest = nodes[n].time - options.clock_skew_margin;
    while (!frontier.empty()) {
      const Node& top = nodes[frontier.front().node];
      if (in_graph) {
        if (top.in_graph && top.generation < generation) return;
      } else {
        if (top.in_graph || top.time < oldest) return;
      }
      count_top();
    }
  }

  void make_ready(uint32_t n, uint32_t at) {
    if (nodes[n].queued) return;
    nodes[n].queued = true;
    ready.push_back(Queued{n, at});
    std::push_heap(ready.begin(), ready.end(),
                   [this](const Queued& a, const Queued& b) { return later(a, b); });
  }
};

TopoWalk::TopoWalk(std::unique_ptr<State> state) : state_(std::move(state)) {}
TopoWalk::~TopoWalk() = default;

std::unique_ptr<TopoWalk> TopoWalk::open(git_repository* repo, const std::vector<ObjectId>& tips,
                                         const std::set<std::string>& boundary,
                                         TopoWalkOptions options) {
  auto state = std::make_unique<State>();
  state->repo = repo;
  state->options = options;
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo) != 0) {
    git_error_clear();
    return nullptr;
  }
  state->odb.reset(raw_odb);
  for (const std::string& hex : boundary) {
    if (auto id = object_id_from_hex(hex)) state->boundary.insert(*id);
  }
  // git leaves the commit-graph aside in a shallow clone.
  if (options.use_commit_graph && boundary.empty()) {
    if (const char* common = git_repository_commondir(repo))
      state->graph = CommitGraph::open(std::string(common) + "objects");
  }
  for (const ObjectId& tip : tips) {
    if (state->find(tip) != kNone) continue;
    const uint32_t n = state->discover(tip);
    if (n != kNone) state->tips.push_back(State::Queued{n, state->order++});
  }
  // Newest last.
  std::stable_sort(state->tips.begin(), state->tips.end(),
                   [&s = *state](const State::Queued& a, const State::Queued& b) {
                     return s.nodes[a.node].time < s.nodes[b.node].time;
                   });
  return std::unique_ptr<TopoWalk>(new TopoWalk(std::move(state)));
}

bool TopoWalk::next(ObjectId& id) {
  State& s = *state_;
  // Tips as new as the newest ready commit: ready themselves when nothing
  // counted so far is their child.
  while (!s.tips.empty() && (s.ready.empty() || s.nodes[s.tips.back().node].time >=
                                                    s.nodes[s.ready.front().node].time)) {
    const State::Queued tip = s.tips.back();
    s.tips.pop_back();
    s.count_to(tip.node);
    if (s.nodes[tip.node].children == 0) s.make_ready(tip.node, tip.order);
  }
  if (s.ready.empty()) return false;
  std::pop_heap(s.ready.begin(), s.ready.end(),
                [&s](const State::Queued& a, const State::Queued& b) { return s.later(a, b); });
  const uint32_t n = s.ready.back().node;
  s.ready.pop_back();
  s.nodes[n].out = true;
  id = s.nodes[n].id;
  for (uint32_t k = 0; k < s.nodes[n].parent_count; ++k) {
    const uint32_t p = s.find(s.parent_ids[s.nodes[n].parents + k]);
    if (p == kNone || s.nodes[p].out) continue;
    s.count_to(p);
    // A child counted too late (dated before its parent by more than the
    // margin) leaves the parent already out: it is never released twice.
    if (s.nodes[p].children > 0 && --s.nodes[p].children == 0) s.make_ready(p, s.order++);
  }
  return true;
}

std::size_t TopoWalk::commits_read() const {
  return state_->read;
}

std::size_t TopoWalk::commits_from_graph() const {
  return state_->from_graph;
}

std::size_t TopoWalk::bytes() const {
  const State& s = *state_;
  return sizeof s + s.nodes.capacity() * sizeof(State::Node) +
         s.parent_ids.capacity() * sizeof(ObjectId) + s.slots.capacity() * sizeof(uint32_t) +
         (s.frontier.capacity() + s.ready.capacity()) * sizeof(State::Queued);
}

}  // namespace gitclient
