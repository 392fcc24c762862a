// Test fixtures: temporary directories and real repositories made with `git`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// A file's bytes (empty when it cannot be read), and writing them anew.
std::string read_bytes(const fs::path& p);
void write_bytes(const fs::path& p, const std::string& bytes);

// Width and height from a PNG file's header; {0, 0} when it is not a PNG.
std::pair<uint32_t, uint32_t> png_size(const fs::path& path);

// `s` without trailing line breaks.
std::string trim_newlines(std::string s);
// The lines of `s` that are not empty (git's list output, one item a line).
std::vector<std::string> non_empty_lines(const std::string& s);

// Runs `argv` (argv[0] looked up on PATH) in `cwd`, capturing both streams.
RunResult run(const std::vector<std::string>& argv, const fs::path& cwd = {},
              const std::string& stdin_bytes = {});

// A directory removed (recursively) when the object goes away.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "gc-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// Makes the process environment hermetic for git: HOME in a temporary
// directory, no system configuration, no prompts, none of the machine's CA
// overrides. Called once by the test main; safe to call again.
void isolate_git_environment();

// A working repository in a temporary directory with an identity configured.
class TestRepo {
 public:
  // `init` false leaves the directory empty (no repository).
  explicit TestRepo(bool init = true, const std::string& initial_branch = "main");
  const fs::path& path() const { return dir_.path(); }
  std::string str() const { return dir_.str(); }

  // Runs git with `args` inside the repository; fails the current test when
  // git exits non-zero and `check` is set. Returns standard output.
  std::string git(const std::vector<std::string>& args, bool check = true) const;
  RunResult git_result(const std::vector<std::string>& args) const;

  void write(const std::string& rel, const std::string& content) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  void remove(const std::string& rel) const;

  // Writes, stages and commits files; returns the new commit's full id.
  std::string commit_files(const std::vector<std::pair<std::string, std::string>>& files,
                           const std::string& message);
  std::string head() const;  // full id of HEAD

  // The repository state that must survive a failed operation: HEAD,
  // refs, index contents, working tree status and stash list.
  std::string state_fingerprint() const;
  // Dates every recently written working file (outside .git) ten seconds
  // back: an edit made within the second of the last index write is then
  // seen by its stat data alone, by git (second resolution) and libgit2
  // (nanoseconds) alike.
  void date_back_working_files() const;
  // The same after backdating the working files and refreshing the index
  // once, so that two looks at an unchanged repository always agree (git
  // rewrites racily clean index entries when it refreshes).
  std::string settled_fingerprint() const;

 private:
  TempDir dir_;
};

}  // namespace testing_support
