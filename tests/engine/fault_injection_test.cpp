// Damaged repositories and failing disks. Every engine operation must come
// back (no crash, no hang) with a clear error or a sound result, and a failed
// operation must leave every file of the repository as it was: no truncated
// index, no moved reference, no lock file left behind. New loose objects are
// the only thing a failed operation may leave (they are unreferenced and
// harmless, as with git itself).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/branch_ops.h"
#include "engine/commit_ops.h"
#include "engine/index_ops.h"
#include "engine/snapshot.h"
#include "engine/stash_ops.h"
#include "support/fault_fixture.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing_support::files_under;
using testing_support::fill_up;
using testing_support::object_path;
using testing_support::populate_for_damage;
using testing_support::read_bytes;
using testing_support::run;
using testing_support::SmallTmpfs;
using testing_support::TestRepo;
using testing_support::write_bytes;

// Nothing of `before` was changed or removed, and no lock or temporary file
// was left behind. (New objects are harmless; a branch that create_branch
// made before its checkout failed is kept on purpose.)
void expect_nothing_lost(const std::map<std::string, std::string>& before, const fs::path& root,
                         const std::string& what) {
  const auto after = files_under(root);
  for (const auto& [path, bytes] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      ADD_FAILURE() << what << ": " << path << " was removed";
    } else if (it->second != bytes) {
      ADD_FAILURE() << what << ": " << path << " was changed";
    }
  }
  for (const auto& [path, bytes] : after) {
    if (before.count(path) != 0) continue;
    EXPECT_FALSE(path.ends_with(".lock") || fs::path(path).filename().string().starts_with("tmp_"))
        << what << ": left " << path;
  }
}

struct Operation {
  const char* name;
  std::function<Status(const std::string&)> run;
};

Status status_of(Result<std::string> r) {
  if (r.ok()) return {};
  return std::move(r).error();
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> kOperations = {
      {"stage_file", [](const std::string& r) { return stage_file(r, "a.txt"); }},
      {"stage_untracked", [](const std::string& r) { return stage_file(r, "new.txt"); }},
      {"unstage_file", [](const std::string& r) { return unstage_file(r, "c.txt"); }},
      {"discard_file", [](const std::string& r) { return discard_file(r, "a.txt"); }},
      {"stage_all", [](const std::string& r) { return stage_all(r); }},
      {"unstage_all", [](const std::string& r) { return unstage_all(r); }},
      {"stage_hunk", [](const std::string& r) { return stage_hunk(r, "a.txt", 0); }},
      {"unstage_hunk", [](const std::string& r) { return unstage_hunk(r, "c.txt", 0); }},
      {"discard_hunk", [](const std::string& r) { return discard_hunk(r, "a.txt", 0); }},
      {"commit", [](const std::string& r) { return status_of(commit(r, "message")); }},
      {"create_branch",
       [](const std::string& r) { return create_branch(r, "topic", std::nullopt, true); }},
      {"checkout_branch", [](const std::string& r) { return checkout_branch(r, "other"); }},
      {"delete_branch", [](const std::string& r) { return status_of(delete_branch(r, "other")); }},
      {"force_delete_branch",
       [](const std::string& r) { return status_of(force_delete_branch(r, "other")); }},
      {"stage_tracked", [](const std::string& r) { return stage_tracked(r); }},
      {"stage_untracked_files", [](const std::string& r) { return stage_untracked(r); }},
      {"save_stash", [](const std::string& r) { return status_of(save_stash(r, "wip")); }},
      {"apply_stash", [](const std::string& r) { return apply_stash(r, 0); }},
  };
  return kOperations;
}

struct Damage {
  const char* name;
  std::function<void(TestRepo&)> apply;
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> kDamages = {
      {"index overwritten with garbage",
       [](TestRepo& r) { write_bytes(r.path() / ".git/index", std::string(300, 'x')); }},
      {"index truncated",
       [](TestRepo& r) {
         const std::string bytes = read_bytes(r.path() / ".git/index");
         write_bytes(r.path() / ".git/index", bytes.substr(0, bytes.size() / 2));
       }},
      {"index checksum wrong",
       [](TestRepo& r) {
         std::string bytes = read_bytes(r.path() / ".git/index");
         bytes.back() = static_cast<char>(bytes.back() ^ 0x5a);
         write_bytes(r.path() / ".git/index", bytes);
       }},
      {"blob of HEAD missing",
       [](TestRepo& r) { fs::remove(r.path() / object_path(r, "HEAD:a.txt")); }},
      {"tree of HEAD missing",
       [](TestRepo& r) { fs::remove(r.path() / object_path(r, "HEAD^{tree}")); }},
      {"parent commit missing",
       [](TestRepo& r) { fs::remove(r.path() / object_path(r, "HEAD~1")); }},
      {"pack missing",
       [](TestRepo& r) {
         r.git({"gc", "-q"});
         for (const auto& e : fs::directory_iterator(r.path() / ".git/objects/pack")) {
           fs::remove(e.path());
         }
       }},
      {"HEAD holds garbage", [](TestRepo& r) { write_bytes(r.path() / ".git/HEAD", "garbage\n"); }},
      {"branch points at a missing commit",
       [](TestRepo& r) {
         write_bytes(r.path() / ".git/refs/heads/main", std::string(40, 'b') + "\n");
       }},
      {"branch holds garbage",
       [](TestRepo& r) { write_bytes(r.path() / ".git/refs/heads/main", "not an id\n"); }},
  };
  return kDamages;
}

// Every operation on every kind of damage: a result, never a crash, and a
// failure leaves the repository as it was.
TEST(FaultInjection, DamagedRepositoriesFailCleanlyAndLoseNothing) {
  TestRepo templ;
  populate_for_damage(templ);
  for (const Damage& damage : damages()) {
    {
      // Loading reads what is left and writes nothing.
      SCOPED_TRACE(std::string(damage.name) + " / load_snapshot");
      TestRepo repo(false);
      fs::copy(templ.path(), repo.path(), fs::copy_options::recursive);
      damage.apply(repo);
      const auto before = files_under(repo.path());
      const auto loaded = load_snapshot(repo.str());
      ASSERT_TRUE(loaded.has_value());
      expect_nothing_lost(before, repo.path(), "load_snapshot");
      std::printf("%-36s load: head %s, %zu commits, %zu/%zu/%zu changes, %zu stashes\n",
                  damage.name, loaded->snapshot.head_label.c_str(), loaded->snapshot.commits.size(),
                  loaded->snapshot.staged.size(), loaded->snapshot.unstaged.size(),
                  loaded->snapshot.untracked.size(), loaded->snapshot.stashes.size());
    }
    for (const Operation& op : operations()) {
      SCOPED_TRACE(std::string(damage.name) + " / " + op.name);
      TestRepo repo(false);
      fs::copy(templ.path(), repo.path(), fs::copy_options::recursive);
      damage.apply(repo);
      const auto before = files_under(repo.path());

      const Status result = op.run(repo.str());
      if (!result.ok()) {
        EXPECT_FALSE(result.error().text().empty());
        expect_nothing_lost(before, repo.path(), result.error().text());
      }
      std::printf("%-36s %-16s %s\n", damage.name, op.name,
                  result.ok() ? "ok" : result.error().chain().c_str());
      // The loader reads whatever is left.
      (void)load_snapshot(repo.str());
    }
  }
}

// Runs `fn` in a child process and returns what it reported, or nothing when
// it did not finish within `seconds` (the child is then killed). A hang in
// the engine fails the test instead of stalling the suite.
std::optional<std::string> run_bounded(const std::function<std::string()>& fn, int seconds) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string text = fn();
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool finished = false;
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd pfd{fds[0], POLLIN, 0};
    if (poll(&pfd, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      finished = true;  // end of the pipe: the child has written everything
      break;
    }
  }
  close(fds[0]);
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!finished) return std::nullopt;
  return out;
}

std::string outcome(const Status& s) {
  return s.ok() ? "ok" : "error: " + s.error().text();
}

// A working-tree file that cannot be read: a FIFO in place of a tracked file
// (opening one for reading would block), and, where permissions bind (not
// for root), a file without read permission.
TEST(FaultInjection, UnreadableWorkingTreeFilesNeverHangOrLoseData) {
  struct Case {
    const char* name;
    std::function<bool(const TestRepo&, const std::string&)> make;  // false: not possible here
  };
  const Case cases[] = {
      {"fifo",
       [](const TestRepo& r, const std::string& rel) {
         fs::remove(r.path() / rel);
         return mkfifo((r.path() / rel).c_str(), 0644) == 0;
       }},
      {"no read permission",
       [](const TestRepo& r, const std::string& rel) {
         if (geteuid() == 0) return false;  // root reads it anyway
         fs::permissions(r.path() / rel, fs::perms::none);
         return true;
       }},
  };
  for (const Case& c : cases) {
    for (const std::string rel : {"a.txt", "fresh.txt"}) {
      std::vector<Operation> ops{{"(load only)", [](const std::string&) { return Status{}; }}};
      ops.insert(ops.end(), operations().begin(), operations().end());
      for (const Operation& op : ops) {
        SCOPED_TRACE(std::string(c.name) + " at " + rel + " / " + op.name);
        TestRepo repo;
        populate_for_damage(repo);
        if (rel == "fresh.txt") repo.write(rel, "fresh\n");
        if (!c.make(repo, rel)) {
          std::printf("skipped: %s is not possible as root\n", c.name);
          break;
        }
        const auto before = files_under(repo.path());
        const std::string path = repo.str();
        const auto result = run_bounded(
            [&] {
              const Status s = op.run(path);
              const bool loaded = load_snapshot(path).has_value();
              return outcome(s) + (loaded ? "" : " (no snapshot)");
            },
            10);
        if (!result) {
          ADD_FAILURE() << "did not finish";
          std::printf("%-20s %-10s %-16s HANG\n", c.name, rel.c_str(), op.name);
          continue;
        }
        EXPECT_EQ(result->find("(no snapshot)"), std::string::npos) << *result;
        if (result->starts_with("error: ")) {
          EXPECT_GT(result->size(), std::string("error: ").size());
          expect_nothing_lost(before, repo.path(), *result);
        }
        std::printf("%-20s %-10s %-16s %s\n", c.name, rel.c_str(), op.name, result->c_str());
        fs::permissions(repo.path() / rel, fs::perms::owner_all, fs::perm_options::add);
      }
    }
  }
}

// A FIFO in place of a tracked file used to block staging, discarding and
// stashing forever (libgit2 opens it to hash or rewrite it). Adding it is
// refused as git refuses it; discarding the file puts the committed content
// back in its place, as git restore does.
TEST(FaultInjection, FifoInPlaceOfATrackedFile) {
  TestRepo repo;
  populate_for_damage(repo);
  const fs::path fifo = repo.path() / "a.txt";
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string path = repo.str();
  const auto result = run_bounded(
      [&] {
        std::string out;
        for (const auto& s : {stage_file(path, "a.txt"), stage_hunk(path, "a.txt", 0),
                              discard_hunk(path, "a.txt", 0), status_of(save_stash(path, "wip"))}) {
          out += (s.ok() ? "ok" : s.error().chain()) + "\n";
        }
        out += outcome(discard_file(path, "a.txt"));
        return out;
      },
      20);
  ASSERT_TRUE(result.has_value()) << "blocked";
  EXPECT_EQ(*result,
            "git add a.txt: a.txt is not a regular file or symbolic link\n"
            "git add a.txt: a.txt is not a regular file or symbolic link\n"
            "git discard hunk 0 of a.txt: a.txt is not a regular file or symbolic link\n"
            "git stash push: a.txt is not a regular file or symbolic link\n"
            "ok");
  EXPECT_TRUE(fs::is_regular_file(fifo));
  EXPECT_EQ(read_bytes(fifo), "one\n2\nthree\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2", "--", "a.txt"}), "");
}

// Tracked files, plus many new files whose content is already stored as a
// blob: staging them writes no object, only a larger index.
void prepare_index_growth(TestRepo& repo) {
  repo.commit_files({{"a.txt", "shared content\n"}, {"b.txt", "bee\n"}}, "first");
  repo.write("b.txt", "bee staged\n");
  repo.git({"add", "b.txt"});
  for (int i = 0; i < 400; ++i)
    repo.write("many/file" + std::to_string(i) + ".txt", "shared content\n");
}

std::string staged_names(const fs::path& repo) {
  return run({"git", "diff", "--cached", "--name-only"}, repo).out;
}

// The disk fills up while the index is written: the operation fails with the
// system's reason, and the index is exactly the old one (libgit2 writes a
// lock file and renames it only once complete). With room again, the same
// operation succeeds and git sees its result.
TEST(FaultInjection, DiskFullWhileWritingTheIndexKeepsTheOldIndex) {
  SmallTmpfs tmpfs(8 << 20);
  if (!tmpfs.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << tmpfs.why()
                 << "); the file-size-limit test covers the failing write";
  }
  TestRepo source;
  prepare_index_growth(source);
  const fs::path repo = tmpfs.path() / "repo";
  fs::copy(source.path(), repo, fs::copy_options::recursive);
  const std::string staged_before = staged_names(repo);

  ASSERT_EQ(fill_up(tmpfs.path() / "filler"), ENOSPC);
  const auto before = files_under(repo);
  const Status staged = stage_all(repo.string());
  ASSERT_FALSE(staged.ok());
  EXPECT_NE(staged.error().chain().find("No space left on device"), std::string::npos)
      << staged.error().chain();
  expect_nothing_lost(before, repo, staged.error().chain());
  const auto committed = commit(repo.string(), "while full");
  ASSERT_FALSE(committed.ok());
  expect_nothing_lost(before, repo, committed.error().chain());
  // Reading needs no room.
  const auto loaded = load_snapshot(repo.string());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->snapshot.staged.size(), 1u);
  EXPECT_EQ(staged_names(repo), staged_before);

  fs::remove(tmpfs.path() / "filler");
  ASSERT_TRUE(stage_all(repo.string()).ok());
  EXPECT_NE(staged_names(repo).find("many/file399.txt"), std::string::npos);
  ASSERT_TRUE(commit(repo.string(), "with room").ok());
  EXPECT_EQ(run({"git", "log", "-1", "--format=%s"}, repo).out, "with room\n");
}

// The same failing write without a mount: a file-size limit below the size
// the new index needs (in a child process, where the limit stays).
TEST(FaultInjection, FailingIndexWriteUnderAFileSizeLimitKeepsTheOldIndex) {
  TestRepo repo;
  prepare_index_growth(repo);
  const auto index_size = fs::file_size(repo.path() / ".git/index");
  const auto before = files_under(repo.path());
  const std::string path = repo.str();
  for (const Operation& op :
       {Operation{"stage_all", [](const std::string& r) { return stage_all(r); }},
        Operation{"stage_file",
                  [](const std::string& r) { return stage_file(r, "many/file7.txt"); }}}) {
    SCOPED_TRACE(op.name);
    const auto result = run_bounded(
        [&] {
          signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{index_size, index_size};
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
          return outcome(op.run(path));
        },
        60);
    ASSERT_TRUE(result.has_value()) << "did not finish";
    // Any new entry makes the index larger than the limit. (The message is
    // libgit2's: for a write that fails while its buffer is flushed it can be
    // an unrelated earlier lookup failure; reported.)
    EXPECT_TRUE(result->starts_with("error: ")) << *result;
    expect_nothing_lost(before, repo.path(), *result);
    std::printf("%-12s %s\n", op.name, result->c_str());
  }
}

}  // namespace
}  // namespace gitclient
