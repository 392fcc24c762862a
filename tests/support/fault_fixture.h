// Fixtures for fault injection: whole-repository snapshots to compare, a
// populated repository to damage, and a small file system that fills up.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "support/repo_fixture.h"

namespace testing_support {

// Every regular file under `root` with its bytes (FIFOs and sockets are not
// opened: reading one would block).
std::map<std::string, std::string> files_under(const fs::path& root);

// The loose object file of `rev` in `repo`, relative to the repository.
std::string object_path(const TestRepo& repo, const std::string& rev);

// History, a second branch "other", a stash, and changes of every kind in
// the working tree and index: a.txt modified, c.txt staged, new.txt
// untracked.
void populate_for_damage(TestRepo& repo);

// A small tmpfs mounted over a fresh directory for the object's lifetime;
// only where the process may mount (root in a sandbox that allows it).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_{"gc-tmpfs"};
  bool mounted_ = false;
  std::string why_;
};

// Writes `file` until the file system refuses more; returns the errno seen.
int fill_up(const fs::path& file);

}  // namespace testing_support
