// The reference labels the history shows beside each commit. Engine-internal
// (includes libgit2).
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/snapshot.h"

namespace gitclient {

struct OidHash {
  std::size_t operator()(const git_oid& id) const {
    std::size_t h = 0;
    std::memcpy(&h, id.id, sizeof h);  // object ids are uniformly distributed
    return h;
  }
};
struct OidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b) != 0; }
};
using Decorations = std::unordered_map<git_oid, std::vector<RefLabel>, OidHash, OidEqual>;

// Labels of the references, keyed by the commit they point at: "HEAD" for
// HEAD, then every branch, remote-tracking branch and tag by its short name
// (an annotated tag labels the commit it points to).
Decorations read_decorations(git_repository* repo);

}  // namespace gitclient
