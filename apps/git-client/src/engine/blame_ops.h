// Blame: which commit last changed each line of a file, found by passing
// the lines back through the history as git blame does (without -M/-C):
// unchanged lines go to the parent, a whole-file rename is followed, and a
// merge hands each line to the first parent that has it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

namespace gitclient {

// Consecutive lines of the blamed file that come from one commit.
struct BlameGroup {
  std::string commit_id;     // full lower-case hexadecimal id
  std::string path;          // the file's path in that commit
  uint32_t final_start = 1;  // first line in the blamed file, 1-based
  uint32_t orig_start = 1;   // the same line in that commit's version, 1-based
  uint32_t count = 0;        // number of lines

  friend bool operator==(const BlameGroup&, const BlameGroup&) = default;
};

struct BlameCommit {
  std::string id;
  std::string author_name;
  std::string author_email;
  int64_t author_time = 0;  // seconds since the epoch
  std::string summary;      // first line of the message
};

struct BlameResult {
  std::string path;
  std::string commit_id;  // the commit whose version of the file was blamed
  uint32_t line_count = 0;
  std::string content;               // that version of the file, as stored
  std::vector<BlameGroup> groups;    // in line order, covering every line once
  std::vector<BlameCommit> commits;  // each commit named by a group, once, newest first
};

// Blames `path` as it is in `revision` (anything git rev-parse takes;
// "HEAD" by default). Fails when the revision or the path is not there, or
// when `cancel` becomes true on the way.
Result<BlameResult> blame_file(const std::string& repo_path, const std::string& path,
                               const std::string& revision = "HEAD",
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace gitclient
