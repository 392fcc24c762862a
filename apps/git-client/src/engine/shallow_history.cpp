/*
 * Walks the history of a shallow clone, treating each commit listed in the shallow file as a root
 * and dropping commits whose objects cannot be looked up. shallow_boundary reads that list once,
 * and callers pass it to every walk. shallow_history_order builds a date-ordered window in which
 * no parent comes before its children. The other three functions share walk_shallow, a depth-first
 * walk whose seen set can be filled in advance to exclude commits already counted.
 */
#include "engine/shallow_history.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <queue>
#include <tuple>
#include <utility>

#include "support/git_handles.h"

namespace gitclient {
namespace {

// The boundary and seen sets key commits by their full hex text, so every id is converted before
// it is looked up in them.
std::string hex_of(const git_oid& id) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, &id);
  return buf;
}

// One collected commit. A boundary commit has no parents. children is decremented as children are
// emitted, and the node becomes ready at zero.
struct Node {
  std::int64_t time = 0;
  std::size_t seen = 0;  // discovery order, for a stable tie-break
  std::vector<git_oid> parents;
  std::size_t children = 0;  // children inside the collected set
};

struct OidLess {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_cmp(&a, &b) < 0; }
};

}  // namespace

std::set<std::string> shallow_boundary(git_repository* repo) {
  std::set<std::string> out;
  const char* common = git_repository_commondir(repo);
  if (common == nullptr) return out;
  std::ifstream in(std::string(common) + "shallow");
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() == GIT_OID_HEXSZ) out.insert(line);
  }
  return out;
}

std::vector<git_oid> shallow_history_order(git_repository* repo, const std::vector<git_oid>& tips,
                                           const std::set<std::string>& boundary,
                                           std::size_t limit) {
  // Collects commits newest first until well past the window, so that the
  // ordering below sees every child of the rows it emits.
  const std::size_t collect_limit = limit * 8 + 64;
  std::map<git_oid, Node, OidLess> nodes;
  using Item = std::tuple<std::int64_t, std::size_t, git_oid>;
  // Puts the newest commit time on top and, on equal times, the commit discovered first. For
  // example, (100,1) comes out before (100,3).
  const auto later = [](const Item& a, const Item& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
    return std::get<1>(a) > std::get<1>(b);
  };
  std::priority_queue<Item, std::vector<Item>, decltype(later)> frontier(later);
  std::size_t counter = 0;
  // Adds each commit once. A failed lookup leaves the commit out, which ends its line.
  const auto discover = [&](const git_oid& id) {
    if (nodes.count(id) != 0) return;
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) != 0) {
      git_error_clear();
      return;
    }
    CommitPtr commit(raw);
    Node node;
    node.time = git_commit_time(commit.get());
    node.seen = counter++;
    if (boundary.count(hex_of(id)) == 0) {
      for (unsigned p = 0, n = git_commit_parentcount(commit.get()); p < n; ++p) {
        if (const git_oid* parent = git_commit_parent_id(commit.get(), p))
          node.parents.push_back(*parent);
      }
    }
    frontier.emplace(node.time, node.seen, id);
    nodes.emplace(id, std::move(node));
  };
  for (const git_oid& tip : tips) discover(tip);
  std::size_t expanded = 0;
  // The loop pops at most limit*8+64 commits, so a limit of 100 gives 864. Commits still waiting
  // in the frontier stay in nodes, but their parents may be missing from it.
  while (!frontier.empty() && expanded < collect_limit) {
    const git_oid id = std::get<2>(frontier.top());
    frontier.pop();
    ++expanded;
    for (const git_oid& parent : nodes.at(id).parents) discover(parent);
  }
  // Parents never collected (missing, or beyond the collection) are dropped.
  for (auto& [id, node] : nodes) {
    // After this pruning, every remaining edge joins two collected nodes, so the child counts
    // match what the emission loop will decrement.
    std::erase_if(node.parents, [&](const git_oid& p) { return nodes.count(p) == 0; });
    for (const git_oid& p : node.parents) ++nodes.at(p).children;
  }
  std::priority_queue<Item, std::vector<Item>, decltype(later)> ready(later);
  for (const auto& [id, node] : nodes) {
    if (node.children == 0) ready.emplace(node.time, node.seen, id);
  }
  std::vector<git_oid> out;
  // Each step emits the newest ready commit. A parent becomes ready only after its last collected
  // child has been emitted. For example, with D having parents B and C and B having parent C, C
  // waits for both D and B, giving D, B, C.
  while (!ready.empty() && out.size() < limit) {
    const git_oid id = std::get<2>(ready.top());
    ready.pop();
    out.push_back(id);
    for (const git_oid& p : nodes.at(id).parents) {
      Node& parent = nodes.at(p);
      if (--parent.children == 0) ready.emplace(parent.time, parent.seen, p);
    }
  }
  return out;
}

namespace {

// Walks commits from `tips` as shallow_reachable does; `visit` returns false
// to stop the whole walk early.
template <typename Visit>
void walk_shallow(git_repository* repo, const std::vector<git_oid>& tips,
                  const std::set<std::string>& boundary, std::set<std::string>& seen,
                  Visit&& visit) {
  // The walk uses a stack, so it goes depth-first. Callers use only membership and counts, never
  // the order.
  std::vector<git_oid> pending(tips.begin(), tips.end());
  while (!pending.empty()) {
    const git_oid id = pending.back();
    pending.pop_back();
    std::string hex = hex_of(id);
    // Commits reached through several children, and ids placed in seen in advance, are skipped
    // here.
    if (!seen.insert(hex).second) continue;
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) != 0) {
      git_error_clear();
      // Removed from seen so that a missing commit is never reported as reachable.
      seen.erase(hex);
      continue;
    }
    CommitPtr commit(raw);
    // visit runs before the boundary check, so boundary commits are visited and counted too.
    if (!visit(id)) return;
    if (boundary.count(hex) != 0) continue;
    for (unsigned p = 0, n = git_commit_parentcount(commit.get()); p < n; ++p) {
      if (const git_oid* parent = git_commit_parent_id(commit.get(), p)) pending.push_back(*parent);
    }
  }
}

}  // namespace

std::set<std::string> shallow_reachable(git_repository* repo, const std::vector<git_oid>& tips,
                                        const std::set<std::string>& boundary) {
  std::set<std::string> seen;
  walk_shallow(repo, tips, boundary, seen, [](const git_oid&) { return true; });
  return seen;
}

bool shallow_descends_from(git_repository* repo, const git_oid& descendant, const git_oid& ancestor,
                           const std::set<std::string>& boundary) {
  bool found = false;
  std::set<std::string> seen;
  // found is true only when the ancestor's object exists. A descendant equal to the ancestor
  // matches on the first visit.
  walk_shallow(repo, {descendant}, boundary, seen, [&](const git_oid& id) {
    found = git_oid_equal(&id, &ancestor) != 0;
    return !found;
  });
  return found;
}

std::size_t shallow_count_new(git_repository* repo, const git_oid& from, const git_oid& to,
                              const std::set<std::string>& boundary) {
  std::set<std::string> seen;
  // For example, with D→C→B→A, from=B and to=D: seen starts as {B,A}, so only D and C are counted,
  // giving 2.
  if (!git_oid_is_zero(&from)) seen = shallow_reachable(repo, {from}, boundary);
  std::size_t count = 0;
  walk_shallow(repo, {to}, boundary, seen, [&](const git_oid&) {
    ++count;
    return true;
  });
  return count;
}

}  // namespace gitclient
