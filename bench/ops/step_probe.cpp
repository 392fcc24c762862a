// One repository step as the window runs it, printing its wall time in
// milliseconds. Used by compare-steps beside the git command doing the same.
//
//   step_probe REPO stage-hunk FILE     stages the file's first hunk
//   step_probe REPO commit MESSAGE      commits what is staged
//   step_probe REPO checkout BRANCH     switches to the branch
//   step_probe REPO stage-file FILE     stages the whole file
//   step_probe REPO unstage-file FILE   unstages the whole file
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/branch_ops.h"
#include "engine/commit_ops.h"
#include "engine/index_ops.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: step_probe REPO stage-hunk|commit|checkout|stage-file|unstage-file ARG\n");
    return 2;
  }
  const std::string repo = argv[1];
  const std::string_view step = argv[2];
  const std::string arg = argv[3];
  const auto start = std::chrono::steady_clock::now();
  gitclient::Status done;
  if (step == "stage-hunk") {
    done = gitclient::stage_hunk(repo, arg, 0);
  } else if (step == "commit") {
    const auto id = gitclient::commit(repo, arg);
    if (!id.ok()) done = id.error();
  } else if (step == "checkout") {
    done = gitclient::checkout_branch(repo, arg);
  } else if (step == "stage-file") {
    done = gitclient::stage_file(repo, arg);
  } else if (step == "unstage-file") {
    done = gitclient::unstage_file(repo, arg);
  } else {
    std::fprintf(stderr, "step_probe: unknown step %s\n", argv[2]);
    return 2;
  }
  const auto end = std::chrono::steady_clock::now();
  if (!done.ok()) {
    std::fprintf(stderr, "step_probe: %s\n", done.error().chain().c_str());
    return 1;
  }
  std::printf("%.1f ms\n", std::chrono::duration<double, std::milli>(end - start).count());
  return 0;
}
