// git's line counts per changed path, to compare the program's with.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/change_counts.h"
#include "support/repo_fixture.h"

namespace gitclient::testing {

// `git diff --numstat` (of the index with `cached`) per path, without
// renames; binary files ("-") count nothing.
inline std::map<std::string, LineCounts> git_counts(const testing_support::TestRepo& repo,
                                                    bool cached) {
  std::vector<std::string> args{"diff", "--numstat", "--no-renames"};
  if (cached) args.push_back("--cached");
  std::istringstream in(repo.git(args));
  std::map<std::string, LineCounts> out;
  std::string added, removed, path;
  while (in >> added >> removed >> path) {
    out[path] = added == "-" ? LineCounts{}
                             : LineCounts{static_cast<uint32_t>(std::stoul(added)),
                                          static_cast<uint32_t>(std::stoul(removed))};
  }
  return out;
}

}  // namespace gitclient::testing
